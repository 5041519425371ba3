#include "parvane-host/runtime/tuning_window.h"

#include <windowsx.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "media/picture_display.h"
#include "process/process_frame.h"
#include "process/time_mapping.h"

namespace {

const char kMainClass[] = "ParvaneHostMain";
const int kPreviewId = 1, kFrameBoxId = 2;
// F5 and Ctrl+Z reload the block from the message loop: the key may arrive forwarded from
// inside the plug-in's procedure, and HOSTMSG_UPDATE is better not sent from there.
const UINT kReloadMessage = WM_APP + 1;
const UINT kUndoMessage = WM_APP + 2;
// A step asked for: made once the input waiting in the queue has been read.
const UINT kStepMessage = WM_APP + 3;
const UINT kTextsMessage = WM_APP + 4;
// The strip below the picture: the frame slider; the checkbox, the frame box and the status
// line; the notice.
const int kSliderHeight = 22, kRowHeight = 26, kNoticeHeight = 20;
const int kStripHeight = kSliderHeight + kRowHeight + kNoticeHeight;
const int kSliderMargin = 10, kThumbWidth = 8;
const int kBoxLeft = 112, kBoxWidth = 64, kStatusLeft = 184;
const int kMinClientWidth = 520;
const double kMinScale = 1.0 / 16, kMaxScale = 16;
// Between the two windows in a screenshot, in the colour of an empty desktop.
const int kShotGap = 8;
const uint8_t kShotBackground = 0x50;
// The copy area outlined on the source frame, and a rectangle being dragged.
const COLORREF kAreaOutline = RGB(255, 255, 0), kDragOutline = RGB(0, 255, 255);

enum Drag { DRAG_NONE, DRAG_AREA, DRAG_DESTINATION, DRAG_PAN, DRAG_SLIDER };

struct TuningView {
    HWND main;
    HWND settings;
    HWND preview_check;
    HWND frame_box;
    WNDPROC frame_box_default;
    HFONT font;
    PluginDescriptor* descriptor;
    void* edit_handle;
    TuningClip clip;
    TuningReload reload;
    int32_t frame;
    int32_t stride;                        // of the two pictures, longer than the picture
    std::vector<YcPixel> picture_a, picture_b;
    const YcPixel* shown;                  // the picture drawn, rows of `stride` pixels
    bool showing_source;                   // key S: the source frame of a destination frame
    int32_t source_frame;                  // the frame shown then
    double zoom;                           // 0: fitted; else screen pixels per picture pixel
    double left, top;                      // the picture position at the view's top left
    DisplaySize view;                      // the picture's part of the client area
    DisplaySize fit;                       // the fitted picture's size
    DisplayMap map;
    std::vector<uint32_t> display;         // view pixels, 0x00RRGGBB
    bool pending;                          // a redraw waits for the plug-in to return
    bool step_waiting;                     // a step waits for the queue's input
    bool step_posted;
    bool texts_posted;
    bool draining;                         // reading the waiting input before a step
    bool read_failed;
    int wheel;                             // wheel delta not yet a whole notch
    Drag drag;
    POINT drag_from;                       // client point where the drag began
    double drag_left, drag_top;            // the view's place then (panning)
    int32_t anchor_x, anchor_y;            // the picture point grabbed
    RECT outline;                          // picture pixels, ends excluded, while dragging
    std::vector<CopySettings> undo;
    bool cursor_in;
    int32_t cursor_x, cursor_y;            // picture position under the cursor
    std::string status, notice, title_note;
    std::string hint;                      // after the status line until the next frame
    TuningStepTimes times;
};
TuningView view;

// "範囲確認" and "ＭＳ Ｐゴシック" in code page 932: the host's checkbox in the plug-in's face.
const char kPreviewLabel[] = "\x94\xcd\x88\xcd\x8a\x6d\x94\x46";
const char kFontFace[] =
    "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";

double seconds_now() {
    static const double tick = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1.0 / double(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * tick;
}

CopySettings block() {
    CopySettings s;
    memcpy(&s, view.descriptor->extra_data, sizeof s);
    return s;
}

int32_t held(int64_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : int32_t(v);
}

// A sample in the settings window's levels: Y/16, C/16 + 128, rounded down, 0 to 255.
int32_t level(int32_t sixteenths, int32_t offset) {
    const int32_t whole = sixteenths >= 0 ? sixteenths / 16 : -((15 - sixteenths) / 16);
    return held(int64_t{ whole } + offset, 0, 255);
}

// ---------------------------------------------------------------------------------------
// Where the picture lies in the view

double scale_x() {
    return view.zoom > 0 ? view.zoom : double(view.fit.width) / view.clip.width;
}
double scale_y() {
    return view.zoom > 0 ? view.zoom : double(view.fit.height) / view.clip.height;
}

// The picture column (row) under client column (row) d, as the map draws it.
int64_t picture_column(int64_t d) {
    return view_to_picture(d, view.clip.width, view.fit.width, view.zoom, view.left);
}
int64_t picture_row(int64_t d) {
    return view_to_picture(d, view.clip.height, view.fit.height, view.zoom, view.top);
}

// The client position of the left (top) edge of picture column (row) p.
int screen_x(int64_t p) {
    return int(floor((double(p) - (view.zoom > 0 ? view.left : 0)) * scale_x()));
}
int screen_y(int64_t p) {
    return int(floor((double(p) - (view.zoom > 0 ? view.top : 0)) * scale_y()));
}

// Held so that the picture covers as much of the view as it can.
void hold_pan() {
    if (view.zoom <= 0) {
        view.left = view.top = 0;
        return;
    }
    const double room_w = view.view.width / view.zoom, room_h = view.view.height / view.zoom;
    view.left = std::max(0.0, std::min(view.left, view.clip.width - room_w));
    view.top = std::max(0.0, std::min(view.top, view.clip.height - room_h));
}

void make_map() {
    view.fit = fit_picture(view.clip.width, view.clip.height, view.view.width, view.view.height);
    hold_pan();
    view.map = make_view_map(view.clip.width, view.clip.height, view.view,
                             ViewPlace{ view.fit, view.zoom, view.left, view.top });
    view.display.assign(size_t(view.view.width) * size_t(view.view.height), kDisplayOutside);
}

// ---------------------------------------------------------------------------------------
// Texts

void frame_text(char* text, size_t size) {
    snprintf(text, size, "frame %ld of %ld", long(view.frame), long(view.clip.length));
}

void set_title() {
    char counter[64], source[48] = "", title[MAX_PATH + 192];
    frame_text(counter, sizeof counter);
    if (view.showing_source)
        snprintf(source, sizeof source, ", source %ld", long(view.source_frame));
    snprintf(title, sizeof title, "Parvane host - %s - %s%s%s%s%s", view.clip.name, counter,
             source, view.title_note.empty() ? "" : " - ", view.title_note.c_str(),
             view.read_failed ? " (a frame could not be read)" : "");
    SetWindowTextA(view.main, title);
}

void make_status() {
    char zoom[32], pixel[96] = "";
    if (view.zoom <= 0)
        snprintf(zoom, sizeof zoom, "fit %d%%", int(scale_x() * 100 + 0.5));
    else if (view.zoom >= 1)
        snprintf(zoom, sizeof zoom, "zoom %gx", view.zoom);
    else
        snprintf(zoom, sizeof zoom, "zoom 1/%g", 1 / view.zoom);
    YcPixel p;
    if (view.cursor_in && tuning_tested_pixel(view.cursor_x, view.cursor_y, &p))
        snprintf(pixel, sizeof pixel, "   x %ld y %ld   Y %ld Cb %ld Cr %ld",
                 long(view.cursor_x), long(view.cursor_y), long(level(p.y, 0)),
                 long(level(p.cb, 128)), long(level(p.cr, 128)));
    char counter[64];
    frame_text(counter, sizeof counter);
    view.status = std::string(counter) + "   " + zoom + pixel + view.hint;
}

void invalidate_strip() {
    RECT strip = { 0, view.view.height, view.view.width, view.view.height + kStripHeight };
    InvalidateRect(view.main, &strip, FALSE);
}

void show_frame_number() {
    if (GetFocus() == view.frame_box)
        return;   // the person is typing a number
    char text[16];
    snprintf(text, sizeof text, "%ld", long(view.frame));
    SetWindowTextA(view.frame_box, text);
}

// ---------------------------------------------------------------------------------------
// Drawing

// The title and the frame box follow the picture from the message loop: under Wine a new
// title takes as long as drawing the picture, and while steps wait they would only be
// overwritten.
void post_texts() {
    if (!view.texts_posted) {
        view.texts_posted = true;
        PostMessageA(view.main, kTextsMessage, 0, 0);
    }
}

// The picture shown through the map, and everything around it, onto the screen.
void show() {
    const double t0 = seconds_now();
    if (view.shown && !view.display.empty())
        picture_to_display(view.shown, view.stride, view.map, view.display.data(),
                           kMostDisplayBands);
    const double t1 = seconds_now();
    make_status();
    InvalidateRect(view.main, nullptr, FALSE);
    UpdateWindow(view.main);
    GdiFlush();
    post_texts();
    view.times.convert = t1 - t0;
    view.times.draw = seconds_now() - t1;
}

bool read_timed(int32_t frame) {
    const double t0 = seconds_now();
    const bool read = view.clip.read(view.clip.context, frame, view.picture_a.data(), view.stride);
    view.times.read = seconds_now() - t0;
    view.times.plugin = 0;
    return read;
}

// One frame through the plug-in, as the editor draws its preview; or the source frame that
// the destination frame takes its area from.
void render() {
    view.pending = false;
    view.hint.clear();
    view.step_waiting = false;
    const int32_t w = view.clip.width, h = view.clip.height;
    const CopySettings s = block();
    if (view.showing_source && classify_frame(s, view.frame) != DESTINATION_FRAME)
        view.showing_source = false;
    if (view.showing_source) {
        view.source_frame = source_frame_for(s, view.frame);
        const bool inside = view.source_frame >= 0 && view.source_frame < view.clip.length;
        if (!inside || !read_timed(view.source_frame)) {
            view.read_failed = view.read_failed || inside;
            std::fill(view.picture_a.begin(), view.picture_a.end(), YcPixel{ 0, 0, 0 });
        }
        view.shown = view.picture_a.data();
    } else if (read_timed(view.frame)) {
        FramePictures pictures = { view.picture_a.data(), view.picture_b.data(), w, h,
                                   view.stride };
        const double t0 = seconds_now();
        run_frame(view.descriptor, view.edit_handle, view.frame, &pictures);
        view.times.plugin = seconds_now() - t0;
        view.shown = pictures.image;
    } else {
        view.read_failed = true;
        std::fill(view.picture_a.begin(), view.picture_a.end(), YcPixel{ 0, 0, 0 });
        view.shown = view.picture_a.data();
    }
    show();
}

// Now, or once the plug-in's procedure has returned: the settings window's hook draws then.
void redraw() {
    if (host_state.depth > 0 || view.draining)
        view.pending = true;
    else
        render();
}

void on_outermost_returned(void*, bool changed) {
    if (view.main && (changed || view.pending))
        redraw();
}

// The key and wheel messages for the two windows that step, already waiting: read before
// the step is made, so that the frame made is the last one asked for.
void drain_waiting_steps() {
    view.draining = true;
    MSG m;
    for (;;) {
        bool got = false;
        for (HWND window : { view.main, view.settings })
            if (PeekMessageA(&m, window, WM_KEYDOWN, WM_KEYUP, PM_REMOVE) ||
                PeekMessageA(&m, window, WM_MOUSEWHEEL, WM_MOUSEWHEEL, PM_REMOVE)) {
                DispatchMessageA(&m);
                got = true;
            }
        if (!got)
            break;
    }
    view.draining = false;
}

void paint_outline(HDC dc, const RECT& picture_rect, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    // Just outside the pixels, so that none of them is covered.
    Rectangle(dc, screen_x(picture_rect.left) - 1, screen_y(picture_rect.top) - 1,
              screen_x(picture_rect.right) + 1, screen_y(picture_rect.bottom) + 1);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
}

RECT area_rect(const CopySettings& s) {
    const ClippedRects r = clip_rects(s, view.clip.width, view.clip.height);
    return RECT{ LONG(r.area_left), LONG(r.area_top), LONG(r.area_right), LONG(r.area_bottom) };
}

int slider_track_width() {
    return std::max(1, view.view.width - 2 * kSliderMargin - kThumbWidth);
}

void paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    const int vw = view.view.width, vh = view.view.height;
    const BITMAPINFO info = top_down_bitmap_info(vw, vh);
    SetDIBitsToDevice(dc, 0, 0, DWORD(vw), DWORD(vh), 0, 0, 0, UINT(vh), view.display.data(),
                      &info, DIB_RGB_COLORS);
    HRGN picture_clip = CreateRectRgn(0, 0, vw, vh);
    SelectClipRgn(dc, picture_clip);
    if (view.showing_source)
        paint_outline(dc, area_rect(block()), kAreaOutline);
    if (view.drag == DRAG_AREA || view.drag == DRAG_DESTINATION)
        paint_outline(dc, view.outline, kDragOutline);
    SelectClipRgn(dc, nullptr);
    DeleteObject(picture_clip);

    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    RECT strip = { 0, vh, client.right, client.bottom };
    FillRect(dc, &strip, face);
    // The slider: a groove over the whole clip and the thumb at the frame shown.
    const int groove_y = vh + kSliderHeight / 2;
    RECT groove = { kSliderMargin, groove_y - 2, kSliderMargin + slider_track_width() + kThumbWidth,
                    groove_y + 2 };
    FillRect(dc, &groove, GetSysColorBrush(COLOR_BTNSHADOW));
    const int thumb_x = kSliderMargin + int(int64_t{ view.frame } * slider_track_width() /
                                            std::max<int64_t>(1, view.clip.length - 1));
    RECT thumb = { thumb_x, vh + 3, thumb_x + kThumbWidth, vh + kSliderHeight - 3 };
    FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNTEXT));

    // The host's own lines in a face whose underscores show under Wine (field names).
    HGDIOBJ previous = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    const int row_y = vh + kSliderHeight;
    TextOutA(dc, kStatusLeft, row_y + 7, view.status.c_str(), int(view.status.size()));
    TextOutA(dc, 8, row_y + kRowHeight + 3, view.notice.c_str(), int(view.notice.size()));
    SelectObject(dc, previous);
    EndPaint(window, &ps);
}

