// The window procedure's answers: which notifications run a rule or a toggle, what it
// returns, where the focus goes, what reaches the owner, and the host's three messages.
#include <string.h>

#include <algorithm>

#include "tests/win32/window_support.h"

namespace {

// Adds the owner's window and the recorded focus changes to the shared fixture. The records hold
// whatever ran since they were last cleared, so a test clears them right before the step it wants
// to measure.
class Dispatch : public SettingsWindowTest {
protected:
    // A failed ASSERT ends a test body early, but gtest still runs TearDown, so the 77 that the
    // forwarding test sets goes back to 0 whichever way the test ends.
    void TearDown() override {
        host_state.owner_answer = 0;
        SettingsWindowTest::TearDown();
    }
    HWND owner() const { return GetWindow(window_, GW_OWNER); }
    // Keeps the order of the record, so a caller can check which focus change came first as well
    // as how many there were.
    std::vector<ModuleCall> focus_calls() const {
        std::vector<ModuleCall> found;
        for (const ModuleCall& c : module_calls)
            if (c.what == ModuleCall::SET_FOCUS)
                found.push_back(c);
        return found;
    }
};

// One WM_COMMAND and all that may follow from it. Where enabled is 5 rather than 1, the result
// shows that the host's own value is handed through and not a plain true.
struct CommandCase {
    const char* what;
    int32_t enabled;
    uint16_t code, id;
    bool handled;              // runs a rule or a toggle and asks host_is_enabled
    int32_t result;
    int flipped;               // the flag that changes, or NO_FIELD
};
// The code and the identifier must fit together: a click counts from a checkbox, a change from an
// edit. Rows that are not handled all keep enabled at 5, so their result of 0 cannot have come
// from the host. In the last row 1018 + 0x8000 is 33786, which must not be taken for 1018.
const CommandCase kCommands[] = {
    { "click on Cb, enabled", 5, BN_CLICKED, 1018, true, 5, F_USE_CB },
    { "click on Cb, disabled", 0, BN_CLICKED, 1018, true, 0, F_USE_CB },
    { "click on invert", 1, BN_CLICKED, 1028, true, 1, F_INVERT },
    { "edit change, enabled", 5, EN_CHANGE, 1003, true, 5, NO_FIELD },
    { "edit change, disabled", 0, EN_CHANGE, 1038, true, 0, NO_FIELD },
    { "click from an edit's identifier", 5, BN_CLICKED, 1014, false, 0, NO_FIELD },
    { "edit change from a checkbox's identifier", 5, EN_CHANGE, 1013, false, 0, NO_FIELD },
    { "edit change from an up-down's identifier", 5, EN_CHANGE, 1004, false, 0, NO_FIELD },
    { "EN_UPDATE", 5, EN_UPDATE, 1003, false, 0, NO_FIELD },
    { "the unused identifier 1029", 5, EN_CHANGE, 1029, false, 0, NO_FIELD },
    { "below the identifiers", 5, BN_CLICKED, 1002, false, 0, NO_FIELD },
    { "above the identifiers", 5, EN_CHANGE, 1040, false, 0, NO_FIELD },
    { "a click's code with a high identifier bit", 5, BN_CLICKED, 1018 + 0x8000, false, 0, NO_FIELD },
};

TEST_F(Dispatch, CommandsRunTheirRuleOrToggleAndAnswerTheHostsEnabledState) {
    // Each row gets a window of its own, so a flag toggled by one row cannot carry over into the
    // next.
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.what);
        open(in_bounds_block());
        host_state.enabled = c.enabled;
        // The focus starts in an edit so that a move can be seen: a toggle takes it away, any
        // other row must leave it there. It is placed before the records are cleared, which keeps
        // the setup out of the counts.
        SetFocus(edit(F_Y_VALUE));
        host_reset_records();
        module_calls.clear();
        // A copy taken before the message, with at most one flag inverted, for example use_cb from
        // 0 to 1. Comparing all bytes afterwards also catches a change to a field that the row
        // does not name.
        CopySettings expected = block();
        if (c.flipped != NO_FIELD)
            field_of(expected, c.flipped) = !field_of(expected, c.flipped);

        // The low word of wparam carries the identifier and the high word the code. lparam, where
        // Windows puts the control's handle, is 0, so the answer has to come from wparam alone.
        intptr_t result = send_to_plugin(window_, WM_COMMAND, MAKEWPARAM(c.id, c.code), 0);

