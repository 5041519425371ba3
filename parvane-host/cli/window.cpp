// window: the plug-in's settings window as the editor shows it, for tuning. With --clip, the
// host's main window beside it shows the clip's frame as the plug-in leaves it, and the keys
// and the wheel step through the clip. Closing the window writes the settings back.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "parvane-host/cli/cli.h"
#include "parvane-host/cli/files.h"
#include "parvane-host/cli/settings_text.h"
#include "parvane-host/cli/tuned_clip.h"
#include "parvane-host/runtime/png_writer.h"
#include "parvane-host/runtime/tuning_window.h"

namespace {

struct SettingsSource {
    const Options* options;
};

bool reread_settings(void* context, CopySettings* s) {
    const Options& o = *static_cast<SettingsSource*>(context)->options;
    std::string error;
    if (load_settings_quietly(o, s, &error))
        return true;
    fprintf(stderr, "parvane-host: %s; the settings stay as they were\n", error.c_str());
    return false;
}

// The settings back into their file, in the form they came in.
bool write_settings_back(const Options& o, const CopySettings& settings, std::string* error) {
    const std::string& path = o.block_path.empty() ? o.settings_path : o.block_path;
    if (o.block_path.empty()) {
        const std::string text = format_settings_text(settings);
        return write_whole_file(path.c_str(), text.data(), text.size(), error);
    }
    uint8_t block[80];
    settings_to_block(settings, block);
    return write_whole_file(path.c_str(), block, sizeof block, error);
}

bool write_png(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height,
               std::string* error) {
    const std::vector<uint8_t> png = encode_png_rgb(rgb.data(), width, height);
    return write_whole_file(path.c_str(), png.data(), png.size(), error);
}

}  // namespace

int run_window(const Options& o) {
    if (!o.positional.empty())
        return fail("window takes no file names besides its options; the clip is --clip IN.y4m");
    CopySettings settings;
    std::string error;
    if (!load_settings_quietly(o, &settings, &error))
        return fail(error);
    TunedClip clip;
    if (!o.clip_path.empty() && !open_clip(o.clip_path, &clip, &error)) {
        close_clip(&clip);
        return fail(o.clip_path + ": " + error);
    }
    LoadedPlugin plugin;
    if (!load_plugin_or_report(o.dll_path, &plugin)) {
        close_clip(&clip);
        return 1;
    }
    memcpy(plugin.descriptor->extra_data, &settings, sizeof settings);
    host_state.enabled = 1;
    // The bounds of the settings fit the clip being tuned. Without one, they must not clip
    // any value that a project for a large picture holds: every field reaches INT32_MAX.
    host_state.max_width = o.clip_path.empty() ? o.max_width : clip.input.format.width;
    host_state.max_height = o.clip_path.empty() ? o.max_height : clip.input.format.height;
    host_state.max_frames = o.clip_path.empty() ? o.max_frames : clip.length;
    static int32_t edit_handle_storage;

    HWND settings_window = nullptr;
    SettingsSource source{ &o };
    if (!o.clip_path.empty()) {
        if (open_tuning_window(plugin, serve_tuned_clip(&clip), TuningReload{ reread_settings, &source },
                               &edit_handle_storage, o.frame, o.preview))
            settings_window = tuning_settings_window();
    } else {
        settings_window = open_settings_window(plugin, &edit_handle_storage);
    }
    if (settings_window == nullptr) {
        unload_plugin(&plugin);
        close_clip(&clip);
        return fail("cannot make the windows (is there a display?)");
    }

    int status = 0;
    if (!o.screenshot_path.empty()) {
        pump_messages();
        std::vector<uint8_t> rgb;
        int width = 0, height = 0;
        const bool captured = o.clip_path.empty()
            ? capture_client_area(settings_window, &rgb, &width, &height)
            : capture_tuning_windows(&rgb, &width, &height);
        if (!captured)
            status = fail(o.screenshot_path + ": cannot draw the windows");
        else if (!write_png(o.screenshot_path, rgb, width, height, &error))
            status = fail(o.screenshot_path + ": " + error);
    } else {
        run_message_loop_until_closed(settings_window);
    }
    memcpy(&settings, plugin.descriptor->extra_data, sizeof settings);
    if (o.clip_path.empty())
        close_settings_window(settings_window);
    else
        close_tuning_window();
    unload_plugin(&plugin);
    close_clip(&clip);
    if (status != 0)
        return status;
    // The person's work is kept even when a frame could not be shown.
    if (!write_settings_back(o, settings, &error)) {
        const std::string& path = o.block_path.empty() ? o.settings_path : o.block_path;
        return fail(path + ": " + error);
    }
    if (!clip.error.empty())
        return fail(o.clip_path + ": " + clip.error + "; the settings were written back");
    return 0;
}
