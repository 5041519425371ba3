// The settings window's answers to what the host may do out of turn, and to bounds that
// cross. These link the window code itself rather than the DLL, so that they can start
// before any build, set bounds that the host's maxima cannot give, and read the fonts.
#include <windows.h>
#include <commctrl.h>

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "examples/example_settings.h"
#include "ui/control_table.h"
#include "ui/settings_window.h"

namespace {

int32_t HOST_CALL answer_enabled(PluginDescriptor*) { return 1; }

int32_t HOST_CALL answer_system_info(void*, HostSystemInfo* info) {
    info->max_width = 640;
    info->max_height = 480;
    info->max_frames = 1000;
    return 1;
}

HostServices make_services() {
    HostServices s = {};
    s.host_is_enabled = answer_enabled;
    s.host_system_info = answer_system_info;
    return s;
}
HostServices services = make_services();

PluginDescriptor make_descriptor() {
    PluginDescriptor d = {};
    d.services = &services;
    d.module_instance = GetModuleHandleA(nullptr);
    return d;
}
PluginDescriptor descriptor = make_descriptor();

// Hands every message to the window procedure, as the host's settings window does.
LRESULT CALLBACK host_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    const int32_t answer = settings_window_proc(window, message, wparam, lparam, nullptr,
                                                &descriptor);
    if (message == WM_COMMAND || message >= WM_USER)
        return answer;
    return DefWindowProcA(window, message, wparam, lparam);
}

