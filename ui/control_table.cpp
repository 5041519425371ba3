// The settings window's fonts and 53 controls, as data, and the build that creates them.
#include "ui/control_table.h"

#include <commctrl.h>
#include <imm.h>

#include <iterator>

HWND src_start_edit, src_start_updown, src_end_edit, src_end_updown;
HWND area_top_edit, area_top_updown, area_left_edit, area_left_updown;
HWND area_right_edit, area_right_updown, area_bottom_edit, area_bottom_updown;
HWND dst_start_edit, dst_start_updown, dst_end_edit, dst_end_updown;
HWND dst_top_edit, dst_top_updown, dst_left_edit, dst_left_updown;
HWND y_value_edit, y_value_updown, y_range_edit, y_range_updown;
HWND cb_value_edit, cb_value_updown, cb_range_edit, cb_range_updown;
HWND cr_value_edit, cr_value_updown, cr_range_edit, cr_range_updown;
HWND use_y_check, use_cb_check, use_cr_check, invert_check;

HFONT label_font, edit_font;

// Whether label_font and edit_font are fonts of a build that no HOSTMSG_EXIT has ended yet.
// The handles themselves keep their values after the exit; this keeps them from being
// deleted twice, by a second exit or by the next build.
static bool fonts_live;

// The window that the latest build filled; the kept handles belong to its children.
static HWND built_window;

#define T_COPY "\x83\x52\x83\x73\x81\x5b"   /* コピー */

