// parvane-host window: the plug-in's real settings window, for tuning. With --clip the host's
// main window beside it shows the clip's frame as the plug-in leaves it, and the keys and the
// wheel step through the clip; F5 reads the settings file again. When the window is closed
// the settings go back into the file they came from.
#include <stdio.h>

#include <string>
#include <vector>

#include "parvane-host/cli/command_support.h"
#include "parvane-host/cli/commands.h"
#include "parvane-host/cli/tuned_clip.h"
#include "parvane-host/clip/files.h"
#include "parvane-host/clip/settings_file.h"
#include "parvane-host/runtime/png_writer.h"
#include "parvane-host/runtime/tuning_window.h"

namespace {

struct SettingsOrigin {
    std::string path;
    SettingsForm form;
};

// F5: the file as it stands now. A file that cannot be read leaves the settings as they are.
bool reread_settings(void* context, CopySettings* s) {
    const SettingsOrigin& origin = *static_cast<SettingsOrigin*>(context);
    std::string error;
    if (load_settings_file(origin.path, origin.form, s, &error))
        return true;
    fail(error + "; the settings stay as they were");
    return false;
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
    set_interrupt_subject(origin.path);
    const bool tuning = !clip_path.empty();
    TunedClip clip;
    std::string error;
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

    HWND settings_window = nullptr;
    if (tuning) {
        if (open_tuning_window(plugin, serve_tuned_clip(&clip),
                               TuningReload{ reread_settings, &origin }, host_edit_handle, frame,
                               preview))
            settings_window = tuning_settings_window();
    } else {
        settings_window = open_settings_window(plugin, host_edit_handle);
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
        } else if (!open_output(screenshot_path, &shot, &error)) {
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
        run_message_loop_until_closed(settings_window);
    }
    settings = plugin_settings(plugin);
    if (tuning)
        close_tuning_window();
    else
        close_settings_window(settings_window);
    host_state.frames = HostFrameSource{};
    unload_plugin(&plugin);
    if (status == 0 && !write_back_settings(origin.path, origin.form, settings, &error))
        status = fail(error);
    if (shot.stream && status != 0)
        discard_output(&shot);
    if (status != 0)
        return status;
    if (shot.stream && !commit_output(&shot, &error))
        return fail(error + "; the settings were written back");
    // The person's work is kept even when a frame could not be shown.
    if (!clip.error.empty())
        return fail(input_name(clip_path) + ": " + clip.error + "; the settings were written "
                    "back");
    return 0;
}
