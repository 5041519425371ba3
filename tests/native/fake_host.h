// A host for the core's tests: records the services that the module calls and serves one
// picture (or none) from host_cached_frame.
#pragma once

#include <stdint.h>

#include <vector>

#include "host/host_interface.h"

struct ServiceCall {
    enum Kind { SET_CACHE_SIZE, CACHED_FRAME, SYSTEM_INFO } kind;
    const void* first;           // descriptor, or the edit handle for SYSTEM_INFO
    int32_t a, b, c, d;          // the integer arguments, in order
    const void* edit_handle;     // CACHED_FRAME only
};

struct FakeHost {
    std::vector<ServiceCall> calls;
    const YcPixel* picture = nullptr;   // what host_cached_frame returns
    HostSystemInfo info = {};           // what host_system_info writes (bytes 20..31 only)
    HostServices services = {};         // only the four entries are set
    int32_t preview = 0;                // checkbox_values[0]
    PluginDescriptor descriptor = {};

    FakeHost();
};

// The FakeHost whose services are live; set by the constructor.
extern FakeHost* current_fake_host;
