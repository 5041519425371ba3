#include "parvane-host/runtime/tuning_window.h"

#include <windowsx.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "media/picture_display.h"
#include "process/time_mapping.h"
#include "parvane-host/runtime/message_box.h"
#include "tuning/history.h"
#include "tuning/pointing.h"
#include "tuning/tested_pixel.h"
#include "tuning/view.h"

namespace {

const char kMainClass[] = "ParvaneHostMain";
const int kPreviewId = 1, kFrameBoxId = 2;
// F5, undo and redo write the block from the message loop: the key may arrive forwarded
// from inside the plug-in's procedure, and HOSTMSG_UPDATE is better not sent from there.
const UINT kReloadMessage = WM_APP + 1;
const UINT kUndoMessage = WM_APP + 2;
// A step asked for: made once the input waiting in the queue has been read.
const UINT kStepMessage = WM_APP + 3;
const UINT kTextsMessage = WM_APP + 4;
const UINT kRedoMessage = WM_APP + 5;
const UINT kSaveMessage = WM_APP + 6;     // wparam: nonzero for Save As
const UINT_PTR kPlayTimer = 1;
// The strip below the picture: the frame slider; the checkbox, the frame box and the status
// line; the notice.
// The notice takes as many lines as its text needs at the window's width, one at least.
const int kSliderHeight = 22, kRowHeight = 26, kNoticeHeight = 20, kNoticeMargin = 8;
const int kStripHeight = kSliderHeight + kRowHeight + kNoticeHeight;
const int kBoxLeft = 112, kBoxWidth = 64, kStatusLeft = 184;
// The status line's room, and enough of a view that a tiny picture is fitted up to be seen.
const int kMinClientWidth = 520, kMinViewHeight = 120;
// Between the two windows in a screenshot, in the colour of an empty desktop.
const int kShotGap = 8;
const uint8_t kShotBackground = 0x50;
// The copy area outlined on the source frame, and a rectangle being dragged; the ranges on
// the slider.
const COLORREF kAreaOutline = RGB(255, 255, 0), kDragOutline = RGB(0, 255, 255);
const COLORREF kDestinationOutline = RGB(255, 140, 0);
const COLORREF kSourceRange = RGB(0, 160, 255), kDestinationRange = RGB(255, 140, 0);
const int kHandleSize = 5;

struct TuningShell {
    HWND main;
    HWND settings;
    HWND preview_check;
    HWND frame_box;
    WNDPROC frame_box_default;
    HFONT font;
    PluginDescriptor* descriptor;
    void* edit_handle;
    TuningClip clip;
    TuningFile file;
    CopySettings saved;                    // the block as the file holds it
    std::string file_name;
    int32_t frame;
    int32_t stride;                        // of the two pictures, longer than the picture
    std::vector<YcPixel> picture_a, picture_b;
    const YcPixel* shown;                  // the picture drawn, rows of `stride` pixels
    bool showing_source;                   // key S: the source frame of a destination frame
    int32_t source_frame;                  // the frame shown then
    TuningView view;
    DisplayMap map;
    std::vector<uint32_t> display;         // view pixels, 0x00RRGGBB
    bool pending;                          // a redraw waits for the plug-in to return
    bool step_waiting;                     // a step waits for the queue's input
    bool step_posted;
    bool texts_posted;
    bool draining;                         // reading the waiting input before a step
    bool read_failed;
    bool writing;                          // the host writes the block: no step of the history
    bool before;                           // key B: the frame as the clip holds it
    bool damage_told;                      // the clip's damage was said in a box
    bool playing, loop;                    // Space, L
    int32_t play_from;                     // the frame that playback started at
    double play_start;                     // and when, in seconds_now()
    int wheel;                             // wheel delta not yet a whole notch
    Pointing pointing;                     // a left drag in the picture
    bool panning, sliding;
    POINT pan_from;                        // client point where the pan began
    double pan_left, pan_top;              // the view's place then
    History history;
    HWND typing_in;                        // the settings window's field that has the focus
    bool cursor_in;                        // the cursor is over the view
    bool cursor_on_slider;                 // ... or over the frame slider
    POINT cursor;                          // its client point
    std::string status, notice, title_note;
    int notice_height;                     // at the window's width now
    std::string hint;                      // after the status line until the next frame
    TuningStepTimes times;
};
TuningShell shell;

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
    memcpy(&s, shell.descriptor->extra_data, sizeof s);
    return s;
}

int32_t held_frame(int64_t frame) {
    return frame < 0 ? 0 : frame >= shell.clip.length ? shell.clip.length - 1 : int32_t(frame);
}

void make_map() {
    hold_pan(&shell.view);
    shell.map = view_map(shell.view);
    shell.display.assign(size_t(shell.view.view_w) * size_t(shell.view.view_h),
                         kDisplayOutside);
}

ShownPicture shown_picture() {
    return ShownPicture{ shell.shown, shell.clip.width, shell.clip.height, shell.stride,
                         shell.frame, shell.showing_source, host_state.preview != 0 };
}

// What the edit's frames give the tested pixel: the pictures that host_cached_frame serves.
FrameFetch host_frames() {
    const HostEdit* edit = edit_of_handle(shell.edit_handle);
    return edit ? FrameFetch{ edit->frames.fetch, edit->frames.context } : FrameFetch{};
}

// The frame kind that pointing works on: the source frame shown counts as a source frame.
FrameKind pointing_kind(const CopySettings& s) {
    return shell.showing_source ? SOURCE_FRAME : classify_frame(s, shell.frame);
}