// ---------------------------------------------------------------------------------------
// Input

void step_by(int32_t delta) {
    const int64_t target = int64_t{ view.frame } + delta;
    tuning_ask_frame(target < 0 ? 0 : target > INT32_MAX ? INT32_MAX : int32_t(target));
}

// Keeps the picture point under client point (x, y) where it is while the scale changes.
void zoom_at(double scale, int x, int y) {
    const double from_x = picture_column(x) + 0.5, from_y = picture_row(y) + 0.5;
    const double was = view.zoom > 0 ? view.zoom : scale_x();
    if (scale > 0)
        scale = std::max(kMinScale, std::min(kMaxScale, scale));
    view.zoom = scale;
    if (scale > 0 && was > 0) {
        view.left = from_x - (x + 0.5) / scale;
        view.top = from_y - (y + 0.5) / scale;
        // Enlarged, a picture pixel starts at the view's edge: every pixel is a whole block.
        if (scale >= 1) {
            view.left = floor(view.left + 0.5);
            view.top = floor(view.top + 0.5);
        }
    }
    make_map();
    show();
}

// x2 or /2 from `now`, onto the powers of two.
double next_power(double now, int direction) {
    const double power = log2(now);
    return direction > 0 ? exp2(floor(power + 1e-9) + 1) : exp2(ceil(power - 1e-9) - 1);
}
double zoom_step(int direction) {
    return next_power(view.zoom > 0 ? view.zoom : scale_x(), direction);
}

