// The tuning host's main window with the real plug-in and Wine's real controls: when it
// draws (only once the plug-in's procedure has returned, and only after a change that the
// plug-in reported), and what the person then sees in its picture.
#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "media/picture_display.h"
#include "parvane-host/runtime/tuning_window.h"
#include "tuning/history.h"
#include "tests/win32/window_support.h"

namespace {

const int32_t kWidth = 64, kHeight = 48, kLength = 10;
const uint32_t kWhite = 0xFFFFFF;

// The clip: mid grey everywhere. Each read notes whether a plug-in procedure was running.
struct Reads {
    int count;
    int inside_plugin;
};
Reads reads;

bool read_grey(void*, int32_t, YcPixel* picture, int32_t pitch) {
    ++reads.count;
    if (host_state.depth > 0)
        ++reads.inside_plugin;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < pitch; ++x)
            picture[y * pitch + x] = YcPixel{ 128 * 16, 0, 0 };
    return true;
}

std::vector<YcPixel> grey_picture(size_t(kWidth) * kHeight, YcPixel{ 128 * 16, 0, 0 });

const YcPixel* fetch_grey(void*, int32_t, int32_t width, int32_t height) {
    return width == kWidth && height == kHeight ? grey_picture.data() : nullptr;
}

// The white area of the picture as drawn, in picture pixels, ends excluded; all -1 when
// there is none. The fitted picture lies in the middle of the view at tuning_scale().
RECT white_area() {
    int32_t w = 0, h = 0;
    const uint32_t* display = tuning_display(&w, &h);
    int32_t first = 0;
    while (first < w * h && display[first] == kDisplayOutside)
        ++first;
    const int32_t ox = first % w, oy = first / w;
    const double scale = tuning_scale();
    RECT r = { -1, -1, -1, -1 };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (display[y * w + x] == kWhite) {
                const LONG px = LONG((x - ox) / scale), py = LONG((y - oy) / scale);
                if (r.left < 0 || px < r.left) r.left = px;
                if (r.top < 0) r.top = py;
                if (px + 1 > r.right) r.right = px + 1;
                r.bottom = py + 1;
            }
    return r;
}

class TuningWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        CopySettings s = {};
        s.area_right = 8;
        s.area_bottom = 6;
        s.dst_start = 0;
        s.dst_end = kLength - 1;
        s.dst_left = 10;
        s.dst_top = 20;
        s.src_start = s.src_end = 0;
        block() = s;
        host_state.enabled = 1;
        host_state.max_width = kWidth;
        host_state.max_height = kHeight;
        host_state.max_frames = kLength;
        edit_.frames = HostFrameSource{ fetch_grey, nullptr };
        reads = Reads{};
        const TuningClip clip{ kWidth, kHeight, kLength, read_grey, nullptr, "grey", nullptr,
                               FrameRate{ 25, 1 }, 8, nullptr };
        main_ = open_tuning_window(plugin(), clip, TuningFile{}, edit_.handle(), 3, true);
        ASSERT_NE(nullptr, main_);
        settings_ = tuning_settings_window();
        pump_messages();
        reads = Reads{};
    }
    void TearDown() override {
        close_tuning_window();
    }
    std::string title() const { return window_text(main_); }

    HostEdit edit_;
    HWND main_ = nullptr, settings_ = nullptr;
};

TEST_F(TuningWindowTest, DrawsTheTypedValueOnceThePluginHasReturned) {
    EXPECT_EQ(10, white_area().left);
    // The edit's EN_CHANGE runs the field's rule inside the plug-in's procedure, which may
    // set the up-down and come back in: the picture follows once all of it has returned.
    SetWindowTextA(GetDlgItem(settings_, 1036), "30");
    EXPECT_EQ(30, block().dst_left);
    EXPECT_GE(reads.count, 1);
    EXPECT_EQ(0, reads.inside_plugin);
    const RECT moved = white_area();
    EXPECT_EQ(30, moved.left);
    EXPECT_EQ(20, moved.top);
    EXPECT_EQ(38, moved.right);
    EXPECT_EQ(26, moved.bottom);
}