// ---------------------------------------------------------------------------------------
// Texts

void frame_text(char* text, size_t size) {
    snprintf(text, size, "frame %ld of %ld", long(shell.frame), long(shell.clip.length));
}

bool unsaved() {
    return memcmp(&shell.saved, shell.descriptor->extra_data, sizeof shell.saved) != 0;
}

void set_title() {
    char counter[64], source[48] = "";
    frame_text(counter, sizeof counter);
    if (shell.showing_source)
        snprintf(source, sizeof source, ", source %ld", long(shell.source_frame));
    std::string title = std::string("Parvane host - ") + shell.clip.name + " - " + counter +
                        source + (shell.before ? ", before" : "") + " (" +
                        timecode(shell.frame, shell.clip.rate) + ")";
    if (!shell.file_name.empty())
        title += " - " + shell.file_name + (unsaved() ? ", unsaved changes" : "");
    if (!shell.title_note.empty())
        title += " - " + shell.title_note;
    if (shell.read_failed)
        title += " (a frame could not be read)";
    if (shell.damage_told)
        title += " (damaged after frame " + std::to_string(shell.clip.length - 1) + ")";
    SetWindowTextA(shell.main, title.c_str());
}

void make_status() {
    char zoom[32], pixel[160] = "";
    const double scale = view_scale(shell.view);
    if (shell.view.zoom <= 0)
        snprintf(zoom, sizeof zoom, "fit %d%%", int(scale * 100 + 0.5));
    else if (shell.view.zoom >= 1)
        snprintf(zoom, sizeof zoom, "zoom %gx", shell.view.zoom);
    else
        snprintf(zoom, sizeof zoom, "zoom 1/%g", 1 / shell.view.zoom);
    // The pixel under the cursor as it stands now: after a zoom, a pan or a step too.
    PicturePoint at;
    YcPixel p;
    if (shell.cursor_in && to_picture(shell.view, shell.cursor.x, shell.cursor.y, &at) &&
        tested_pixel(block(), shown_picture(), host_frames(), at.x, at.y, &p))
    {
        const int n = snprintf(pixel, sizeof pixel, "   x %ld y %ld   Y %ld Cb %ld Cr %ld",
                               long(at.x), long(at.y), long(luma_level(p.y)),
                               long(chroma_level(p.cb)), long(chroma_level(p.cr)));
        if (shell.clip.depth > 8 && n > 0 && size_t(n) < sizeof pixel) {
            const ClipLevels own = clip_levels(p, shell.clip.depth);
            snprintf(pixel + n, sizeof pixel - size_t(n), "  (%ld-bit %ld %ld %ld)",
                     long(shell.clip.depth), long(own.y), long(own.cb), long(own.cr));
        }
    } else if (shell.cursor_on_slider) {
        // On the slider: the frame under the cursor with its time, and the ranges it is in.
        const int32_t f = slider_frame_at(shell.view.view_w, shell.clip.length, shell.cursor.x);
        const CopySettings s = block();
        const auto in = [f](int32_t a, int32_t b) { return f >= std::min(a, b) && f <= std::max(a, b); };
        const std::string ranges = std::string(in(s.src_start, s.src_end) ? ", source" : "")
                                 + (in(s.dst_start, s.dst_end) ? ", destination" : "");
        snprintf(pixel, sizeof pixel, "   frame %ld  %s%s", long(f),
                 timecode(f, shell.clip.rate).c_str(), ranges.c_str());
    }
    // The frame is in the box beside it and in the title: the line keeps its room for the
    // readout.
    shell.status = std::string(zoom) + pixel + shell.hint;
}

void invalidate_strip() {
    RECT strip = { 0, shell.view.view_h, shell.view.view_w,
                   shell.view.view_h + kSliderHeight + kRowHeight + shell.notice_height };
    InvalidateRect(shell.main, &strip, FALSE);
}

void show_frame_number() {
    if (GetFocus() == shell.frame_box)
        return;   // the person is typing a number
    char text[16];
    snprintf(text, sizeof text, "%ld", long(shell.frame));
    SetWindowTextA(shell.frame_box, text);
}

// ---------------------------------------------------------------------------------------
// Drawing

// The title and the frame box follow the picture from the message loop: under Wine a new
// title takes as long as drawing the picture, and while steps wait they would only be
// overwritten.
void post_texts() {
    if (!shell.texts_posted) {
        shell.texts_posted = true;
        PostMessageA(shell.main, kTextsMessage, 0, 0);
    }
}

// The picture shown through the map, and everything around it, onto the screen.
void show() {
    const double t0 = seconds_now();
    if (shell.shown && !shell.display.empty())
        picture_to_display(shell.shown, shell.stride, shell.map, shell.display.data(),
                           shell.clip.pool);
    const double t1 = seconds_now();
    make_status();
    InvalidateRect(shell.main, nullptr, FALSE);
    UpdateWindow(shell.main);
    GdiFlush();
    post_texts();
    shell.times.convert = t1 - t0;
    shell.times.draw = seconds_now() - t1;
}

bool read_timed(int32_t frame) {
    const double t0 = seconds_now();
    const bool read = shell.clip.read(shell.clip.context, frame, shell.picture_a.data(),
                                      shell.stride);
    shell.times.read = seconds_now() - t0;
    shell.times.plugin = 0;
    return read;
}

void show_black() {
    std::fill(shell.picture_a.begin(), shell.picture_a.end(), YcPixel{ 0, 0, 0 });
    shell.shown = shell.picture_a.data();
}

