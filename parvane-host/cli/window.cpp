// parvane-host window: the plug-in's real settings window, for tuning. With --clip the host's
// main window beside it shows the clip's frame as the plug-in leaves it, and the keys and the
// wheel step through the clip; F5 reads the settings file again. When the window is closed
// the settings go back into the file they came from.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "parvane-host/cli/command_support.h"
#include "parvane-host/cli/commands.h"
#include "parvane-host/cli/tuned_clip.h"
#include "media/files.h"
#include "media/settings_file.h"
#include "parvane-host/runtime/png_writer.h"
#include "parvane-host/runtime/tuning_window.h"

namespace {

// The file that the settings came from, as the window read it: closing writes into it only
// what the person changed, and never over a file that changed on disk meanwhile unless the
// person says so.
struct SettingsOrigin {
    std::string path;
    SettingsForm form;
    std::vector<uint8_t> bytes;      // the file's contents when it was read
    CopySettings read;               // the settings that it gave
    CopySettings built;              // the block as the settings window left it from them
    const LoadedPlugin* plugin;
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

// What the main window says about the block that the build left: the fields that it brought
// into the clip's bounds, from what to what.
void show_built(const SettingsOrigin& origin, bool read_only) {
    const std::string moved = moved_fields(origin.read, origin.built);
    std::string notice;
    if (read_only)
        notice = input_name(origin.path) + " is read-only: nothing can be written into it. ";
    if (!moved.empty())
        notice += "Held to the clip: " + moved + " (the file is kept unless you change it)";
    tuning_set_notice(notice.c_str());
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

int ask(const std::string& text, UINT buttons) {
    return MessageBoxA(tuning_settings_window(), text.c_str(), "Parvane host",
                       buttons | MB_SETFOREGROUND);
}

enum Closing { CLOSE, CLOSE_FAILED, GO_ON };

// The person closed the windows: whether and where the settings go, asked in message boxes,
// which also show every error (as standard error does).
Closing close_tuned(const SettingsOrigin& origin, const CopySettings& settings) {
    if (same(settings, origin.built))
        return CLOSE;   // nothing that the person changed: the file stays byte for byte
    const std::string name = input_name(origin.path);
    std::string error;
    if (!settings_file_writable(origin.path, &error)) {
        if (ask(error + "\n\nOK closes without writing; Cancel goes on tuning.",
                MB_OKCANCEL | MB_ICONWARNING) == IDCANCEL)
            return GO_ON;
        fail(error);
        return CLOSE_FAILED;
    }
    std::vector<uint8_t> now;
    std::string unread;
    if (!read_whole_file(origin.path, &now, &unread) || now != origin.bytes) {
        const int answer = ask(
            name + " has changed on disk since the window read it.\n\n"
            "Yes: write over it with the settings of the window.\n"
            "No: keep the file as it is on disk; the window's settings are not written.\n"
            "Cancel: go on tuning (F5 reads the file again).",
            MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3);
        if (answer == IDCANCEL)
            return GO_ON;
        if (answer == IDNO) {
            fail(name + ": changed on disk; kept as it is, the window's settings were not "
                 "written");
            return CLOSE;
        }
    }
    if (write_back_settings(origin.path, origin.form, settings, program_commit_gate(), &error))
        return CLOSE;
    if (ask(error + "\n\nOK closes without writing; Cancel goes on tuning.",
            MB_OKCANCEL | MB_ICONERROR) == IDCANCEL)
        return GO_ON;
    fail(error);
    return CLOSE_FAILED;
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
    TunedClip clip;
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
    // The bounds of the settings fit the clip being tuned.
    host_state.max_width = tuning ? clip.file.input.format.width
                         : max_width == kNoClip ? INT32_MAX : max_width;
    host_state.max_height = tuning ? clip.file.input.format.height
                          : max_height == kNoClip ? INT32_MAX : max_height;
    host_state.max_frames = tuning ? clip.length
                          : max_frames == kNoClip ? INT32_MAX : max_frames;

    // The project being tuned: the plug-in reaches the clip's frames through its handle.
    HostEdit edit;
    HWND settings_window = nullptr;
    if (tuning) {
        if (open_tuning_window(plugin, serve_tuned_clip(&clip, &edit),
                               TuningReload{ reread_settings, &origin, reloaded },
                               edit.handle(), frame, preview))
            settings_window = tuning_settings_window();
        origin.plugin = &plugin;
        origin.built = plugin_settings(plugin);
        if (settings_window) {
            const bool read_only = !settings_file_writable(origin.path, &error);
            if (read_only)
                tuning_set_title_note("read-only");
            show_built(origin, read_only);
        }
    } else {
        settings_window = open_settings_window(plugin, edit.handle());
    }
    if (settings_window == nullptr) {
        unload_plugin(&plugin);
        return fail("cannot make the windows (is there a display?)");
    }

    // The screenshot is committed only once the settings are back in their file: a run that
    // fails leaves neither.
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
    } else if (tuning) {
        Closing closing;
        do {
            const bool quit = run_tuning_loop() != 0;
            closing = close_tuned(origin, plugin_settings(plugin));
            if (quit && closing == GO_ON)
                closing = CLOSE_FAILED;
        } while (closing == GO_ON);
        if (closing == CLOSE_FAILED)
            status = 1;
        // Said at the end on standard error too.
        if (!clip.error.empty())
            ask(input_name(clip_path) + ": " + clip.error, MB_OK | MB_ICONERROR);
    } else {
        run_message_loop_until_closed(settings_window);
    }
    settings = plugin_settings(plugin);
    if (tuning)
        close_tuning_window();
    else
        close_settings_window(settings_window);
    edit.frames = HostFrameSource{};
    unload_plugin(&plugin);
    // A window without a clip gives back what it left in the block, its corrections too; a
    // tuning window has written what the person changed already, and a screenshot of one
    // changes nothing.
    if (status == 0 && !tuning
        && !write_back_settings(origin.path, origin.form, settings, program_commit_gate(), &error))
        status = fail(error);
    if (shot.stream && status != 0)
        discard_output(&shot);
    if (status != 0)
        return status;
    if (shot.stream && !commit_output(&shot, &error))
        return fail(error + (tuning ? "" : "; the settings were written back"));
    // The person's work is kept even when a frame could not be shown.
    if (!clip.error.empty())
        return fail(input_name(clip_path) + ": " + clip.error + "; the settings were kept");
    return 0;
}
