// The settings window's fonts and 53 controls, as data, and the build that creates them.
// Knows nothing of the field rules: a rule finds its controls here, never the other way.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "settings/copy_settings.h"

// The handles that the rules and the reload reach the controls through. Set by
// build_controls on every HOSTMSG_INIT; they refer to the controls of the latest build.
extern HWND src_start_edit, src_start_updown, src_end_edit, src_end_updown;
extern HWND area_top_edit, area_top_updown, area_left_edit, area_left_updown;
extern HWND area_right_edit, area_right_updown, area_bottom_edit, area_bottom_updown;
extern HWND dst_start_edit, dst_start_updown, dst_end_edit, dst_end_updown;
extern HWND dst_top_edit, dst_top_updown, dst_left_edit, dst_left_updown;
extern HWND y_value_edit, y_value_updown, y_range_edit, y_range_updown;
extern HWND cb_value_edit, cb_value_updown, cb_range_edit, cb_range_updown;
extern HWND cr_value_edit, cr_value_updown, cr_range_edit, cr_range_updown;
extern HWND use_y_check, use_cb_check, use_cr_check, invert_check;

// Created on HOSTMSG_INIT, deleted on HOSTMSG_EXIT: labels, group boxes and checkboxes use
// label_font, the 16 edit fields edit_font.
extern HFONT label_font, edit_font;

enum ControlKind : int8_t { LABEL, GROUP, CHECK, EDIT, UPDOWN, KIND_COUNT };

// One control of the settings window, in creation order.
struct ControlRow {
    ControlKind kind;
    const char* text;          // code page 932 bytes; nullptr for edits and up-downs
    int16_t x, y, w, h, id;    // client pixels of the settings window; id 0 for labels, groups
    int8_t field, limit;       // FieldIndex or NO_FIELD; EM_LIMITTEXT for edits
    HWND* kept;                // module-level handle to fill, or nullptr
};
extern const ControlRow kControls[53];

// The kept control of `kind` that shows `field`, or null (also before the first build).
HWND control_for_field(int field, ControlKind kind);
// The field that the control of `kind` with identifier `id` shows, or NO_FIELD.
int field_for_id(int id, ControlKind kind);

// Makes the two fonts and the 53 controls in `window`, in table order, each up-down with the
// range of its field. Every up-down that comes up may rewrite its edit, whose EN_CHANGE
// reaches the window procedure, and so the field rules, before this returns.
void build_controls(HINSTANCE module_instance, HWND window);
// Deletes the fonts of the latest build unless HOSTMSG_EXIT already did.
void release_fonts();
// True while the window that the latest build filled still exists.
bool controls_exist();
