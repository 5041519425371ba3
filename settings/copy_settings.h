// The filter's settings: one block of twenty int32, stored by the host inside its project
// files exactly as it lies in memory (no header, version or checksum), and the bounds that
// the settings window keeps each field within.
#pragma once

#include <stdint.h>

#include "host/host_interface.h"

struct CopySettings {
    int32_t src_start, src_end;        // source frames, both included
    int32_t area_left, area_top;       // copy area, included edges, pixels
    int32_t area_right, area_bottom;   // copy area, excluded edges
    int32_t dst_start, dst_end;        // destination frames, both included, either order
    int32_t dst_left, dst_top;         // where the area's top-left corner lands
    int32_t use_y, y_value, y_range;   // mask channel: switch, centre and half-width, levels
    int32_t use_cb, cb_value, cb_range;
    int32_t use_cr, cr_value, cr_range;
    int32_t invert;                    // nonzero: reverse the mask's answer
};
static_assert(sizeof(CopySettings) == 80, "stored block: 20 int32, no header");
PIN(CopySettings, src_start, 0);
PIN(CopySettings, src_end, 4);
PIN(CopySettings, area_left, 8);
PIN(CopySettings, area_top, 12);
PIN(CopySettings, area_right, 16);
PIN(CopySettings, area_bottom, 20);
PIN(CopySettings, dst_start, 24);
PIN(CopySettings, dst_end, 28);
PIN(CopySettings, dst_left, 32);
PIN(CopySettings, dst_top, 36);
PIN(CopySettings, use_y, 40);
PIN(CopySettings, y_value, 44);
PIN(CopySettings, y_range, 48);
PIN(CopySettings, use_cb, 52);
PIN(CopySettings, cb_value, 56);
PIN(CopySettings, cb_range, 60);
PIN(CopySettings, use_cr, 64);
PIN(CopySettings, cr_value, 68);
PIN(CopySettings, cr_range, 72);
PIN(CopySettings, invert, 76);

// Inclusive bounds, one per field of the same name.
typedef CopySettings SettingsLimits;

// The fields in block order, for code that walks them by number.
enum FieldIndex : int8_t {
    F_SRC_START, F_SRC_END, F_AREA_LEFT, F_AREA_TOP, F_AREA_RIGHT, F_AREA_BOTTOM,
    F_DST_START, F_DST_END, F_DST_LEFT, F_DST_TOP,
    F_USE_Y, F_Y_VALUE, F_Y_RANGE, F_USE_CB, F_CB_VALUE, F_CB_RANGE,
    F_USE_CR, F_CR_VALUE, F_CR_RANGE, F_INVERT,
    FIELD_COUNT,
    NO_FIELD = -1,
};

extern int32_t CopySettings::* const kFieldMember[FIELD_COUNT];
extern const char* const kFieldName[FIELD_COUNT];   // the names above, "src_start" ...

// The live block. The descriptor's extra_data points here; the host reads and writes it.
extern CopySettings settings_block;
extern SettingsLimits settings_min;
extern SettingsLimits settings_max;

// Asks the host for its largest picture and frame count and derives both bounds records.
// The block itself is left as it is.
void compute_settings_limits(void* edit_handle, HostServices* services);
