/*
 * Gives the code under test a table of host callbacks that record and answer instead of doing
 * work. Each one appends its arguments to `calls` of the object that current_fake_host points at,
 * then returns a fixed or preset answer. A FakeHost must therefore exist before a callback runs,
 * and the one built last receives the calls.
 */
#include "fake_host.h"

#include <string.h>

FakeHost* current_fake_host = nullptr;

static int32_t HOST_CALL fake_set_cache_size(PluginDescriptor* descriptor, int32_t width,
                                             int32_t height, int32_t one, int32_t zero) {
    current_fake_host->calls.push_back(
        {ServiceCall::SET_CACHE_SIZE, descriptor, width, height, one, zero, nullptr});
    return 1;
}

static YcPixel* HOST_CALL fake_cached_frame(PluginDescriptor* descriptor, void* edit_handle,
                                            int32_t frame_number) {
    current_fake_host->calls.push_back(
        {ServiceCall::CACHED_FRAME, descriptor, frame_number, 0, 0, 0, edit_handle});
    return const_cast<YcPixel*>(current_fake_host->picture);
}

static int32_t HOST_CALL fake_system_info(void* edit_handle, HostSystemInfo* info) {
    current_fake_host->calls.push_back(
        {ServiceCall::SYSTEM_INFO, edit_handle, 0, 0, 0, 0, nullptr});
    // A host that writes the three fields and nothing else is enough.
    memcpy(reinterpret_cast<uint8_t*>(info) + 20, reinterpret_cast<uint8_t*>(&current_fake_host->info) + 20, 12);
    return 1;
}

// The descriptor points into this same object, so a copy would still refer to the original's
// services and preview.
FakeHost::FakeHost() {
    services.host_set_cache_size = fake_set_cache_size;
    services.host_cached_frame = fake_cached_frame;
    services.host_system_info = fake_system_info;
    descriptor.services = &services;
    descriptor.checkbox_values = &preview;
    current_fake_host = this;
}
