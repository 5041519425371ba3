// A stand-in for the plug-in that faults: the same export, a descriptor with an 80-byte block,
// and a process_frame that leaves the frame as it is until the frame whose number the block's
// first field holds (src_start), where it writes through a null pointer. Its second field
// (src_end) chooses the fault: 0 that write, 1 an integer division by zero. For edges.py, to
// see what the host does when a plug-in crashes.
#include <stdint.h>
#include <string.h>

#include "host/host_interface.h"

namespace {

int32_t block[20];
volatile int32_t* volatile nowhere = nullptr;
volatile int32_t zero = 0;

int32_t HOST_CALL process_frame(PluginDescriptor*, FrameContext* frame) {
    if (frame->frame_index == block[0]) {
        if (block[1] == 1)
            return frame->frame_index / zero;
        *nowhere = frame->frame_index;
    }
    return 1;
}

PluginDescriptor descriptor;

}  // namespace

extern "C" __declspec(dllexport) PluginDescriptor* HOST_CALL GetFilterTable() {
    descriptor.filter_name = "crashing stand-in";
    descriptor.process_callback = process_frame;
    descriptor.extra_data = block;
    descriptor.extra_data_size = sizeof block;
    return &descriptor;
}