void update_slider_frame(int x) {
    const int64_t along = std::max(0, x - kSliderMargin - kThumbWidth / 2);
    const int64_t last = view.clip.length - 1;
    tuning_ask_frame(held((along * last + slider_track_width() / 2) / slider_track_width(), 0,
                          int32_t(last)));
}

// The keys zoom about the middle of what the view shows of the picture.
void zoom_about_middle(double scale) {
    const double was = view.zoom > 0 ? view.zoom : scale_x();
    const double left = view.zoom > 0 ? view.left : 0, top = view.zoom > 0 ? view.top : 0;
    const double middle_x = left + std::min(view.clip.width - left, view.view.width / was) / 2;
    const double middle_y = top + std::min(view.clip.height - top, view.view.height / was) / 2;
    if (scale > 0) {
        scale = std::max(kMinScale, std::min(kMaxScale, scale));
        view.left = middle_x - std::min<double>(view.clip.width, view.view.width / scale) / 2;
        view.top = middle_y - std::min<double>(view.clip.height, view.view.height / scale) / 2;
        if (scale >= 1) {
            view.left = floor(view.left + 0.5);
            view.top = floor(view.top + 0.5);
        }
    }
    view.zoom = scale;
    make_map();
    show();
}

// Keys pressed here and those that the settings window forwards arrive alike.
bool on_key(WPARAM key) {
    const bool control = GetKeyState(VK_CONTROL) < 0;
    if (control) {
        switch (key) {
        case 'G':
            SetFocus(view.frame_box);
            SendMessageA(view.frame_box, EM_SETSEL, 0, -1);
            return true;
        case 'Z':
            PostMessageA(view.main, kUndoMessage, 0, 0);
            return true;
        default:
            return false;
        }
    }
    switch (key) {
    case VK_LEFT:  step_by(-1); return true;
    case VK_RIGHT: step_by(1); return true;
    case VK_PRIOR: step_by(-10); return true;
    case VK_NEXT:  step_by(10); return true;
    case VK_HOME:  tuning_ask_frame(0); return true;
    case VK_END:   tuning_ask_frame(view.clip.length - 1); return true;
    case VK_F5:
        PostMessageA(view.main, kReloadMessage, 0, 0);
        return true;
    case '1': zoom_about_middle(1); return true;
    case '0': zoom_about_middle(0); return true;
    case VK_OEM_PLUS: case VK_ADD: zoom_about_middle(zoom_step(1)); return true;
    case VK_OEM_MINUS: case VK_SUBTRACT: zoom_about_middle(zoom_step(-1)); return true;
    case 'S':
        tuning_show_source(!view.showing_source);
        return true;
    default:
        return false;
    }
}

