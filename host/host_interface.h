// Every record that crosses the boundary between the host editor and this module,
// laid out byte for byte as the host reads and writes them.
//
// The module runs in a 32-bit x86 Windows process: integers, pointers and handles are
// 4 bytes, little-endian. Natively (Linux, 64-bit) the same records compile for the
// portable core's tests; only the 32-bit build pins the pointer-bearing layouts.
//
// No <windows.h> here: handles are void*, message words uint32_t/uintptr_t/intptr_t.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define HOST_CALL __cdecl        // every call across the boundary, both ways
#else
#define HOST_CALL
#endif

#define PIN(rec, field, off) static_assert(offsetof(rec, field) == (off), #rec "." #field)

// One pixel: luma 0 (black) to 4096 (white), chroma 0 for grey. Samples are never
// clamped, so values outside these ranges pass through unchanged.
struct YcPixel {
    int16_t y;
    int16_t cb;
    int16_t cr;
};
static_assert(sizeof(YcPixel) == 6, "three samples, no gap");
PIN(YcPixel, y, 0);
PIN(YcPixel, cb, 2);
PIN(YcPixel, cr, 4);

struct PluginDescriptor;

// The frame being rendered. Owned by the host, valid for one process_frame call.
// image and scratch have a pitch of stride pixels; only the first width belong to a row.
struct FrameContext {
    int32_t unused_0;
    YcPixel* image;          // current frame on entry, the result on return
    YcPixel* scratch;        // same layout; written, then exchanged with image
    int32_t width;
    int32_t height;
    int32_t stride;          // pixels from one row to the next, >= width
    int32_t unused_24;
    int32_t frame_index;
    uint8_t unused_32[28];
    void* edit_handle;       // passed back to host_cached_frame
};

// Filled by host_system_info. The module reads three fields of it.
struct HostSystemInfo {
    uint8_t unused_0[20];
    int32_t max_width;       // largest picture width the host works with, pixels
    int32_t max_height;
    int32_t max_frames;      // highest frame number a setting may hold
    uint8_t unused_32[44];
};
static_assert(sizeof(HostSystemInfo) == 76, "the module provides 76 bytes");
PIN(HostSystemInfo, max_width, 20);
PIN(HostSystemInfo, max_height, 24);
PIN(HostSystemInfo, max_frames, 28);

typedef int32_t (HOST_CALL *HostIsEnabledFn)(PluginDescriptor* descriptor);
typedef int32_t (HOST_CALL *HostSystemInfoFn)(void* edit_handle, HostSystemInfo* info);
typedef int32_t (HOST_CALL *HostSetCacheSizeFn)(PluginDescriptor* descriptor, int32_t width,
                                                int32_t height, int32_t one, int32_t zero);
// A picture of width x height pixels with a pitch of exactly width, or null.
typedef YcPixel* (HOST_CALL *HostCachedFrameFn)(PluginDescriptor* descriptor, void* edit_handle,
                                                int32_t frame_number);

// The host's table of services: 4-byte entries, of which the module calls four.
struct HostServices {
    void* unused_0[25];
    HostIsEnabledFn host_is_enabled;          // entry 25
    void* unused_104[14];
    HostSystemInfoFn host_system_info;        // entry 40; first argument is the edit handle
    void* unused_164[3];
    HostSetCacheSizeFn host_set_cache_size;   // entry 44
    HostCachedFrameFn host_cached_frame;      // entry 45
};

typedef int32_t (HOST_CALL *ProcessFrameFn)(PluginDescriptor* descriptor, FrameContext* frame);
typedef int32_t (HOST_CALL *WindowCallbackFn)(void* window, uint32_t message, uintptr_t wparam,
                                              intptr_t lparam, void* edit_handle,
                                              PluginDescriptor* descriptor);

// Handed to the host by GetFilterTable. Static storage of the module's; the host fills in
// checkbox_values, services and module_instance. Unnamed bytes hold zero.
struct PluginDescriptor {
    uint32_t flags;
    int32_t window_width;
    int32_t window_height;
    const char* filter_name;
    int32_t slider_count;
    const char* const* slider_names;
    const int32_t* slider_defaults;
    const int32_t* slider_mins;
    const int32_t* slider_maxes;
    int32_t checkbox_count;
    const char* const* checkbox_names;
    const int32_t* checkbox_defaults;
    ProcessFrameFn process_callback;
    uint8_t unused_52[12];
    WindowCallbackFn window_callback;
    uint8_t unused_68[4];
    int32_t* checkbox_values;    // host's; entry 0 is the preview checkbox
    void* extra_data;            // the settings block
    int32_t extra_data_size;
    const char* information;
    uint8_t unused_88[8];
    HostServices* services;      // host's
    uint8_t unused_100[4];
    void* module_instance;       // host's: the module's HINSTANCE
    uint8_t unused_108[60];
};

// The host's own messages to the settings window.
enum : uint32_t {
    HOSTMSG_UPDATE = 1124,       // WM_USER + 100: reload the controls from the block
    HOSTMSG_INIT = 1127,         // WM_USER + 103: build the window's contents
    HOSTMSG_EXIT = 1128,         // WM_USER + 104: release the fonts
};

#if UINTPTR_MAX == 0xFFFFFFFFu   // pointer-bearing records match only in the 32-bit module
static_assert(sizeof(FrameContext) == 64, "the host's record is at least this long");
PIN(FrameContext, image, 4);
PIN(FrameContext, scratch, 8);
PIN(FrameContext, width, 12);
PIN(FrameContext, height, 16);
PIN(FrameContext, stride, 20);
PIN(FrameContext, frame_index, 28);
PIN(FrameContext, edit_handle, 60);

static_assert(sizeof(HostServices) == 184, "reaches to byte 183");
PIN(HostServices, host_is_enabled, 100);
PIN(HostServices, host_system_info, 160);
PIN(HostServices, host_set_cache_size, 176);
PIN(HostServices, host_cached_frame, 180);

static_assert(sizeof(PluginDescriptor) == 168, "");
PIN(PluginDescriptor, flags, 0);
PIN(PluginDescriptor, window_width, 4);
PIN(PluginDescriptor, window_height, 8);
PIN(PluginDescriptor, filter_name, 12);
PIN(PluginDescriptor, slider_count, 16);
PIN(PluginDescriptor, slider_names, 20);
PIN(PluginDescriptor, slider_defaults, 24);
PIN(PluginDescriptor, slider_mins, 28);
PIN(PluginDescriptor, slider_maxes, 32);
PIN(PluginDescriptor, checkbox_count, 36);
PIN(PluginDescriptor, checkbox_names, 40);
PIN(PluginDescriptor, checkbox_defaults, 44);
PIN(PluginDescriptor, process_callback, 48);
PIN(PluginDescriptor, unused_52, 52);
PIN(PluginDescriptor, window_callback, 64);
PIN(PluginDescriptor, unused_68, 68);
PIN(PluginDescriptor, checkbox_values, 72);
PIN(PluginDescriptor, extra_data, 76);
PIN(PluginDescriptor, extra_data_size, 80);
PIN(PluginDescriptor, information, 84);
PIN(PluginDescriptor, unused_88, 88);
PIN(PluginDescriptor, services, 96);
PIN(PluginDescriptor, unused_100, 100);
PIN(PluginDescriptor, module_instance, 104);
PIN(PluginDescriptor, unused_108, 108);
#endif
