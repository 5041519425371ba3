// parvane-host window: the plug-in's real settings window for a settings file; when the
// window is closed the settings go back into the file they came from.
#include <string>
#include <vector>

#include "parvane-host/cli/command_support.h"
#include "parvane-host/cli/commands.h"
#include "parvane-host/clip/settings_file.h"

int run_window(int argc, char** argv) {
    std::string settings_path, block_path, dll_path = default_dll_path(), screenshot_path;
    int32_t max_width = 1920, max_height = 1080, max_frames = 100000;
    const CommandOption options[] = {
        { "--settings", TEXT, &settings_path },
        { "--block", TEXT, &block_path },
        { "--dll", TEXT, &dll_path },
        { "--max-width", NUMBER, &max_width },
        { "--max-height", NUMBER, &max_height },
        { "--max-frames", NUMBER, &max_frames },
        { "--screenshot", TEXT, &screenshot_path },
    };
    std::vector<std::string> none;
    if (!parse_command_line("window", options, argc, argv, 0,
                            "no clip: the settings file is given with --settings or --block",
                            &none))
        return 1;
    CopySettings settings;
    std::string path;
    SettingsForm form;
    if (!load_settings_option(settings_path, block_path, &settings, &path, &form))
        return 1;
    set_interrupt_subject(path);
    LoadedPlugin plugin;
    if (!load_plugin_or_report(dll_path, &plugin))
        return 1;
    set_plugin_settings(plugin, settings);
    host_state.enabled = 1;
    host_state.max_width = max_width;
    host_state.max_height = max_height;
    host_state.max_frames = max_frames;
    HWND window = open_settings_window(plugin, host_edit_handle);
    if (window == nullptr) {
        unload_plugin(&plugin);
        return fail("cannot make the settings window");
    }
    int status = 0;
    if (!screenshot_path.empty()) {
        pump_messages();
        if (!save_window_screenshot(window, screenshot_path.c_str()))
            status = fail(screenshot_path + ": cannot write the screenshot");
    } else {
        run_message_loop_until_closed(window);
    }
    settings = plugin_settings(plugin);
    close_settings_window(window);
    unload_plugin(&plugin);
    if (status != 0)
        return status;
    std::string error;
    if (!write_back_settings(path, form, settings, &error))
        return fail(error);
    return 0;
}