constexpr ControlRow kControls[] = {
    { LABEL,  T_COPY "\x8c\xb3" /* コピー元 */,     17,  40,  50,  18,    0, NO_FIELD, 0, nullptr },
    { EDIT,   nullptr,                              73,  37,  70,  18, 1003, F_SRC_START, 6, &src_start_edit },
    { UPDOWN, nullptr,                             150,  37,  10,  18, 1004, F_SRC_START, 0, &src_start_updown },
    { LABEL,  "\x81\x60" /* ～ */,                 150,  40,  20,  18,    0, NO_FIELD, 0, nullptr },
    { EDIT,   nullptr,                             170,  37,  70,  18, 1030, F_SRC_END, 6, &src_end_edit },
    { UPDOWN, nullptr,                             240,  37,  10,  18, 1031, F_SRC_END, 0, &src_end_updown },
    { GROUP,  T_COPY "\x97\xcc\x88\xe6" /* コピー領域 */, 8, 62, 300,  78,    0, NO_FIELD, 0, nullptr },
    { LABEL,  "\x8f\xe3" /* 上 */,                 120,  84,  18,  18,    0, NO_FIELD, 0, nullptr },
    { EDIT,   nullptr,                             140,  81,  50,  18, 1005, F_AREA_TOP, 3, &area_top_edit },
    { UPDOWN, nullptr,                             190,  81,  10,  18, 1006, F_AREA_TOP, 0, &area_top_updown },
    { LABEL,  "\x8d\xb6" /* 左 */,                  20,  99,  18,  18,    0, NO_FIELD, 0, nullptr },
    { EDIT,   nullptr,                              40,  96,  50,  18, 1007, F_AREA_LEFT, 3, &area_left_edit },
    { UPDOWN, nullptr,                              90,  96,  10,  18, 1008, F_AREA_LEFT, 0, &area_left_updown },
    { LABEL,  "\x89\x45" /* 右 */,                 220,  99,  18,  18,    0, NO_FIELD, 0, nullptr },
    { EDIT,   nullptr,                             240,  96,  50,  18, 1009, F_AREA_RIGHT, 3, &area_right_edit },
    { UPDOWN, nullptr,                             290,  96,  10,  18, 1010, F_AREA_RIGHT, 0, &area_right_updown },
    { LABEL,  "\x89\xba" /* 下 */,                 120, 114,  18,  18,    0, NO_FIELD, 0, nullptr },
    { EDIT,   nullptr,                             140, 111,  50,  18, 1011, F_AREA_BOTTOM, 3, &area_bottom_edit },
    { UPDOWN, nullptr,                             190, 111,  10,  18, 1012, F_AREA_BOTTOM, 0, &area_bottom_updown },
    { LABEL,  T_COPY "\x90\xe6" /* コピー先 */,     17, 156,  50,  18,    0, NO_FIELD, 0, nullptr },
    { EDIT,   nullptr,                              73, 153,  70,  18, 1032, F_DST_START, 6, &dst_start_edit },
    { UPDOWN, nullptr,                             150, 153,  10,  18, 1033, F_DST_START, 0, &dst_start_updown },
    { LABEL,  "\x81\x60" /* ～ */,                 150, 156,  20,  18,    0, NO_FIELD, 0, nullptr },
    { EDIT,   nullptr,                             170, 153,  70,  18, 1038, F_DST_END, 6, &dst_end_edit },
    { UPDOWN, nullptr,                             240, 153,  10,  18, 1039, F_DST_END, 0, &dst_end_updown },
    { GROUP,  T_COPY "\x97\xcc\x88\xe6" /* コピー領域 */, 8, 178, 300, 78,    0, NO_FIELD, 0, nullptr },
    { LABEL,  "\x8f\xe3" /* 上 */,                 120, 200,  18,  18,    0, NO_FIELD, 0, nullptr },
    { EDIT,   nullptr,                             140, 197,  50,  18, 1034, F_DST_TOP, 3, &dst_top_edit },
    { UPDOWN, nullptr,                             190, 197,  10,  18, 1035, F_DST_TOP, 0, &dst_top_updown },
    { LABEL,  "\x8d\xb6" /* 左 */,                  20, 215,  18,  18,    0, NO_FIELD, 0, nullptr },
    { EDIT,   nullptr,                              40, 212,  50,  18, 1036, F_DST_LEFT, 3, &dst_left_edit },
    { UPDOWN, nullptr,                              90, 212,  10,  18, 1037, F_DST_LEFT, 0, &dst_left_updown },
    // The destination has no right or bottom edge of its own: these two stand alone.
    { LABEL,  "\x89\x45" /* 右 */,                 220, 215,  18,  18,    0, NO_FIELD, 0, nullptr },
    { LABEL,  "\x89\xba" /* 下 */,                 120, 230,  18,  18,    0, NO_FIELD, 0, nullptr },
    { GROUP,  "\x90\x46\x94\xcd\x88\xcd" /* 色範囲 */, 8, 262, 300, 112,   0, NO_FIELD, 0, nullptr },
    { LABEL,  "\x92\x6c" /* 値 */,                 100, 276,  40,  18,    0, NO_FIELD, 0, nullptr },
    { LABEL,  "\x94\xcd\x88\xcd" /* 範囲 */,       200, 276,  40,  18,    0, NO_FIELD, 0, nullptr },
    { CHECK,  "Y",                                  36, 297,  40,  18, 1013, F_USE_Y, 0, &use_y_check },
    { EDIT,   nullptr,                             100, 296,  80,  18, 1014, F_Y_VALUE, 3, &y_value_edit },
    { UPDOWN, nullptr,                             180, 296,  10,  18, 1015, F_Y_VALUE, 0, &y_value_updown },
    { EDIT,   nullptr,                             200, 296,  80,  18, 1016, F_Y_RANGE, 3, &y_range_edit },
    { UPDOWN, nullptr,                             280, 296,  10,  18, 1017, F_Y_RANGE, 0, &y_range_updown },
    { CHECK,  "Cb",                                 36, 323,  40,  18, 1018, F_USE_CB, 0, &use_cb_check },
    { EDIT,   nullptr,                             100, 322,  80,  18, 1019, F_CB_VALUE, 3, &cb_value_edit },
    { UPDOWN, nullptr,                             180, 322,  10,  18, 1020, F_CB_VALUE, 0, &cb_value_updown },
    { EDIT,   nullptr,                             200, 322,  80,  18, 1021, F_CB_RANGE, 3, &cb_range_edit },
    { UPDOWN, nullptr,                             280, 322,  10,  18, 1022, F_CB_RANGE, 0, &cb_range_updown },
    { CHECK,  "Cr",                                 36, 349,  40,  18, 1023, F_USE_CR, 0, &use_cr_check },
    { EDIT,   nullptr,                             100, 348,  80,  18, 1024, F_CR_VALUE, 3, &cr_value_edit },
    { UPDOWN, nullptr,                             180, 348,  10,  18, 1025, F_CR_VALUE, 0, &cr_value_updown },
    { EDIT,   nullptr,                             200, 348,  80,  18, 1026, F_CR_RANGE, 3, &cr_range_edit },
    { UPDOWN, nullptr,                             280, 348,  10,  18, 1027, F_CR_RANGE, 0, &cr_range_updown },
    { CHECK,  "\x94\xbd\x93\x5d" /* 反転 */,       254, 274,  50,  18, 1028, F_INVERT, 0, &invert_check },
};
static_assert(std::size(kControls) == 53, "one per control");

// What the rules rely on: each edit is followed at once by its up-down (UDS_AUTOBUDDY takes
// the previous sibling), which shows the same field under the edit's identifier plus 1;
// every edit, up-down and checkbox is kept, and nothing else is.
constexpr bool table_is_consistent() {
    int kept = 0;
    for (size_t i = 0; i < std::size(kControls); ++i) {
        const ControlRow& r = kControls[i];
        const bool named = r.kind == EDIT || r.kind == UPDOWN || r.kind == CHECK;
        if (named != (r.kept != nullptr) || named != (r.field != NO_FIELD) || named != (r.id != 0))
            return false;
        if ((r.kind == EDIT) != (r.limit != 0))
            return false;
        if (r.kind == EDIT) {
            const ControlRow& u = kControls[i + 1];
            if (u.kind != UPDOWN || u.field != r.field || u.id != r.id + 1)
                return false;
        }
        if (r.kind == UPDOWN && (i == 0 || kControls[i - 1].kind != EDIT))
            return false;
        kept += named;
    }
    return kept == 36;
}
static_assert(table_is_consistent(), "edits, up-downs and checkboxes as the rules expect");