TEST_F(TuningWindowTest, AChangeWhileTheFilterIsDisabledIsNotDrawn) {
    host_state.enabled = 0;
    SetWindowTextA(GetDlgItem(settings_, 1036), "30");
    EXPECT_EQ(30, block().dst_left);
    EXPECT_EQ(0, reads.count);
    EXPECT_EQ(10, white_area().left);
}

TEST_F(TuningWindowTest, AReloadShowsTheBlockInControlsAndPicture) {
    CopySettings s = block();
    s.dst_left = 40;
    s.dst_top = 2;
    tuning_reload(s);
    EXPECT_EQ(0, reads.inside_plugin);
    EXPECT_EQ("40", window_text(GetDlgItem(settings_, 1036)));
    EXPECT_EQ(40, white_area().left);
    EXPECT_EQ(2, white_area().top);
}

struct StepCase {
    const char* what;
    UINT message;
    WPARAM wparam;
    int32_t expect;       // from frame 3 of 10
};
const StepCase kSteps[] = {
    { "Right",                WM_KEYDOWN, VK_RIGHT, 4 },
    { "Left",                 WM_KEYDOWN, VK_LEFT, 2 },
    { "Page Down, held at the end", WM_KEYDOWN, VK_NEXT, 9 },
    { "Page Up, held at 0",   WM_KEYDOWN, VK_PRIOR, 0 },
    { "End",                  WM_KEYDOWN, VK_END, 9 },
    { "Home",                 WM_KEYDOWN, VK_HOME, 0 },
    { "a wheel notch back",   WM_MOUSEWHEEL, WPARAM(uint32_t(-WHEEL_DELTA) << 16), 4 },
    { "a wheel notch on",     WM_MOUSEWHEEL, WPARAM(uint32_t(WHEEL_DELTA) << 16), 2 },
    { "a key up steps not",   WM_KEYUP, VK_RIGHT, 3 },
    { "another key steps not", WM_KEYDOWN, 'A', 3 },
};

// Forwarded by the plug-in from its window, and pressed in the main window: alike.
TEST_F(TuningWindowTest, KeysAndWheelStepFromEitherWindow) {
    for (HWND target : { settings_, main_ })
        for (const StepCase& c : kSteps) {
            SCOPED_TRACE(testing::Message() << c.what << (target == main_ ? " (main)" : ""));
            tuning_go_to(3);
            reads = Reads{};
            SendMessageA(target, c.message, c.wparam, 0);
            pump_messages();   // the step is made from the message loop
            EXPECT_EQ(c.expect, tuning_frame());
            EXPECT_NE(std::string::npos, title().find("frame " + std::to_string(c.expect)
                                                      + " of 10"))
                << title();
            EXPECT_EQ(0, reads.inside_plugin);
            EXPECT_EQ(c.expect == 3 ? 0 : 1, reads.count);
        }
}

TEST_F(TuningWindowTest, TheCheckboxIsThePreview) {
    HWND box = GetDlgItem(main_, 1);
    EXPECT_EQ(BST_CHECKED, SendMessageA(box, BM_GETCHECK, 0, 0));
    SendMessageA(box, BM_CLICK, 0, 0);
    EXPECT_EQ(0, host_state.preview);
    EXPECT_EQ(-1, white_area().left) << "grey copied onto grey, nothing white";
    EXPECT_EQ(GetFocus(), main_);
    SendMessageA(box, BM_CLICK, 0, 0);
    EXPECT_EQ(1, host_state.preview);
    EXPECT_EQ(10, white_area().left);
}

// Keys that wait in the queue while a frame is made are read first: one frame is made, the
// last one asked for.
TEST_F(TuningWindowTest, WaitingStepsAreMerged) {
    for (int n = 0; n < 6; ++n)
        PostMessageA(main_, WM_KEYDOWN, VK_RIGHT, 0);
    pump_messages();
    EXPECT_EQ(9, tuning_frame());
    EXPECT_NE(std::string::npos, title().find("frame 9 of 10")) << title();
    EXPECT_EQ(1, reads.count);
}

