/*
 * Checks the limits computed from a host's maxima, and the table that reaches the settings block
 * field by field. A fake host supplies the maxima and records the calls made to it;
 * compute_settings_limits leaves its results in the shared settings_min and settings_max, which
 * the tests read back. The shared settings_block must come through that call unchanged.
 */
#include <string.h>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "settings/copy_settings.h"

namespace {

struct LimitsCase {
    const char* what;
    int32_t max_width, max_height, max_frames;
    // expected upper bounds: frames, left/top edges, right, bottom
    int32_t frames, left, top, right, bottom;
};

// Left and top stop one short of right and bottom, so width 640 gives 639 and 640. Width 0 or
// INT32_MIN counts as 1, giving 0 and 1, and a frame maximum of -1 becomes 0.
const LimitsCase kLimits[] = {
    {"a 640 x 480 host of 1000 frames", 640, 480, 1000, 1000, 639, 479, 640, 480},
    {"one-pixel pictures", 1, 1, 0, 0, 0, 0, 1, 1},
    {"a host that answers nothing sensible", 0, -5, -1, 0, 0, 0, 1, 1},
    {"extreme maxima", INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, 0, INT32_MAX - 1, 1, INT32_MAX},
};

TEST(SettingsLimits, FollowTheHostsMaxima) {
    for (const LimitsCase& c : kLimits) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        host.info.max_width = c.max_width;
        host.info.max_height = c.max_height;
        host.info.max_frames = c.max_frames;
        int edit_handle_target = 0;
        compute_settings_limits(&edit_handle_target, &host.services);

        ASSERT_EQ(1u, host.calls.size());
        EXPECT_EQ(&edit_handle_target, host.calls[0].first) << "the edit handle, not the descriptor";

        const SettingsLimits& lo = settings_min;
        const SettingsLimits& hi = settings_max;
        for (int32_t CopySettings::*frame : {&CopySettings::src_start, &CopySettings::src_end,
                                             &CopySettings::dst_start, &CopySettings::dst_end}) {
            EXPECT_EQ(0, lo.*frame);
            EXPECT_EQ(c.frames, hi.*frame);
        }
        EXPECT_EQ(c.left, hi.area_left);
        EXPECT_EQ(c.left, hi.dst_left);
        EXPECT_EQ(c.top, hi.area_top);
        EXPECT_EQ(c.top, hi.dst_top);
        EXPECT_EQ(c.right, hi.area_right);
        EXPECT_EQ(c.bottom, hi.area_bottom);
        EXPECT_EQ(1, lo.area_right);
        EXPECT_EQ(1, lo.area_bottom);
        EXPECT_EQ(0, lo.area_left);
        EXPECT_EQ(0, lo.dst_top);
        EXPECT_EQ(255, hi.y_value);
        EXPECT_EQ(255, hi.cr_value);
        EXPECT_EQ(128, hi.cb_range);
        EXPECT_EQ(1, hi.invert);
        // A minimum above its maximum would leave a field no valid value; right and bottom start
        // at 1, hence their upper bound never drops below 1.
        for (int f = 0; f < FIELD_COUNT; ++f)
            EXPECT_LE(lo.*kFieldMember[f], hi.*kFieldMember[f]) << kFieldName[f];
    }
}

TEST(SettingsLimits, LeaveTheBlockAsItIs) {
    FakeHost host;
    host.info.max_width = 100;
    host.info.max_height = 100;
    host.info.max_frames = 10;
    settings_block = CopySettings{};
    // Both values lie outside the limits, 5000 above the 10 frames and 0 below the minimum of 1,
    // so any clamping would show in the comparison.
    settings_block.src_start = 5000;
    settings_block.area_right = 0;
    const CopySettings before = settings_block;
    compute_settings_limits(nullptr, &host.services);
    EXPECT_EQ(0, memcmp(&before, &settings_block, sizeof before));
}

// The offsets themselves are pinned where the block is declared; this is about the table
// that the window's rules and the settings text walk the block by.
TEST(SettingsBlock, FieldTableFollowsTheBlockOrder) {
    for (int f = 0; f < FIELD_COUNT; ++f) {
        CopySettings one = {};
        // Four different bytes reveal both position and byte order: little-endian storage puts
        // 0x04 at 4 * f and 0x01 at 4 * f + 3.
        one.*kFieldMember[f] = 0x01020304;
        uint8_t bytes[80];
        memcpy(bytes, &one, sizeof bytes);
        EXPECT_EQ(0x04, bytes[4 * f]) << kFieldName[f];
        EXPECT_EQ(0x01, bytes[4 * f + 3]) << kFieldName[f];
    }
}

}  // namespace
