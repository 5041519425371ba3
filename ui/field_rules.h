// What happens when a number field's text changes or a checkbox is clicked, and the load of
// every control from a block, which runs the rules as the up-downs rewrite their edits.
#pragma once

#include "settings/copy_settings.h"
#include "ui/control_table.h"

// The rule of one of the 16 edited fields: read the edit's number, store it, pull it into
// bounds through the field's up-down, keep the field in order with its partner.
void apply_edit_rule(int field);
// Flips one of the four flags and sets its checkbox to match.
void toggle_flag(int field);
// Sets every up-down and checkbox from `snapshot`, in creation order.
void show_settings(const CopySettings& snapshot);
