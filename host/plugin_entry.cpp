// The module's face towards the host: the one export, the descriptor it hands over and the
// small tables that the descriptor points to. All of it is fixed data in the module's image;
// the host fills in checkbox_values, services and module_instance itself.
#include <windows.h>

#include <string.h>

#include "host/host_interface.h"
#include "process/process_frame.h"
#include "settings/copy_settings.h"
#include "ui/settings_window.h"

// The host draws one slider group and one checkbox group from these tables. There are no
// sliders, but each slider table still has its one entry; checkbox 0 is the preview switch,
// "範囲確認", shown unticked at first.
static const char* const slider_names[1] = { "" };
static const int32_t slider_defaults[1] = { 0 };
static const int32_t slider_mins[1] = { 0 };
static const int32_t slider_maxes[1] = { 0 };
static const char* const checkbox_names[1] = { "\x94\xcd\x88\xcd\x8a\x6d\x94\x46" /* 範囲確認 */ };
static const int32_t checkbox_defaults[1] = { 0 };

// Not const: the host writes its three fields into it.
static PluginDescriptor descriptor = {
    .flags = 0x00084400,
    .window_width = 320,
    .window_height = 402,
    .filter_name = "Parvane",
    .slider_count = 0,
    .slider_names = slider_names,
    .slider_defaults = slider_defaults,
    .slider_mins = slider_mins,
    .slider_maxes = slider_maxes,
    .checkbox_count = 1,
    .checkbox_names = checkbox_names,
    .checkbox_defaults = checkbox_defaults,
    .process_callback = process_frame,
    .unused_52 = {},
    .window_callback = settings_window_proc,
    .unused_68 = {},
    .checkbox_values = nullptr,
    .extra_data = &settings_block,
    .extra_data_size = sizeof(CopySettings),
    .information = "beta ver. by Olden",
    .unused_88 = {},
    .services = nullptr,
    .unused_100 = {},
    .module_instance = nullptr,
    .unused_108 = {},
};

// Exported by name with ordinal 1 (parvane.def). Every call starts the settings afresh; a
// host that restores a project writes its stored block over them afterwards.
extern "C" PluginDescriptor* HOST_CALL GetFilterTable() {
    memset(&settings_block, 0, sizeof settings_block);
    return &descriptor;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