enum AfterCreation : uint8_t { LIMIT_TEXT = 1, NO_IME = 2, SET_RANGE = 4 };

struct KindRow {
    const char* class_name;
    DWORD style;
    DWORD ex_style;
    HFONT* font;               // sent with WM_SETFONT (no redraw), or nullptr
    uint8_t after;             // AfterCreation steps, in the order of their bits
};
// BS_CHECKBOX, not BS_AUTOCHECKBOX: toggle_flag sets the mark, so box and flag agree.
// UDS_SETBUDDYINT with UDS_NOTHOUSANDS makes the up-down write its position into the edit
// as plain digits, which is what the rule reads; UDS_ALIGNRIGHT moves it to the edit's right
// edge and narrows the edit, so an up-down's row gives only its rectangle at creation.
static const KindRow kKinds[] = {
    /* LABEL  */ { "STATIC", WS_CHILD | WS_VISIBLE, 0, &label_font, 0 },
    /* GROUP  */ { "BUTTON", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, &label_font, 0 },
    /* CHECK  */ { "BUTTON", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, 0, &label_font, 0 },
    /* EDIT   */ { "EDIT", WS_CHILD | WS_VISIBLE | ES_NUMBER | ES_RIGHT, WS_EX_CLIENTEDGE,
                   &edit_font, LIMIT_TEXT | NO_IME },
    /* UPDOWN */ { UPDOWN_CLASSA, WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT |
                   UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS | UDS_HOTTRACK, 0, nullptr,
                   SET_RANGE },
};
static_assert(std::size(kKinds) == KIND_COUNT, "one per kind");
static_assert((WS_CHILD | WS_VISIBLE | ES_NUMBER | ES_RIGHT) == 0x50002002, "edit style");
static_assert((WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY |
               UDS_ARROWKEYS | UDS_NOTHOUSANDS | UDS_HOTTRACK) == 0x500001b6, "up-down style");

HWND control_for_field(int field, ControlKind kind) {
    for (const ControlRow& r : kControls)
        if (r.kind == kind && r.field == field && field != NO_FIELD)
            return *r.kept;
    return nullptr;
}

int field_for_id(int id, ControlKind kind) {
    for (const ControlRow& r : kControls)
        if (r.kind == kind && r.id == id && id != 0)
            return r.field;
    return NO_FIELD;
}

// Both fonts differ only in their cell height. The face is "ＭＳ Ｐゴシック": full-width M, S
// and P, an ASCII space, then katakana.
static HFONT make_font(int height) {
    return CreateFontA(height, 0, 0, 0, 500, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_MODERN | DEFAULT_PITCH,
                       "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e");
}

void release_fonts() {
    if (!fonts_live)
        return;
    DeleteObject(label_font);
    DeleteObject(edit_font);
    fonts_live = false;
}

bool controls_exist() {
    return built_window != nullptr && IsWindow(built_window);
}

// Creating an up-down, setting its range and, above all, setting its position can rewrite
// its edit, whose EN_CHANGE runs the field's rule before the call returns. Not checked: a
// control that failed to appear has a null handle, and messages to it do nothing.
static void make_control(const ControlRow& row, HINSTANCE instance, HWND window) {
    const KindRow& kind = kKinds[row.kind];
    HWND control = CreateWindowExA(kind.ex_style, kind.class_name, row.text, kind.style,
                                   row.x, row.y, row.w, row.h, window,
                                   reinterpret_cast<HMENU>(static_cast<intptr_t>(row.id)),
                                   instance, nullptr);
    if (kind.font)
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(*kind.font), 0);
    if (kind.after & LIMIT_TEXT)
        SendMessageA(control, EM_LIMITTEXT, static_cast<WPARAM>(row.limit), 0);
    if (kind.after & NO_IME)
        ImmAssociateContext(control, nullptr);
    if (kind.after & SET_RANGE)
        SendMessageA(control, UDM_SETRANGE32,
                     static_cast<WPARAM>(settings_min.*kFieldMember[row.field]),
                     static_cast<LPARAM>(settings_max.*kFieldMember[row.field]));
    if (row.kept)
        *row.kept = control;
}

void build_controls(HINSTANCE module_instance, HWND window) {
    // Until a control exists its handle is null, so that a rule that fires during the build
    // and reaches for it, or for a control of an earlier window, sends nowhere.
    for (const ControlRow& r : kControls)
        if (r.kept)
            *r.kept = nullptr;
    built_window = window;

    // A second HOSTMSG_INIT without HOSTMSG_EXIT would otherwise lose the first pair.
    release_fonts();
    label_font = make_font(12);
    edit_font = make_font(14);
    fonts_live = true;

    for (const ControlRow& r : kControls)
        make_control(r, module_instance, window);
}
