// parvane-host window: the plug-in's real settings window, for tuning. With --clip the host's
// main window beside it shows the clip's frame as the plug-in leaves it, and the keys and the
// wheel step through the clip; F5 reads the settings file again, Ctrl+S saves into it and
// Ctrl+Shift+S saves as another. Closed with changes, the window saves as Ctrl+S does;
// closed untouched, it writes nothing.
#include <windows.h>
#include <commdlg.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "parvane-host/cli/command_support.h"
#include "parvane-host/cli/commands.h"
#include "parvane-host/cli/indexed_clip.h"
#include "parvane-host/cli/program_end.h"
#include "media/files.h"
#include "media/settings_file.h"
#include "media/settings_text.h"
#include "parvane-host/runtime/message_box.h"
#include "parvane-host/runtime/png_writer.h"
#include "parvane-host/runtime/tuning_window.h"

namespace {

// The file that the settings came from, as the window read it or last saved it: saving
// writes into it only what the person changed, and never over a file that changed on disk
// meanwhile unless the person says so.
struct SettingsOrigin {
    std::string path;
    SettingsForm form;
    std::vector<uint8_t> bytes;      // the file's contents when it was read or saved
    CopySettings read;               // the settings that they give
    CopySettings built;              // the block as the settings window left it from them
    const LoadedPlugin* plugin;
    bool tuning;                     // the main window is open beside the settings window
    HWND settings_window;            // the owner of the boxes
};

bool same(const CopySettings& a, const CopySettings& b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// "area_right 3000 -> 640, dst_start 100 -> 19", or empty when nothing was moved.
std::string moved_fields(const CopySettings& from, const CopySettings& to) {
    std::string text;
    for (int f = 0; f < FIELD_COUNT; ++f) {
        const int32_t a = from.*kFieldMember[f], b = to.*kFieldMember[f];
        if (a != b)
            text += (text.empty() ? "" : ", ") + std::string(kFieldName[f]) + " "
                  + std::to_string(a) + " -> " + std::to_string(b);
    }
    return text;
}

std::string file_name(const SettingsOrigin& origin) {
    const size_t slash = origin.path.find_last_of("/\\");
    return slash == std::string::npos ? origin.path : origin.path.substr(slash + 1);
}

// What the main window says about the block that the build left: the fields that it brought
// into the clip's bounds, from what to what.
void show_built(const SettingsOrigin& origin, bool read_only) {
    const std::string moved = moved_fields(origin.read, origin.built);
    std::string notice;
    if (read_only)
        notice = input_name(origin.path) + " is read-only: Save As (Ctrl+Shift+S) saves the "
                 "settings elsewhere. ";
    if (!moved.empty())
        notice += "Held to the clip: " + moved + " (the file keeps its values unless you "
                  "change them)";
    tuning_set_notice(notice.c_str());
    tuning_set_title_note(read_only ? "read-only" : "");
    tuning_set_saved(origin.built, file_name(origin).c_str());
}

// The settings that `bytes` give in the file's form; false with the reason.
bool parse_settings(const SettingsOrigin& origin, const std::vector<uint8_t>& bytes,
                    CopySettings* s, std::string* reason) {
    return origin.form == SETTINGS_TEXT
        ? parse_settings_text(std::string(bytes.begin(), bytes.end()), s, reason)
        : settings_from_block(bytes.data(), bytes.size(), s, reason);
}

bool read_origin(SettingsOrigin* origin, CopySettings* s, std::string* error) {
    return read_whole_file(origin->path, &origin->bytes, error) &&
           load_settings_file(origin->path, origin->form, s, error);
}

// F5: the file as it stands now. A file that cannot be read leaves the settings as they are.
bool reread_settings(void* context, CopySettings* s) {
    SettingsOrigin& origin = *static_cast<SettingsOrigin*>(context);
    SettingsOrigin again = origin;
    std::string error;
    if (!read_origin(&again, s, &error)) {
        fail(error + "; the settings stay as they were");
        ask_person(origin.settings_window, error + "\n\nThe settings stay as they were.",
                   MB_ICONWARNING, { "&Go on" });
        return false;
    }
    origin.bytes = again.bytes;
    origin.read = *s;
    return true;
}

void reloaded(void* context) {
    SettingsOrigin& origin = *static_cast<SettingsOrigin*>(context);
    origin.built = plugin_settings(*origin.plugin);
    std::string ignored;
    show_built(origin, !settings_file_writable(origin.path, &ignored));
}

// The bytes that `s` is saved as over `disk` (the file's contents now, when it is a
// settings file): a text edited in place of its values, or written afresh, or the block.
bool settings_bytes(const SettingsOrigin& origin, const std::vector<uint8_t>* disk,
                    const CopySettings& s, std::vector<uint8_t>* bytes, std::string* error) {
    if (origin.form == SETTINGS_BLOCK) {
        bytes->resize(80);
        settings_to_block(s, bytes->data());
        return true;
    }
    std::string text = format_settings_text(s), reason;
    if (disk && !edit_settings_text(std::string(disk->begin(), disk->end()), s, &text, &reason)) {
        *error = input_name(origin.path) + ": " + reason;
        return false;
    }
    bytes->assign(text.begin(), text.end());
    return true;
}

// The file exists: written in place, so that it keeps its mode and its other names; else it
// is made.
bool write_settings_file(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string* error) {
    FILE* exists = fopen(path.c_str(), "rb");
    if (exists)
        fclose(exists);
    return exists
        ? rewrite_in_place(path, bytes.data(), bytes.size(), program_commit_gate(), error)
        : write_whole_file(path, bytes.data(), bytes.size(), program_commit_gate(), error);
}

void saved(SettingsOrigin* origin, const std::vector<uint8_t>& bytes, const CopySettings& file,
           const CopySettings& now) {
    origin->bytes = bytes;
    origin->read = file;
    origin->built = now;
    if (origin->tuning) {
        std::string ignored;
        show_built(*origin, !settings_file_writable(origin->path, &ignored));
    }
}

// KEPT: the person chose to leave the file as it is on disk.
enum Saving { SAVED, KEPT, NOT_SAVED, GO_ON };

Saving save_settings(SettingsOrigin* origin, const CopySettings& now, bool closing);

// Save As: the standard file dialog, then the settings as a whole file there (a text keeps
// the comments and the order of the file that they came from, when it can still be read).
Saving save_settings_as(SettingsOrigin* origin, const CopySettings& now, bool closing) {
    char chosen[MAX_PATH] = "";
    const std::string name = file_name(*origin);
    snprintf(chosen, sizeof chosen, "%s", name.c_str());
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = origin->settings_window;
    dialog.lpstrFilter = origin->form == SETTINGS_TEXT
        ? "Settings text (*.txt)\0*.txt\0All files\0*.*\0" : "Settings block (*.bin)\0*.bin\0All files\0*.*\0";
    dialog.lpstrFile = chosen;
    dialog.nMaxFile = sizeof chosen;
    dialog.lpstrTitle = "Save the settings as";
    dialog.lpstrDefExt = origin->form == SETTINGS_TEXT ? "txt" : "bin";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameA(&dialog))
        return closing ? GO_ON : NOT_SAVED;
    const CopySettings file = settings_to_save(origin->read, origin->built, now);
    std::vector<uint8_t> disk, bytes;
    std::string error, ignored;
    CopySettings on_disk;
    const bool keeps_text = read_whole_file(origin->path, &disk, &ignored) &&
                            parse_settings(*origin, disk, &on_disk, &ignored);
    SettingsOrigin there = *origin;
    there.path = chosen;
    if (!settings_file_writable(there.path, &error) ||
        !settings_bytes(there, keeps_text ? &disk : nullptr, file, &bytes, &error) ||
        !write_settings_file(there.path, bytes, &error)) {
        fail(error);
        const int answer = ask_person(origin->settings_window, error, MB_ICONERROR,
                                      { "&Save as...", closing ? "&Go on tuning" : "&Not saved" });
        return answer == 0 ? save_settings_as(origin, now, closing) : closing ? GO_ON : NOT_SAVED;
    }
    origin->path = there.path;
    set_interrupt_subject(origin->path);
    saved(origin, bytes, file, now);
    return SAVED;
}

// Ctrl+S, and closing with changes: into the file that the settings came from, asking when
// it is gone, damaged or changed on disk; a failure offers Save As. Closing, "No" closes
// without saving.
Saving save_settings(SettingsOrigin* origin, const CopySettings& now, bool closing) {
    const std::string name = input_name(origin->path);
    std::vector<uint8_t> disk;
    std::string why, error;
    CopySettings on_disk;
    bool whole = false;   // written as a whole new file
    if (!read_whole_file(origin->path, &disk, &why) ||
        !parse_settings(*origin, disk, &on_disk, &why)) {
        if (why.compare(0, origin->path.size(), origin->path) != 0)
            why = name + ": " + why;
        const int answer = ask_person(
            origin->settings_window,
            why + "\n\n" + name + " is gone or is no longer a settings file. Write the "
            "window's settings into " + name + " as a whole new file, or save them as "
            "another file?", MB_ICONWARNING,
            { "&Write new file", "&Save as...", closing ? "&Go on tuning" : "&Not saved" });
        if (answer == 1)
            return save_settings_as(origin, now, closing);
        if (answer == 2)
            return closing ? GO_ON : NOT_SAVED;
        on_disk = origin->read;
        whole = true;
    } else if (disk != origin->bytes) {
        const int answer = ask_person(
            origin->settings_window,
            name + " has changed on disk since the window read it.\n\n"
            "Write over it: the fields that you changed here go into it, the others keep "
            "what the file holds now.\nKeep the file: nothing is written" +
            std::string(closing ? " and the window closes.\n" : ".\n") +
            "Go on tuning: F5 reads the file again.",
            MB_ICONQUESTION, { "&Write over it", "&Keep the file", "&Go on tuning" });
        if (answer == 2)
            return GO_ON;
        if (answer == 1) {
            fail(name + ": changed on disk; kept as it is, the window's settings were not "
                 "written");
            return KEPT;
        }
    }
    const CopySettings file = settings_to_save(on_disk, origin->built, now);
    std::vector<uint8_t> bytes;
    // A read-only file is refused as an output is, whoever runs the program.
    if (settings_file_writable(origin->path, &error) &&
        settings_bytes(*origin, whole ? nullptr : &disk, file, &bytes, &error) &&
        write_settings_file(origin->path, bytes, &error)) {
        saved(origin, bytes, file, now);
        return SAVED;
    }
    fail(error + "; the settings were not saved");
    const std::string text = error + "\n\nThe settings are not saved. Save them as another "
                             "file?";
    const int answer = closing
        ? ask_person(origin->settings_window, text, MB_ICONERROR,
                     { "&Save as...", "&Close, not saved", "&Go on tuning" })
        : ask_person(origin->settings_window, text, MB_ICONERROR, { "&Save as...", "&Not saved" });
    if (answer == 0)
        return save_settings_as(origin, now, closing);
    return closing && answer == 2 ? GO_ON : NOT_SAVED;
}

void save_from_window(void* context, bool as) {
    SettingsOrigin& origin = *static_cast<SettingsOrigin*>(context);
    const CopySettings now = plugin_settings(*origin.plugin);
    if (as)
        save_settings_as(&origin, now, false);
    else if (!same(now, origin.built) || !origin.tuning)
        save_settings(&origin, now, false);
}

// The person closed the windows: nothing to do when nothing changed since the last save,
// else the settings are saved as Ctrl+S saves them.
Saving close_settings(SettingsOrigin* origin, const CopySettings& now) {
    return same(now, origin->built) ? SAVED : save_settings(origin, now, true);
}

// Started from a file manager, the program's standard error goes to no file or pipe and to
// a console of its own, which closes as it ends (or to none at all): what it says before
// the windows open is shown in a box too.
bool someone_reads_errors() {
    HANDLE e = GetStdHandle(STD_ERROR_HANDLE);
    if (e == nullptr || e == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(e);
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE)
        return true;
    DWORD processes[2];
    return type == FILE_TYPE_CHAR && GetConsoleProcessList(processes, 2) > 1;
}

void show_start_error(const std::string& message) {
    ask_person(nullptr, message, MB_ICONERROR, { "&Close" });
}

// Where the tuning window remembers its layout: PARVANE_HOST_LAYOUT names the file when set
// (the tests give each case its own), else "Parvane host\tuning window.txt" in the user's
// application data. Empty when there is neither.
std::string layout_path() {
    const char* given = getenv("PARVANE_HOST_LAYOUT");
    if (given && *given)
        return given;
    const char* data = getenv("APPDATA");
    if (!data || !*data)
        return std::string();
    const std::string folder = std::string(data) + "\\Parvane host";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder + "\\tuning window.txt";
}

// The layout is a convenience, not the person's work: a file that cannot be read or written
// leaves the window as it opens by itself, without a word.
void restore_layout() {
    std::vector<uint8_t> bytes;
    std::string ignored;
    TuningLayout layout;
    const std::string path = layout_path();
    if (!path.empty() && read_whole_file(path, &bytes, &ignored) &&
        parse_layout(std::string(bytes.begin(), bytes.end()), &layout))
        tuning_apply_layout(layout);
}

void keep_layout() {
    TuningLayout layout;
    const std::string path = layout_path();
    std::string ignored;
    if (!path.empty() && tuning_layout(&layout)) {
        const std::string text = format_layout(layout);
        write_whole_file(path, text.data(), text.size(), program_commit_gate(), &ignored);
    }
}

// The maxima of a window without a clip: a bound reaches INT32_MAX, so that no value of a
// project for however large a picture is clipped when the window closes.
const int32_t kNoClip = -1;

}  // namespace

