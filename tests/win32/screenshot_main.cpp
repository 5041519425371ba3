// Writes a PNG of the settings window as the stand-in host shows it, over the example
// settings: source frames 10 to 19, area (100, 50) to (200, 150), destination frames 100 to
// 109 at (300, 200), the Y band 200 +- 40 on, in a 640 x 480 picture of 1000 frames.
//
//     parvane_screenshot <plug-in file> <png file>
#include <stdio.h>

#include "examples/example_settings.h"
#include "parvane-host/runtime/stand_in_host.h"
#include "settings/copy_settings.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: parvane_screenshot <plug-in file> <png file>\n");
        return 2;
    }
    LoadedPlugin plugin;
    char error[512];
    if (!load_plugin(argv[1], &plugin, error, sizeof(error))) {
        fprintf(stderr, "%s\n", error);
        return 1;
    }
    host_state.enabled = 1;
    host_state.max_width = 640;
    host_state.max_height = 480;
    host_state.max_frames = 1000;
    CopySettings example = example_settings();
    example.use_y = 1, example.y_value = 200, example.y_range = 40;
    example.cb_value = 128, example.cr_value = 128;
    *static_cast<CopySettings*>(plugin.descriptor->extra_data) = example;

    HWND settings = open_settings_window(plugin, nullptr);
    if (!settings) {
        fprintf(stderr, "%s: the settings window could not be made\n", argv[1]);
        return 1;
    }
    pump_messages();
    bool saved = save_window_screenshot(settings, argv[2]);
    close_settings_window(settings);
    unload_plugin(&plugin);
    if (!saved) {
        fprintf(stderr, "%s: cannot write the screenshot\n", argv[2]);
        return 1;
    }
    printf("%s\n", argv[2]);
    return 0;
}
