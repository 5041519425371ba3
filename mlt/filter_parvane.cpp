// The filter: the kind of service that Kdenlive offers as an effect and that melt's
// -attach options attach. It reads the other frames of the clip from the clip's own
// producer (its file), so the copied patch carries none of the filters placed before it.
#include <framework/mlt.h>

#include "mlt/factory.h"
#include "mlt/service.h"

namespace {

// Whether the filter is attached to the clip's producer itself with only MLT's normalizing
// filters (the loader's) before it: its pictures are then the clip's frames as a producer of
// the clip's file gives them.
bool first_on(mlt_producer source, mlt_filter filter) {
    if (source == nullptr)
        return false;
    for (int i = 0;; ++i) {
        mlt_filter f = mlt_service_filter(MLT_PRODUCER_SERVICE(source), i);
        if (f == nullptr || f == filter)
            return f == filter;
        if (!mlt_properties_get_int(MLT_FILTER_PROPERTIES(f), "_loader"))
            return false;
    }
}

mlt_frame filter_process(mlt_filter filter, mlt_frame frame) {
    Service* s = service_of(MLT_FILTER_SERVICE(filter));
    mlt_producer original = mlt_frame_get_original_producer(frame);
    mlt_producer source = original ? mlt_producer_cut_parent(original) : nullptr;
    const FramePlace place = {
        int32_t(mlt_frame_original_position(frame)),
        source ? mlt_properties_get_int(MLT_PRODUCER_PROPERTIES(source), "length") : 0,
        source,
        mlt_filter_get_position(filter, frame),
        mlt_filter_get_length2(filter, frame),
        first_on(source, filter),
    };
    attach(s, frame, place);
    return frame;
}

}  // namespace

mlt_filter filter_parvane_init(mlt_profile, mlt_service_type, const char*, char* arg) {
    mlt_filter filter = mlt_filter_new();
    if (filter == nullptr)
        return nullptr;
    if (new_service(MLT_FILTER_SERVICE(filter), arg) == nullptr) {
        mlt_filter_close(filter);
        return nullptr;
    }
    filter->process = filter_process;
    return filter;
}