const CommandOption kWindowOptions[] = {
    { "--clip", nullptr, TEXT, "IN.y4m", "tune on this clip: its frame beside the settings window" },
    { "--settings", nullptr, TEXT, "S.txt", "the settings as text (this or --block); written back at close" },
    { "--block", nullptr, TEXT, "S.bin", "the settings as the host's 80-byte block" },
    { "--frame", nullptr, NUMBER, "N", "with --clip: the frame shown first (0)" },
    { "--preview", nullptr, FLAG, nullptr, "with --clip: tick the host's preview checkbox" },
    { "--screenshot", nullptr, TEXT, "PNG", "draw the windows into a PNG and close" },
    { "--max-width", nullptr, NUMBER, "N", "without --clip: the host's largest picture width" },
    { "--max-height", nullptr, NUMBER, "N", "without --clip: the host's largest picture height" },
    { "--max-frames", nullptr, NUMBER, "N", "without --clip: the host's frame limit" },
    { "--dll", nullptr, TEXT, "PATH", "the plug-in to load (the one beside the program)" },
};
const CommandSpec kWindowCommand = command_spec(
    "window", "", 0, "no file names but options: the clip is --clip IN.y4m",
    "the plug-in's settings window, alone or with --clip beside the clip's frame, for tuning",
    kWindowOptions);