// One frame through the plug-in, as the editor draws its preview; or the source frame that
// the destination frame takes its area from.
void render() {
    shell.pending = false;
    shell.hint.clear();
    shell.step_waiting = false;
    const CopySettings s = block();
    if (shell.showing_source && classify_frame(s, shell.frame) != DESTINATION_FRAME)
        shell.showing_source = false;
    if (shell.showing_source) {
        shell.source_frame = source_frame_for(s, shell.frame);
        const bool inside = shell.source_frame >= 0 && shell.source_frame < shell.clip.length;
        if (!inside || !read_timed(shell.source_frame)) {
            shell.read_failed = shell.read_failed || inside;
            show_black();
        }
        shell.shown = shell.picture_a.data();
    } else if (shell.before && read_timed(shell.frame)) {
        shell.shown = shell.picture_a.data();
    } else if (read_timed(shell.frame)) {
        FramePictures pictures = { shell.picture_a.data(), shell.picture_b.data(),
                                   shell.clip.width, shell.clip.height, shell.stride };
        const double t0 = seconds_now();
        run_frame(shell.descriptor, shell.edit_handle, shell.frame, &pictures);
        shell.times.plugin = seconds_now() - t0;
        shell.shown = pictures.image;
    } else {
        shell.read_failed = true;
        show_black();
    }
    show();
}

// Now, or once the plug-in's procedure has returned: the settings window's hook draws then.
void redraw() {
    if (host_state.depth > 0 || shell.draining)
        shell.pending = true;
    else
        render();
}

// The field of the settings window that has the focus, or null: a change made while one
// has it was typed there.
HWND focused_field() {
    HWND focus = GetFocus();
    if (!focus || GetParent(focus) != shell.settings)
        return nullptr;
    char name[16] = "";
    GetClassNameA(focus, name, sizeof name);
    return lstrcmpiA(name, "Edit") == 0 ? focus : nullptr;
}

// A field left is a step ended: typing there again later is a step of its own.
void note_focus() {
    HWND field = focused_field();
    if (field != shell.typing_in) {
        shell.typing_in = field;
        history_end_typing(&shell.history);
    }
}

void on_outermost_returned(void*, bool changed) {
    if (!shell.main)
        return;
    // Whatever the plug-in changed in its own window is a step: typed, ticked or stepped.
    if (!shell.writing) {
        note_focus();
        if (history_record(&shell.history, block(), uintptr_t(shell.typing_in)))
            post_texts();
    }
    if (changed || shell.pending)
        redraw();
}

// The key and wheel messages for the two windows that step, already waiting: read before
// the step is made, so that the frame made is the last one asked for.
void drain_waiting_steps() {
    shell.draining = true;
    MSG m;
    for (;;) {
        bool got = false;
        for (HWND window : { shell.main, shell.settings })
            if (PeekMessageA(&m, window, WM_KEYDOWN, WM_KEYUP, PM_REMOVE) ||
                PeekMessageA(&m, window, WM_MOUSEWHEEL, WM_MOUSEWHEEL, PM_REMOVE)) {
                DispatchMessageA(&m);
                got = true;
            }
        if (!got)
            break;
    }
    shell.draining = false;
}

// Just outside the pixels, so that none of them is covered; with a handle at each corner and
// in the middle of each edge when it can be resized.
void paint_outline(HDC dc, const PictureRect& r, COLORREF colour, bool handles) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const int x0 = screen_x(shell.view, r.left) - 1, y0 = screen_y(shell.view, r.top) - 1;
    const int x1 = screen_x(shell.view, r.right), y1 = screen_y(shell.view, r.bottom);
    Rectangle(dc, x0, y0, x1 + 1, y1 + 1);
    if (handles) {
        HBRUSH fill = CreateSolidBrush(colour);
        const int xs[] = { x0, (x0 + x1) / 2, x1 }, ys[] = { y0, (y0 + y1) / 2, y1 };
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (i != 1 || j != 1) {
                    RECT h = { xs[i] - kHandleSize / 2, ys[j] - kHandleSize / 2,
                               xs[i] + kHandleSize / 2 + 1, ys[j] + kHandleSize / 2 + 1 };
                    FillRect(dc, &h, fill);
                }
        DeleteObject(fill);
    }
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
}

