// Settings files as the tool reads them and writes them back: a text that a person wrote
// (settings_text.h) or the host's 80-byte block. Every message names the file.
// Portable: through files.h.
#pragma once

#include <string>

#include "media/files.h"

#include "settings/copy_settings.h"

enum SettingsForm { SETTINGS_TEXT, SETTINGS_BLOCK };

bool load_settings_file(const std::string& path, SettingsForm form, CopySettings* out,
                        std::string* error);

// Writes `s` into the file that the settings came from, in its form. A text is edited, not
// regenerated: the values change, and comments, blank lines, order and line endings stay
// (edit_settings_text). The new contents go through a temporary file and a rename
// (open_output), so the old file stays whole when anything fails; a symbolic link keeps
// pointing at its target, which receives the new contents; a read-only file is refused.
// The commit asks `gate` (open_output).
bool write_back_settings(const std::string& path, SettingsForm form, const CopySettings& s,
                         const CommitGate* gate, std::string* error);

// What saving a tuned block writes: the fields that the person changed since the file was
// read (where `now` differs from `built`, the block that the window made of the file's
// values) take their value from `now`; every other field keeps the file's own value, also
// where the window held it to a smaller clip.
CopySettings settings_to_save(const CopySettings& file, const CopySettings& built,
                              const CopySettings& now);

// Whether write_back_settings could replace the file now: it is not read-only and a
// temporary file can be made beside it (made and removed again). False with the reason, which
// names the file.
bool settings_file_writable(const std::string& path, std::string* error);
