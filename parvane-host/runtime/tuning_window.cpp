#include "parvane-host/runtime/tuning_window.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "parvane-host/runtime/picture_display.h"

namespace {

const char kMainClass[] = "ParvaneHostMain";
const int kPreviewId = 1;
// F5 asks for a reload, done from the message loop: the key may arrive forwarded from
// inside the plug-in's procedure, and HOSTMSG_UPDATE is better not sent from there.
const UINT kReloadMessage = WM_APP + 1;
// The strip below the picture: the checkbox, then the frame number as text.
const int kStripHeight = 28;
const int kMinClientWidth = 300;
// Between the two windows in a screenshot, in the colour of an empty desktop.
const int kShotGap = 8;
const uint8_t kShotBackground = 0x50;

struct TuningView {
    HWND main;
    HWND settings;
    HWND preview_check;
    HFONT font;
    PluginDescriptor* descriptor;
    void* edit_handle;
    TuningClip clip;
    TuningReload reload;
    int32_t frame;
    int32_t stride;                        // of the two pictures, longer than the picture
    std::vector<YcPixel> picture_a, picture_b;
    DisplayMap map;
    std::vector<uint32_t> display;         // map.size pixels, 0x00RRGGBB
    bool pending;                          // a redraw waits for the plug-in to return
    bool read_failed;
    int wheel;                             // wheel delta not yet a whole notch
};
TuningView view;

// "範囲確認" and "ＭＳ Ｐゴシック" in code page 932: the host's checkbox in the plug-in's face.
const char kPreviewLabel[] = "\x94\xcd\x88\xcd\x8a\x6d\x94\x46";
const char kFontFace[] =
    "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";

void frame_text(char* text, size_t size) {
    snprintf(text, size, "frame %ld of %ld", long(view.frame), long(view.clip.length));
}

void set_title() {
    char counter[64], title[MAX_PATH + 96];
    frame_text(counter, sizeof counter);
    snprintf(title, sizeof title, "Parvane host - %s - %s%s", view.clip.name, counter,
             view.read_failed ? " (a frame could not be read)" : "");
    SetWindowTextA(view.main, title);
}

// One frame through the plug-in and onto the screen, as the editor draws its preview.
void render() {
    view.pending = false;
    const int32_t w = view.clip.width, h = view.clip.height;
    const YcPixel* shown;
    if (view.clip.read(view.clip.context, view.frame, view.picture_a.data(), view.stride)) {
        FramePictures pictures = { view.picture_a.data(), view.picture_b.data(), w, h,
                                   view.stride };
        run_frame(view.descriptor, view.edit_handle, view.frame, &pictures);
        shown = pictures.image;
    } else {
        view.read_failed = true;
        std::fill(view.picture_a.begin(), view.picture_a.end(), YcPixel{ 0, 0, 0 });
        shown = view.picture_a.data();
    }
    picture_to_display(shown, view.stride, view.map, view.display.data());
    set_title();
    RECT all;
    GetClientRect(view.main, &all);
    InvalidateRect(view.main, &all, FALSE);
    UpdateWindow(view.main);
}

// Now, or once the plug-in's procedure has returned: the settings window's hook draws then.
void redraw() {
    if (host_state.depth > 0)
        view.pending = true;
    else
        render();
}

void on_outermost_returned(void*, bool changed) {
    if (view.main && (changed || view.pending))
        render();
}

void paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    const int dw = view.map.size.width, dh = view.map.size.height;
    const BITMAPINFO info = top_down_bitmap_info(dw, dh);
    SetDIBitsToDevice(dc, 0, 0, DWORD(dw), DWORD(dh), 0, 0, 0, UINT(dh), view.display.data(),
                      &info, DIB_RGB_COLORS);
    // Around the picture: the strip, and the right of a picture narrower than the strip.
    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    RECT right = { dw, 0, client.right, dh };
    RECT strip = { 0, dh, client.right, client.bottom };
    FillRect(dc, &right, face);
    FillRect(dc, &strip, face);
    char counter[64];
    frame_text(counter, sizeof counter);
    HGDIOBJ previous = SelectObject(dc, view.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    TextOutA(dc, 120, dh + 7, counter, int(strlen(counter)));
    SelectObject(dc, previous);
    EndPaint(window, &ps);
}

void step_by(int32_t delta) {
    const int64_t target = int64_t{ view.frame } + delta;
    tuning_go_to(target < 0 ? 0 : target > INT32_MAX ? INT32_MAX : int32_t(target));
}

// Keys pressed here and those that the settings window forwards arrive alike.
bool on_key(WPARAM key) {
    switch (key) {
    case VK_LEFT:  step_by(-1); return true;
    case VK_RIGHT: step_by(1); return true;
    case VK_PRIOR: step_by(-10); return true;
    case VK_NEXT:  step_by(10); return true;
    case VK_HOME:  tuning_go_to(0); return true;
    case VK_END:   tuning_go_to(view.clip.length - 1); return true;
    case VK_F5:
        PostMessageA(view.main, kReloadMessage, 0, 0);
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK main_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_KEYDOWN:
        if (on_key(wparam))
            return 0;
        break;
    case WM_MOUSEWHEEL: {
        // A notch towards the person is the next frame, as in a list; finer wheels add up.
        view.wheel += GET_WHEEL_DELTA_WPARAM(wparam);
        const int notches = view.wheel / WHEEL_DELTA;
        view.wheel -= notches * WHEEL_DELTA;
        if (notches != 0)
            step_by(-notches);
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == kPreviewId && HIWORD(wparam) == BN_CLICKED) {
            // The box has ticked itself; the keys go back to the window that steps.
            host_state.preview =
                SendMessageA(view.preview_check, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
            SetFocus(window);
            redraw();
            return 0;
        }
        break;
    case kReloadMessage: {
        CopySettings s;
        if (view.reload.read && view.reload.read(view.reload.context, &s))
            tuning_reload(s);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;   // paint covers every pixel
    case WM_PAINT:
        paint(window);
        return 0;
    case WM_CLOSE:
        // The session ends as when the settings window is closed.
        if (view.settings)
            SendMessageA(view.settings, WM_CLOSE, 0, 0);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

bool register_main_class() {
    static bool done = false;
    if (done)
        return true;
    WNDCLASSA c = {};
    c.lpfnWndProc = main_proc;
    c.hInstance = GetModuleHandleA(nullptr);
    c.hCursor = LoadCursor(nullptr, IDC_ARROW);
    c.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    c.lpszClassName = kMainClass;
    done = RegisterClassA(&c) != 0;
    return done;
}

// WS_CLIPCHILDREN: the strip's paint must not cover the checkbox, which Windows does not
// repaint after its parent has painted over it.
const DWORD kMainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX |
                         WS_CLIPCHILDREN;

}  // namespace

HWND open_tuning_window(const LoadedPlugin& plugin, const TuningClip& clip,
                        const TuningReload& reload, void* edit_handle, int32_t frame,
                        bool preview) {
    if (view.main || !register_main_class() || clip.width < 1 || clip.height < 1 ||
        clip.length < 1)
        return nullptr;
    view = TuningView{};
    view.descriptor = plugin.descriptor;
    view.edit_handle = edit_handle;
    view.clip = clip;
    view.reload = reload;
    view.frame = frame < 0 ? 0 : frame >= clip.length ? clip.length - 1 : frame;
    // An editor's rows are longer than the picture, so these are too, by 8 to 15 pixels.
    view.stride = ((clip.width + 7) & ~7) + 8;
    view.picture_a.resize(size_t(view.stride) * size_t(clip.height));
    view.picture_b.resize(view.picture_a.size());

    // The room that the screen leaves for the picture inside the window's frame, beside the
    // settings window: the person sees the whole picture and every field at once.
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame_rect = { 0, 0, 0, 0 };
    AdjustWindowRectEx(&frame_rect, kMainStyle, FALSE, 0);
    const int frame_w = frame_rect.right - frame_rect.left;
    const int frame_h = frame_rect.bottom - frame_rect.top;
    RECT settings_rect = { 0, 0, plugin.descriptor->window_width, 0 };
    AdjustWindowRectEx(&settings_rect, SETTINGS_WINDOW_STYLE, FALSE, 0);
    const int settings_w = settings_rect.right - settings_rect.left;
    const DisplaySize size =
        fit_picture(clip.width, clip.height, work.right - work.left - frame_w - settings_w,
                    work.bottom - work.top - frame_h - kStripHeight);
    view.map = make_display_map(clip.width, clip.height, size);
    view.display.assign(size_t(size.width) * size_t(size.height), 0);

    const int client_w = std::max(size.width, kMinClientWidth);
    const int client_h = size.height + kStripHeight;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    view.main = CreateWindowExA(0, kMainClass, "Parvane host", kMainStyle, work.left, work.top,
                                client_w + frame_w, client_h + frame_h, nullptr, nullptr,
                                instance, nullptr);
    if (!view.main) {
        view = TuningView{};
        return nullptr;
    }
    view.font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY,
                            FF_MODERN | DEFAULT_PITCH, kFontFace);
    view.preview_check = CreateWindowExA(0, "BUTTON", kPreviewLabel,
                                         WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                                         8, size.height + 4, 100, 20, view.main,
                                         reinterpret_cast<HMENU>(kPreviewId), instance, nullptr);
    SendMessageA(view.preview_check, WM_SETFONT, reinterpret_cast<WPARAM>(view.font), 0);
    SendMessageA(view.preview_check, BM_SETCHECK, preview ? BST_CHECKED : BST_UNCHECKED, 0);
    host_state.preview = preview ? 1 : 0;
    ShowWindow(view.main, SW_SHOW);

    // Beside the main window, or at the screen's right edge over it on a very narrow screen.
    RECT main_rect;
    GetWindowRect(view.main, &main_rect);
    const int settings_x = main_rect.right + settings_w <= work.right ? main_rect.right
                                                                      : work.right - settings_w;
    set_settings_window_hook(SettingsWindowHook{ on_outermost_returned, nullptr });
    view.settings = open_settings_window(plugin, edit_handle, view.main, settings_x, work.top);
    if (!view.settings) {
        set_settings_window_hook(SettingsWindowHook{});
        DestroyWindow(view.main);
        DeleteObject(view.font);
        view = TuningView{};
        return nullptr;
    }
    render();
    return view.main;
}

HWND tuning_settings_window() {
    return view.settings;
}

int32_t tuning_frame() {
    return view.frame;
}

void tuning_go_to(int32_t frame) {
    if (!view.main)
        return;
    view.frame = frame < 0 ? 0 : frame >= view.clip.length ? view.clip.length - 1 : frame;
    redraw();
}

void tuning_set_preview(bool on) {
    if (!view.main)
        return;
    SendMessageA(view.preview_check, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    host_state.preview = on ? 1 : 0;
    redraw();
}

void tuning_reload(const CopySettings& s) {
    if (!view.main)
        return;
    memcpy(view.descriptor->extra_data, &s, sizeof s);
    send_update(view.settings);
    redraw();
}

bool tuning_read_failed() {
    return view.read_failed;
}

const uint32_t* tuning_display(int32_t* display_width, int32_t* display_height) {
    *display_width = view.map.size.width;
    *display_height = view.map.size.height;
    return view.display.data();
}

bool capture_tuning_windows(std::vector<uint8_t>* rgb, int* width, int* height) {
    std::vector<uint8_t> left, right;
    int lw = 0, lh = 0, rw = 0, rh = 0;
    if (!view.main || !capture_client_area(view.main, &left, &lw, &lh) ||
        !capture_client_area(view.settings, &right, &rw, &rh))
        return false;
    *width = lw + kShotGap + rw;
    *height = std::max(lh, rh);
    rgb->assign(size_t(*width) * size_t(*height) * 3, kShotBackground);
    for (int y = 0; y < lh; ++y)
        memcpy(&(*rgb)[size_t(y) * size_t(*width) * 3], &left[size_t(y) * size_t(lw) * 3],
               size_t(lw) * 3);
    for (int y = 0; y < rh; ++y)
        memcpy(&(*rgb)[(size_t(y) * size_t(*width) + size_t(lw + kShotGap)) * 3],
               &right[size_t(y) * size_t(rw) * 3], size_t(rw) * 3);
    return true;
}

int run_tuning_loop() {
    return view.settings ? run_message_loop_until_closed(view.settings) : 1;
}

void close_tuning_window() {
    if (!view.main)
        return;
    // The settings window's last messages need no picture: nothing draws from here on.
    HWND main = view.main;
    view.main = nullptr;
    close_settings_window(view.settings);
    set_settings_window_hook(SettingsWindowHook{});
    DestroyWindow(main);
    DeleteObject(view.font);
    view = TuningView{};
    pump_messages();
}
