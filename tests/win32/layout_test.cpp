// The settings window as HOSTMSG_INIT builds it: fonts, the 53 controls as a person reads
// them and as Windows made them, what each is given at creation and right after, and the
// first values.
#include <string.h>

#include <algorithm>

#include "tests/win32/window_support.h"

namespace {

// These values index kKindStyle, so both must keep the same order.
enum Kind { LABEL, GROUP, CHECK, EDIT, UPDOWN };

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

// What a control is, from its class and its button style.
Kind kind_of(const std::string& class_name, DWORD style) {
    if (lstrcmpiA(class_name.c_str(), "EDIT") == 0)
        return EDIT;
    if (lstrcmpiA(class_name.c_str(), "msctls_updown32") == 0)
        return UPDOWN;
    if (lstrcmpiA(class_name.c_str(), "BUTTON") == 0)
        return (style & 0xF) == BS_GROUPBOX ? GROUP : CHECK;
    return LABEL;
}

// The field whose edit, up-down or checkbox has this identifier, or NO_FIELD.
int field_of_id(int id) {
    for (int f = 0; f < FIELD_COUNT; ++f)
        if (id != 0 && (kFieldIds[f].edit == id || kFieldIds[f].updown == id || kFieldIds[f].check == id))
            return f;
    return NO_FIELD;
}

// Frame numbers take six digits; every other field, positions among them, three.
int digits_of(int field) {
    return field == F_SRC_START || field == F_SRC_END || field == F_DST_START || field == F_DST_END
        ? 6 : 3;
}

// The window as a person reads it: lines from top to bottom, each from left to right, a
// text as it stands (group boxes by their caption, at its height), an edit as its field's
// name in brackets; up-downs belong to their edits. Controls whose middles lie within 6
// pixels of each other stand on one line.
std::wstring reading_of(HWND window) {
    struct Word { int y, x; std::wstring text; };
    std::vector<Word> words;
    for (HWND c : children(window)) {
        const Kind k = kind_of(class_name(c), DWORD(GetWindowLongA(c, GWL_STYLE)));
        if (k == UPDOWN)
            continue;
        RECT r = rect_in_parent(c);
        const int y = k == GROUP ? r.top + 7 : (r.top + r.bottom) / 2;
        std::wstring text = decode_932(window_text(c).c_str());
        if (k == EDIT) {
            const int f = field_of_id(GetDlgCtrlID(c));
            const char* name = f == NO_FIELD ? "?" : kFieldName[f];
            text = L"[" + std::wstring(name, name + strlen(name)) + L"]";
        }
        words.push_back({ y, int(r.left), text });
    }
    std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.y < b.y; });
    std::vector<std::vector<Word>> lines;
    for (const Word& w : words) {
        if (lines.empty() || w.y - lines.back().back().y > 6)
            lines.emplace_back();
        lines.back().push_back(w);
    }
    std::wstring out;
    for (std::vector<Word>& line : lines) {
        std::sort(line.begin(), line.end(), [](const Word& a, const Word& b) { return a.x < b.x; });
        for (size_t i = 0; i < line.size(); ++i)
            out += (i ? L" " : L"") + line[i].text;
        out += L"\n";
    }
    return out;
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

TEST(TextTable, FaceNameSpellsItsReadableText) {
    EXPECT_EQ(std::wstring(L"ＭＳ Ｐゴシック"), decode_932(kFace));
}

// Every label where the person looks for it: beside or above the field it names, in the
// group that it belongs to, the texts in code page 932 as the Japanese host shows them.
TEST_F(Layout, ReadsAsThePersonReadsIt) {
    open(in_bounds_block());
    EXPECT_EQ(std::wstring(
        L"コピー元 [src_start] ～ [src_end]\n"
        L"コピー領域\n"
        L"上 [area_top]\n"
        L"左 [area_left] 右 [area_right]\n"
        L"下 [area_bottom]\n"
        L"コピー先 [dst_start] ～ [dst_end]\n"
        L"コピー領域\n"
        L"上 [dst_top]\n"
        L"左 [dst_left] 右\n"
        L"下\n"
        L"色範囲\n"
        L"値 範囲 反転\n"
        L"Y [y_value] [y_range]\n"
        L"Cb [cb_value] [cb_range]\n"
        L"Cr [cr_value] [cr_range]\n"), reading_of(window_));
}

