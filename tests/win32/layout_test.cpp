// The settings window as HOSTMSG_INIT builds it: fonts, the 53 controls with what each is
// given at creation and right after, what Windows made of them, and the first values.
#include <string.h>

#include "tests/win32/window_support.h"

namespace {

// These values index kKindStyle, so both must keep the same order.
enum Kind { LABEL, GROUP, CHECK, EDIT, UPDOWN };

// One row holds what a control is created with and what it is given right after. A null text marks
// edits and up-downs, and an id of 0 marks labels and group boxes, which cannot be told apart by
// identifier. An edit and its up-down name the same field, and only edits have a limit other than
// 0.
struct ExpectedControl {
    Kind kind;
    const char* text;          // code page 932 bytes
    const wchar_t* readable;   // the same text, for the decoding check
    int x, y, w, h, id;
    int field, limit;
};

// One row per control, in creation order.
const ExpectedControl kExpected[] = {
    { LABEL, "\x83\x52\x83\x73\x81\x5b\x8c\xb3", L"コピー元", 17, 40, 50, 18, 0, NO_FIELD, 0 },
    { EDIT,  nullptr, nullptr, 73, 37, 70, 18, 1003, F_SRC_START, 6 },
    { UPDOWN, nullptr, nullptr, 150, 37, 10, 18, 1004, F_SRC_START, 0 },
    { LABEL, "\x81\x60", L"～", 150, 40, 20, 18, 0, NO_FIELD, 0 },
    { EDIT,  nullptr, nullptr, 170, 37, 70, 18, 1030, F_SRC_END, 6 },
    { UPDOWN, nullptr, nullptr, 240, 37, 10, 18, 1031, F_SRC_END, 0 },
    { GROUP, "\x83\x52\x83\x73\x81\x5b\x97\xcc\x88\xe6", L"コピー領域", 8, 62, 300, 78, 0, NO_FIELD, 0 },
    { LABEL, "\x8f\xe3", L"上", 120, 84, 18, 18, 0, NO_FIELD, 0 },
    { EDIT,  nullptr, nullptr, 140, 81, 50, 18, 1005, F_AREA_TOP, 3 },
    { UPDOWN, nullptr, nullptr, 190, 81, 10, 18, 1006, F_AREA_TOP, 0 },
    { LABEL, "\x8d\xb6", L"左", 20, 99, 18, 18, 0, NO_FIELD, 0 },
    { EDIT,  nullptr, nullptr, 40, 96, 50, 18, 1007, F_AREA_LEFT, 3 },
    { UPDOWN, nullptr, nullptr, 90, 96, 10, 18, 1008, F_AREA_LEFT, 0 },
    { LABEL, "\x89\x45", L"右", 220, 99, 18, 18, 0, NO_FIELD, 0 },
    { EDIT,  nullptr, nullptr, 240, 96, 50, 18, 1009, F_AREA_RIGHT, 3 },
    { UPDOWN, nullptr, nullptr, 290, 96, 10, 18, 1010, F_AREA_RIGHT, 0 },
    { LABEL, "\x89\xba", L"下", 120, 114, 18, 18, 0, NO_FIELD, 0 },
    { EDIT,  nullptr, nullptr, 140, 111, 50, 18, 1011, F_AREA_BOTTOM, 3 },
    { UPDOWN, nullptr, nullptr, 190, 111, 10, 18, 1012, F_AREA_BOTTOM, 0 },
    { LABEL, "\x83\x52\x83\x73\x81\x5b\x90\xe6", L"コピー先", 17, 156, 50, 18, 0, NO_FIELD, 0 },
    { EDIT,  nullptr, nullptr, 73, 153, 70, 18, 1032, F_DST_START, 6 },
    { UPDOWN, nullptr, nullptr, 150, 153, 10, 18, 1033, F_DST_START, 0 },
    { LABEL, "\x81\x60", L"～", 150, 156, 20, 18, 0, NO_FIELD, 0 },
    { EDIT,  nullptr, nullptr, 170, 153, 70, 18, 1038, F_DST_END, 6 },
    { UPDOWN, nullptr, nullptr, 240, 153, 10, 18, 1039, F_DST_END, 0 },
    { GROUP, "\x83\x52\x83\x73\x81\x5b\x97\xcc\x88\xe6", L"コピー領域", 8, 178, 300, 78, 0, NO_FIELD, 0 },
    { LABEL, "\x8f\xe3", L"上", 120, 200, 18, 18, 0, NO_FIELD, 0 },
    { EDIT,  nullptr, nullptr, 140, 197, 50, 18, 1034, F_DST_TOP, 3 },
    { UPDOWN, nullptr, nullptr, 190, 197, 10, 18, 1035, F_DST_TOP, 0 },
    { LABEL, "\x8d\xb6", L"左", 20, 215, 18, 18, 0, NO_FIELD, 0 },
    { EDIT,  nullptr, nullptr, 40, 212, 50, 18, 1036, F_DST_LEFT, 3 },
    { UPDOWN, nullptr, nullptr, 90, 212, 10, 18, 1037, F_DST_LEFT, 0 },
    { LABEL, "\x89\x45", L"右", 220, 215, 18, 18, 0, NO_FIELD, 0 },
    { LABEL, "\x89\xba", L"下", 120, 230, 18, 18, 0, NO_FIELD, 0 },
    { GROUP, "\x90\x46\x94\xcd\x88\xcd", L"色範囲", 8, 262, 300, 112, 0, NO_FIELD, 0 },
    { LABEL, "\x92\x6c", L"値", 100, 276, 40, 18, 0, NO_FIELD, 0 },
    { LABEL, "\x94\xcd\x88\xcd", L"範囲", 200, 276, 40, 18, 0, NO_FIELD, 0 },
    { CHECK, "\x59", L"Y", 36, 297, 40, 18, 1013, F_USE_Y, 0 },
    { EDIT,  nullptr, nullptr, 100, 296, 80, 18, 1014, F_Y_VALUE, 3 },
    { UPDOWN, nullptr, nullptr, 180, 296, 10, 18, 1015, F_Y_VALUE, 0 },
    { EDIT,  nullptr, nullptr, 200, 296, 80, 18, 1016, F_Y_RANGE, 3 },
    { UPDOWN, nullptr, nullptr, 280, 296, 10, 18, 1017, F_Y_RANGE, 0 },
    { CHECK, "\x43\x62", L"Cb", 36, 323, 40, 18, 1018, F_USE_CB, 0 },
    { EDIT,  nullptr, nullptr, 100, 322, 80, 18, 1019, F_CB_VALUE, 3 },
    { UPDOWN, nullptr, nullptr, 180, 322, 10, 18, 1020, F_CB_VALUE, 0 },
    { EDIT,  nullptr, nullptr, 200, 322, 80, 18, 1021, F_CB_RANGE, 3 },
    { UPDOWN, nullptr, nullptr, 280, 322, 10, 18, 1022, F_CB_RANGE, 0 },
    { CHECK, "\x43\x72", L"Cr", 36, 349, 40, 18, 1023, F_USE_CR, 0 },
    { EDIT,  nullptr, nullptr, 100, 348, 80, 18, 1024, F_CR_VALUE, 3 },
    { UPDOWN, nullptr, nullptr, 180, 348, 10, 18, 1025, F_CR_VALUE, 0 },
    { EDIT,  nullptr, nullptr, 200, 348, 80, 18, 1026, F_CR_RANGE, 3 },
    { UPDOWN, nullptr, nullptr, 280, 348, 10, 18, 1027, F_CR_RANGE, 0 },
    { CHECK, "\x94\xbd\x93\x5d", L"反転", 254, 274, 50, 18, 1028, F_INVERT, 0 },
};
// The tests below run their loops to 53 and index this table with the same counter, so a row added
// or lost should stop the build rather than shift every later comparison.
static_assert(sizeof(kExpected) / sizeof(kExpected[0]) == 53, "one per control");

struct KindStyle { const char* class_name; DWORD style, ex_style; };
// Whole style words, compared for equality with both the creation argument and what the window
// reports later. The up-down's low part adds up as 0x2 + 0x4 + 0x10 + 0x20 + 0x80 + 0x100 = 0x1b6.
const KindStyle kKindStyle[] = {
    { "STATIC", 0x50000000, 0 },                  // WS_CHILD | WS_VISIBLE
    { "BUTTON", 0x50000007, 0 },                  // ... | BS_GROUPBOX
    { "BUTTON", 0x50000002, 0 },                  // ... | BS_CHECKBOX
    { "EDIT", 0x50002002, WS_EX_CLIENTEDGE },     // ... | ES_NUMBER | ES_RIGHT
    { "msctls_updown32", 0x500001b6, 0 },         // ... | UDS_SETBUDDYINT | UDS_ALIGNRIGHT |
                                                  // UDS_AUTOBUDDY | UDS_ARROWKEYS |
                                                  // UDS_NOTHOUSANDS | UDS_HOTTRACK
};

// "ＭＳ Ｐゴシック": full-width M, S and P, an ASCII space, katakana.
const char kFace[] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";

// The length of -1 converts the terminating null as well, which the conversion to std::wstring
// relies on. The longest text and its null have to fit into 64 wide characters.
std::wstring decode_932(const char* bytes) {
    wchar_t wide[64] = L"";
    MultiByteToWideChar(932, 0, bytes, -1, wide, 64);
    return wide;
}

// Returns copies in the order of the record, so entry i is the i-th call of that sort, and the
// result stays valid when module_calls changes.
std::vector<ModuleCall> calls_of(ModuleCall::What what) {
    std::vector<ModuleCall> found;
    for (const ModuleCall& c : module_calls)
        if (c.what == what)
            found.push_back(c);
    return found;
}

// The field rules read and write while the window comes up; what is left is the build's own.
bool is_build_step(const ModuleCall& c) {
    if (c.what == ModuleCall::IMM_ASSOCIATE || c.what == ModuleCall::CREATE_WINDOW)
        return true;
    // The message is looked at only for a SEND; every other sort of call is left out at this
    // point.
    if (c.what != ModuleCall::SEND)
        return false;
    // UDM_SETPOS32 and BM_SETCHECK are not in this list because they load values rather than build
    // a control. Letting them in would upset the exact step counts per control; the loading test
    // looks at them instead.
    return c.message == WM_SETFONT || c.message == EM_LIMITTEXT || c.message == UDM_SETRANGE32;
}

class Layout : public SettingsWindowTest {};

// Needs no window, hence the plain TEST. It ties the raw bytes that the other tests compare to
// characters a reader can check: 8f e3, for example, has to decode to 上.
TEST(TextTable, HexBytesSpellTheReadableTexts) {
    for (const ExpectedControl& e : kExpected) {
        // Edits and up-downs have a null readable text as well, and building a std::wstring from
        // null is undefined.
        if (!e.text)
            continue;
        SCOPED_TRACE(e.id);
        EXPECT_EQ(std::wstring(e.readable), decode_932(e.text));
    }
    EXPECT_EQ(std::wstring(L"ＭＳ Ｐゴシック"), decode_932(kFace));
}

TEST_F(Layout, CreatesTwoFontsThatDifferOnlyInHeight) {
    open(in_bounds_block());
    std::vector<ModuleCall> fonts = calls_of(ModuleCall::CREATE_FONT);
    ASSERT_EQ(2u, fonts.size());
    // In creation order: the label font comes first with 12, then the edit font with 14. Later
    // tests rely on the same order when they take the handles from the record.
    const int heights[2] = { 12, 14 };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "label_font" : "edit_font");
        const ModuleCall& f = fonts[size_t(i)];
        EXPECT_EQ(heights[i], f.height);
        EXPECT_EQ(0, f.width);
        // escapement, orientation, weight, italic, underline, strike-out, character set,
        // output precision, clip precision, quality, pitch and family
        const int rest[11] = { 0, 0, 500, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_MODERN | DEFAULT_PITCH };
        // Height and width are the first two arguments of CreateFontA, so font[0] is argument 3,
        // the escapement, and the weight of 500 in font[2] is argument 5.
        for (int k = 0; k < 11; ++k)
            EXPECT_EQ(rest[k], f.font[k]) << "argument " << k + 3;
        EXPECT_EQ(std::string(kFace), f.text);