void paint_span(HDC dc, const SliderSpan& span, int top, int bottom, COLORREF colour) {
    if (span.x1 <= span.x0)
        return;
    HBRUSH brush = CreateSolidBrush(colour);
    RECT r = { span.x0, top, span.x1, bottom };
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    const int vw = shell.view.view_w, vh = shell.view.view_h;
    const BITMAPINFO info = top_down_bitmap_info(vw, vh);
    SetDIBitsToDevice(dc, 0, 0, DWORD(vw), DWORD(vh), 0, 0, 0, UINT(vh), shell.display.data(),
                      &info, DIB_RGB_COLORS);
    HRGN picture_clip = CreateRectRgn(0, 0, vw, vh);
    SelectClipRgn(dc, picture_clip);
    // The rectangles where the person works, lasting: the copy area with its handles on a
    // source frame (or the source frame shown), the destination on a destination frame.
    const CopySettings s = block();
    const FrameKind kind = pointing_kind(s);
    if (shell.pointing.kind == DRAG_NONE && !shell.before && kind == SOURCE_FRAME)
        paint_outline(dc, area_rect(s, shell.clip.width, shell.clip.height), kAreaOutline,
                      true);
    if (shell.pointing.kind == DRAG_NONE && !shell.before && kind == DESTINATION_FRAME)
        paint_outline(dc, destination_rect(s, shell.clip.width, shell.clip.height),
                      kDestinationOutline, false);
    if (shell.pointing.kind != DRAG_NONE)
        paint_outline(dc, shell.pointing.outline, kDragOutline,
                      shell.pointing.kind != DRAG_DESTINATION);
    SelectClipRgn(dc, nullptr);
    DeleteObject(picture_clip);

    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    RECT strip = { 0, vh, client.right, client.bottom };
    FillRect(dc, &strip, face);
    // The slider: a groove over the whole clip, the source range above it and the
    // destination range below it, and the thumb at the frame shown.
    const int groove_y = vh + kSliderHeight / 2;
    const int length = shell.clip.length;
    RECT groove = { kSliderMargin, groove_y - 2,
                    kSliderMargin + slider_track_width(vw) + kThumbWidth, groove_y + 2 };
    FillRect(dc, &groove, GetSysColorBrush(COLOR_BTNSHADOW));
    paint_span(dc, slider_span(vw, length, s.src_start, s.src_end), groove_y - 5, groove_y - 2,
               kSourceRange);
    paint_span(dc, slider_span(vw, length, s.dst_start, s.dst_end), groove_y + 2, groove_y + 5,
               kDestinationRange);
    const int thumb_x = slider_thumb_x(vw, length, shell.frame);
    RECT thumb = { thumb_x, vh + 3, thumb_x + kThumbWidth, vh + kSliderHeight - 3 };
    FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNTEXT));

    // The host's own lines in a face whose underscores show under Wine (field names).
    HGDIOBJ previous = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    const int row_y = vh + kSliderHeight;
    TextOutA(dc, kStatusLeft, row_y + 7, shell.status.c_str(), int(shell.status.size()));
    RECT notice = { kNoticeMargin, row_y + kRowHeight + 3, client.right - kNoticeMargin,
                    client.bottom };
    DrawTextA(dc, shell.notice.c_str(), int(shell.notice.size()), &notice,
              DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, previous);
    EndPaint(window, &ps);
}

// ---------------------------------------------------------------------------------------
// Input

void step_by(int32_t delta) {
    tuning_ask_frame(held_frame(int64_t{ shell.frame } + delta));
}

void view_changed() {
    make_map();
    show();
}

void zoom_keys(double scale) {
    zoom_about_middle(&shell.view, scale);
    view_changed();
}

double zoom_step(int direction) {
    return next_zoom(view_scale(shell.view), direction);
}

// The host's undo, redo and the rest of its keys with Ctrl, wherever the focus is: in the
// settings window's fields too, whose own Ctrl+Z would take back only a field's text.
bool on_control_key(WPARAM key) {
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    switch (key) {
    case 'G':
        SetFocus(shell.frame_box);
        SendMessageA(shell.frame_box, EM_SETSEL, 0, -1);
        return true;
    case 'Z':
        PostMessageA(shell.main, shift ? kRedoMessage : kUndoMessage, 0, 0);
        return true;
    case 'Y':
        PostMessageA(shell.main, kRedoMessage, 0, 0);
        return true;
    case 'S':
        PostMessageA(shell.main, kSaveMessage, shift ? 1 : 0, 0);
        return true;
    default:
        return false;
    }
}

const char kKeys[] =
    "Keys (in either window)\n"
    "Left / Right: one frame back / on;  Page Up / Page Down: ten frames\n"
    "Home / End: the first / the last frame;  Ctrl+G: type a frame number\n"
    "Space: play / stop at the clip's rate;  L: loop over the destination range\n"
    "B: before (the frame untouched) / after the plug-in\n"
    "S: the source frame of a destination frame, with the copy area outlined\n"
    "1: 1:1;  0: fit;  + / -: zoom x2 / /2\n"
    "Ctrl+Z: undo;  Ctrl+Y or Ctrl+Shift+Z: redo\n"
    "Ctrl+S: save;  Ctrl+Shift+S: save as;  F5: read the file again\n"
    "F1: this list\n\n"
    "Mouse (in the picture)\n"
    "Wheel: one frame a notch;  Ctrl+wheel: zoom about the cursor\n"
    "Right or middle drag: pan\n"
    "On a source frame (or S): drag to draw the copy area; drag its edges or corners to "
    "resize it\n"
    "On a destination frame: drag the copied rectangle to move it\n"
    "Ctrl+click: take the mask centres from the pixel tested there\n"
    "The slider: click or drag to go to a frame; the source range is marked above it, the "
    "destination range below; the status line names the frame under the cursor and its time";

void show_keys() {
    ask_person(shell.main, kKeys, MB_ICONINFORMATION, { "&Close" });
}

// Playback's range: the destination range when it loops, else the clip.
void play_range(int32_t* first, int32_t* last) {
    const CopySettings s = block();
    *first = 0;
    *last = shell.clip.length - 1;
    if (shell.loop) {
        *first = held_frame(std::min(s.dst_start, s.dst_end));
        *last = held_frame(std::max(s.dst_start, s.dst_end));
    }
}

// The frame due now; the steps merge as held keys do, so that a slow frame drops the ones
// that it overran.
void play_on() {
    int32_t first, last;
    play_range(&first, &last);
    bool ended = false;
    const int32_t due = playback_frame(shell.play_from, seconds_now() - shell.play_start,
                                       shell.clip.rate, first, last, shell.loop, &ended);
    if (due != shell.frame)
        tuning_ask_frame(due);
    if (ended)
        tuning_play(false);
}

