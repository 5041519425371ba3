// The MLT services' properties read while an editor sets them. Shotcut and Kdenlive set an
// effect's properties from their own threads as frames are rendered (the same values
// again, as a playhead moves), and MLT frees a property's text at each set: every frame
// must still read the values given, never an error nor a value that is gone.
#include "mlt/service_properties.h"

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

struct Given { const char* name; const char* value; };
const Given kGiven[] = {
    { "dst_left",    "384" },
    { "dst_top",     "0=216;100=156" },
    { "src_end",     "00:00:07.960" },      // frame 199 at 25 frames a second
    { "area",        "104 36 160 90" },
    { "destination", "0=384 216 160 90;100=284 156 160 90" },
    { "mask_colour", "#c0c040" },
    { "preview",     "0" },
};

TEST(ServiceProperties, ValuesSetWhileFramesReadThem) {
    mlt_filter filter = mlt_filter_new();
    ASSERT_NE(filter, nullptr);
    mlt_properties props = MLT_FILTER_PROPERTIES(filter);
    mlt_profile profile = mlt_profile_init(nullptr);
    ASSERT_NE(profile, nullptr);
    profile->frame_rate_num = 25;
    profile->frame_rate_den = 1;
    mlt_properties_set_data(props, "_profile", profile, 0,
                            reinterpret_cast<mlt_destructor>(mlt_profile_close), nullptr);
    for (const Given& g : kGiven)
        mlt_properties_set(props, g.name, g.value);
    std::atomic<bool> done{ false };
    std::thread editor([&] {
        while (!done.load(std::memory_order_relaxed))
            for (const Given& g : kGiven)
                mlt_properties_set(props, g.name, g.value);
    });
    int failed = 0, wrong = 0;
    std::string first;
    {
        PropertyReader reader;
        for (int i = 0; i < 20000; ++i) {
            FrameValues v;
            std::string error;
            if (!read_frame_values(MLT_FILTER_SERVICE(filter), &reader, 50, 200, &v, &error)) {
                if (failed++ == 0)
                    first = error;
                continue;
            }
            // The destination's key frames move it at frame 50 as the rectangle gives.
            if (v.settings.dst_left != 384 || v.settings.src_end != 199 || v.positions[P_DST_LEFT] != 334
                || v.positions[P_DST_TOP] != 186 || v.positions[P_AREA_LEFT] != 104
                || v.positions[P_AREA_RIGHT] != 264 || !v.colour_given || v.preview != 0)
                ++wrong;
        }
        done = true;
        editor.join();
    }
    mlt_filter_close(filter);
    EXPECT_EQ(failed, 0) << "the first: " << first;
    EXPECT_EQ(wrong, 0);
}

}  // namespace
