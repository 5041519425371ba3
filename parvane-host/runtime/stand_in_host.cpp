/*
 * Plays the host to a filter plug-in: it loads the DLL, hands it a table of services, runs its
 * frame callback and shows its settings window, which can also be saved as a PNG. The plug-in's
 * calls are answered from the global host_state and recorded there, and window messages pass
 * through settings_proc to its window_callback. One settings window can be open at a time,
 * described by open_window; these globals are used without locks. load_plugin has to come first,
 * because it puts the service table into the descriptor. close_settings_window ends the window, as
 * the message loop only notes that closing was asked for.
 */
#include "parvane-host/runtime/stand_in_host.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "parvane-host/runtime/png_writer.h"

HostState host_state;

namespace {

void log_call(HostService service, void* first, void* second, int32_t a0, int32_t a1, int32_t a2,
              int32_t a3, intptr_t result) {
    // The counters run on when the log is full. Only the first HOST_LOG_SIZE calls are stored, so
    // a reader has to stop at the smaller of call_log_count and HOST_LOG_SIZE.
    ++host_state.call_count[service];
    uint32_t n = host_state.call_log_count++;
    if (n < HOST_LOG_SIZE)
        host_state.call_log[n] = HostCall{ service, first, second, { a0, a1, a2, a3 }, result };
}

void log_message(uint32_t* count, HostMessage* log, HWND window, UINT message, WPARAM wparam,
                 LPARAM lparam, intptr_t result, int32_t depth) {
    // Shared by the callback log and the owner log, each with its own counter, which also counts
    // the messages that no longer fit.
    uint32_t n = (*count)++;
    if (n < HOST_LOG_SIZE) {
        // The notification's record lives only while it is handled.
        uint32_t code = message == WM_NOTIFY && lparam ? reinterpret_cast<NMHDR*>(lparam)->code : 0;
        log[n] = HostMessage{ window, message, wparam, lparam, result, depth, code };
    }
}

int32_t HOST_CALL host_is_enabled(PluginDescriptor* descriptor) {
    log_call(SERVICE_IS_ENABLED, descriptor, nullptr, 0, 0, 0, 0, host_state.enabled);
    return host_state.enabled;
}

// Writes the three fields that the module reads and nothing else of the 76 bytes, which is
// all that a host owes it.
int32_t HOST_CALL host_system_info(void* edit_handle, HostSystemInfo* info) {
    info->max_width = host_state.max_width;
    info->max_height = host_state.max_height;
    info->max_frames = host_state.max_frames;
    log_call(SERVICE_SYSTEM_INFO, edit_handle, info, 0, 0, 0, 0, 1);
    return 1;
}

int32_t HOST_CALL host_set_cache_size(PluginDescriptor* descriptor, int32_t width, int32_t height,
                                      int32_t one, int32_t zero) {
    // Remembered for host_cached_frame, which passes this size to the edit's frame source.
    host_state.cache_width = width;
    host_state.cache_height = height;
    log_call(SERVICE_SET_CACHE_SIZE, descriptor, nullptr, width, height, one, zero, 1);
    return 1;
}

YcPixel* HOST_CALL host_cached_frame(PluginDescriptor* descriptor, void* edit_handle,
                                     int32_t frame_number) {
    // The handle is looked up among the live edits before use. An unknown one leaves the source
    // empty, so the plug-in gets a null picture, and that call is logged too.
    const HostEdit* edit = edit_of_handle(edit_handle);
    const HostFrameSource source = edit ? edit->frames : HostFrameSource{};
    const YcPixel* picture = source.fetch
        ? source.fetch(source.context, frame_number, host_state.cache_width, host_state.cache_height)
        : nullptr;
    log_call(SERVICE_CACHED_FRAME, descriptor, edit_handle, frame_number, 0, 0, 0,
             intptr_t(picture));
    // The module only reads the picture; the host's signature is not const.
    return const_cast<YcPixel*>(picture);
}

// The settings window in use: whose messages go to which plug-in, with which edit handle.
struct OpenWindow {
    HWND owner;
    // Null while the window is being created; otherwise it tells open_settings_window that one is
    // already open.
    HWND settings;
    // Null while no window is in use; settings_proc then leaves the plug-in out.
    PluginDescriptor* descriptor;
    void* edit_handle;
    bool closed;        // the user asked to close it
    intptr_t result;    // the plug-in's answer to the latest message handed to it
    bool own_owner;     // `owner` was made here and goes with the settings window
    bool changed;       // a nonzero answer since the outermost call began
};
OpenWindow open_window;
SettingsWindowHook window_hook;

const char kOwnerClass[] = "ParvaneHostOwner";
const char kSettingsClass[] = "ParvaneHostSettings";

bool logged_for_tests(UINT message) {
    switch (message) {
    case WM_COMMAND: case WM_NOTIFY: case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR:
    case WM_MOUSEWHEEL: case HOSTMSG_UPDATE: case HOSTMSG_INIT: case HOSTMSG_EXIT:
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK owner_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Keys and the wheel are recorded and answered with the value set in host_state, without
    // default handling. This shows which of them the settings window passed on.
    if ((message >= WM_KEYFIRST && message <= WM_KEYLAST) || message == WM_MOUSEWHEEL) {
        log_message(&host_state.owner_log_count, host_state.owner_log, window, message, wparam,
                    lparam, 0, 0);
        return host_state.owner_answer;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// Every message of the settings window goes to the plug-in first, the creation messages
// included. The plug-in's answer is the window's answer for WM_COMMAND and the host's own
// messages, where the default procedure has nothing to say; everything else then takes the
// default handling as well. Closing only marks the window: the caller still reads the block
// and sends HOSTMSG_EXIT.
LRESULT CALLBACK settings_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Returning here matters: DefWindowProcA would answer WM_CLOSE by destroying the window. This
    // message does not reach the plug-in.
    if (message == WM_CLOSE) {
        open_window.closed = true;
        return 0;
    }
    intptr_t result = 0;
    if (open_window.descriptor) {
        // The plug-in may send its window a message from inside its callback, which enters this
        // procedure again: the outer call has depth 1, the nested one depth 2.
        const int32_t depth = ++host_state.depth;
        if (depth > host_state.max_depth)
            host_state.max_depth = depth;
        if (host_state.before_callback)
            host_state.before_callback(window, message, wparam, lparam);
        PluginDescriptor* d = open_window.descriptor;
        result = d->window_callback(window, message, wparam, lparam, open_window.edit_handle, d);
        open_window.result = result;
        if (result != 0) {
            ++host_state.changes_reported;
            open_window.changed = true;
        }
        if (logged_for_tests(message))
            log_message(&host_state.callback_log_count, host_state.callback_log, window, message,
                        wparam, lparam, result, depth);
        --host_state.depth;
        // Reports once per outermost call, with the nested answers included: if WM_COMMAND answers
        // 0 but an update sent within it answers 1, the hook hears `true` once.
        if (depth == 1) {
            const bool changed = open_window.changed;
            // Cleared before the hook runs, because the hook may itself send messages, and those
            // count as a new outermost call.
            open_window.changed = false;
            if (window_hook.outermost_returned)
                window_hook.outermost_returned(window_hook.context, changed);
        }
    }
    // A click on the window's background leaves the field being edited, as in a dialog: the
    // keys then reach the settings window, which passes them on to its owner.
    if (message == WM_LBUTTONDOWN)
        SetFocus(window);
    if (message == WM_COMMAND || message == HOSTMSG_UPDATE || message == HOSTMSG_INIT ||
        message == HOSTMSG_EXIT)
        return result;
    return DefWindowProcA(window, message, wparam, lparam);
}

bool register_classes() {
    static bool done = false;
    // A window class can be registered only once under its name in a module, so later calls stop
    // here.
    if (done)
        return true;
    // The host registers the up-down class for its plug-ins, which never load comctl32.
    INITCOMMONCONTROLSEX controls = { sizeof(controls), ICC_UPDOWN_CLASS };
    InitCommonControlsEx(&controls);

    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA owner = {};
    owner.lpfnWndProc = owner_proc;
    owner.hInstance = instance;
    owner.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // Win32 takes a system colour in place of a brush when it is given as its index plus one.
    owner.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    owner.lpszClassName = kOwnerClass;
    WNDCLASSA settings = owner;
    settings.lpfnWndProc = settings_proc;
    settings.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    settings.lpszClassName = kSettingsClass;
    done = RegisterClassA(&owner) != 0 && RegisterClassA(&settings) != 0;
    return done;
}

}  // namespace

// The plug-in calls the host through this table, whose address load_plugin stores in the
// descriptor. It therefore has to keep its address while a plug-in is loaded.
HostServices host_services = {
    .unused_0 = {},
    .host_is_enabled = host_is_enabled,
    .unused_104 = {},
    .host_system_info = host_system_info,
    .unused_164 = {},
    .host_set_cache_size = host_set_cache_size,
    .host_cached_frame = host_cached_frame,
};

void host_reset_records() {
    memset(host_state.call_count, 0, sizeof(host_state.call_count));
    // The logs are emptied by their counters alone; old entries stay in the arrays until they are
    // overwritten.
    host_state.call_log_count = 0;
    host_state.callback_log_count = 0;
    host_state.changes_reported = 0;
    // Starts from the current depth, not zero, so that a reset made inside a callback still counts
    // the levels already entered.
    host_state.max_depth = host_state.depth;
    host_state.owner_log_count = 0;
}

bool load_plugin(const char* dll_path, LoadedPlugin* out, char* error, size_t error_size) {
    *out = LoadedPlugin{};
    HMODULE module = LoadLibraryA(dll_path);
    if (!module) {
        snprintf(error, error_size, "%s: cannot load the plug-in (Windows error %lu)", dll_path,
                 GetLastError());
        return false;
    }
    typedef PluginDescriptor* (HOST_CALL *GetFilterTableFn)();
    // Goes through void* because GetProcAddress answers a generic function pointer whose type does
    // not match this signature.
    auto get_filter_table = reinterpret_cast<GetFilterTableFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetFilterTable")));
    if (!get_filter_table) {
        snprintf(error, error_size, "%s: no export GetFilterTable, not a filter plug-in", dll_path);
        FreeLibrary(module);
        return false;
    }
    PluginDescriptor* descriptor = get_filter_table();
    // What the host reads of the descriptor before it calls the plug-in: a fault there is
    // the plug-in's, and is named so before any frame.
    const char* fault = nullptr;
    // Declared outside the tests because `fault` may point into it until the message is written.
    char size_fault[96];
    // The order matters: the later tests read through the descriptor, so null is ruled out first.
    // A null settings block passes only with a size of 0.
    if (!descriptor) {
        fault = "GetFilterTable answered null";
    } else if (descriptor->process_callback == nullptr) {
        fault = "its descriptor has no process_frame (process_callback is null)";
    } else if (descriptor->extra_data == nullptr && descriptor->extra_data_size != 0) {
        fault = "its descriptor has no settings block (extra_data is null)";
    } else if (descriptor->extra_data_size < 0
               || descriptor->extra_data_size > int32_t(sizeof(CopySettings))) {
        // set_plugin_settings and plugin_settings copy extra_data_size bytes to or from one
        // CopySettings, so a larger block would run past it and a negative size would become a
        // huge size_t.
        snprintf(size_fault, sizeof size_fault,
                 "its settings block of %ld bytes is not the %u bytes of the settings",
                 long(descriptor->extra_data_size), unsigned(sizeof(CopySettings)));
        fault = size_fault;
    }
    if (fault != nullptr) {
        snprintf(error, error_size, "%s: %s", dll_path, fault);
        FreeLibrary(module);
        return false;
    }
    // A pointer, not a copy: a later change of host_state.preview is seen by the plug-in without
    // another call.
    descriptor->checkbox_values = &host_state.preview;
    descriptor->services = &host_services;
    descriptor->module_instance = module;
    out->module = module;
    out->descriptor = descriptor;
    return true;
}

void unload_plugin(LoadedPlugin* plugin) {
    // The reset that follows makes a second unload do nothing.
    if (plugin->module)
        FreeLibrary(plugin->module);
    *plugin = LoadedPlugin{};
}

namespace {
// The edits alive, so that a handle is looked up before it is followed; few at a time.
std::vector<HostEdit*> live_edits;
}  // namespace

// The object's own address is what edit_of_handle compares with, so an edit has to stay in one
// place while its handle is in use.
HostEdit::HostEdit() { live_edits.push_back(this); }

HostEdit::~HostEdit() {
    for (size_t i = 0; i < live_edits.size(); ++i)
        if (live_edits[i] == this) {
            live_edits.erase(live_edits.begin() + ptrdiff_t(i));
            break;
        }
}

HostEdit* edit_of_handle(void* handle) {
    for (HostEdit* e : live_edits)
        if (e == handle)
            return e;
    return nullptr;
}

// A block smaller than the settings holds their first extra_data_size bytes; the rest of the
// plug-in's memory is not the host's to write (load_plugin refused a larger one).
void set_plugin_settings(const LoadedPlugin& plugin, const CopySettings& s) {
    memcpy(plugin.descriptor->extra_data, &s, size_t(plugin.descriptor->extra_data_size));
}

CopySettings plugin_settings(const LoadedPlugin& plugin) {
    // Zeroed first, so the fields beyond a smaller block read as zero.
    CopySettings s = {};
    memcpy(&s, plugin.descriptor->extra_data, size_t(plugin.descriptor->extra_data_size));
    return s;
}

int32_t run_frame(PluginDescriptor* descriptor, void* edit_handle, int32_t frame,
                  FramePictures* pictures) {
    FrameContext context = {};
    context.image = pictures->image;
    context.scratch = pictures->scratch;
    context.width = pictures->width;
    context.height = pictures->height;
    context.stride = pictures->stride;
    context.frame_index = frame;
    context.edit_handle = edit_handle;
    const int32_t result = descriptor->process_callback(descriptor, &context);
    // The callback may change either pointer in its context, for example exchange the two, so the
    // result is in pictures->image after the call, which need not be the buffer passed in. Changes
    // to the other fields are dropped.
    pictures->image = context.image;
    pictures->scratch = context.scratch;
    return result;
}

int32_t run_frame(const LoadedPlugin& plugin, HostEdit* edit, int32_t frame,
                  FramePictures* pictures) {
    return run_frame(plugin.descriptor, edit->handle(), frame, pictures);
}

void set_settings_window_hook(const SettingsWindowHook& hook) {
    window_hook = hook;
}

HWND open_settings_window(const LoadedPlugin& plugin, void* edit_handle, HWND owner, int x,
                          int y) {
    // A second window is refused while one is open, because open_window describes only one.
    if (!register_classes() || open_window.settings)
        return nullptr;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    const bool own_owner = owner == nullptr;
    // The owner of a settings window alone stays hidden: the person sees no empty window.
    if (own_owner)
        owner = CreateWindowExA(0, kOwnerClass, "Parvane host", WS_OVERLAPPEDWINDOW,
                                400, 40, 240, 120, nullptr, nullptr, instance, nullptr);
    if (!owner)
        return nullptr;

    const DWORD style = SETTINGS_WINDOW_STYLE;
    // The descriptor's size is taken as the client area and grown by the frame. With borders of 8
    // pixels, a width of 300 becomes left -8 and right 308, so the window is 316 wide.
    RECT frame = { 0, 0, plugin.descriptor->window_width, plugin.descriptor->window_height };
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    // Filled before the window exists: CreateWindowExA sends the creation messages before it
    // returns, and settings_proc needs the descriptor and the edit handle to pass them on.
    open_window = OpenWindow{ owner, nullptr, plugin.descriptor, edit_handle, false, 0,
                              own_owner, false };
    HWND settings = CreateWindowExA(0, kSettingsClass, plugin.descriptor->filter_name, style,
                                    x, y, frame.right - frame.left, frame.bottom - frame.top,
                                    owner, nullptr, instance, nullptr);
    if (!settings) {
        if (own_owner)
            DestroyWindow(owner);
        open_window = OpenWindow{};
        return nullptr;
    }
    open_window.settings = settings;
    ShowWindow(settings, SW_SHOW);
    SetForegroundWindow(settings);
    // Sent after the creation messages, once open_window.settings is set. UpdateWindow follows, so
    // a paint still pending shows what the plug-in set up here.
    SendMessageA(settings, HOSTMSG_INIT, 0, 0);
    UpdateWindow(settings);
    return settings;
}

void send_update(HWND settings) {
    SendMessageA(settings, HOSTMSG_UPDATE, 0, 0);
}

void close_settings_window(HWND settings) {
    // Ignores null and a window that is no longer the open one, so closing twice does nothing.
    if (!settings || settings != open_window.settings)
        return;
    // Sent while the window and its controls still exist, so that the plug-in can read them.
    SendMessageA(settings, HOSTMSG_EXIT, 0, 0);
    HWND owner = open_window.owner;
    const bool own_owner = open_window.own_owner;
    DestroyWindow(settings);
    if (own_owner)
        DestroyWindow(owner);
    // Cleared only after DestroyWindow, since the messages sent during destruction still go to the
    // plug-in through open_window.
    open_window = OpenWindow{};
    pump_messages();
}

intptr_t send_to_plugin(HWND settings, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // Cleared so that a message settings_proc keeps from the plug-in, such as WM_CLOSE, answers 0.
    // The return value of SendMessageA would not do: for most messages it is the default
    // procedure's.
    open_window.result = 0;
    SendMessageA(settings, message, wparam, lparam);
    // Nested messages finish before the outer one, so the outer answer is the last written.
    return open_window.result;
}

void pump_messages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // PeekMessageA has removed the quit message, so it is posted again for the outer
            // message loop to see.
            PostQuitMessage(int(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

int run_message_loop_until_closed(HWND settings, bool (*before_dispatch)(MSG* m)) {
    // Forgets an earlier request to close, so the loop can run again on the same window.
    open_window.closed = false;
    MSG msg;
    while (!open_window.closed && IsWindow(settings)) {
        // 0 is WM_QUIT and -1 an error; both answer 1, which tells the caller to stop altogether.
        // Closing the window answers 0 and leaves it to the caller to call close_settings_window.
        if (GetMessageA(&msg, nullptr, 0, 0) <= 0)
            return 1;
        // A true answer means that the message has been dealt with and is not dispatched.
        if (before_dispatch && before_dispatch(&msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

BITMAPINFO top_down_bitmap_info(int width, int height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;   // top row first
    info.bmiHeader.biPlanes = 1;
    // Four bytes a pixel keep rows free of padding, so capture_client_area can walk the bitmap as
    // one run of pixels.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

bool capture_client_area(HWND window, std::vector<uint8_t>* rgb, int* width_out,
                         int* height_out) {
    // Paints the window and its children at once, so that the copy does not show stale content;
    // messages queued meanwhile are handled before the size is read.
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pump_messages();
    GdiFlush();

    RECT client;
    // A client rectangle starts at 0, 0, so right and bottom are the width and height.
    GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0)
        return false;

    BITMAPINFO info = top_down_bitmap_info(width, height);
    void* bits = nullptr;
    HDC window_dc = GetDC(window);
    HDC memory_dc = CreateCompatibleDC(window_dc);
    HBITMAP bitmap = CreateDIBSection(window_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = bitmap && bits;
    if (ok) {
        HGDIOBJ previous = SelectObject(memory_dc, bitmap);
        BitBlt(memory_dc, 0, 0, width, height, window_dc, 0, 0, SRCCOPY);
        // GDI may batch its drawing, so the copy has to be flushed before the bitmap's memory is
        // read directly.
        GdiFlush();
        // A bitmap cannot be deleted while it is selected into a device context, so the previous
        // one goes back first.
        SelectObject(memory_dc, previous);
        rgb->resize(size_t(width) * height * 3);
        // Pixels lie in memory as blue, green, red and an unused byte; the loop turns them into
        // red, green, blue.
        const uint8_t* bgrx = static_cast<const uint8_t*>(bits);
        for (size_t i = 0; i < size_t(width) * height; ++i) {
            (*rgb)[3 * i + 0] = bgrx[4 * i + 2];
            (*rgb)[3 * i + 1] = bgrx[4 * i + 1];
            (*rgb)[3 * i + 2] = bgrx[4 * i + 0];
        }
        *width_out = width;
        *height_out = height;
    }
    if (bitmap)
        DeleteObject(bitmap);
    DeleteDC(memory_dc);
    ReleaseDC(window, window_dc);
    return ok;
}

bool save_window_screenshot(HWND window, const char* png_path) {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    if (!capture_client_area(window, &rgb, &width, &height))
        return false;
    std::vector<uint8_t> png = encode_png_rgb(rgb.data(), width, height);
    if (png.empty())
        return false;
    FILE* file = fopen(png_path, "wb");
    if (!file)
        return false;
    bool ok = fwrite(png.data(), 1, png.size(), file) == png.size();
    // fclose stands first so that it runs even after a short write. Its result counts because
    // buffered bytes may fail to reach the disk only then.
    ok = fclose(file) == 0 && ok;
    return ok;
}
