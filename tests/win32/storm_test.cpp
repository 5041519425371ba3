// A bounded storm of user and host messages with a fixed seed: texts of every kind into every
// edit, clicks, arrow keys, reloads of random blocks. After each step the rules that ran have
// left their fields within bounds and their pairs in order, nothing else moved, the flags are
// what their checkboxes show, and the runs nested no deeper than they may.
#include <limits.h>
#include <string.h>

#include <random>
#include <set>
#include <string>

#include "tests/win32/window_support.h"

namespace {

// pick(16) indexes this array, so its length and that argument must change together; likewise
// kFlags and pick(4).
const int kEditFields[16] = { F_SRC_START, F_SRC_END, F_AREA_LEFT, F_AREA_TOP, F_AREA_RIGHT,
                              F_AREA_BOTTOM, F_DST_START, F_DST_END, F_DST_LEFT, F_DST_TOP,
                              F_Y_VALUE, F_Y_RANGE, F_CB_VALUE, F_CB_RANGE, F_CR_VALUE,
                              F_CR_RANGE };
const int kFlags[4] = { F_USE_Y, F_USE_CB, F_USE_CR, F_INVERT };

// The other field that a rule may move along with the given one. The destination frames have no
// partner, since they may stand in either order.
int partner_of(int field) {
    switch (field) {
    case F_SRC_START: return F_SRC_END;
    case F_SRC_END: return F_SRC_START;
    case F_AREA_LEFT: return F_AREA_RIGHT;
    case F_AREA_RIGHT: return F_AREA_LEFT;
    case F_AREA_TOP: return F_AREA_BOTTOM;
    case F_AREA_BOTTOM: return F_AREA_TOP;
    default: return NO_FIELD;
    }
}

// Turns the control identifier of a logged message back into a field, or gives NO_FIELD when no
// field's edit has it.
int field_of_edit(int id) {
    for (int f = 0; f < FIELD_COUNT; ++f)
        if (kFieldIds[f].edit == id)
            return f;
    return NO_FIELD;
}

// run() draws an action for each step, performs it and checks what moved, then calls
// check_rules(), which learns from the host's log through rules_run() which fields must now obey
// their rules. The members w_, h_ and frames_ have to match what the window was opened with,
// because the expected bounds are worked out from them.
class Storm : public SettingsWindowTest {
protected:
    // Gives 0 to n - 1, so n must not be 0. A plain remainder does not depend on the standard
    // library in use, as the results of the standard distributions do.
    uint32_t pick(uint32_t n) { return uint32_t(random_() % n); }

    std::string random_text(int field) {
        Bounds b = expected_bounds(field, w_, h_, frames_);
        switch (pick(12)) {
        case 0: return "";
        case 1: return std::to_string(b.lo + int32_t(pick(uint32_t(b.hi - b.lo + 1))));
        // Widened to 64 bits so that going past the bound cannot overflow; an upper bound of 639
        // gives 640 to 5639.
        case 2: return std::to_string(int64_t(b.hi) + 1 + pick(5000));
        case 3: return "-" + std::to_string(pick(100000));
        case 4: return "99999999999";
        case 5: return "-99999999999";
        case 6: return "2147483647";
        case 7: return "-2147483648";
        case 8: return "abc";
        case 9: return " \t+" + std::to_string(pick(300)) + "x";
        case 10: return std::to_string(b.lo);
        default: return std::to_string(b.hi);
        }
    }

    int32_t random_value(int field) {
        Bounds b = expected_bounds(field, w_, h_, frames_);
        switch (pick(8)) {
        case 0: return 0;
        case 1: return -1;
        case 2: return b.hi + 1;
        case 3: return INT32_MAX;
        case 4: return INT32_MIN;
        case 5: return int32_t(random_());
        // Cases 6 and 7 both land here. Both ends are included: bounds of 0 to 639 call pick(640).
        default: return b.lo + int32_t(pick(uint32_t(b.hi - b.lo + 1)));
        }
    }

    // The fields whose rule ran since the records were reset.
    std::set<int> rules_run() const {
        std::set<int> ran;
        // The count can run past the entries that the log keeps, so the walk stops at the log's
        // size.
        uint32_t n = std::min(host_state.callback_log_count, uint32_t(HOST_LOG_SIZE));
        for (uint32_t i = 0; i < n; ++i) {
            const HostMessage& m = host_state.callback_log[i];
            if (m.message == WM_COMMAND && HIWORD(m.wparam) == EN_CHANGE) {
                int f = field_of_edit(LOWORD(m.wparam));
                if (f != NO_FIELD)
                    ran.insert(f);
            }
        }
        return ran;
    }

