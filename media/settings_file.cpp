/*
 * Loads settings from a path and writes them back, leaving the format to settings_text.h and the
 * disk work to files.h. The caller passes the form in; the contents are not inspected to find it.
 */
#include "media/settings_file.h"

#include <stdint.h>

#include <vector>

#include "media/files.h"
#include "media/settings_text.h"

bool load_settings_file(const std::string& path, SettingsForm form, CopySettings* out,
                        std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_whole_file(path, &bytes, error))
        return false;
    std::string reason;
    // The parsers see only the contents, so their `reason` lacks the path, which is put in front
    // below.
    const bool ok = form == SETTINGS_TEXT
        ? parse_settings_text(std::string(bytes.begin(), bytes.end()), out, &reason)
        : settings_from_block(bytes.data(), bytes.size(), out, &reason);
    if (!ok)
        *error = path + ": " + reason;
    return ok;
}

bool write_back_settings(const std::string& path, SettingsForm form, const CopySettings& s,
                         const CommitGate* gate, std::string* error) {
    if (form == SETTINGS_BLOCK) {
        uint8_t block[80];
        settings_to_block(s, block);
        return write_whole_file(path, block, sizeof block, gate, error);
    }
    // The text is read afresh, so the comments and layout kept are those on disk now.
    std::vector<uint8_t> bytes;
    if (!read_whole_file(path, &bytes, error))
        return false;
    std::string edited, reason;
    if (!edit_settings_text(std::string(bytes.begin(), bytes.end()), s, &edited, &reason)) {
        *error = path + ": " + reason + "; the settings were not written back";
        return false;
    }
    return write_whole_file(path, edited.data(), edited.size(), gate, error);
}

CopySettings settings_to_save(const CopySettings& file, const CopySettings& built,
                              const CopySettings& now) {
    CopySettings s = file;
    // With 500 in the file and 300 in both `built` and `now`, 500 stays; with 250 in `now`, 250 is
    // saved.
    for (int f = 0; f < FIELD_COUNT; ++f)
        if (now.*kFieldMember[f] != built.*kFieldMember[f])
            s.*kFieldMember[f] = now.*kFieldMember[f];
    return s;
}

bool settings_file_writable(const std::string& path, std::string* error) {
    OutputFile probe;
    if (!open_output(path, nullptr, &probe, error))
        return false;
    // The probe is never committed, hence the null gate above.
    discard_output(&probe);
    return true;
}