// Keys pressed here and those that the settings window forwards arrive alike.
bool on_key(WPARAM key) {
    if (GetKeyState(VK_CONTROL) < 0)
        return on_control_key(key);
    switch (key) {
    case VK_LEFT:  step_by(-1); return true;
    case VK_RIGHT: step_by(1); return true;
    case VK_PRIOR: step_by(-10); return true;
    case VK_NEXT:  step_by(10); return true;
    case VK_HOME:  tuning_ask_frame(0); return true;
    case VK_END:   tuning_ask_frame(shell.clip.length - 1); return true;
    case VK_F5:
        PostMessageA(shell.main, kReloadMessage, 0, 0);
        return true;
    case '1': zoom_keys(1); return true;
    case '0': zoom_keys(0); return true;
    case VK_OEM_PLUS: case VK_ADD: zoom_keys(zoom_step(1)); return true;
    case VK_OEM_MINUS: case VK_SUBTRACT: zoom_keys(zoom_step(-1)); return true;
    case 'S':
        tuning_show_source(!shell.showing_source);
        return true;
    case 'B':
        tuning_show_before(!shell.before);
        return true;
    case VK_SPACE:
        tuning_play(!shell.playing);
        return true;
    case 'L':
        tuning_set_loop(!shell.loop);
        return true;
    case VK_F1:
        show_keys();
        return true;
    default:
        return false;
    }
}

bool in_view(int x, int y) {
    return x >= 0 && y >= 0 && x < shell.view.view_w && y < shell.view.view_h;
}

void track_cursor(int x, int y) {
    if (!shell.cursor_in) {
        TRACKMOUSEEVENT leave = { sizeof leave, TME_LEAVE, shell.main, 0 };
        TrackMouseEvent(&leave);
    }
    shell.cursor_in = in_view(x, y);
    shell.cursor_on_slider = !shell.cursor_in && x >= 0 && x < shell.view.view_w &&
                             y >= shell.view.view_h && y < shell.view.view_h + kSliderHeight;
    shell.cursor = POINT{ x, y };
    make_status();
    invalidate_strip();
}

void on_left_down(int x, int y) {
    if (y >= shell.view.view_h && y < shell.view.view_h + kSliderHeight) {
        shell.sliding = true;
        SetCapture(shell.main);
        tuning_ask_frame(slider_frame_at(shell.view.view_w, shell.clip.length, x));
        return;
    }
    const CopySettings s = block();
    PicturePoint at;
    if (GetKeyState(VK_CONTROL) < 0) {
        YcPixel p;
        if (to_picture(shell.view, x, y, &at) &&
            tested_pixel(s, shown_picture(), host_frames(), at.x, at.y, &p))
            tuning_edit(picked_colour(s, p));
        return;
    }
    shell.pointing = begin_pointing(shell.view, s, pointing_kind(s), x, y);
    if (shell.pointing.kind == DRAG_NONE)
        return;
    SetCapture(shell.main);
    drag_pointing(&shell.pointing, shell.view, x, y);
    InvalidateRect(shell.main, nullptr, FALSE);
}

void on_left_up(int x, int y) {
    shell.sliding = false;
    if (shell.pointing.kind == DRAG_NONE) {
        ReleaseCapture();
        return;
    }
    drag_pointing(&shell.pointing, shell.view, x, y);
    const Pointing done = shell.pointing;
    shell.pointing.kind = DRAG_NONE;
    ReleaseCapture();
    CopySettings s;
    if (finish_pointing(done, block(), &s))
        tuning_edit(s);
    else
        InvalidateRect(shell.main, nullptr, FALSE);
}

LRESULT CALLBACK frame_box_proc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN && (wparam == VK_RETURN || wparam == VK_ESCAPE)) {
        char text[32] = "";
        GetWindowTextA(box, text, sizeof text);
        char* end = nullptr;
        const long long n = strtoll(text, &end, 10);
        SetFocus(shell.main);
        if (wparam == VK_RETURN && end != text && *end == '\0')
            tuning_ask_frame(held_frame(n));
        show_frame_number();
        return 0;
    }
    if (message == WM_CHAR && (wparam == '\r' || wparam == 27))
        return 0;   // no beep
    return CallWindowProcA(shell.frame_box_default, box, message, wparam, lparam);
}

void write_block(const CopySettings& s) {
    shell.writing = true;
    memcpy(shell.descriptor->extra_data, &s, sizeof s);
    send_update(shell.settings);
    shell.writing = false;
}

// The last frame reached in a clip that ends at a damaged frame: said once, from the message
// loop, with the rest of the clip still there to tune on.
void tell_damage() {
    if (!shell.clip.damage || shell.damage_told || shell.frame != shell.clip.length - 1)
        return;
    shell.damage_told = true;
    tuning_play(false);
    set_title();
    ask_person(shell.main, std::string(shell.clip.name) + ": " + shell.clip.damage +
               "\n\nThe clip is shown up to frame " + std::to_string(shell.clip.length - 1) +
               "; nothing after it can be read.", MB_ICONWARNING, { "&Go on" });
}