        LOGFONTA logical = {};
        // Asks GDI what it stored, beyond the arguments on record. GetObjectA returns the number
        // of bytes written, so the full size also shows that the handle names a live font.
        ASSERT_EQ(int(sizeof(logical)), GetObjectA(f.handle, sizeof(logical), &logical));
        // The sign matters: a positive height asks for the height of the character cell, a
        // negative one for that of the characters themselves.
        EXPECT_EQ(heights[i], logical.lfHeight);
        EXPECT_EQ(500, logical.lfWeight);
        EXPECT_EQ(SHIFTJIS_CHARSET, logical.lfCharSet);
        EXPECT_EQ(PROOF_QUALITY, logical.lfQuality);
        EXPECT_EQ(FF_MODERN | DEFAULT_PITCH, logical.lfPitchAndFamily);
        EXPECT_EQ(std::string(kFace), std::string(logical.lfFaceName));
    }
    EXPECT_NE(fonts[0].handle, fonts[1].handle);
}

TEST_F(Layout, CreatesTheControlsInOrderWithTheirArguments) {
    open(in_bounds_block());
    std::vector<ModuleCall> created = calls_of(ModuleCall::CREATE_WINDOW);
    // An ASSERT, since the loop indexes 53 entries whatever the record holds.
    ASSERT_EQ(53u, created.size());
    for (size_t i = 0; i < 53; ++i) {
        const ExpectedControl& e = kExpected[i];
        const ModuleCall& c = created[i];
        SCOPED_TRACE(testing::Message() << "control " << i + 1 << ", id " << e.id);
        EXPECT_EQ(std::string(kKindStyle[e.kind].class_name), c.class_name);
        if (e.text) {
            EXPECT_EQ(std::string(e.text), c.text);
        } else {
            EXPECT_EQ(nullptr, c.handle) << "edits and up-downs get no window text";
        }
        EXPECT_EQ(kKindStyle[e.kind].style, c.style);
        EXPECT_EQ(kKindStyle[e.kind].ex_style, c.ex_style);
        EXPECT_EQ(e.x, c.x);
        EXPECT_EQ(e.y, c.y);
        EXPECT_EQ(e.w, c.width);
        EXPECT_EQ(e.h, c.height);
        EXPECT_EQ(window_, c.parent);
        // For a child window the menu argument carries the control's identifier, so the handle is
        // turned back into a number: 1003 for the first edit, 0 for a label.
        EXPECT_EQ(e.id, int(reinterpret_cast<uintptr_t>(c.menu)));
        EXPECT_EQ(plugin().module, c.instance);
        EXPECT_EQ(nullptr, c.param);
        EXPECT_NE(nullptr, c.window);
    }
}

