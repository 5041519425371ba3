// The tuning host's main window with the real plug-in and Wine's real controls: when it
// draws (only once the plug-in's procedure has returned, and only after a change that the
// plug-in reported), and what the person then sees in its picture.
#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "parvane-host/runtime/tuning_window.h"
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

// The white area of the picture as drawn, ends excluded; all -1 when there is none.
RECT white_area() {
    int32_t w = 0, h = 0;
    const uint32_t* display = tuning_display(&w, &h);
    RECT r = { -1, -1, -1, -1 };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (display[y * w + x] == kWhite) {
                if (r.left < 0 || x < r.left) r.left = x;
                if (r.top < 0) r.top = y;
                if (x + 1 > r.right) r.right = x + 1;
                r.bottom = y + 1;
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
        const TuningClip clip{ kWidth, kHeight, kLength, read_grey, nullptr, "grey" };
        main_ = open_tuning_window(plugin(), clip, TuningReload{}, edit_.handle(), 3, true);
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
    tuning_set_zoom(4);
    EXPECT_EQ(4, tuning_scale());
    // The view shows all 64 columns and rows 18 to 29: client (49, 17) is pixel (12, 22).
    SendMessageA(main_, WM_MOUSEMOVE, 0, MAKELPARAM(49, 17));
    const std::string status = tuning_status_text();
    EXPECT_NE(std::string::npos, status.find("zoom 4x")) << status;
    EXPECT_NE(std::string::npos, status.find("x 12 y 22   Y 128 Cb 128 Cr 128")) << status;
    int32_t w = 0, h = 0;
    const uint32_t* display = tuning_display(&w, &h);
    EXPECT_EQ(kWhite, display[17 * w + 49]);
    tuning_set_zoom(0);
    EXPECT_EQ(1, tuning_scale());
}

// The host's edits reach the controls as a project's block does, and go back one by one,
// the oldest beyond the kept steps forgotten.
TEST_F(TuningWindowTest, EditsAreUndoneStepByStep) {
    HWND dst_left = GetDlgItem(settings_, 1036);
    CopySettings s = block();
    for (int32_t n = 1; n <= kTuningUndoSteps + 1; ++n) {
        s.dst_left = n;
        tuning_edit(s);
    }
    EXPECT_EQ(kTuningUndoSteps + 1, block().dst_left);
    EXPECT_EQ(std::to_string(kTuningUndoSteps + 1), window_text(dst_left));
    EXPECT_TRUE(tuning_undo());
    EXPECT_EQ(kTuningUndoSteps, block().dst_left);
    EXPECT_EQ(std::to_string(kTuningUndoSteps), window_text(dst_left));
    int undone = 1;
    while (tuning_undo())
        ++undone;
    EXPECT_EQ(kTuningUndoSteps, undone);
    EXPECT_EQ(1, block().dst_left) << "the first edit's own start is beyond the kept steps";
    EXPECT_EQ(1, white_area().left);
}

// The main window takes any size: the picture is fitted into what the strip leaves, never
// above 1:1, and maximised it is 1:1 again.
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
    EXPECT_EQ(5, white_area().left) << "dst_left 10 at half size";
    ShowWindow(main_, SW_MAXIMIZE);
    pump_messages();
    EXPECT_EQ(1, tuning_scale());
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