// The height of the notice's lines at client width `width`, in the strip's face.
int notice_height(int width) {
    if (shell.notice.empty())
        return kNoticeHeight;
    HDC dc = GetDC(shell.main);
    HGDIOBJ previous = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
    RECT r = { 0, 0, std::max(1, width - 2 * kNoticeMargin), 0 };
    DrawTextA(dc, shell.notice.c_str(), int(shell.notice.size()), &r,
              DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    SelectObject(dc, previous);
    ReleaseDC(shell.main, dc);
    return std::max(kNoticeHeight, int(r.bottom) + 4);
}

// The view over what the strip leaves of a client area of width x height, and the strip's
// controls under it.
void lay_out(int width, int height) {
    if (width <= 0 || height <= 0)
        return;
    shell.notice_height = notice_height(width);
    resize_view(&shell.view, width, height - kSliderHeight - kRowHeight - shell.notice_height);
    const int row_y = shell.view.view_h + kSliderHeight;
    MoveWindow(shell.preview_check, 8, row_y + 3, 100, 20, TRUE);
    MoveWindow(shell.frame_box, kBoxLeft, row_y + 3, kBoxWidth, 20, TRUE);
    view_changed();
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
        shell.wheel += GET_WHEEL_DELTA_WPARAM(wparam);
        const int notches = shell.wheel / WHEEL_DELTA;
        shell.wheel -= notches * WHEEL_DELTA;
        if (notches == 0)
            return 0;
        if (GET_KEYSTATE_WPARAM(wparam) & MK_CONTROL) {
            POINT at = { GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam) };
            ScreenToClient(window, &at);
            if (!in_view(at.x, at.y))
                at = POINT{ shell.view.view_w / 2, shell.view.view_h / 2 };
            double scale = view_scale(shell.view);
            for (int n = 0; n < abs(notches); ++n)
                scale = next_zoom(scale, notches);
            zoom_at(&shell.view, scale, at.x, at.y);
            view_changed();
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
        if (shell.view.zoom > 0 && in_view(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam))) {
            shell.panning = true;
            shell.pan_from = POINT{ GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam) };
            shell.pan_left = shell.view.left;
            shell.pan_top = shell.view.top;
            SetCapture(window);
        }
        return 0;
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
        if (shell.panning) {
            shell.panning = false;
            ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (HWND(lparam) != window &&
            (shell.panning || shell.sliding || shell.pointing.kind != DRAG_NONE)) {
            shell.panning = shell.sliding = false;
            shell.pointing.kind = DRAG_NONE;
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_MOUSEMOVE: {
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        if (shell.panning) {
            pan_view(&shell.view, shell.pan_left, shell.pan_top, x - shell.pan_from.x,
                     y - shell.pan_from.y);
            view_changed();
        } else if (shell.sliding) {
            tuning_ask_frame(slider_frame_at(shell.view.view_w, shell.clip.length, x));
        } else if (shell.pointing.kind != DRAG_NONE) {
            drag_pointing(&shell.pointing, shell.view, x, y);
            InvalidateRect(window, nullptr, FALSE);
        }
        track_cursor(x, y);
        return 0;
    }
    case WM_MOUSELEAVE:
        shell.cursor_in = shell.cursor_on_slider = false;
        make_status();
        invalidate_strip();
        return 0;
    case WM_COMMAND:
        if (LOWORD(wparam) == kPreviewId && HIWORD(wparam) == BN_CLICKED) {
            // The box has ticked itself; the keys go back to the window that steps.
            host_state.preview =
                SendMessageA(shell.preview_check, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
            SetFocus(window);
            redraw();
            return 0;
        }
        break;
    case WM_SIZE:
        if (shell.main && LOWORD(lparam) > 0 && HIWORD(lparam) > 0) {
            lay_out(LOWORD(lparam), HIWORD(lparam));
        }
        return 0;
    case kStepMessage:
        shell.step_posted = false;
        drain_waiting_steps();
        if (shell.step_waiting || shell.pending)
            render();
        return 0;
    case kTextsMessage:
        shell.texts_posted = false;
        if (!shell.step_waiting) {
            set_title();
            show_frame_number();
            tell_damage();
        }
        return 0;
    case kReloadMessage: {
        CopySettings s;
        if (shell.file.read && shell.file.read(shell.file.context, &s)) {
            tuning_edit(s);
            if (shell.file.reloaded)
                shell.file.reloaded(shell.file.context);
        }
        return 0;
    }
    case kUndoMessage:
        tuning_undo();
        return 0;
    case kRedoMessage:
        tuning_redo();
        return 0;
    case WM_TIMER:
        if (wparam == kPlayTimer)
            play_on();
        return 0;
    case kSaveMessage:
        if (shell.file.save)
            shell.file.save(shell.file.context, wparam != 0);
        return 0;
    case WM_ERASEBKGND:
        return 1;   // paint covers every pixel
    case WM_PAINT:
        paint(window);
        return 0;
    case WM_CLOSE:
        // The session ends as when the settings window is closed.
        if (shell.settings)
            SendMessageA(shell.settings, WM_CLOSE, 0, 0);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// The message loop's look at each message before it is dispatched, as an editor's
// accelerators: Ctrl and a key for the host wherever the focus is in its windows.
bool before_dispatch(MSG* m) {
    if (!shell.main)
        return false;
    note_focus();
    if (m->message != WM_KEYDOWN || GetKeyState(VK_CONTROL) >= 0)
        return false;
    if (m->hwnd != shell.main && m->hwnd != shell.settings && GetParent(m->hwnd) != shell.settings)
        return false;
    return (m->wParam == 'Z' || m->wParam == 'Y' || m->wParam == 'S') &&
           on_control_key(m->wParam);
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
                        const TuningFile& file, void* edit_handle, int32_t frame,
                        bool preview) {
    if (shell.main || !register_main_class() || clip.width < 1 || clip.height < 1 ||
        clip.length < 1)
        return nullptr;
    shell = TuningShell{};
    shell.descriptor = plugin.descriptor;
    shell.edit_handle = edit_handle;
    shell.clip = clip;
    if (clip.rate.num < 1 || clip.rate.den < 1)
        shell.clip.rate = FrameRate{ 25, 1 };
    shell.file = file;
    shell.frame = held_frame(frame);
    // An editor's rows are longer than the picture, so these are too, by 8 to 15 pixels.
    shell.stride = ((clip.width + 7) & ~7) + 8;
    shell.picture_a.resize(size_t(shell.stride) * size_t(clip.height));
    shell.picture_b.resize(shell.picture_a.size());
    // Until the settings window stands with the block that its build left, nothing that
    // happens in it is a change of the person's.
    shell.writing = true;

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
    const int client_h = std::max(size.height, kMinViewHeight) + kStripHeight;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    shell.main = CreateWindowExA(0, kMainClass, "Parvane host", kMainStyle, work.left, work.top,
                                 client_w + frame_w, client_h + frame_h, nullptr, nullptr,
                                 instance, nullptr);
    if (!shell.main) {
        shell = TuningShell{};
        return nullptr;
    }
    RECT client;
    GetClientRect(shell.main, &client);
    shell.notice_height = kNoticeHeight;
    shell.view = make_view(clip.width, clip.height, client.right, client.bottom - kStripHeight);
    make_map();
    shell.font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY,
                             FF_MODERN | DEFAULT_PITCH, kFontFace);
    const int row_y = shell.view.view_h + kSliderHeight;
    shell.preview_check = CreateWindowExA(0, "BUTTON", kPreviewLabel,
                                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                                          8, row_y + 3, 100, 20, shell.main,
                                          reinterpret_cast<HMENU>(kPreviewId), instance, nullptr);
    SendMessageA(shell.preview_check, WM_SETFONT, reinterpret_cast<WPARAM>(shell.font), 0);
    SendMessageA(shell.preview_check, BM_SETCHECK, preview ? BST_CHECKED : BST_UNCHECKED, 0);
    host_state.preview = preview ? 1 : 0;
    shell.frame_box = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                                      WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_NUMBER,
                                      kBoxLeft, row_y + 3, kBoxWidth, 20, shell.main,
                                      reinterpret_cast<HMENU>(kFrameBoxId), instance, nullptr);
    SendMessageA(shell.frame_box, WM_SETFONT, reinterpret_cast<WPARAM>(shell.font), 0);
    shell.frame_box_default = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        shell.frame_box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(frame_box_proc)));
    ShowWindow(shell.main, SW_SHOW);

    // Beside the main window, or at the screen's right edge over it on a very narrow screen.
    RECT main_rect;
    GetWindowRect(shell.main, &main_rect);
    const int settings_x = main_rect.right + settings_w <= work.right ? main_rect.right
                                                                      : work.right - settings_w;
    set_settings_window_hook(SettingsWindowHook{ on_outermost_returned, nullptr });
    shell.settings = open_settings_window(plugin, edit_handle, shell.main, settings_x, work.top);
    if (!shell.settings) {
        set_settings_window_hook(SettingsWindowHook{});
        DestroyWindow(shell.main);
        DeleteObject(shell.font);
        shell = TuningShell{};
        return nullptr;
    }
    history_start(&shell.history, block());
    shell.saved = block();
    shell.writing = false;
    render();
    return shell.main;
}