// Cuts the record into one list of steps per control and compares each list with its row. A step
// that is missing, doubled or made late, after the next control exists, changes the length of a
// list.
TEST_F(Layout, SetsUpEachControlRightAfterCreatingIt) {
    open(in_bounds_block());
    std::vector<ModuleCall> fonts = calls_of(ModuleCall::CREATE_FONT);
    ASSERT_EQ(2u, fonts.size());
    const WPARAM label_font = WPARAM(fonts[0].handle), edit_font = WPARAM(fonts[1].handle);

    // The build's own steps for each control, between its creation and the next one.
    std::vector<std::vector<ModuleCall>> steps;
    for (const ModuleCall& c : module_calls) {
        if (!is_build_step(c))
            continue;
        // A creation opens a new list, and any other step joins the latest one. Steps from before
        // the first creation belong to no control and are dropped.
        if (c.what == ModuleCall::CREATE_WINDOW)
            steps.emplace_back();
        else if (!steps.empty())
            steps.back().push_back(c);
    }
    ASSERT_EQ(53u, steps.size());
    for (size_t i = 0; i < 53; ++i) {
        const ExpectedControl& e = kExpected[i];
        SCOPED_TRACE(testing::Message() << "control " << i + 1 << ", id " << e.id);
        HWND self = control(e.id);
        if (e.kind == UPDOWN) {
            // These maxima have to be the ones that open() gives the host when it is called with a
            // block alone.
            Bounds b = expected_bounds(e.field, 640, 480, 1000);
            // The range is the only build step of an up-down. It needs no message to set its
            // buddy, because UDS_AUTOBUDDY finds the edit by itself.
            ASSERT_EQ(1u, steps[i].size());
            EXPECT_EQ(UDM_SETRANGE32, steps[i][0].message);
            EXPECT_EQ(WPARAM(b.lo), steps[i][0].wparam);
            EXPECT_EQ(LPARAM(b.hi), steps[i][0].lparam);
            continue;
        }
        // An edit takes three steps in a fixed order: font, text limit, input context. A label,
        // group box or checkbox takes just the font.
        const size_t expected_steps = e.kind == EDIT ? 3 : 1;
        ASSERT_EQ(expected_steps, steps[i].size());
        // Labels and group boxes share the identifier 0, so a lookup by identifier cannot single
        // one of them out, and the target goes unchecked for them.
        if (e.id != 0) {
            EXPECT_EQ(self, steps[i][0].window);
        }
        EXPECT_EQ(WM_SETFONT, steps[i][0].message);
        EXPECT_EQ(e.kind == EDIT ? edit_font : label_font, steps[i][0].wparam);
        EXPECT_EQ(0, steps[i][0].lparam) << "no redraw";
        if (e.kind == EDIT) {
            EXPECT_EQ(EM_LIMITTEXT, steps[i][1].message);
            EXPECT_EQ(WPARAM(e.limit), steps[i][1].wparam);
            EXPECT_EQ(0, steps[i][1].lparam);
            EXPECT_EQ(ModuleCall::IMM_ASSOCIATE, steps[i][2].what);
            EXPECT_EQ(self, steps[i][2].window);
            // A null context is what detaches the input method from the edit.
            EXPECT_EQ(nullptr, steps[i][2].handle);
        }
    }
}