bool in_view(int x, int y) {
    return x >= 0 && y >= 0 && x < view.view.width && y < view.view.height;
}

// The picture point under a client point, held to the picture.
void held_point(int x, int y, int32_t* px, int32_t* py) {
    *px = held(picture_column(x), 0, view.clip.width - 1);
    *py = held(picture_row(y), 0, view.clip.height - 1);
}

void track_cursor(int x, int y) {
    int32_t px, py;
    view.cursor_in = tuning_picture_point(x, y, &px, &py);
    view.cursor_x = px;
    view.cursor_y = py;
    make_status();
    invalidate_strip();
}

void drag_outline(int x, int y) {
    int32_t px, py;
    held_point(x, y, &px, &py);
    if (view.drag == DRAG_AREA) {
        view.outline = RECT{ std::min(px, view.anchor_x), std::min(py, view.anchor_y),
                             std::max(px, view.anchor_x) + 1, std::max(py, view.anchor_y) + 1 };
    } else {
        const LONG w = view.outline.right - view.outline.left;
        const LONG h = view.outline.bottom - view.outline.top;
        view.outline.left = held(int64_t{ px } - view.anchor_x, 0, view.clip.width - 1);
        view.outline.top = held(int64_t{ py } - view.anchor_y, 0, view.clip.height - 1);
        view.outline.right = view.outline.left + w;
        view.outline.bottom = view.outline.top + h;
    }
    InvalidateRect(view.main, nullptr, FALSE);
}