HWND tuning_settings_window() {
    return shell.settings;
}

int32_t tuning_frame() {
    return shell.frame;
}

void tuning_go_to(int32_t frame) {
    if (!shell.main)
        return;
    shell.frame = held_frame(frame);
    redraw();
}

void tuning_ask_frame(int32_t frame) {
    if (!shell.main)
        return;
    shell.frame = held_frame(frame);
    shell.step_waiting = true;
    invalidate_strip();   // the slider's thumb at once
    if (!shell.step_posted && !shell.draining) {
        shell.step_posted = true;
        PostMessageA(shell.main, kStepMessage, 0, 0);
    }
}

void tuning_set_preview(bool on) {
    if (!shell.main)
        return;
    SendMessageA(shell.preview_check, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    host_state.preview = on ? 1 : 0;
    redraw();
}

void tuning_reload(const CopySettings& s) {
    if (!shell.main)
        return;
    write_block(s);
    history_settle(&shell.history, block());
    redraw();
}

void tuning_edit(const CopySettings& s) {
    if (!shell.main)
        return;
    write_block(s);
    history_end_typing(&shell.history);
    history_record(&shell.history, block());
    redraw();
}

bool tuning_undo() {
    CopySettings s;
    if (!shell.main || !history_undo(&shell.history, &s))
        return false;
    tuning_reload(s);
    return true;
}

bool tuning_redo() {
    CopySettings s;
    if (!shell.main || !history_redo(&shell.history, &s))
        return false;
    tuning_reload(s);
    return true;
}

void tuning_set_zoom(double scale) {
    if (shell.main)
        zoom_keys(scale);
}

double tuning_scale() {
    return shell.main ? view_scale(shell.view) : 0;
}

bool tuning_show_source(bool on) {
    if (!shell.main)
        return false;
    if (on && classify_frame(block(), shell.frame) != DESTINATION_FRAME) {
        // In the status line until the next frame: the notice keeps what it says.
        shell.hint = "   S: this frame is no destination frame";
        make_status();
        invalidate_strip();
        return false;
    }
    shell.showing_source = on;
    redraw();
    return true;
}

const char* tuning_status_text() {
    return shell.status.c_str();
}

void tuning_set_notice(const char* text) {
    if (!shell.main)
        return;
    shell.notice = text;
    RECT client;
    GetClientRect(shell.main, &client);
    // The window grows (or shrinks) by the notice's lines, so that the picture keeps its size.
    const int more = notice_height(client.right) - shell.notice_height;
    RECT outer;
    GetWindowRect(shell.main, &outer);
    if (more != 0 && !IsZoomed(shell.main))
        SetWindowPos(shell.main, nullptr, 0, 0, outer.right - outer.left,
                     outer.bottom - outer.top + more, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(shell.main, &client);
    lay_out(client.right, client.bottom);
}

void tuning_show_before(bool on) {
    if (!shell.main)
        return;
    shell.before = on;
    redraw();
}

void tuning_play(bool on) {
    if (!shell.main)
        return;
    KillTimer(shell.main, kPlayTimer);
    shell.playing = on;
    if (!on)
        return;
    int32_t first, last;
    play_range(&first, &last);
    // From the start of the range when the frame shown is outside it or at its end.
    if (shell.frame < first || shell.frame >= last)
        tuning_ask_frame(first);
    shell.play_from = shell.frame;
    shell.play_start = seconds_now();
    const UINT period = UINT(std::max<int64_t>(1, int64_t{ 500 } * shell.clip.rate.den /
                                                      shell.clip.rate.num));
    SetTimer(shell.main, kPlayTimer, period, nullptr);
}

bool tuning_playing() {
    return shell.playing;
}

void tuning_set_loop(bool on) {
    if (!shell.main)
        return;
    shell.loop = on;
    if (shell.playing)
        tuning_play(true);
}

bool tuning_layout(TuningLayout* layout) {
    if (!shell.main)
        return false;
    WINDOWPLACEMENT place{};
    place.length = sizeof place;
    if (!GetWindowPlacement(shell.main, &place))
        return false;
    const RECT& r = place.rcNormalPosition;
    *layout = TuningLayout{ r.left, r.top, r.right - r.left, r.bottom - r.top,
                            place.showCmd == SW_SHOWMAXIMIZED, shell.view.zoom };
    return true;
}

void tuning_apply_layout(const TuningLayout& layout) {
    if (!shell.main)
        return;
    // The title bar at least partly on the screen, and a size that leaves the strip room.
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const bool reachable = layout.left < work.right - 40 && layout.left + layout.width > 40 &&
                           layout.top >= work.top && layout.top < work.bottom - 40 &&
                           layout.width >= 200 && layout.height >= kStripHeight + 40;
    if (reachable) {
        // In the placement's own coordinates, which tuning_layout reads.
        WINDOWPLACEMENT place{};
        place.length = sizeof place;
        GetWindowPlacement(shell.main, &place);
        place.showCmd = layout.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
        place.rcNormalPosition = RECT{ layout.left, layout.top, layout.left + layout.width,
                                       layout.top + layout.height };
        SetWindowPlacement(shell.main, &place);
        // The settings window beside it, as when it opened.
        RECT main_rect, settings_rect;
        GetWindowRect(shell.main, &main_rect);
        GetWindowRect(shell.settings, &settings_rect);
        const int settings_w = settings_rect.right - settings_rect.left;
        const int x = main_rect.right + settings_w <= work.right ? main_rect.right
                                                                 : work.right - settings_w;
        SetWindowPos(shell.settings, nullptr, x, main_rect.top, 0, 0,
                     SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    if (layout.zoom == 0 || (layout.zoom >= kMinZoom && layout.zoom <= kMaxZoom))
        zoom_keys(layout.zoom);
}

void tuning_set_saved(const CopySettings& s, const char* name) {
    if (!shell.main)
        return;
    shell.saved = s;
    shell.file_name = name;
    set_title();
}

bool tuning_unsaved() {
    return shell.main && unsaved();
}

void tuning_set_title_note(const char* text) {
    if (!shell.main)
        return;
    shell.title_note = text;
    set_title();
}

TuningStepTimes tuning_step_times() {
    return shell.times;
}

bool tuning_read_failed() {
    return shell.read_failed;
}

const uint32_t* tuning_display(int32_t* display_width, int32_t* display_height) {
    *display_width = shell.map.size.width;
    *display_height = shell.map.size.height;
    return shell.display.data();
}

bool capture_tuning_windows(std::vector<uint8_t>* rgb, int* width, int* height) {
    std::vector<uint8_t> left, right;
    int lw = 0, lh = 0, rw = 0, rh = 0;
    if (!shell.main || !capture_client_area(shell.main, &left, &lw, &lh) ||
        !capture_client_area(shell.settings, &right, &rw, &rh))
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
    return shell.settings ? run_message_loop_until_closed(shell.settings, before_dispatch) : 1;
}

void close_tuning_window() {
    if (!shell.main)
        return;
    // The settings window's last messages need no picture: nothing draws from here on.
    HWND main = shell.main;
    shell.main = nullptr;
    close_settings_window(shell.settings);
    set_settings_window_hook(SettingsWindowHook{});
    DestroyWindow(main);
    DeleteObject(shell.font);
    shell = TuningShell{};
    pump_messages();
}