        EXPECT_EQ(c.result, result);
        EXPECT_EQ(0, memcmp(&expected, &block(), sizeof(CopySettings)));
        EXPECT_EQ(c.handled ? 1u : 0u, host_state.call_count[SERVICE_IS_ENABLED]);
        if (host_state.call_log_count > 0) {
            EXPECT_EQ(plugin().descriptor, host_state.call_log[0].first);
        }
        std::vector<ModuleCall> focus = focus_calls();
        if (c.flipped != NO_FIELD) {
            EXPECT_EQ(field_of(expected, c.flipped) != 0, checked(c.flipped));
            // An ASSERT, because the next checks index both entries.
            ASSERT_EQ(2u, focus.size()) << "SetFocus(NULL), then SetFocus(window)";
            EXPECT_EQ(nullptr, focus[0].window);
            EXPECT_EQ(window_, focus[1].window);
            EXPECT_EQ(window_, GetFocus());
        } else {
            EXPECT_TRUE(focus.empty());
            EXPECT_EQ(edit(F_Y_VALUE), GetFocus());
        }
        // The row's window goes before the next one opens, and window_ is cleared so that nothing
        // later takes the closed handle for a live one.
        close_settings_window(window_);
        window_ = nullptr;
    }
}

TEST_F(Dispatch, AClickLeavesTheFocusOnTheSettingsWindow) {
    open(in_bounds_block());
    // The focus must first be somewhere else, or finding it on the window after the click would
    // prove nothing.
    SetFocus(edit(F_DST_LEFT));
    ASSERT_EQ(edit(F_DST_LEFT), GetFocus());
    click(F_USE_CR);
    EXPECT_EQ(1, block().use_cr);
    EXPECT_EQ(window_, GetFocus());
}

// A step of an up-down, by the arrow key in its edit or a click on its upper arrow: the
// notification moves the focus, the step goes ahead, the edit's change runs the rule.
TEST_F(Dispatch, AnUpDownStepMovesTheFocusAndGoesAhead) {
    enum How { ARROW_KEY, MOUSE };
    for (How how : { ARROW_KEY, MOUSE }) {
        SCOPED_TRACE(how == ARROW_KEY ? "arrow key" : "mouse");
        CopySettings start = in_bounds_block();
        // One step up from 41 gives 42, which stays clear of the upper bound of 255, so clamping
        // plays no part.
        start.y_value = 41;
        open(start);
        host_state.enabled = 5;
        SetFocus(edit(F_Y_VALUE));
        host_reset_records();
        if (how == ARROW_KEY) {
            // The key goes to the edit and not to the up-down: UDS_ARROWKEYS makes the up-down
            // watch its buddy's arrow keys and step on them.
            SendMessageA(edit(F_Y_VALUE), WM_KEYDOWN, VK_UP, 0x00480001);
            SendMessageA(edit(F_Y_VALUE), WM_KEYUP, VK_UP, 0xC0480001);
        } else {
            RECT r;
            GetClientRect(updown(F_Y_VALUE), &r);
            // A quarter of the way down lies in the upper half, the arrow that steps up. With a
            // client height of 18 that is row 4.
            LPARAM upper = MAKELPARAM(r.right / 2, r.bottom / 4);
            SendMessageA(updown(F_Y_VALUE), WM_LBUTTONDOWN, MK_LBUTTON, upper);
            // The release ends the mouse capture and with it the repeated steps that a held arrow
            // would make, so the value stops at 42.
            SendMessageA(updown(F_Y_VALUE), WM_LBUTTONUP, 0, upper);
        }
        pump_messages();

        EXPECT_EQ(42, block().y_value);
        EXPECT_EQ("42", edit_text(F_Y_VALUE));
        EXPECT_EQ(window_, GetFocus());
        bool saw_step = false, saw_change = false;
        // Bounded by the log's size as well as by its count, so a count beyond HOST_LOG_SIZE
        // cannot lead the loop past the entries.
        for (uint32_t i = 0; i < std::min(host_state.callback_log_count, uint32_t(HOST_LOG_SIZE)); ++i) {
            const HostMessage& m = host_state.callback_log[i];
            if (m.message == WM_NOTIFY && m.notify_code == UINT(UDN_DELTAPOS)) {
                saw_step = true;
                // A nonzero answer to UDN_DELTAPOS would forbid the change of position, so this 0
                // is what lets 41 become 42.
                EXPECT_EQ(0, m.result);
            }
            // 1014 is the edit of Y's value. The up-down writes the new number there, and the
            // change that follows is answered with the host's enabled value, 5.
            if (m.message == WM_COMMAND && m.wparam == MAKEWPARAM(1014, EN_CHANGE)) {
                saw_change = true;
                EXPECT_EQ(5, m.result);
            }
        }
        // The checks in the loop run only for entries that match, so without these two flags a
        // missing notification would go unnoticed.
        EXPECT_TRUE(saw_step);
        EXPECT_TRUE(saw_change);
        close_settings_window(window_);
        window_ = nullptr;
    }
}