void on_left_down(int x, int y) {
    if (y >= view.view.height && y < view.view.height + kSliderHeight) {
        view.drag = DRAG_SLIDER;
        SetCapture(view.main);
        update_slider_frame(x);
        return;
    }
    int32_t px, py;
    if (!tuning_picture_point(x, y, &px, &py))
        return;
    if (GetKeyState(VK_CONTROL) < 0) {
        YcPixel p;
        if (tuning_tested_pixel(px, py, &p)) {
            CopySettings s = block();
            s.y_value = level(p.y, 0);
            s.cb_value = level(p.cb, 128);
            s.cr_value = level(p.cr, 128);
            tuning_edit(s);
        }
        return;
    }
    const CopySettings s = block();
    const FrameKind kind = classify_frame(s, view.frame);
    if (view.showing_source || kind == SOURCE_FRAME) {
        view.drag = DRAG_AREA;
        view.anchor_x = px;
        view.anchor_y = py;
    } else if (kind == DESTINATION_FRAME) {
        const ClippedRects r = clip_rects(s, view.clip.width, view.clip.height);
        if (px < r.dst_left || px >= r.dst_right || py < r.dst_top || py >= r.dst_bottom)
            return;
        view.drag = DRAG_DESTINATION;
        view.outline = RECT{ LONG(r.dst_left), LONG(r.dst_top), LONG(r.dst_right),
                             LONG(r.dst_bottom) };
        view.anchor_x = int32_t(px - r.dst_left);
        view.anchor_y = int32_t(py - r.dst_top);
    } else {
        return;
    }
    SetCapture(view.main);
    drag_outline(x, y);
}

