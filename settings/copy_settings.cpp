#include "settings/copy_settings.h"

#include <iterator>

CopySettings settings_block;
SettingsLimits settings_min;
SettingsLimits settings_max;

int32_t CopySettings::* const kFieldMember[FIELD_COUNT] = {
    &CopySettings::src_start, &CopySettings::src_end,
    &CopySettings::area_left, &CopySettings::area_top,
    &CopySettings::area_right, &CopySettings::area_bottom,
    &CopySettings::dst_start, &CopySettings::dst_end,
    &CopySettings::dst_left, &CopySettings::dst_top,
    &CopySettings::use_y, &CopySettings::y_value, &CopySettings::y_range,
    &CopySettings::use_cb, &CopySettings::cb_value, &CopySettings::cb_range,
    &CopySettings::use_cr, &CopySettings::cr_value, &CopySettings::cr_range,
    &CopySettings::invert,
};

const char* const kFieldName[FIELD_COUNT] = {
    "src_start", "src_end", "area_left", "area_top", "area_right", "area_bottom",
    "dst_start", "dst_end", "dst_left", "dst_top",
    "use_y", "y_value", "y_range", "use_cb", "cb_value", "cb_range",
    "use_cr", "cr_value", "cr_range", "invert",
};
static_assert(std::size(kFieldMember) == FIELD_COUNT, "one per field");
static_assert(std::size(kFieldName) == FIELD_COUNT, "one per field");

void compute_settings_limits(void* edit_handle, HostServices* services) {
    // Cleared first: a host that fails to answer leaves zeros, not stack garbage.
    HostSystemInfo info = {};
    services->host_system_info(edit_handle, &info);

    // Maxima below one picture row or column, or below frame 0, would give some field a
    // lower bound above its upper bound; such a host gets the smallest sensible limits.
    const int32_t width = info.max_width < 1 ? 1 : info.max_width;
    const int32_t height = info.max_height < 1 ? 1 : info.max_height;
    const int32_t frames = info.max_frames < 0 ? 0 : info.max_frames;

    settings_min = SettingsLimits{};
    settings_min.area_right = 1;
    settings_min.area_bottom = 1;

    SettingsLimits& hi = settings_max;
    hi.src_start = hi.src_end = hi.dst_start = hi.dst_end = frames;
    hi.area_left = hi.dst_left = width - 1;
    hi.area_top = hi.dst_top = height - 1;
    hi.area_right = width;     // excluded edges reach the picture's edge itself
    hi.area_bottom = height;
    hi.y_value = hi.cb_value = hi.cr_value = 255;
    hi.y_range = hi.cb_range = hi.cr_range = 128;
    hi.use_y = hi.use_cb = hi.use_cr = hi.invert = 1;
}