// Nothing lies outside the 320 x 402 client area or over another control (an up-down over
// its own edit's border aside), and every group box holds what reads below its caption up
// to the next one.
TEST_F(Layout, ControlsStayInsideTheWindowAndApart) {
    open(in_bounds_block());
    std::vector<HWND> all = children(window_);
    ASSERT_EQ(53u, all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        RECT r = rect_in_parent(all[i]);
        SCOPED_TRACE(testing::Message() << "control " << i + 1 << ", id " << GetDlgCtrlID(all[i]));
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= 320 && r.bottom <= 402);
        const Kind ki = kind_of(class_name(all[i]), DWORD(GetWindowLongA(all[i], GWL_STYLE)));
        for (size_t k = i + 1; k < all.size(); ++k) {
            const Kind kk = kind_of(class_name(all[k]), DWORD(GetWindowLongA(all[k], GWL_STYLE)));
            if (ki == GROUP || kk == GROUP)
                continue;
            if (kk == UPDOWN && k == i + 1 && ki == EDIT)
                continue;
            RECT q = rect_in_parent(all[k]), both;
            EXPECT_FALSE(IntersectRect(&both, &r, &q)) << "overlaps control " << k + 1
                << ", id " << GetDlgCtrlID(all[k]);
        }
    }
    std::vector<RECT> groups;
    for (HWND c : all)
        if (kind_of(class_name(c), DWORD(GetWindowLongA(c, GWL_STYLE))) == GROUP)
            groups.push_back(rect_in_parent(c));
    ASSERT_EQ(3u, groups.size());
    for (HWND c : all) {
        RECT r = rect_in_parent(c);
        for (size_t g = 0; g < groups.size(); ++g) {
            const bool below_caption = r.top > groups[g].top
                && (g + 1 == groups.size() || r.top < groups[g + 1].top);
            if (below_caption && GetDlgCtrlID(c) != 0 && r.top < groups[g].bottom) {
                RECT inside;
                EXPECT_TRUE(IntersectRect(&inside, &r, &groups[g]) && EqualRect(&inside, &r))
                    << "id " << GetDlgCtrlID(c) << " leaves group " << g + 1;
            }
        }
    }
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

TEST_F(Layout, CreatesTheControlsWithTheirArguments) {
    open(in_bounds_block());
    std::vector<ModuleCall> created = calls_of(ModuleCall::CREATE_WINDOW);
    ASSERT_EQ(53u, created.size());
    int count[5] = {};
    for (size_t i = 0; i < created.size(); ++i) {
        const ModuleCall& c = created[i];
        const Kind k = kind_of(c.class_name, c.style);
        ++count[k];
        SCOPED_TRACE(testing::Message() << "control " << i + 1 << ", " << c.class_name);
        EXPECT_EQ(std::string(kKindStyle[k].class_name), c.class_name);
        EXPECT_EQ(kKindStyle[k].style, c.style);
        EXPECT_EQ(kKindStyle[k].ex_style, c.ex_style);
        const int id = int(reinterpret_cast<uintptr_t>(c.menu));
        if (k == LABEL || k == GROUP) {
            EXPECT_EQ(0, id);
            EXPECT_FALSE(c.text.empty());
        } else {
            EXPECT_NE(NO_FIELD, field_of_id(id)) << "id " << id;
        }
        if (k == EDIT || k == UPDOWN) {
            EXPECT_EQ(nullptr, c.handle) << "edits and up-downs get no window text";
        }
        // An up-down takes the control created just before it as its buddy: its own edit.
        if (k == UPDOWN && i > 0) {
            EXPECT_EQ(kFieldIds[field_of_id(id)].edit,
                      int(reinterpret_cast<uintptr_t>(created[i - 1].menu)));
        }
        EXPECT_GT(c.width, 0);
        EXPECT_GT(c.height, 0);
        EXPECT_EQ(window_, c.parent);
        EXPECT_EQ(plugin().module, c.instance);
        EXPECT_EQ(nullptr, c.param);
        EXPECT_NE(nullptr, c.window);
    }
    EXPECT_EQ(14, count[LABEL]);
    EXPECT_EQ(3, count[GROUP]);
    EXPECT_EQ(4, count[CHECK]);
    EXPECT_EQ(16, count[EDIT]);
    EXPECT_EQ(16, count[UPDOWN]);
}