int run_window(int argc, char** argv) {
    if (!someone_reads_errors())
        set_fail_observer(show_start_error);
    ParsedCommand args;
    if (!parse_command_line(kWindowCommand, argc, argv, &args))
        return 1;
    const std::string settings_path = args.text("--settings"), block_path = args.text("--block");
    const std::string dll_path = args.text("--dll", default_dll_path());
    const std::string screenshot_path = args.text("--screenshot");
    const std::string clip_path = args.text("--clip");
    const int32_t frame = args.number("--frame", 0);
    const bool preview = args.has("--preview");
    const int32_t max_width = args.number("--max-width", kNoClip);
    const int32_t max_height = args.number("--max-height", kNoClip);
    const int32_t max_frames = args.number("--max-frames", kNoClip);
    const bool maxima_given = args.has("--max-width") || args.has("--max-height") ||
                              args.has("--max-frames");
    if (!clip_path.empty() && maxima_given)
        return fail("window: --max-width, --max-height and --max-frames are for a window "
                    "without --clip; with one, the clip gives them");
    if (clip_path.empty() && (args.has("--frame") || preview))
        return fail("window: --frame and --preview need a clip (--clip IN.y4m)");
    SettingsOrigin origin;
    CopySettings settings;
    if (!load_settings_option(settings_path, block_path, &settings, &origin.path, &origin.form))
        return 1;
    std::string error;
    // The bytes that a change on disk is told by; read after the settings, so that a file
    // replaced in between counts as changed.
    if (!read_whole_file(origin.path, &origin.bytes, &error))
        return fail(error);
    origin.read = settings;
    origin.plugin = nullptr;
    set_interrupt_subject(origin.path);
    const bool tuning = !clip_path.empty();
    origin.tuning = tuning;
    IndexedClip clip;
    if (tuning && !open_clip(clip_path, &clip, &error))
        return fail(error);
    if (tuning && frame >= clip.length)
        return fail("window: --frame " + std::to_string(frame) + ": " + input_name(clip_path)
                    + " has frames 0 to " + std::to_string(clip.length - 1));
    LoadedPlugin plugin;
    if (!load_plugin_or_report(dll_path, &plugin))
        return 1;
    set_plugin_settings(plugin, settings);
    host_state.enabled = 1;
    // The bounds of the settings fit the clip being tuned; the plug-in takes the frame limit
    // as the highest frame number that a field may hold.
    host_state.max_width = tuning ? clip.file.input.format.width
                         : max_width == kNoClip ? INT32_MAX : max_width;
    host_state.max_height = tuning ? clip.file.input.format.height
                          : max_height == kNoClip ? INT32_MAX : max_height;
    host_state.max_frames = tuning ? clip.length - 1
                          : max_frames == kNoClip ? INT32_MAX : max_frames;

    // The project being tuned: the plug-in reaches the clip's frames through its handle.
    HostEdit edit;
    HWND settings_window = nullptr;
    origin.plugin = &plugin;
    if (tuning) {
        if (open_tuning_window(plugin, serve_indexed_clip(&clip, &edit),
                               TuningFile{ reread_settings, &origin, reloaded,
                                           save_from_window },
                               edit.handle(), frame, preview))
            settings_window = tuning_settings_window();
    } else {
        settings_window = open_settings_window(plugin, edit.handle());
    }
    if (settings_window == nullptr) {
        unload_plugin(&plugin);
        return fail("cannot make the windows (is there a display?)");
    }
    origin.settings_window = settings_window;
    // From here on the windows' own boxes show what goes wrong.
    set_fail_observer(nullptr);
    origin.built = plugin_settings(plugin);
    const bool read_only = !settings_file_writable(origin.path, &error);
    if (tuning)
        show_built(origin, read_only);

    // The screenshot is committed only once the run has gone well: a run that fails leaves
    // none. A screenshot changes nothing in the file.
    int status = 0;
    OutputFile shot;
    if (!screenshot_path.empty()) {
        pump_messages();
        std::vector<uint8_t> rgb;
        int width = 0, height = 0;
        const bool drawn = tuning ? capture_tuning_windows(&rgb, &width, &height)
                                  : capture_client_area(settings_window, &rgb, &width, &height);
        if (!drawn) {
            status = fail(output_name(screenshot_path) + ": cannot draw the windows");
        } else if (!open_output(screenshot_path, program_commit_gate(), &shot, &error)) {
            status = fail(error);
        } else {
            // An empty encoding is stb's way of saying it ran out of memory.
            const std::vector<uint8_t> png = encode_png_rgb(rgb.data(), width, height);
            if (png.empty())
                status = fail(output_name(screenshot_path) + ": out of memory for the PNG");
            else
                fwrite(png.data(), 1, png.size(), shot.stream);
        }
    } else {
        if (tuning)
            restore_layout();
        if (read_only && !tuning)
            ask_person(settings_window, input_name(origin.path) + " is read-only: the "
                       "window's changes cannot be saved into it.", MB_ICONWARNING,
                       { "&Go on" });
        Saving closing;
        do {
            const bool quit = (tuning ? run_tuning_loop()
                                      : run_message_loop_until_closed(settings_window)) != 0;
            closing = close_settings(&origin, plugin_settings(plugin));
            if (quit && closing == GO_ON)
                closing = NOT_SAVED;
        } while (closing == GO_ON);
        if (closing == NOT_SAVED)
            status = 1;
        if (tuning)
            keep_layout();
        // Said at the end on standard error too.
        if (!clip.error.empty())
            ask_person(settings_window, input_name(clip_path) + ": " + clip.error,
                       MB_ICONERROR, { "&Close" });
    }
    if (tuning)
        close_tuning_window();
    else
        close_settings_window(settings_window);
    edit.frames = HostFrameSource{};
    unload_plugin(&plugin);
    if (shot.stream && status != 0)
        discard_output(&shot);
    if (status != 0)
        return status;
    if (shot.stream && !commit_output(&shot, &error))
        return fail(error);
    // The person's work is kept even when a frame could not be shown.
    if (!clip.error.empty())
        return fail(input_name(clip_path) + ": " + clip.error + "; the settings were kept");
    if (!clip.damage.empty())
        return fail(input_name(clip_path) + ": " + clip.damage + "; the settings were kept");
    return 0;
}