    // Only the fields whose rule ran in this step are held to their bounds: a reload may store a
    // value such as INT32_MAX, and a field whose rule has not run since may still hold it. The
    // flags are compared with their checkboxes whatever ran.
    void check_rules(const char* step) {
        SCOPED_TRACE(step);
        CopySettings& s = block();
        for (int f : rules_run()) {
            Bounds b = expected_bounds(f, w_, h_, frames_);
            EXPECT_GE(field_of(s, f), b.lo) << kFieldName[f];
            EXPECT_LE(field_of(s, f), b.hi) << kFieldName[f];
            if (f == F_SRC_START || f == F_SRC_END) {
                EXPECT_LE(s.src_start, s.src_end);
            }
            if (f == F_AREA_LEFT || f == F_AREA_RIGHT) {
                // Equal edges pass, as an empty area is allowed.
                EXPECT_LE(s.area_left, s.area_right);
            }
            if (f == F_AREA_TOP || f == F_AREA_BOTTOM) {
                EXPECT_LE(s.area_top, s.area_bottom);
            }
        }
        for (int f : kFlags)
            EXPECT_EQ(field_of(s, f) != 0, checked(f)) << kFieldName[f];
    }

    void run(uint32_t seed, int steps, int32_t w, int32_t h, int32_t frames) {
        random_.seed(seed);
        w_ = w, h_ = h, frames_ = frames;
        open(in_bounds_block(), w, h, frames);
        // Stops after the first failing step, since later ones would start from a block that is
        // already wrong.
        for (int step = 0; step < steps && !HasFailure(); ++step) {
            CopySettings before = block();
            // A reload may reach depth 4 but a text only 3, so the records have to begin anew with
            // each step.
            host_reset_records();
            const uint32_t action = pick(10);
            std::string what;
            if (action < 6) {                                  // a text into an edit
                const int f = kEditFields[pick(16)];
                const std::string text = random_text(f);
                what = "text \"" + text + "\" into " + kFieldName[f];
                type_into(f, text.c_str());
                CopySettings expected = before;
                // The new values of the field and its partner are taken over as they are, so the
                // comparison covers only the rest of the block; check_rules judges these two.
                field_of(expected, f) = field_of(block(), f);
                if (partner_of(f) != NO_FIELD)
                    field_of(expected, partner_of(f)) = field_of(block(), partner_of(f));
                EXPECT_EQ(0, memcmp(&expected, &block(), sizeof(CopySettings)))
                    << what << ": only the field and its partner move";
                // At most the run for the text, the one for the bound and the one for the partner.
                EXPECT_LE(host_state.max_depth, 3) << what;
            } else if (action < 8) {                           // a click on a checkbox
                const int f = kFlags[pick(4)];
                what = std::string("click on ") + kFieldName[f];
                click(f);
                CopySettings expected = before;
                field_of(expected, f) = field_of(before, f) == 0 ? 1 : 0;
                EXPECT_EQ(0, memcmp(&expected, &block(), sizeof(CopySettings))) << what;
            } else if (action < 9) {                           // an arrow key in an edit
                const int f = kEditFields[pick(16)];
                what = std::string("arrow key in ") + kFieldName[f];
                SetFocus(edit(f));
                SendMessageA(edit(f), WM_KEYDOWN, pick(2) ? VK_UP : VK_DOWN, 1);
                // The arrow key must hand the focus from the edit back to the settings window.
                EXPECT_EQ(window_, GetFocus()) << what;
                EXPECT_LE(host_state.max_depth, 3) << what;
            } else {                                           // the host reloads a block
                CopySettings stored;
                // Flags get 0 to 2, less 5 one time in four, so values other than 0 and 1 occur.
                // The loop has to fill each field, because stored is declared without initial
                // values.
                for (int f = 0; f < FIELD_COUNT; ++f)
                    field_of(stored, f) = kFieldIds[f].check ? int32_t(pick(3)) - (pick(4) == 0 ? 5 : 0)
                                                             : random_value(f);
                what = "reload";
                block() = stored;
                send_update(window_);
                // Only the flags must come through unchanged; the rules may bring other fields
                // within bounds.
                for (int f : kFlags)
                    EXPECT_EQ(field_of(stored, f), field_of(block(), f)) << "reload keeps the flags";
                // One level more than for a typed text, as the rules then run inside the update
                // message.
                EXPECT_LE(host_state.max_depth, 4) << what;
            }
            check_rules(what.c_str());
            ASSERT_TRUE(IsWindow(window_));
            // No step may add or destroy a control.
            ASSERT_EQ(53u, children(window_).size());
        }
    }

    std::mt19937 random_;
    int32_t w_ = 0, h_ = 0, frames_ = 0;
};

TEST_F(Storm, SmallPictureSixHundredSteps) {
    run(20261218, 600, 640, 480, 1000);
}

// With 60000 frames, frame numbers within bounds go beyond 32767, the most that a signed 16-bit
// position can hold, which 1000 frames do not reach.
TEST_F(Storm, LargePictureSixHundredSteps) {
    run(4242, 600, 1920, 1080, 60000);
}

}  // namespace
