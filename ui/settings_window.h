// The window procedure that the host calls with the settings window's messages and its own,
// and the two loads it starts: the build on HOSTMSG_INIT and the reload on HOSTMSG_UPDATE.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "host/host_interface.h"

// Builds the fonts and the 53 controls in `window` and loads them from a snapshot of the
// settings block. Runs the field rules many times over, nested, as the controls come up.
void create_controls(HINSTANCE module_instance, HWND window);
// Reloads every control from the settings block (HOSTMSG_UPDATE).
void refresh_controls();

int32_t HOST_CALL settings_window_proc(void* window, uint32_t message, uintptr_t wparam,
                                       intptr_t lparam, void* edit_handle,
                                       PluginDescriptor* descriptor);
