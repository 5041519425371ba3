// A stand-in for a hostile plug-in: the same export, and a process_frame that leaves the frame
// as it is until the frame whose number the block's first field holds (src_start), where it
// misbehaves as its second field (src_end) says:
//   0 writes through a null pointer        3 calls ExitProcess(0)
//   1 divides an integer by zero           4 calls abort()
//   2 calls exit(0)                        5 throws a C++ exception that nobody catches
// The descriptor itself misbehaves as the environment's CRASHING_PLUGIN_DESCRIPTOR says:
//   small          a settings block of 4 bytes, with statics after it that must stay as they are
//   large          a settings block of 84 bytes, more than the settings hold
//   null-block     extra_data null, extra_data_size 80
//   null-process   process_callback null
// For edges.py, to see what the host does when a plug-in crashes or ends the process.
#include <windows.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "host/host_interface.h"

namespace {

int32_t block[21];
// One record, so that the four bytes of a small block have statics right after them.
struct SmallBlock {
    int32_t block;
    int32_t after[20];           // kGuard unless a host wrote past the 4 bytes
};
const int32_t kGuard = 0x5a5a5a5a;
SmallBlock small;
bool small_block = false;
volatile int32_t* volatile nowhere = nullptr;
volatile int32_t zero = 0;

int32_t HOST_CALL process_frame(PluginDescriptor*, FrameContext* frame) {
    if (small_block) {
        for (int32_t v : small.after)
            if (v != kGuard)
                *nowhere = frame->frame_index;
        return 1;
    }
    if (frame->frame_index != block[0])
        return 1;
    switch (block[1]) {
    case 1: return frame->frame_index / zero;
    case 2: exit(0);
    case 3: ExitProcess(0);
    case 4: abort();
    case 5: throw frame->frame_index;
    default: *nowhere = frame->frame_index;
    }
    return 1;
}

PluginDescriptor descriptor;

}  // namespace

extern "C" __declspec(dllexport) PluginDescriptor* HOST_CALL GetFilterTable() {
    char kind[32] = "";
    GetEnvironmentVariableA("CRASHING_PLUGIN_DESCRIPTOR", kind, sizeof kind);
    descriptor.filter_name = "crashing stand-in";
    descriptor.process_callback = process_frame;
    descriptor.extra_data = block;
    descriptor.extra_data_size = 80;
    if (strcmp(kind, "small") == 0) {
        small_block = true;
        for (int32_t& v : small.after)
            v = kGuard;
        descriptor.extra_data = &small.block;
        descriptor.extra_data_size = 4;
    } else if (strcmp(kind, "large") == 0) {
        descriptor.extra_data_size = 84;
    } else if (strcmp(kind, "null-block") == 0) {
        descriptor.extra_data = nullptr;
    } else if (strcmp(kind, "null-process") == 0) {
        descriptor.process_callback = nullptr;
    }
    return &descriptor;
}