void on_left_up(int x, int y) {
    const Drag drag = view.drag;
    if (drag == DRAG_AREA || drag == DRAG_DESTINATION)
        drag_outline(x, y);
    view.drag = DRAG_NONE;
    ReleaseCapture();
    if (drag == DRAG_AREA || drag == DRAG_DESTINATION) {
        CopySettings s = block();
        if (drag == DRAG_AREA) {
            s.area_left = view.outline.left;
            s.area_top = view.outline.top;
            s.area_right = view.outline.right;
            s.area_bottom = view.outline.bottom;
        } else {
            s.dst_left = view.outline.left;
            s.dst_top = view.outline.top;
        }
        // A click that drew nothing, or put the rectangle back where it was, changes nothing.
        const bool single = drag == DRAG_AREA && view.outline.right - view.outline.left == 1 &&
                            view.outline.bottom - view.outline.top == 1;
        const CopySettings now = block();
        if (!single && memcmp(&s, &now, sizeof s) != 0)
            tuning_edit(s);
        else
            InvalidateRect(view.main, nullptr, FALSE);
    }
}

LRESULT CALLBACK frame_box_proc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN && (wparam == VK_RETURN || wparam == VK_ESCAPE)) {
        char text[32] = "";
        GetWindowTextA(box, text, sizeof text);
        char* end = nullptr;
        const long long n = strtoll(text, &end, 10);
        SetFocus(view.main);
        if (wparam == VK_RETURN && end != text && *end == '\0')
            tuning_ask_frame(held(n, 0, view.clip.length - 1));
        show_frame_number();
        return 0;
    }
    if (message == WM_CHAR && (wparam == '\r' || wparam == 27))
        return 0;   // no beep
    return CallWindowProcA(view.frame_box_default, box, message, wparam, lparam);
}