TEST_F(Layout, LoadsUpDownsThenCheckboxesFromTheSnapshot) {
    CopySettings start = in_bounds_block();
    // Values other than zero make a load that went to the wrong field visible. The 7 in invert
    // checks the conversion of a flag: BM_SETCHECK must get 1 for it, not 7.
    start.y_value = 17, start.cb_range = 3, start.use_cb = 1, start.invert = 7;
    open(start);
    // After the last control: UDM_SETPOS32 to the 16 up-downs in creation order, then
    // BM_SETCHECK to Y, Cb, Cr, invert.
    size_t last_created = 0;
    // Runs through the whole record without stopping early, so the index that remains is that of
    // the last creation.
    for (size_t i = 0; i < module_calls.size(); ++i)
        if (module_calls[i].what == ModuleCall::CREATE_WINDOW)
            last_created = i;
    std::vector<ModuleCall> loads;
    for (size_t i = last_created + 1; i < module_calls.size(); ++i) {
        const ModuleCall& c = module_calls[i];
        // The filter cannot tell a load from a position that a rule sends, so the count of 20 also
        // requires that no rule corrects anything in this orderly block.
        if (c.what == ModuleCall::SEND && (c.message == UDM_SETPOS32 || c.message == BM_SETCHECK))
            loads.push_back(c);
    }
    // This follows creation, where top comes before left, and not the block, where left comes
    // first. The first 16 entries are up-downs, the last four checkboxes.
    const int order[20] = { F_SRC_START, F_SRC_END, F_AREA_TOP, F_AREA_LEFT, F_AREA_RIGHT,
                            F_AREA_BOTTOM, F_DST_START, F_DST_END, F_DST_TOP, F_DST_LEFT,
                            F_Y_VALUE, F_Y_RANGE, F_CB_VALUE, F_CB_RANGE, F_CR_VALUE, F_CR_RANGE,
                            F_USE_Y, F_USE_CB, F_USE_CR, F_INVERT };
    ASSERT_EQ(20u, loads.size());
    for (int i = 0; i < 20; ++i) {
        const int f = order[i];
        SCOPED_TRACE(kFieldName[f]);
        if (i < 16) {
            EXPECT_EQ(updown(f), loads[size_t(i)].window);
            EXPECT_EQ(UDM_SETPOS32, loads[size_t(i)].message);
            EXPECT_EQ(0u, loads[size_t(i)].wparam);
            // The position travels in lparam; wparam is unused for this message and stays 0.
            EXPECT_EQ(LPARAM(field_of(start, f)), loads[size_t(i)].lparam);
        } else {
            EXPECT_EQ(control(kFieldIds[f].check), loads[size_t(i)].window);
            EXPECT_EQ(BM_SETCHECK, loads[size_t(i)].message);
            // Any nonzero flag is sent as 1, the value of BST_CHECKED.
            EXPECT_EQ(WPARAM(field_of(start, f) != 0), loads[size_t(i)].wparam);
            EXPECT_EQ(0, loads[size_t(i)].lparam);
        }
    }
}

