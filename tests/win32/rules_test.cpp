// The field rules and the checkbox toggles, driven as a user drives them: text put into an
// edit so that it reports EN_CHANGE, clicks on the checkboxes. Bounds of a 640 x 480 picture
// of 1000 frames throughout.
#include <string.h>

#include <algorithm>

#include "tests/win32/window_support.h"

namespace {

// The field number picks a slot of the block through field_of. In a before list only the value is
// read, so the text is null there.
struct Shown { int field; int32_t value; const char* text; };   // text null: not checked

// One typed text and its effect. The after list must name each field that the text moves, the
// partner included, because the test builds the expected block from it and compares whole blocks;
// a moved field left out of the list fails the case.
struct RuleCase {
    const char* what;
    std::vector<Shown> before;     // fields set in the block before the window opens
    int field;                     // the edit typed into
    const char* typed;
    std::vector<Shown> after;      // fields and edit texts afterwards
};

// A text is replaced only when its value has to change: "abc" reads 0 and "  +42x" reads 42, both
// within bounds, so the edits keep them, while "300" in a centre becomes "255". An area pair is
// set one apart only when its order breaks: left 300 against right 200 gives right 301, but top 40
// against bottom 40 stays. The bound comes before the partner, so left 700 first becomes 639 and
// the right then follows to 640.
const RuleCase kRuleCases[] = {
    { "start above the end moves the end up", { { F_SRC_START, 10, nullptr }, { F_SRC_END, 20, nullptr } },
      F_SRC_START, "50", { { F_SRC_START, 50, "50" }, { F_SRC_END, 50, "50" } } },
    { "end below the start moves the start down", { { F_SRC_START, 10, nullptr }, { F_SRC_END, 20, nullptr } },
      F_SRC_END, "5", { { F_SRC_START, 5, "5" }, { F_SRC_END, 5, "5" } } },
    { "start beyond the frames: the bound, then the end follows", { { F_SRC_START, 10, nullptr }, { F_SRC_END, 20, nullptr } },
      F_SRC_START, "1500", { { F_SRC_START, 1000, "1000" }, { F_SRC_END, 1000, "1000" } } },
    { "left past the right leaves one pixel", { { F_AREA_LEFT, 100, nullptr }, { F_AREA_RIGHT, 200, nullptr } },
      F_AREA_LEFT, "300", { { F_AREA_LEFT, 300, "300" }, { F_AREA_RIGHT, 301, "301" } } },
    { "right before the left leaves one pixel", { { F_AREA_LEFT, 150, nullptr }, { F_AREA_RIGHT, 200, nullptr } },
      F_AREA_RIGHT, "100", { { F_AREA_LEFT, 99, "99" }, { F_AREA_RIGHT, 100, "100" } } },
    { "bottom above the top leaves one row", { { F_AREA_TOP, 50, nullptr }, { F_AREA_BOTTOM, 150, nullptr } },
      F_AREA_BOTTOM, "30", { { F_AREA_TOP, 29, "29" }, { F_AREA_BOTTOM, 30, "30" } } },
    { "top equal to the bottom is an empty area", { { F_AREA_TOP, 10, nullptr }, { F_AREA_BOTTOM, 40, nullptr } },
      F_AREA_TOP, "40", { { F_AREA_TOP, 40, "40" }, { F_AREA_BOTTOM, 40, "40" } } },
    { "left beyond the width: the bound, then the right follows", { { F_AREA_LEFT, 100, nullptr }, { F_AREA_RIGHT, 200, nullptr } },
      F_AREA_LEFT, "700", { { F_AREA_LEFT, 639, "639" }, { F_AREA_RIGHT, 640, "640" } } },
    { "right emptied: its lower bound 1, the left follows to 0", { { F_AREA_LEFT, 150, nullptr }, { F_AREA_RIGHT, 200, nullptr } },
      F_AREA_RIGHT, "", { { F_AREA_LEFT, 0, "0" }, { F_AREA_RIGHT, 1, "1" } } },
    { "end emptied: 0 with the edit left empty, the start follows", { { F_SRC_START, 10, nullptr }, { F_SRC_END, 20, nullptr } },
      F_SRC_END, "", { { F_SRC_START, 0, "0" }, { F_SRC_END, 0, "" } } },
    { "centre beyond 255", {}, F_Y_VALUE, "300", { { F_Y_VALUE, 255, "255" } } },
    { "half-width beyond 128", {}, F_CR_RANGE, "200", { { F_CR_RANGE, 128, "128" } } },
    { "destination frames keep either order", { { F_DST_START, 100, nullptr }, { F_DST_END, 100, nullptr } },
      F_DST_START, "500", { { F_DST_START, 500, "500" }, { F_DST_END, 100, "100" } } },
    { "a negative text comes up to the lower bound", { { F_DST_TOP, 7, nullptr } },
      F_DST_TOP, "-5", { { F_DST_TOP, 0, "0" } } },
    { "a negative right edge comes up to 1", { { F_AREA_LEFT, 0, nullptr }, { F_AREA_RIGHT, 9, nullptr } },
      F_AREA_RIGHT, "-40", { { F_AREA_LEFT, 0, "0" }, { F_AREA_RIGHT, 1, "1" } } },
    { "a text without digits reads 0 and stays", { { F_CB_VALUE, 9, nullptr } },
      F_CB_VALUE, "abc", { { F_CB_VALUE, 0, "abc" } } },
    { "white space and a sign before the digits", {}, F_DST_LEFT, "  +42x", { { F_DST_LEFT, 42, "  +42x" } } },
    { "beyond int32 saturates, then the bound", {}, F_DST_LEFT, "99999999999", { { F_DST_LEFT, 639, "639" } } },
    { "below int32 saturates, then the bound", { { F_DST_TOP, 3, nullptr } },
      F_DST_TOP, "-99999999999", { { F_DST_TOP, 0, "0" } } },
};

class Rules : public SettingsWindowTest {};

TEST_F(Rules, EditsKeepTheirBoundsAndPairsInOrder) {
    for (const RuleCase& c : kRuleCases) {
        SCOPED_TRACE(c.what);
        CopySettings start = {};
        // The right and bottom edges may not go below 1, so a block of zeros alone would start out
        // of bounds.
        start.area_right = 1;
        start.area_bottom = 1;
        for (const Shown& s : c.before)
            field_of(start, s.field) = s.value;
        open(start);
        // Taken after opening, so that the comparison below measures the typed text alone and not
        // anything that opening the window did to the block.
        CopySettings expected = block();
        for (const Shown& s : c.after)
            field_of(expected, s.field) = s.value;

        type_into(c.field, c.typed);

        // These checks name the field that is wrong; the block comparison after them can only tell
        // that some byte differs.
        for (const Shown& s : c.after) {
            EXPECT_EQ(s.value, field_of(block(), s.field)) << kFieldName[s.field];
            if (s.text) {
                EXPECT_EQ(std::string(s.text), edit_text(s.field)) << kFieldName[s.field];
            }
        }
        EXPECT_EQ(0, memcmp(&expected, &block(), sizeof(CopySettings))) << "nothing else moves";
        // The next case needs a new window over its own block, and clearing the handle keeps
        // window_ from naming a destroyed window.
        close_settings_window(window_);
        window_ = nullptr;
    }
}

// The rules run nested, each before the message that set it off returns: the typed text's
// run, the bound's, the partner's. The host sees each run's notification with the block as
// that run found it.
std::vector<std::pair<int, CopySettings>> seen;   // edit identifier, block on arrival

// Set as the host's before_callback, which sees a message before the plug-in's procedure handles
// it. The pair holds a copy of the block, so later runs cannot alter what an earlier run found.
// For WM_COMMAND the low word of wparam is the control's identifier and the high word the
// notification code.
void record_edit_changes(HWND, UINT message, WPARAM wparam, LPARAM) {
    if (message == WM_COMMAND && HIWORD(wparam) == EN_CHANGE)
        seen.push_back({ LOWORD(wparam), block() });
}

// Start 10 and end 20, with 1500 typed as the start: run 1 stores 1500 and sets the control to
// 1000, run 2 stores 1000 and sets the end's control, run 3 stores 1000 as the end.
TEST_F(Rules, WorkedExampleNestsThreeRunsDeep) {
    CopySettings start = in_bounds_block();   // src_end 20
    open(start);
    // Drops what opening the window recorded, so that the runs counted below come from the typed
    // text alone.
    host_reset_records();
    seen.clear();
    host_state.before_callback = record_edit_changes;
    type_into(F_SRC_START, "1500");
    // Removed before the first ASSERT, which leaves the test on failure and would then leave the
    // hook set for later tests.
    host_state.before_callback = nullptr;

    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(1003, seen[0].first);                 // run 1: the text 1500
    // Still the old start, since the hook runs ahead of the rule that stores the text.
    EXPECT_EQ(10, seen[0].second.src_start);
    EXPECT_EQ(1003, seen[1].first);                 // run 2: the bound, 1000
    EXPECT_EQ(1500, seen[1].second.src_start) << "run 1 stored the text before clamping";
    EXPECT_EQ(1030, seen[2].first);                 // run 3: the end follows
    EXPECT_EQ(1000, seen[2].second.src_start);
    // Run 2 changes only the end's control and leaves its value in the block alone; it is run 3
    // that stores the new end.
    EXPECT_EQ(20, seen[2].second.src_end);
    EXPECT_EQ(1000, block().src_start);
    EXPECT_EQ(1000, block().src_end);
    EXPECT_EQ("1000", edit_text(F_SRC_START));
    EXPECT_EQ("1000", edit_text(F_SRC_END));

    // The three notifications nest: each arrives inside the one before it.
    std::vector<int32_t> depths;
    for (uint32_t i = 0; i < host_state.callback_log_count; ++i) {
        const HostMessage& m = host_state.callback_log[i];
        if (m.message == WM_COMMAND && HIWORD(m.wparam) == EN_CHANGE)
            depths.push_back(m.depth);
    }
    // Sorting makes the check independent of whether the log is written on entry or on return.
    // Three runs one after another would give 1, 1, 1 instead.
    std::sort(depths.begin(), depths.end());
    EXPECT_EQ((std::vector<int32_t>{ 1, 2, 3 }), depths);
}

// A centre has no partner, so the text takes two runs instead of three: the first stores 300 and
// sets the control to 255, the second finds 300 in the block and stores 255.
TEST_F(Rules, CentreBeyondItsBoundHoldsTheTextUntilTheNestedRun) {
    open(CopySettings{});
    seen.clear();
    host_state.before_callback = record_edit_changes;
    type_into(F_Y_VALUE, "300");
    host_state.before_callback = nullptr;
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(300, seen[1].second.y_value);
    EXPECT_EQ(255, block().y_value);
    EXPECT_EQ("255", edit_text(F_Y_VALUE));
}

// A host that reports no picture and no frames: every range still has its lower end at or
// below its upper end, and the rules settle at once instead of setting the up-downs back and
// forth.
TEST_F(Rules, HostMaximaBelowOnePixelStillSettle) {
    // Width 0, height -5 and -1 frames: used as they are, such maxima would put upper ends below
    // lower ends.
    open(in_bounds_block(), 0, -5, -1);
    for (int f = 0; f < FIELD_COUNT; ++f) {
        if (!kFieldIds[f].updown)
            continue;
        // The pair starts out reversed, so a control that left the message unanswered would fail
        // the check.
        int lo = 1, hi = 0;
        SendMessageA(updown(f), UDM_GETRANGE32, WPARAM(&lo), LPARAM(&hi));
        EXPECT_LE(lo, hi) << kFieldName[f];
    }
    struct Typed { int field; const char* text; };
    const Typed typed[] = { { F_AREA_RIGHT, "" }, { F_AREA_LEFT, "5" }, { F_SRC_END, "9" },
                            { F_AREA_BOTTOM, "-3" }, { F_DST_TOP, "77" } };
    for (const Typed& t : typed) {
        SCOPED_TRACE(kFieldName[t.field]);
        // Reset for each text, so that the limit of 8 applies to the messages of one text and not
        // to those of all five together.
        host_reset_records();
        type_into(t.field, t.text);
        EXPECT_LE(host_state.callback_log_count, 8u) << "a handful of rule runs, not a loop";
    }
    // The texts went into one window in turn, and this is what they leave: the typed 5, 9 and 77
    // come back to 0, while the emptied right edge and the bottom's -3 come up to 1.
    EXPECT_EQ(0, block().area_left);
    EXPECT_EQ(1, block().area_right);
    EXPECT_EQ(0, block().area_top);
    EXPECT_EQ(1, block().area_bottom);
    EXPECT_EQ(0, block().src_start);
    EXPECT_EQ(0, block().src_end);
    EXPECT_EQ(0, block().dst_top);
}

// A stored value other than 0 counts as on, so one click takes 5 or -1 to 0, and turning a flag on
// stores 1. Three clicks from 0 pass through 1 and 0 and end at 1.
TEST_F(Rules, ClicksToggleTheFlagAndTheMark) {
    struct Click { const char* what; int field; int32_t before; int clicks; int32_t after; };
    const Click clicks[] = {
        { "Y on", F_USE_Y, 0, 1, 1 },
        { "Y on and off", F_USE_Y, 0, 2, 0 },
        { "Cb from a stored 5", F_USE_CB, 5, 1, 0 },
        { "Cr on", F_USE_CR, 0, 1, 1 },
        { "invert from a stored -1", F_INVERT, -1, 1, 0 },
        { "invert three times", F_INVERT, 0, 3, 1 },
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.what);
        CopySettings start = in_bounds_block();
        field_of(start, c.field) = c.before;
        open(start);
        EXPECT_EQ(c.before != 0, checked(c.field));
        for (int i = 0; i < c.clicks; ++i)
            click(c.field);
        // Built from the block as it was given to open, so a field altered by the opening itself
        // would fail here too.
        CopySettings expected = start;
        field_of(expected, c.field) = c.after;
        EXPECT_EQ(0, memcmp(&expected, &block(), sizeof(CopySettings)));
        EXPECT_EQ(c.after != 0, checked(c.field));
        close_settings_window(window_);
        window_ = nullptr;
    }
}

}  // namespace