LRESULT CALLBACK main_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_KEYDOWN:
        if (on_key(wparam))
            return 0;
        break;
    case WM_MOUSEWHEEL: {
        // A notch towards the person is the next frame, as in a list; finer wheels add up.
        // With Ctrl the notch zooms about the cursor.
        view.wheel += GET_WHEEL_DELTA_WPARAM(wparam);
        const int notches = view.wheel / WHEEL_DELTA;
        view.wheel -= notches * WHEEL_DELTA;
        if (notches == 0)
            return 0;
        if (GET_KEYSTATE_WPARAM(wparam) & MK_CONTROL) {
            POINT at = { GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam) };
            ScreenToClient(window, &at);
            if (!in_view(at.x, at.y))
                at = POINT{ view.view.width / 2, view.view.height / 2 };
            double scale = view.zoom > 0 ? view.zoom : scale_x();
            for (int n = 0; n < abs(notches); ++n)
                scale = std::max(kMinScale, std::min(kMaxScale, next_power(scale, notches)));
            zoom_at(scale, at.x, at.y);
        } else {
            step_by(-notches);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
        SetFocus(window);
        on_left_down(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return 0;
    case WM_LBUTTONUP:
        on_left_up(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return 0;
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
        SetFocus(window);
        if (view.zoom > 0 && in_view(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam))) {
            view.drag = DRAG_PAN;
            view.drag_from = POINT{ GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam) };
            view.drag_left = view.left;
            view.drag_top = view.top;
            SetCapture(window);
        }
        return 0;
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
        if (view.drag == DRAG_PAN) {
            view.drag = DRAG_NONE;
            ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (view.drag != DRAG_NONE && HWND(lparam) != window) {
            view.drag = DRAG_NONE;
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_MOUSEMOVE: {
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        if (view.drag == DRAG_PAN) {
            view.left = view.drag_left - (x - view.drag_from.x) / view.zoom;
            view.top = view.drag_top - (y - view.drag_from.y) / view.zoom;
            if (view.zoom >= 1) {   // in whole screen pixels
                view.left = floor(view.left * view.zoom + 0.5) / view.zoom;
                view.top = floor(view.top * view.zoom + 0.5) / view.zoom;
            }
            make_map();
            show();
        } else if (view.drag == DRAG_SLIDER) {
            update_slider_frame(x);
        } else if (view.drag != DRAG_NONE) {
            drag_outline(x, y);
        }
        track_cursor(x, y);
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
    case WM_SIZE:
        if (view.main && LOWORD(lparam) > 0 && HIWORD(lparam) > 0) {
            view.view = DisplaySize{ LOWORD(lparam),
                                     std::max(1, int(HIWORD(lparam)) - kStripHeight) };
            const int row_y = view.view.height + kSliderHeight;
            MoveWindow(view.preview_check, 8, row_y + 3, 100, 20, TRUE);
            MoveWindow(view.frame_box, kBoxLeft, row_y + 3, kBoxWidth, 20, TRUE);
            make_map();
            show();
        }
        return 0;
    case kStepMessage:
        view.step_posted = false;
        drain_waiting_steps();
        if (view.step_waiting || view.pending)
            render();
        return 0;
    case kTextsMessage:
        view.texts_posted = false;
        if (!view.step_waiting) {
            set_title();
            show_frame_number();
        }
        return 0;
    case kReloadMessage: {
        CopySettings s;
        if (view.reload.read && view.reload.read(view.reload.context, &s)) {
            tuning_reload(s);
            if (view.reload.reloaded)
                view.reload.reloaded(view.reload.context);
        }
        return 0;
    }
    case kUndoMessage:
        tuning_undo();
        return 0;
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
    c.hCursor = LoadCursor(nullptr, IDC_CROSS);
    c.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    c.lpszClassName = kMainClass;
    done = RegisterClassA(&c) != 0;
    return done;
}

// WS_CLIPCHILDREN: the strip's paint must not cover the checkbox, which Windows does not
// repaint after its parent has painted over it.
const DWORD kMainStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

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
    RECT client;
    GetClientRect(view.main, &client);
    view.view = DisplaySize{ std::max(1, int(client.right)),
                             std::max(1, int(client.bottom) - kStripHeight) };
    make_map();
    view.font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY,
                            FF_MODERN | DEFAULT_PITCH, kFontFace);
    const int row_y = view.view.height + kSliderHeight;
    view.preview_check = CreateWindowExA(0, "BUTTON", kPreviewLabel,
                                         WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                                         8, row_y + 3, 100, 20, view.main,
                                         reinterpret_cast<HMENU>(kPreviewId), instance, nullptr);
    SendMessageA(view.preview_check, WM_SETFONT, reinterpret_cast<WPARAM>(view.font), 0);
    SendMessageA(view.preview_check, BM_SETCHECK, preview ? BST_CHECKED : BST_UNCHECKED, 0);
    host_state.preview = preview ? 1 : 0;
    view.frame_box = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                                     WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_NUMBER,
                                     kBoxLeft, row_y + 3, kBoxWidth, 20, view.main,
                                     reinterpret_cast<HMENU>(kFrameBoxId), instance, nullptr);
    SendMessageA(view.frame_box, WM_SETFONT, reinterpret_cast<WPARAM>(view.font), 0);
    view.frame_box_default = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        view.frame_box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(frame_box_proc)));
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