// What the window holds afterwards, asked of the controls themselves.
TEST_F(Layout, ControlsAreWhatWindowsMadeOfThem) {
    open(in_bounds_block());
    // The children come in creation order, so one index serves both this list and the table.
    std::vector<HWND> all = children(window_);
    ASSERT_EQ(53u, all.size());
    HFONT label_font = nullptr, edit_font = nullptr;
    for (size_t i = 0; i < 53; ++i) {
        const ExpectedControl& e = kExpected[i];
        HWND c = all[i];
        SCOPED_TRACE(testing::Message() << "control " << i + 1 << ", id " << e.id);
        // Class names compare without case: Windows answers "Button" for "BUTTON".
        EXPECT_EQ(0, lstrcmpiA(kKindStyle[e.kind].class_name, class_name(c).c_str()))
            << class_name(c);
        EXPECT_EQ(e.id, GetDlgCtrlID(c));
        // Compared as a whole word, so a style bit that Windows added or dropped while creating
        // the control would show.
        EXPECT_EQ(kKindStyle[e.kind].style, DWORD(GetWindowLongA(c, GWL_STYLE)));
        EXPECT_EQ(kKindStyle[e.kind].ex_style, DWORD(GetWindowLongA(c, GWL_EXSTYLE)));
        if (e.text) {
            EXPECT_EQ(std::string(e.text), window_text(c));
        }

        RECT r = rect_in_parent(c);
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(c, WM_GETFONT, 0, 0));
        switch (e.kind) {
        case LABEL: case GROUP: case CHECK:
            EXPECT_EQ(e.x, r.left);
            EXPECT_EQ(e.y, r.top);
            EXPECT_EQ(e.x + e.w, r.right);
            EXPECT_EQ(e.y + e.h, r.bottom);
            // The first control of this group sets the font that all later labels, group boxes and
            // checkboxes must share. The edits do the same with edit_font.
            if (!label_font)
                label_font = font;
            EXPECT_EQ(label_font, font);
            break;
        case EDIT: {
            // UDS_ALIGNRIGHT narrows the edit by its up-down's width and puts the up-down
            // against the edit's old right edge (over its 2-pixel border, where the edit has
            // one); the edit's left edge, top and height stay as created.
            RECT u = rect_in_parent(all[i + 1]);
            EXPECT_EQ(e.x, r.left);
            EXPECT_EQ(e.y, r.top);
            EXPECT_EQ(e.h, r.bottom - r.top);
            // With an up-down 16 pixels wide, the first edit shrinks from 70 to 54 and so reaches
            // from 73 to 127. The width is taken from the up-down itself, since it depends on the
            // platform.
            EXPECT_EQ(e.w - (u.right - u.left), r.right - r.left) << "edit right " << r.right
                << ", up-down " << u.left << " to " << u.right;
            if (!edit_font)
                edit_font = font;
            EXPECT_EQ(edit_font, font);
            // Read back from the control, so the limit is known to have taken hold and not just to
            // have been sent.
            EXPECT_EQ(LRESULT(e.limit), SendMessageA(c, EM_GETLIMITTEXT, 0, 0));
            EXPECT_EQ(nullptr, ImmGetContext(c)) << "no input method in number fields";
            // The counterpart to the null above: it shows that the edit lacks a context because it
            // was detached, not because the system has none to give.
            EXPECT_NE(nullptr, ImmGetContext(window_)) << "other windows keep theirs";
            break;
        }
        case UPDOWN: {
            // UDS_AUTOBUDDY picks the window just before the up-down in z-order, so the previous
            // row must be its edit. The first row is a label, so i - 1 never runs below the table.
            const ExpectedControl& buddy = kExpected[i - 1];
            EXPECT_EQ(all[i - 1], reinterpret_cast<HWND>(SendMessageA(c, UDM_GETBUDDY, 0, 0)));
            // Its width is the platform's: Wine makes it 16 whatever it was created with.
            EXPECT_GT(r.right - r.left, 0);
            // Measured from the edit as it was created, before it was narrowed. For the first pair
            // that edge is 73 + 70 = 143, so the up-down must end between 141 and 143, although it
            // was created at 150.
            EXPECT_LE(r.right, buddy.x + buddy.w);
            EXPECT_GE(r.right, buddy.x + buddy.w - 2);
            EXPECT_GE(r.top, buddy.y - 2);
            EXPECT_LE(r.bottom, buddy.y + buddy.h + 2);
            Bounds b = expected_bounds(e.field, 640, 480, 1000);
            // Preset to -1 so that a message that filled in nothing would not pass for a range
            // starting at 0.
            int lo = -1, hi = -1;
            SendMessageA(c, UDM_GETRANGE32, WPARAM(&lo), LPARAM(&hi));
            EXPECT_EQ(b.lo, lo);
            EXPECT_EQ(b.hi, hi);
            break;
        }
        }
    }
    // Each variable has held its group to one font; this shows that the two groups do not share
    // the same one.
    EXPECT_NE(label_font, edit_font);
    EXPECT_NE(nullptr, label_font);
    EXPECT_NE(nullptr, edit_font);
}