TEST_F(Layout, SetsUpEachControlRightAfterCreatingIt) {
    open(in_bounds_block());
    std::vector<ModuleCall> fonts = calls_of(ModuleCall::CREATE_FONT);
    ASSERT_EQ(2u, fonts.size());
    const WPARAM label_font = WPARAM(fonts[0].handle), edit_font = WPARAM(fonts[1].handle);

    // The build's own steps for each control, between its creation and the next one.
    std::vector<ModuleCall> created;
    std::vector<std::vector<ModuleCall>> steps;
    for (const ModuleCall& c : module_calls) {
        if (!is_build_step(c))
            continue;
        if (c.what == ModuleCall::CREATE_WINDOW) {
            created.push_back(c);
            steps.emplace_back();
        } else if (!steps.empty()) {
            steps.back().push_back(c);
        }
    }
    ASSERT_EQ(53u, steps.size());
    for (size_t i = 0; i < 53; ++i) {
        const Kind k = kind_of(created[i].class_name, created[i].style);
        const int id = int(reinterpret_cast<uintptr_t>(created[i].menu));
        const int field = field_of_id(id);
        SCOPED_TRACE(testing::Message() << "control " << i + 1 << ", id " << id);
        HWND self = created[i].window;
        if (k == UPDOWN) {
            Bounds b = expected_bounds(field, 640, 480, 1000);
            ASSERT_EQ(1u, steps[i].size());
            EXPECT_EQ(UDM_SETRANGE32, steps[i][0].message);
            EXPECT_EQ(WPARAM(b.lo), steps[i][0].wparam);
            EXPECT_EQ(LPARAM(b.hi), steps[i][0].lparam);
            continue;
        }
        const size_t expected_steps = k == EDIT ? 3 : 1;
        ASSERT_EQ(expected_steps, steps[i].size());
        EXPECT_EQ(self, steps[i][0].window);
        EXPECT_EQ(WM_SETFONT, steps[i][0].message);
        EXPECT_EQ(k == EDIT ? edit_font : label_font, steps[i][0].wparam);
        EXPECT_EQ(0, steps[i][0].lparam) << "no redraw";
        if (k == EDIT) {
            EXPECT_EQ(EM_LIMITTEXT, steps[i][1].message);
            EXPECT_EQ(WPARAM(digits_of(field)), steps[i][1].wparam);
            EXPECT_EQ(0, steps[i][1].lparam);
            EXPECT_EQ(ModuleCall::IMM_ASSOCIATE, steps[i][2].what);
            EXPECT_EQ(self, steps[i][2].window);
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
    std::vector<HWND> all = children(window_);
    ASSERT_EQ(53u, all.size());
    HFONT label_font = nullptr, edit_font = nullptr;
    for (size_t i = 0; i < 53; ++i) {
        HWND c = all[i];
        const Kind k = kind_of(class_name(c), DWORD(GetWindowLongA(c, GWL_STYLE)));
        const int field = field_of_id(GetDlgCtrlID(c));
        SCOPED_TRACE(testing::Message() << "control " << i + 1 << ", id " << GetDlgCtrlID(c));
        EXPECT_EQ(kKindStyle[k].style, DWORD(GetWindowLongA(c, GWL_STYLE)));
        EXPECT_EQ(kKindStyle[k].ex_style, DWORD(GetWindowLongA(c, GWL_EXSTYLE)));

        HFONT font = reinterpret_cast<HFONT>(SendMessageA(c, WM_GETFONT, 0, 0));
        switch (k) {
        case LABEL: case GROUP: case CHECK:
            if (!label_font)
                label_font = font;
            EXPECT_EQ(label_font, font);
            break;
        case EDIT: {
            // UDS_ALIGNRIGHT puts the up-down against the edit's right edge, over its
            // 2-pixel border where the edit has one, inside the edit's own rows.
            RECT r = rect_in_parent(c), u = rect_in_parent(all[i + 1]);
            EXPECT_GE(u.left, r.right - 2);
            EXPECT_LE(u.left, r.right);
            EXPECT_GE(u.top, r.top - 2);
            EXPECT_LE(u.bottom, r.bottom + 2);
            if (!edit_font)
                edit_font = font;
            EXPECT_EQ(edit_font, font);
            EXPECT_EQ(LRESULT(digits_of(field)), SendMessageA(c, EM_GETLIMITTEXT, 0, 0));
            EXPECT_EQ(nullptr, ImmGetContext(c)) << "no input method in number fields";
            EXPECT_NE(nullptr, ImmGetContext(window_)) << "other windows keep theirs";
            break;
        }
        case UPDOWN: {
            EXPECT_EQ(edit(field), reinterpret_cast<HWND>(SendMessageA(c, UDM_GETBUDDY, 0, 0)));
            Bounds b = expected_bounds(field, 640, 480, 1000);
            int lo = -1, hi = -1;
            SendMessageA(c, UDM_GETRANGE32, WPARAM(&lo), LPARAM(&hi));
            EXPECT_EQ(b.lo, lo);
            EXPECT_EQ(b.hi, hi);
            break;
        }
        }
    }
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
