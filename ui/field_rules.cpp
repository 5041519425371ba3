// What happens when a number field's text changes or a checkbox is clicked.
//
// A value reaches a field only through its up-down: a rule that has to correct a field
// sets the up-down's position, the up-down rewrites its edit, and the edit's EN_CHANGE runs
// that field's rule again, nested, before SendMessageA returns. So every rule stores first,
// corrects afterwards, and reads the block afresh after each message it sends.
#include "ui/field_rules.h"

#include <commctrl.h>
#include <stdlib.h>

#include <iterator>

#include "ui/decimal_text.h"

// How a field stands to its partner once its rule has run.
enum Keep : int8_t {
    ALONE,          // no partner
    KEEP_BELOW,     // field <= partner; else the partner becomes field + gap
    KEEP_ABOVE,     // field >= partner; else the partner becomes field - gap
};

struct RuleRow {
    int8_t field, partner;
    Keep keep;
    int8_t gap;     // 0 for frames (equal ends are one frame), 1 for the area's edges
};

// The 16 edited fields. Equal frames and equal edges pass: an empty area is allowed, and a
// fix-up that has to act leaves the edges one pixel apart. The destination frames may come
// in either order, which plays the source backwards.
static const RuleRow kRules[] = {
    { F_SRC_START,   F_SRC_END,     KEEP_BELOW, 0 },
    { F_SRC_END,     F_SRC_START,   KEEP_ABOVE, 0 },
    { F_AREA_TOP,    F_AREA_BOTTOM, KEEP_BELOW, 1 },
    { F_AREA_LEFT,   F_AREA_RIGHT,  KEEP_BELOW, 1 },
    { F_AREA_RIGHT,  F_AREA_LEFT,   KEEP_ABOVE, 1 },
    { F_AREA_BOTTOM, F_AREA_TOP,    KEEP_ABOVE, 1 },
    { F_DST_START,   NO_FIELD,      ALONE,      0 },
    { F_DST_END,     NO_FIELD,      ALONE,      0 },
    { F_DST_TOP,     NO_FIELD,      ALONE,      0 },
    { F_DST_LEFT,    NO_FIELD,      ALONE,      0 },
    { F_Y_VALUE,     NO_FIELD,      ALONE,      0 },
    { F_Y_RANGE,     NO_FIELD,      ALONE,      0 },
    { F_CB_VALUE,    NO_FIELD,      ALONE,      0 },
    { F_CB_RANGE,    NO_FIELD,      ALONE,      0 },
    { F_CR_VALUE,    NO_FIELD,      ALONE,      0 },
    { F_CR_RANGE,    NO_FIELD,      ALONE,      0 },
};
static_assert(std::size(kRules) == 16, "one per edited field");

static const RuleRow* rule_for(int field) {
    for (const RuleRow& r : kRules)
        if (r.field == field)
            return &r;
    return nullptr;
}

static int32_t& value_of(int field) {
    return settings_block.*kFieldMember[field];
}

// The edit's text as a number; an empty text, one that cannot be read, or a buffer that
// cannot be had reads as 0. The buffer lives only while the text is read.
static int32_t read_number(HWND edit) {
    const LRESULT length = SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0);
    if (length < 0)
        return 0;
    char* text = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (!text)
        return 0;
    text[0] = '\0';
    text[length] = '\0';
    const LRESULT got = SendMessageA(edit, WM_GETTEXT, static_cast<WPARAM>(length) + 1,
                                     reinterpret_cast<LPARAM>(text));
    const int32_t value = got > 0 ? parse_decimal(text) : 0;
    free(text);
    return value;
}

// Runs the rule of the up-down's field, nested, whenever the edit's text changes.
static void set_position(HWND updown, int32_t value) {
    SendMessageA(updown, UDM_SETPOS32, 0, value);
}

static int32_t saturate(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

void apply_edit_rule(int field) {
    const RuleRow* rule = rule_for(field);
    if (!rule)
        return;
    HWND updown = control_for_field(field, UPDOWN);

    const int32_t value = read_number(control_for_field(field, EDIT));
    value_of(field) = value;

    // The upper bound is tested first. Bounds that cross (a lower above the upper) get the
    // upper bound alone: the nested run then sees the upper bound below the lower one and
    // leaves it, where testing both would set the two bounds in turn without end.
    const int32_t lo = settings_min.*kFieldMember[field];
    const int32_t hi = settings_max.*kFieldMember[field];
    if (value > hi)
        set_position(updown, hi);
    else if (value < lo && lo <= hi)
        set_position(updown, lo);

    if (rule->keep == ALONE)
        return;
    // Afresh: the nested run of the clamp may have stored the bound. Formed in 64 bits, as a
    // field that its up-down could not correct (none yet, during the build) holds any int32.
    const int64_t own = value_of(field);
    const int64_t other = value_of(rule->partner);
    HWND partner_updown = control_for_field(rule->partner, UPDOWN);
    if (rule->keep == KEEP_BELOW && other < own)
        set_position(partner_updown, saturate(own + rule->gap));
    else if (rule->keep == KEEP_ABOVE && other > own)
        set_position(partner_updown, saturate(own - rule->gap));
}

// Only the four flags have a checkbox row.
static bool is_flag(int field) {
    for (const ControlRow& r : kControls)
        if (r.kind == CHECK && r.field == field)
            return true;
    return false;
}

void toggle_flag(int field) {
    if (!is_flag(field))
        return;
    HWND check = control_for_field(field, CHECK);
    const int32_t flipped = value_of(field) == 0 ? 1 : 0;
    value_of(field) = flipped;
    SendMessageA(check, BM_SETCHECK, flipped ? BST_CHECKED : BST_UNCHECKED, 0);
}

void show_settings(const CopySettings& snapshot) {
    for (const ControlRow& r : kControls) {
        if (r.kind != UPDOWN)
            continue;
        SendMessageA(*r.kept, UDM_SETPOS32, 0, snapshot.*kFieldMember[r.field]);
        // The up-down keeps its position within its range and rewrites its edit only when
        // the text changes. A value beyond the range whose bound the edit already shows
        // therefore runs no rule, and the block would keep a number that no control shows;
        // the rule then runs here, reading the bound from the edit as EN_CHANGE would have.
        const int32_t shown = static_cast<int32_t>(SendMessageA(*r.kept, UDM_GETPOS32, 0, 0));
        if (*r.kept && settings_block.*kFieldMember[r.field] != shown)
            apply_edit_rule(r.field);
    }
    for (const ControlRow& r : kControls)
        if (r.kind == CHECK)
            SendMessageA(*r.kept, BM_SETCHECK,
                         snapshot.*kFieldMember[r.field] != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
}