TEST_F(Layout, AsksTheHostForItsMaximaWithTheEditHandle) {
    open(in_bounds_block());
    // Guards the reads of call_log[0] below.
    ASSERT_GE(host_state.call_log_count, 1u);
    EXPECT_EQ(1u, host_state.call_count[SERVICE_SYSTEM_INFO]);
    // The question has to be the first one to the host, because the ranges given to the up-downs
    // during the build depend on its answer.
    EXPECT_EQ(SERVICE_SYSTEM_INFO, host_state.call_log[0].service);
    // This service gets the edit handle, whereas the question about the enabled state gets the
    // plugin's descriptor.
    EXPECT_EQ(kEditHandle, host_state.call_log[0].first);
    EXPECT_NE(nullptr, host_state.call_log[0].second);
}

struct BoundsCase { const char* what; int32_t max_width, max_height, max_frames; };
// The rows vary all three maxima together, down to one pixel and no frames, the smallest host in
// these tests.
const BoundsCase kBoundsCases[] = {
    { "640 x 480, 1000 frames", 640, 480, 1000 },
    { "1920 x 1080, 60000 frames", 1920, 1080, 60000 },
    { "one pixel", 1, 1, 0 },
};

TEST_F(Layout, UpDownRangesFollowTheHostsMaxima) {
    for (const BoundsCase& b : kBoundsCases) {
        SCOPED_TRACE(b.what);
        // A zeroed block, because the usual one holds values such as 200 that would lie outside
        // the bounds of a one-pixel host.
        open(CopySettings{}, b.max_width, b.max_height, b.max_frames);
        for (int f = 0; f < FIELD_COUNT; ++f) {
            // The four flags have a checkbox and no up-down, so they have no range to compare.
            if (!kFieldIds[f].updown)
                continue;
            SCOPED_TRACE(kFieldName[f]);
            Bounds want = expected_bounds(f, b.max_width, b.max_height, b.max_frames);
            int lo = -1, hi = -1;
            SendMessageA(updown(f), UDM_GETRANGE32, WPARAM(&lo), LPARAM(&hi));
            EXPECT_EQ(want.lo, lo);
            EXPECT_EQ(want.hi, hi);
        }
        close_settings_window(window_);
        window_ = nullptr;
    }
}

