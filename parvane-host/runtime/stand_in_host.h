// The stand-in host editor: loads the plug-in DLL, serves the four host services, owns the
// settings window and hands its messages to the plug-in, and records what it saw for tests.
//
// One plug-in and one settings window at a time: the services are plain functions that answer
// from the module-level host_state, as the host's own do from the host's state. Everything runs
// on the thread that calls these functions; nothing here is thread-safe.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "host/host_interface.h"
#include "settings/copy_settings.h"

// Where the pictures of host_cached_frame come from. fetch returns the picture of `frame` at
// width x height with a pitch of exactly width, or null when there is none; the picture must
// stay valid until the next fetch. A null fetch makes host_cached_frame answer null.
struct HostFrameSource {
    const YcPixel* (*fetch)(void* context, int32_t frame, int32_t width, int32_t height);
    void* context;
};

// An edit of this host, as the editor has one for each open project: the handle that the
// plug-in is given with a frame or a settings window is the edit's address, and the
// plug-in's requests for frames on that handle reach the edit's frames. A handle that names
// no edit alive (a plug-in's mistake) gets no picture.
struct HostEdit {
    HostFrameSource frames{};

    HostEdit();
    ~HostEdit();
    HostEdit(const HostEdit&) = delete;
    HostEdit& operator=(const HostEdit&) = delete;
    void* handle() { return this; }
};
// The edit behind a handle, or null when it names none.
HostEdit* edit_of_handle(void* handle);

enum HostService : int32_t {
    SERVICE_IS_ENABLED,        // host_is_enabled(descriptor)
    SERVICE_SYSTEM_INFO,       // host_system_info(edit_handle, info)
    SERVICE_SET_CACHE_SIZE,    // host_set_cache_size(descriptor, width, height, one, zero)
    SERVICE_CACHED_FRAME,      // host_cached_frame(descriptor, edit_handle, frame_number)
    SERVICE_COUNT,
};

// One call of a service, its arguments in order.
struct HostCall {
    HostService service;
    void* first;               // the descriptor; the edit handle for SERVICE_SYSTEM_INFO
    void* second;              // the info buffer (SYSTEM_INFO), the edit handle (CACHED_FRAME)
    int32_t args[4];           // SET_CACHE_SIZE: width, height, one, zero; CACHED_FRAME: frame
    intptr_t result;           // what the service answered (a picture address as an integer)
};

// A message as a window procedure received it, with what it answered.
struct HostMessage {
    HWND window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    intptr_t result;           // the plug-in's answer (callback log); 0 in the owner log
    int32_t depth;             // settings window procedures running, this one included
    uint32_t notify_code;      // WM_NOTIFY: the code of the NMHDR that lparam pointed to
};

enum : uint32_t { HOST_LOG_SIZE = 2048 };   // entries kept per log; counts go on beyond it

struct HostState {
    // What the services answer. Set these before the plug-in asks.
    int32_t enabled;                           // host_is_enabled's answer, as it is
    int32_t max_width, max_height, max_frames;   // host_system_info's
    int32_t preview;                           // checkbox_values[0]: the descriptor points here

    // What host_set_cache_size asked for last; host_cached_frame fetches at this size.
    int32_t cache_width, cache_height;

    // Every service call in order. call_log holds the first HOST_LOG_SIZE of call_log_count.
    uint32_t call_count[SERVICE_COUNT];
    uint32_t call_log_count;
    HostCall call_log[HOST_LOG_SIZE];

    // The messages that the settings window handed to window_callback and the answers:
    // WM_COMMAND, WM_NOTIFY, WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_MOUSEWHEEL and the three
    // HOSTMSG_ ones; other messages reach the plug-in too but are not logged.
    uint32_t callback_log_count;
    HostMessage callback_log[HOST_LOG_SIZE];
    uint32_t changes_reported;                 // callback answers that were nonzero
    int32_t depth;                             // settings window procedures running now
    int32_t max_depth;                         // the deepest nesting since the reset

    // Called with each message of the settings window before the plug-in gets it, or null.
    void (*before_callback)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    // Key, character and mouse-wheel messages that reached the owner window, and what the
    // owner answers them.
    intptr_t owner_answer;
    uint32_t owner_log_count;
    HostMessage owner_log[HOST_LOG_SIZE];
};
extern HostState host_state;

// Clears the counts and logs, keeps the answers (enabled, maxima, preview, frames, the
// owner's answer) and the hook.
void host_reset_records();