// Both rows carry the sender identifier 4242, which belongs to no control, and a null window
// handle. Only the code differs, so it alone can decide whether the focus moves.
TEST_F(Dispatch, NotificationsAreToldApartByTheirCodeAlone) {
    open(in_bounds_block());
    struct Notify { const char* what; UINT code; bool moves_focus; };
    const Notify notifies[] = {
        { "UDN_DELTAPOS from nobody in particular", UINT(UDN_DELTAPOS), true },
        { "another code", UINT(NM_CLICK), false },
    };
    for (const Notify& n : notifies) {
        SCOPED_TRACE(n.what);
        // Set anew for each row, because the first one moves the focus away.
        SetFocus(edit(F_SRC_END));
        NMUPDOWN step = {};
        step.hdr.code = n.code;
        step.hdr.idFrom = 4242;
        step.iDelta = 1;
        EXPECT_EQ(0, send_to_plugin(window_, WM_NOTIFY, 4242, reinterpret_cast<LPARAM>(&step)));
        EXPECT_EQ(n.moves_focus ? window_ : edit(F_SRC_END), GetFocus());
    }
}

TEST_F(Dispatch, KeysAndTheWheelGoToTheOwnerAsTheyCame) {
    struct Forward { const char* what; UINT message; WPARAM wparam; LPARAM lparam; bool forwarded; };
    // The parameters include values that are easily damaged on the way: a key-up lparam with bit
    // 31 set, and a wheel turn of -120, which travels as 0xFF88 in the high word.
    const Forward forwards[] = {
        { "key down", WM_KEYDOWN, VK_F5, 0x003F0001, true },
        { "key up", WM_KEYUP, VK_F5, LPARAM(0xC03F0001u), true },
        { "wheel", WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, WORD(-120)), MAKELPARAM(100, 200), true },
        { "a character is not", WM_CHAR, 'a', 0x001E0001, false },
    };
    open(in_bounds_block());
    // The owner answers 77 while the plugin must still answer 0, which shows that the owner's
    // result is not passed back.
    host_state.owner_answer = 77;
    for (const Forward& f : forwards) {
        SCOPED_TRACE(f.what);
        host_reset_records();
        EXPECT_EQ(0, send_to_plugin(window_, f.message, f.wparam, f.lparam));
        ASSERT_EQ(f.forwarded ? 1u : 0u, host_state.owner_log_count);
        if (f.forwarded) {
            const HostMessage& m = host_state.owner_log[0];
            EXPECT_EQ(owner(), m.window);
            EXPECT_EQ(f.message, m.message);
            EXPECT_EQ(f.wparam, m.wparam);
            EXPECT_EQ(f.lparam, m.lparam);
        }
    }
}

TEST_F(Dispatch, UpdateLoadsEachFieldFromTheBlockAsItStoodAtTheStart) {
    open(in_bounds_block());   // the edits show 10 and 20
    // The start of 50 first lifts the end to 50. The end is then loaded with the 40 remembered
    // from before, which pulls the start down to 40. Reading the end from the live block instead
    // would leave 50 in both.
    block().src_start = 50;
    block().src_end = 40;
    EXPECT_EQ(0, send_to_plugin(window_, HOSTMSG_UPDATE, 0, 0));
    EXPECT_EQ(40, block().src_start);
    EXPECT_EQ(40, block().src_end);
    EXPECT_EQ("40", edit_text(F_SRC_START));
    EXPECT_EQ("40", edit_text(F_SRC_END));
}

// The up-down clamps the position to its range and leaves an edit that already shows the
// bound unchanged, so no EN_CHANGE comes; the reload must bring the field to the bound all
// the same, or the block would keep a value that the window never shows.
TEST_F(Dispatch, UpdateBeyondABoundThatTheEditAlreadyShows) {
    CopySettings start = in_bounds_block();
    start.y_value = 255;
    start.area_right = 640;
    open(start);
    // Both values lie beyond bounds that the edits already show: 300 has to come back as 255, and
    // 5000 as 640.
    block().y_value = 300;
    block().area_right = 5000;
    send_update(window_);
    EXPECT_EQ(255, block().y_value);
    EXPECT_EQ("255", edit_text(F_Y_VALUE));
    EXPECT_EQ(640, block().area_right);
    EXPECT_EQ("640", edit_text(F_AREA_RIGHT));
}