// Blocks that the build shows as they are, and what it leaves in the block.
struct ShownCase {
    const char* what;
    CopySettings block;
    // Part of the case because a right edge of 1280 needs a host wider than 640. The height and
    // the frame count are the same for all cases.
    int32_t max_width;
    std::vector<const char*> texts;   // the 16 edits in block order
    std::vector<bool> checks;         // Y, Cb, Cr, invert
};

// 2 is set but is not 1, so it tells a test for nonzero from a comparison with 1, and it shows
// whether the build writes a tidied flag back.
CopySettings with_cb_flag_2() {
    CopySettings s = in_bounds_block();
    s.use_cb = 2;
    return s;
}

// 1280 has four digits while the edit's limit is 3. EM_LIMITTEXT holds back what a user types, not
// text that a program sets, so the up-down can still show the whole number.
CopySettings with_wide_area() {
    CopySettings s = in_bounds_block();
    s.area_right = 1280;
    return s;
}

TEST_F(Layout, ShowsTheBlockAndLeavesItAsItWas) {
    const ShownCase cases[] = {
        { "every value within its bounds", in_bounds_block(), 640,
          { "10", "20", "100", "50", "200", "150", "100", "109", "300", "200",
            "0", "0", "0", "0", "0", "0" },
          { false, false, false, false } },
        { "a flag holding 2 shows checked and keeps 2", with_cb_flag_2(), 640,
          { "10", "20", "100", "50", "200", "150", "100", "109", "300", "200",
            "0", "0", "0", "0", "0", "0" },
          { false, true, false, false } },
        { "a right edge of four digits behind a three-digit limit", with_wide_area(), 1920,
          { "10", "20", "100", "50", "1280", "150", "100", "109", "300", "200",
            "0", "0", "0", "0", "0", "0" },
          { false, false, false, false } },
    };
    // The same order as the texts in each case, that of the block: left before top, unlike the
    // order in which the controls are created.
    const int edits[16] = { F_SRC_START, F_SRC_END, F_AREA_LEFT, F_AREA_TOP, F_AREA_RIGHT,
                            F_AREA_BOTTOM, F_DST_START, F_DST_END, F_DST_LEFT, F_DST_TOP,
                            F_Y_VALUE, F_Y_RANGE, F_CB_VALUE, F_CB_RANGE, F_CR_VALUE, F_CR_RANGE };
    const int flags[4] = { F_USE_Y, F_USE_CB, F_USE_CR, F_INVERT };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.block, c.max_width, 480, 1000);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(std::string(c.texts[size_t(i)]), edit_text(edits[i])) << kFieldName[edits[i]];
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bool(c.checks[size_t(i)]), checked(flags[i])) << kFieldName[flags[i]];
        // Loading an edit sets off its change notification and so its rule. This comparison shows
        // that no rule altered a block that was already in order.
        EXPECT_EQ(0, memcmp(&c.block, &block(), sizeof(CopySettings)));
        close_settings_window(window_);
        window_ = nullptr;
    }
}