// The table handed to the plug-in: every entry null except the four services.
extern HostServices host_services;

struct LoadedPlugin {
    HMODULE module;
    PluginDescriptor* descriptor;
};

// LoadLibraryA(dll_path), GetProcAddress("GetFilterTable"), calls it and fills in the
// descriptor's checkbox_values (&host_state.preview), services (&host_services) and
// module_instance. On failure writes a one-line reason into error and answers false.
bool load_plugin(const char* dll_path, LoadedPlugin* out, char* error, size_t error_size);
void unload_plugin(LoadedPlugin* plugin);   // FreeLibrary; the descriptor is gone afterwards

// The settings block of the loaded plug-in, as the host writes a project's block into it and
// reads it back.
void set_plugin_settings(const LoadedPlugin& plugin, const CopySettings& s);
CopySettings plugin_settings(const LoadedPlugin& plugin);

// The host's two pictures of one frame: height rows of `stride` pixels each.
struct FramePictures {
    YcPixel* image;            // the frame; after run_frame, the result
    YcPixel* scratch;          // the picture the plug-in writes into
    int32_t width, height, stride;
};

// One frame through the plug-in, as the host renders it: a FrameContext over the pictures
// for frame number `frame`, the plug-in's process_callback, and the two pointers taken back
// as the plug-in left them, so that pictures->image holds the result whether or not the
// plug-in exchanged them. The plug-in reads its settings block as it stands and the preview
// checkbox from host_state.preview; its cached frames come from the edit's. Answers
// what process_callback answered. Every caller (apply, bench, a preview, the tests) renders
// through this.
int32_t run_frame(PluginDescriptor* descriptor, void* edit_handle, int32_t frame,
                  FramePictures* pictures);
int32_t run_frame(const LoadedPlugin& plugin, HostEdit* edit, int32_t frame,
                  FramePictures* pictures);

// Registers the up-down class (InitCommonControlsEx, once), makes a visible settings window
// with a 320 x 402 client area at (x, y) on the screen, owned by `owner`, or by a small owner
// window of its own when owner is null, whose window procedure hands every message to
// descriptor->window_callback with edit_handle and the descriptor, then sends HOSTMSG_INIT.
// Null if a window cannot be made.
HWND open_settings_window(const LoadedPlugin& plugin, void* edit_handle, HWND owner = nullptr,
                          int x = 0, int y = 0);
const DWORD SETTINGS_WINDOW_STYLE = WS_POPUP | WS_CAPTION | WS_SYSMENU;   // its frame
void send_update(HWND settings);            // HOSTMSG_UPDATE through the settings window
// HOSTMSG_EXIT, then destroys the settings window and the owner window if it made that one.
void close_settings_window(HWND settings);

// Called each time an outermost call of the settings window's procedure returns, that is,
// when no plug-in procedure is running any more. `changed` says whether the plug-in answered
// nonzero (its settings changed) to that message or to any message nested in it. The
// host redraws here, never inside the plug-in's procedure. Null for none.
struct SettingsWindowHook {
    void (*outermost_returned)(void* context, bool changed);
    void* context;
};
void set_settings_window_hook(const SettingsWindowHook& hook);

// Sends `message` to the settings window, so that its procedure hands it to the plug-in, and
// answers what the plug-in answered.
intptr_t send_to_plugin(HWND settings, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Dispatches every message waiting in this thread's queue (posted input, timers, paints).
void pump_messages();

// Paints the window and writes its client area as a 24-bit PNG. False if the file cannot be
// written.
bool save_window_screenshot(HWND window, const char* png_path);
// The header of a top-down 32-bit device-independent bitmap, width x height, pixels
// 0x00RRGGBB in rows, top row first.
BITMAPINFO top_down_bitmap_info(int width, int height);
// Paints the window and reads its client area as it is drawn: width x height pixels of R, G,
// B bytes, top row first.
bool capture_client_area(HWND window, std::vector<uint8_t>* rgb, int* width, int* height);

// Runs the message loop until the user closes the settings window (the close button or
// Alt+F4); the windows stay, for the caller to read the settings and close_settings_window.
// Answers 0, or 1 if the thread's loop ended otherwise (WM_QUIT). `before_dispatch`, when
// given, sees each message first and answers true for one that it has handled, which is
// then neither translated nor dispatched (an editor's accelerators).
int run_message_loop_until_closed(HWND settings, bool (*before_dispatch)(MSG* m) = nullptr);