HWND make_window() {
    static bool registered = false;
    if (!registered) {
        INITCOMMONCONTROLSEX icc = { sizeof icc, ICC_UPDOWN_CLASS };
        InitCommonControlsEx(&icc);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = host_window_proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "ParvaneOpenPointsTest";
        RegisterClassA(&wc);
        registered = true;
    }
    return CreateWindowExA(0, "ParvaneOpenPointsTest", "", WS_OVERLAPPEDWINDOW, 0, 0, 336, 440,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

int32_t send(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    return settings_window_proc(window, message, wparam, lparam, nullptr, &descriptor);
}

std::string text_of(HWND window) {
    char text[64] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Inside the bounds of a 640 x 480 picture of 1000 frames, every pair in order.
CopySettings in_bounds_block() {
    CopySettings s = example_settings();
    s.src_end = 20;
    s.use_cb = 1; s.cb_value = 128; s.cb_range = 16;
    return s;
}

bool block_is(const CopySettings& expect) {
    return memcmp(&settings_block, &expect, sizeof expect) == 0;
}

// Runs first (tests run in the order written): no build has happened in this process, so
// every kept handle is null. A reload that went ahead would find positions of 0 that differ
// from the block and read the missing edits as 0 into it.
TEST(ReloadOutOfTurn, BeforeAnyBuildLeavesTheBlockAlone) {
    ASSERT_EQ(nullptr, src_start_updown);
    const CopySettings start = in_bounds_block();
    settings_block = start;
    EXPECT_EQ(0, send(nullptr, HOSTMSG_UPDATE));
    EXPECT_TRUE(block_is(start));
}

// The kept handles still name the controls of a destroyed window.
TEST(ReloadOutOfTurn, AfterTheWindowHasGoneLeavesTheBlockAlone) {
    HWND window = make_window();
    settings_block = in_bounds_block();
    send(window, HOSTMSG_INIT);
    send(window, HOSTMSG_EXIT);
    DestroyWindow(window);

    CopySettings later = in_bounds_block();
    later.src_start = 30; later.src_end = 40; later.y_value = 77;
    settings_block = later;
    EXPECT_EQ(0, send(window, HOSTMSG_UPDATE));
    EXPECT_TRUE(block_is(later));
}

TEST(FontsOutOfTurn, SecondBuildWithoutExitDeletesTheFirstPair) {
    HWND window = make_window();
    settings_block = in_bounds_block();
    send(window, HOSTMSG_INIT);
    HFONT first_label = label_font, first_edit = edit_font;
    ASSERT_EQ(static_cast<DWORD>(OBJ_FONT), GetObjectType(first_label));
    ASSERT_EQ(static_cast<DWORD>(OBJ_FONT), GetObjectType(first_edit));

    send(window, HOSTMSG_INIT);
    EXPECT_EQ(0u, GetObjectType(first_label));
    EXPECT_EQ(0u, GetObjectType(first_edit));
    EXPECT_EQ(static_cast<DWORD>(OBJ_FONT), GetObjectType(label_font));
    EXPECT_EQ(static_cast<DWORD>(OBJ_FONT), GetObjectType(edit_font));
    EXPECT_TRUE(block_is(in_bounds_block()));

    // The exit deletes the second pair and leaves the handles as they are.
    HFONT second_label = label_font, second_edit = edit_font;
    EXPECT_EQ(0, send(window, HOSTMSG_EXIT));
    EXPECT_EQ(0u, GetObjectType(second_label));
    EXPECT_EQ(0u, GetObjectType(second_edit));
    EXPECT_EQ(second_label, label_font);
    EXPECT_EQ(second_edit, edit_font);

    // A second exit, and a build after it, find nothing left to delete.
    EXPECT_EQ(0, send(window, HOSTMSG_EXIT));
    send(window, HOSTMSG_INIT);
    EXPECT_EQ(static_cast<DWORD>(OBJ_FONT), GetObjectType(label_font));
    send(window, HOSTMSG_EXIT);
    DestroyWindow(window);
}

// Bounds that cross cannot come from the host's maxima (they are clamped first), so they are
// set here between computing the bounds and the build, as HOSTMSG_INIT would run them. With
// both bounds applied, each would send the up-down to the other without end.
struct CrossedCase {
    const char* what;
    int field;
    int32_t lo, hi;
    const char* text;
    int32_t expect;
};
const CrossedCase kCrossed[] = {
    { "above both: the upper bound",       F_Y_VALUE,    200, 100, "300", 100 },
    { "between them: the upper bound",     F_Y_VALUE,    200, 100, "150", 100 },
    { "below both: kept as typed",         F_Y_VALUE,    200, 100, "50",   50 },
    { "an edge with a partner",            F_AREA_RIGHT, 700, 600, "650", 600 },
    { "a frame with a partner",            F_SRC_END,    900, 800, "850", 800 },
};

TEST(CrossedBounds, ClampStopsAtTheUpperBound) {
    for (const CrossedCase& c : kCrossed) {
        SCOPED_TRACE(c.what);
        HWND window = make_window();
        settings_block = in_bounds_block();
        compute_settings_limits(nullptr, &services);
        settings_min.*kFieldMember[c.field] = c.lo;
        settings_max.*kFieldMember[c.field] = c.hi;
        create_controls(GetModuleHandleA(nullptr), window);

        HWND edit = control_for_field(c.field, EDIT);
        SetWindowTextA(edit, c.text);
        EXPECT_EQ(c.expect, settings_block.*kFieldMember[c.field]);
        EXPECT_EQ(std::to_string(c.expect), text_of(edit));
        EXPECT_LE(settings_block.src_start, settings_block.src_end);
        EXPECT_LE(settings_block.area_left, settings_block.area_right);

        send(window, HOSTMSG_EXIT);
        DestroyWindow(window);
    }
}

// A reloaded value beyond its up-down's range whose bound the edit already shows: the
// up-down keeps its position within the range and rewrites no unchanged text, so no
// EN_CHANGE comes; the block must still end at what the edit shows, not at the value.
TEST(ReloadBeyondRange, BlockEndsAtWhatTheEditShows) {
    HWND window = make_window();
    CopySettings start = in_bounds_block();
    start.y_value = 255;
    settings_block = start;
    send(window, HOSTMSG_INIT);
    ASSERT_EQ("255", text_of(y_value_edit));
    ASSERT_EQ("0", text_of(cr_range_edit));

    CopySettings stored = start;
    stored.y_value = 300;       // the edit shows 255 already
    stored.cr_range = -4;       // the edit shows 0 already
    stored.area_left = 5000;    // the edit shows 100: its text changes, the usual way
    settings_block = stored;
    EXPECT_EQ(0, send(window, HOSTMSG_UPDATE));

    EXPECT_EQ(255, settings_block.y_value);
    EXPECT_EQ("255", text_of(y_value_edit));
    EXPECT_EQ(0, settings_block.cr_range);
    EXPECT_EQ("0", text_of(cr_range_edit));
    // 5000 comes in at 639, which moves the right edge to 640; the right edge's own
    // position, 200, then moves the left edge back to 199.
    EXPECT_EQ(199, settings_block.area_left);
    EXPECT_EQ("199", text_of(area_left_edit));
    EXPECT_EQ(200, settings_block.area_right);

    send(window, HOSTMSG_EXIT);
    DestroyWindow(window);
}

}  // namespace