// The build loads every up-down from the block as it stood before the first control came
// up. Out of order, the start's rule moves the end up; the end is then set to the block's
// 40 all the same, whose rule brings the start down to it.
TEST_F(Layout, LoadsFromTheBlockAsItStoodBeforeTheBuild) {
    CopySettings start = in_bounds_block();
    // The numbers tell the two ways of loading apart: 40 in both fields means that the end came
    // from the snapshot, while 50 in both would mean that it was read after the start's rule had
    // changed it.
    start.src_start = 50;
    start.src_end = 40;
    open(start);
    EXPECT_EQ(40, block().src_start);
    EXPECT_EQ(40, block().src_end);
    EXPECT_EQ("40", edit_text(F_SRC_START));
    EXPECT_EQ("40", edit_text(F_SRC_END));
}

// The user's keyboard: digits only, and no more of them than the field's limit. Without
// ES_AUTOHSCROLL an edit also refuses a character that does not fit its width. Wine widens
// each up-down to 16 pixels, which leaves a frame field 48 pixels for text, and six digits of
// the substitute font take 48 of them: the sixth does not go in. The frame fields' limit of 6
// is checked above through EM_GETLIMITTEXT instead.
TEST_F(Layout, TypingTakesDigitsUpToTheLimit) {
    // Large maxima keep the host's bounds out of the way, so what cuts the text short is the
    // edit's own limit.
    open(CopySettings{}, 1920, 1080, 9999999);
    struct Typed { int field; const char* keys; const char* shown; };
    // From 1234 the limit of 3 drops the last digit. From "-5 x+" ES_NUMBER lets only the 5
    // through.
    const Typed typed[] = {
        { F_Y_VALUE, "1234", "123" },
        { F_DST_LEFT, "1234", "123" },
        { F_DST_TOP, "-5 x+", "5" },
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(kFieldName[t.field]);
        HWND e = edit(t.field);
        // Selects all that the build loaded, so the first accepted digit replaces it. Without this
        // the old text would use up part of the three places. A refused character such as the
        // minus leaves the selection standing for the next one.
        SendMessageA(e, EM_SETSEL, 0, -1);
        for (const char* k = t.keys; *k; ++k) {
            // Characters go in one at a time as WM_CHAR because the digit filter and the limit act
            // on typed input; text set in one piece would pass by both. The cast keeps a byte
            // above 127 from being sign-extended.
            SendMessageA(e, WM_CHAR, WPARAM(uint8_t(*k)), 1);
        }
        EXPECT_EQ(std::string(t.shown), window_text(e));
    }
}

}  // namespace
