// The link: MLT 7's kind of service for effects that read other frames of their clip. Its
// position is the clip's frame; it reads the frames of the producer before it in the chain
// (the clip, or the links before it, whose effects the copied patch then carries).
#include <stdlib.h>

#include <framework/mlt.h>

#include "mlt/factory.h"
#include "mlt/service.h"

namespace {

void link_configure(mlt_link self, mlt_profile chain_profile) {
    // Positions are the chain's: the clip's frames at the chain's rate.
    mlt_service_set_profile(MLT_LINK_SERVICE(self), chain_profile);
}

// The clip's frames. A chain gives its source producer an endless length, so that links
// may read past its end, and keeps the clip's own; a link outside a chain has its next's.
int32_t chain_length(mlt_link self) {
    mlt_properties chain = static_cast<mlt_properties>(
        mlt_properties_get_data(MLT_LINK_PROPERTIES(self), "chain", nullptr));
    if (chain != nullptr && mlt_properties_get(chain, "length") != nullptr)
        return mlt_properties_get_int(chain, "length");
    return mlt_properties_get_int(MLT_PRODUCER_PROPERTIES(self->next), "length");
}

int link_get_frame(mlt_link self, mlt_frame_ptr frame, int index) {
    Service* s = service_of(MLT_LINK_SERVICE(self));
    mlt_producer producer = MLT_LINK_PRODUCER(self);
    const mlt_position position = mlt_producer_position(producer);
    lock_clip_producer(s);
    mlt_producer_seek(self->next, position);
    const int error = mlt_service_get_frame(MLT_PRODUCER_SERVICE(self->next), frame, index);
    unlock_clip_producer(s);
    if (error == 0 && *frame != nullptr) {
        // Animations count from the link's in point, as MLT's own links' do.
        const FramePlace place = { int32_t(position), chain_length(self), self->next,
                                   position - mlt_producer_get_in(producer),
                                   mlt_producer_get_length(producer), true };
        attach(s, *frame, place);
    }
    mlt_producer_prepare_next(producer);
    return error;
}

void link_close(mlt_link self) {
    self->close = nullptr;
    mlt_link_close(self);
    free(self);
}

}  // namespace

mlt_link link_parvane_init(mlt_profile, mlt_service_type, const char*, char* arg) {
    mlt_link self = mlt_link_init();
    if (self == nullptr)
        return nullptr;
    if (new_service(MLT_LINK_SERVICE(self), arg) == nullptr) {
        mlt_link_close(self);
        free(self);
        return nullptr;
    }
    self->configure = link_configure;
    self->get_frame = link_get_frame;
    self->close = link_close;
    return self;
}