TEST_F(Dispatch, UpdateWithAnOrderlyBlockShowsItAndKeepsIt) {
    open(in_bounds_block());
    CopySettings stored = {};
    // Listed in the block's own field order, because the memcpy lays them over the struct as they
    // stand. No value gives a rule anything to correct, so the block must come back byte for byte.
    const int32_t values[FIELD_COUNT] = { 3, 997, 11, 12, 613, 470, 900, 5, 620, 400,
                                          1, 250, 128, 0, 7, 1, 1, 0, 64, 1 };
    memcpy(&stored, values, sizeof(stored));
    block() = stored;
    send_update(window_);
    EXPECT_EQ(0, memcmp(&stored, &block(), sizeof(CopySettings)));
    for (int f = 0; f < FIELD_COUNT; ++f) {
        SCOPED_TRACE(kFieldName[f]);
        if (kFieldIds[f].edit) {
            EXPECT_EQ(std::to_string(values[f]), edit_text(f));
        } else {
            EXPECT_EQ(values[f] != 0, checked(f));
        }
    }
}

// WM_GETFONT answers null for a control that still uses the system font, so a handle that is not
// null means a font was set.
HFONT font_of(HWND control) {
    return reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
}

// Keeps the order of the calls, which the exit test compares as a whole.
std::vector<void*> deleted_objects() {
    std::vector<void*> found;
    for (const ModuleCall& c : module_calls)
        if (c.what == ModuleCall::DELETE_OBJECT)
            found.push_back(c.handle);
    return found;
}

TEST_F(Dispatch, ExitDeletesTheLabelFontThenTheEditFont) {
    open(in_bounds_block());
    // The first child is a label, so its font stands for the label font. Both handles are read
    // before the message, while the fonts still exist.
    HFONT label_font = font_of(children(window_)[0]);
    HFONT edit_font = font_of(edit(F_SRC_START));
    ASSERT_NE(nullptr, label_font);
    ASSERT_NE(nullptr, edit_font);
    module_calls.clear();
    EXPECT_EQ(0, send_to_plugin(window_, HOSTMSG_EXIT, 0, 0));
    EXPECT_EQ((std::vector<void*>{ label_font, edit_font }), deleted_objects());
    // GetObjectType answers 0 for a handle that no longer names a GDI object, so this confirms the
    // deletion itself and not just the recorded call.
    EXPECT_EQ(0u, GetObjectType(label_font));
    EXPECT_EQ(0u, GetObjectType(edit_font));
}

// Open points of the host's timing: a second HOSTMSG_INIT without HOSTMSG_EXIT, and a
// HOSTMSG_UPDATE after the window that the controls belonged to has gone.
TEST_F(Dispatch, ASecondInitReleasesTheFirstFonts) {
    open(in_bounds_block());
    // Read before the second message, after which the first child and this edit can no longer be
    // relied on to lead to the old fonts.
    HFONT label_font = font_of(children(window_)[0]);
    HFONT edit_font = font_of(edit(F_SRC_START));
    module_calls.clear();
    EXPECT_EQ(0, send_to_plugin(window_, HOSTMSG_INIT, 0, 0));
    std::vector<void*> deleted = deleted_objects();
    // Only the presence of the old fonts is checked, not the order or number of deletions.
    EXPECT_NE(deleted.end(), std::find(deleted.begin(), deleted.end(), label_font));
    EXPECT_NE(deleted.end(), std::find(deleted.begin(), deleted.end(), edit_font));
    EXPECT_EQ(0u, GetObjectType(label_font));
    EXPECT_EQ(0u, GetObjectType(edit_font));
    const CopySettings start = in_bounds_block();
    EXPECT_EQ(0, memcmp(&start, &block(), sizeof(CopySettings)));
}

TEST_F(Dispatch, UpdateAfterTheWindowHasGoneSendsToNoStaleControl) {
    open(in_bounds_block());
    // Collected while the window lives. Later these handles serve only as values to compare with,
    // never as windows to call.
    std::vector<HWND> old_controls = children(window_);
    close_settings_window(window_);
    window_ = nullptr;

    HWND other = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    CopySettings stored = in_bounds_block();
    // With src_end at 20, a start of 70 is out of order. Had a rule run on it, one of the two
    // would have changed, and the final memcmp would show it.
    stored.src_start = 70;
    block() = stored;
    module_calls.clear();
    PluginDescriptor* d = plugin().descriptor;
    EXPECT_EQ(0, d->window_callback(other, HOSTMSG_UPDATE, 0, 0, kEditHandle, d));
    // Having no SEND at all also passes; what fails is a message to one of the old handles.
    for (const ModuleCall& c : module_calls) {
        if (c.what == ModuleCall::SEND) {
            EXPECT_EQ(old_controls.end(), std::find(old_controls.begin(), old_controls.end(), c.window))
                << "message " << c.message << " to a control of the closed window";
        }
    }
    EXPECT_EQ(0, memcmp(&stored, &block(), sizeof(CopySettings)));
    DestroyWindow(other);
}

}  // namespace