void tuning_ask_frame(int32_t frame) {
    if (!view.main)
        return;
    view.frame = frame < 0 ? 0 : frame >= view.clip.length ? view.clip.length - 1 : frame;
    view.step_waiting = true;
    invalidate_strip();   // the slider's thumb at once
    if (!view.step_posted && !view.draining) {
        view.step_posted = true;
        PostMessageA(view.main, kStepMessage, 0, 0);
    }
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

void tuning_edit(const CopySettings& s) {
    if (!view.main)
        return;
    if (view.undo.size() >= size_t(kTuningUndoSteps))
        view.undo.erase(view.undo.begin());
    view.undo.push_back(block());
    tuning_reload(s);
}

bool tuning_undo() {
    if (!view.main || view.undo.empty())
        return false;
    const CopySettings s = view.undo.back();
    view.undo.pop_back();
    tuning_reload(s);
    return true;
}

void tuning_set_zoom(double scale) {
    if (view.main)
        zoom_about_middle(scale);
}

double tuning_scale() {
    return view.main ? scale_x() : 0;
}

bool tuning_show_source(bool on) {
    if (!view.main)
        return false;
    if (on && classify_frame(block(), view.frame) != DESTINATION_FRAME) {
        // In the status line until the next frame: the notice keeps what it says.
        view.hint = "   S: this frame is no destination frame";
        make_status();
        invalidate_strip();
        return false;
    }
    view.showing_source = on;
    redraw();
    return true;
}

bool tuning_picture_point(int x, int y, int32_t* px, int32_t* py) {
    if (!view.main || !in_view(x, y))
        return false;
    const int64_t cx = picture_column(x), cy = picture_row(y);
    if (cx < 0 || cy < 0 || cx >= view.clip.width || cy >= view.clip.height)
        return false;
    *px = int32_t(cx);
    *py = int32_t(cy);
    return true;
}

bool tuning_tested_pixel(int32_t px, int32_t py, YcPixel* p) {
    const int32_t w = view.clip.width, h = view.clip.height;
    if (!view.main || !view.shown || px < 0 || py < 0 || px >= w || py >= h)
        return false;
    const YcPixel& drawn = view.shown[ptrdiff_t(py) * view.stride + px];
    if (view.showing_source) {
        *p = drawn;
        return true;
    }
    const CopySettings s = block();
    const FrameKind kind = classify_frame(s, view.frame);
    const HostEdit* edit = edit_of_handle(view.edit_handle);
    const HostFrameSource frames = edit ? edit->frames : HostFrameSource{};
    if (kind == DESTINATION_FRAME) {
        const ClippedRects r = clip_rects(s, w, h);
        if (px < r.dst_left || px >= r.dst_right || py < r.dst_top || py >= r.dst_bottom) {
            *p = drawn;   // the plug-in leaves the frame as it is there
            return true;
        }
        const YcPixel* source = frames.fetch
            ? frames.fetch(frames.context, source_frame_for(s, view.frame), w, h) : nullptr;
        if (!source)
            return false;
        *p = source[(r.area_top + py - r.dst_top) * w + r.area_left + px - r.dst_left];
        return true;
    }
    // The preview paints a source frame's area black: the frame's own pixel is the host's.
    if (kind == SOURCE_FRAME && host_state.preview) {
        const YcPixel* own = frames.fetch ? frames.fetch(frames.context, view.frame, w, h)
                                          : nullptr;
        if (!own)
            return false;
        *p = own[ptrdiff_t(py) * w + px];
        return true;
    }
    *p = drawn;
    return true;
}

const char* tuning_status_text() {
    return view.status.c_str();
}

void tuning_set_notice(const char* text) {
    if (!view.main)
        return;
    view.notice = text;
    invalidate_strip();
}

void tuning_set_title_note(const char* text) {
    if (!view.main)
        return;
    view.title_note = text;
    set_title();
}

TuningStepTimes tuning_step_times() {
    return view.times;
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