// At 4x about the middle, the status line reads out the picture position under the cursor
// and the pixel that the mask tests there: inside the destination rectangle the source
// frame's grey, although the preview draws it white.
TEST_F(TuningWindowTest, TheReadoutNamesTheTestedPixel) {
    const double fitted = tuning_scale();
    EXPECT_EQ(2, fitted) << "64 x 48 fitted up by a whole factor into 520 x 120";
    tuning_set_zoom(4);
    EXPECT_EQ(4, tuning_scale());
    // The view, 130 x 30 picture pixels, shows all 64 columns in its middle (from client
    // column 132) and rows 9 to 38: client (181, 53) is pixel (12, 22).
    SendMessageA(main_, WM_MOUSEMOVE, 0, MAKELPARAM(181, 53));
    std::string status = tuning_status_text();
    EXPECT_NE(std::string::npos, status.find("zoom 4x")) << status;
    EXPECT_NE(std::string::npos, status.find("x 12 y 22   Y 128 Cb 128 Cr 128")) << status;
    int32_t w = 0, h = 0;
    const uint32_t* display = tuning_display(&w, &h);
    EXPECT_EQ(kWhite, display[53 * w + 181]);
    // The cursor stays; the keys zoom under it: the readout follows at once.
    tuning_set_zoom(8);
    status = tuning_status_text();
    EXPECT_EQ(std::string::npos, status.find("x 12 y 22")) << status;
    EXPECT_NE(std::string::npos, status.find("x 22 y 23")) << status;
    // The cursor leaves the window: no pixel is read out.
    SendMessageA(main_, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(std::string::npos, std::string(tuning_status_text()).find(" y ")) << status;
    tuning_set_zoom(0);
    EXPECT_EQ(fitted, tuning_scale());
}

// Over the slider the status line gives the frame under the cursor, its time at the clip's
// rate and the ranges it lies in; the frame shown stays.
TEST_F(TuningWindowTest, TheSliderReadsOutFramesWithTheirTimes) {
    // The view is 520 x 120: the slider lies under it, its track across the view's width.
    SendMessageA(main_, WM_MOUSEMOVE, 0, MAKELPARAM(515, 131));
    std::string status = tuning_status_text();
    EXPECT_NE(std::string::npos, status.find("frame 9  0:00:00.360, destination")) << status;
    SendMessageA(main_, WM_MOUSEMOVE, 0, MAKELPARAM(2, 131));
    status = tuning_status_text();
    EXPECT_NE(std::string::npos, status.find("frame 0  0:00:00.000, source, destination"))
        << status;
    EXPECT_NE(std::string::npos, title().find("frame 3 of 10")) << title();
    SendMessageA(main_, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(std::string::npos, std::string(tuning_status_text()).find("frame 0")) << status;
}

// A 10-bit clip's pixel is read out in its own levels too, beside the settings' 8-bit ones.
TEST_F(TuningWindowTest, TheReadoutGivesADeepClipsOwnLevels) {
    close_tuning_window();
    const TuningClip deep{ kWidth, kHeight, kLength, read_grey, nullptr, "grey", nullptr,
                           FrameRate{ 25, 1 }, 10, nullptr };
    main_ = open_tuning_window(plugin(), deep, TuningFile{}, edit_.handle(), 3, false);
    ASSERT_NE(nullptr, main_);
    pump_messages();
    // Fitted at 2x in the middle of 520 x 120: client (200, 20) is pixel (2, 4).
    SendMessageA(main_, WM_MOUSEMOVE, 0, MAKELPARAM(200, 20));
    const std::string status = tuning_status_text();
    EXPECT_NE(std::string::npos,
              status.find("x 2 y 4   Y 128 Cb 128 Cr 128  (10-bit 512 512 512)"))
        << status;
}

// The host's edits reach the controls as a project's block does, and go back one by one,
// the oldest beyond the kept steps forgotten; redo does them again.
TEST_F(TuningWindowTest, EditsAreUndoneStepByStep) {
    const int32_t steps = int32_t(kHistorySteps);   // y_value takes 0 to 255
    HWND y_value = GetDlgItem(settings_, 1014);
    CopySettings s = block();
    for (int32_t n = 1; n <= steps + 1; ++n) {
        s.y_value = n;
        tuning_edit(s);
    }
    EXPECT_EQ(steps + 1, block().y_value);
    EXPECT_EQ(std::to_string(steps + 1), window_text(y_value));
    EXPECT_TRUE(tuning_undo());
    EXPECT_EQ(steps, block().y_value);
    EXPECT_EQ(std::to_string(steps), window_text(y_value));
    int undone = 1;
    while (tuning_undo())
        ++undone;
    EXPECT_EQ(steps, undone);
    EXPECT_EQ(1, block().y_value) << "the first edit's own start is beyond the kept steps";
    EXPECT_TRUE(tuning_redo());
    EXPECT_EQ(2, block().y_value);
    EXPECT_EQ("2", window_text(y_value));
}

// What the person types into the plug-in's fields is in the history too: the characters of
// one field are one step, and a pointer edit after them does not take them back with it.
TEST_F(TuningWindowTest, TypedValuesAreStepsOfTheirOwn) {
    HWND dst_left = GetDlgItem(settings_, 1036), dst_top = GetDlgItem(settings_, 1034);
    ASSERT_NE(nullptr, dst_top);
    SetFocus(dst_left);
    SetWindowTextA(dst_left, "3");
    SetWindowTextA(dst_left, "30");
    SetFocus(dst_top);
    SetWindowTextA(dst_top, "5");
    SetFocus(main_);
    CopySettings picked = block();
    picked.y_value = 77;
    tuning_edit(picked);
    struct { bool undo; int32_t left, top, y; } steps[] = {
        { true, 30, 5, 0 }, { true, 30, 20, 0 }, { true, 10, 20, 0 }, { false, 30, 20, 0 },
        { false, 30, 5, 0 }, { false, 30, 5, 77 },
    };
    for (auto step : steps) {
        ASSERT_TRUE(step.undo ? tuning_undo() : tuning_redo());
        EXPECT_EQ(step.left, block().dst_left);
        EXPECT_EQ(step.top, block().dst_top);
        EXPECT_EQ(step.y, block().y_value);
        EXPECT_EQ(std::to_string(step.left), window_text(dst_left));
        EXPECT_EQ(step.left, white_area().left);
    }
    EXPECT_FALSE(tuning_redo());
}

// The main window takes any size: the picture is fitted into what the strip leaves, made
// smaller with its aspect kept, or larger by a whole factor.
TEST_F(TuningWindowTest, AResizedWindowFitsThePicture) {
    const int strip = 68;   // the slider, the checkbox's row and the notice under the picture
    RECT outer = { 0, 0, 520, 24 + strip };
    AdjustWindowRectEx(&outer, DWORD(GetWindowLongA(main_, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongA(main_, GWL_EXSTYLE)));
    SetWindowPos(main_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    pump_messages();
    RECT client;
    GetClientRect(main_, &client);
    int32_t w = 0, h = 0;
    tuning_display(&w, &h);
    EXPECT_EQ(client.right, w);
    EXPECT_EQ(client.bottom - strip, h);
    EXPECT_EQ(0.5, tuning_scale()) << "a 64 x 48 picture in " << w << " x " << h;
    EXPECT_EQ(10, white_area().left) << "dst_left 10 at half size";
    ShowWindow(main_, SW_MAXIMIZE);
    pump_messages();
    tuning_display(&w, &h);
    const double whole = double(std::min(w / 64, h / 48));
    EXPECT_EQ(whole, tuning_scale()) << "maximised, " << w << " x " << h;
    EXPECT_EQ(10, white_area().left);
}

// S on a frame that is no destination frame says so in the status line, until the next
// frame, and shows the frame as it was; on a destination frame the title names the source.
TEST_F(TuningWindowTest, SourceOnlyForADestinationFrame) {
    CopySettings s = block();
    s.dst_start = s.dst_end = 5;
    tuning_reload(s);
    tuning_go_to(3);
    EXPECT_FALSE(tuning_show_source(true));
    EXPECT_NE(std::string::npos, std::string(tuning_status_text()).find("no destination"));
    EXPECT_EQ(std::string::npos, title().find("source")) << title();
    tuning_go_to(5);
    EXPECT_EQ(std::string::npos, std::string(tuning_status_text()).find("no destination"));
    EXPECT_TRUE(tuning_show_source(true));
    pump_messages();
    EXPECT_NE(std::string::npos, title().find("frame 5 of 10, source 0")) << title();
}

}  // namespace
