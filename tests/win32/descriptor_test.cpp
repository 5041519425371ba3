// The plug-in's entry as a fresh host process meets it: the descriptor's 168 bytes before the
// host writes anything, GetFilterTable called again, the module's entry routine, one frame
// through the host's services, and a reload before any window was built. Its own process,
// so that nothing has touched the module yet; the tests run in the order written.
#include <string.h>

#include "tests/win32/window_support.h"

namespace {

typedef PluginDescriptor* (HOST_CALL *GetFilterTableFn)();

HMODULE module_handle() {
    static HMODULE module = LoadLibraryA(plugin_path());
    return module;
}

GetFilterTableFn get_filter_table() {
    return reinterpret_cast<GetFilterTableFn>(
        reinterpret_cast<void*>(GetProcAddress(module_handle(), "GetFilterTable")));
}

// True when [p, p + size) lies inside the module's image: static storage of its own.
bool in_module(const void* p, size_t size) {
    auto base = reinterpret_cast<const uint8_t*>(module_handle());
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    auto q = static_cast<const uint8_t*>(p);
    return q >= base && q + size <= base + nt->OptionalHeader.SizeOfImage;
}

uint32_t word_at(const uint8_t* bytes, size_t offset) {
    uint32_t v;
    memcpy(&v, bytes + offset, 4);
    return v;
}

TEST(Descriptor, HoldsTheFiltersValuesBeforeTheHostWritesAnything) {
    ASSERT_NE(nullptr, module_handle());
    ASSERT_NE(nullptr, get_filter_table());
    PluginDescriptor* d = get_filter_table()();
    ASSERT_NE(nullptr, d);
    ASSERT_TRUE(in_module(d, 168));
    uint8_t raw[168];
    memcpy(raw, d, sizeof(raw));

    struct Word { size_t offset; uint32_t value; const char* what; };
    const Word words[] = {
        { 0, 0x00084400, "flags" },
        { 4, 320, "window_width" },
        { 8, 402, "window_height" },
        { 16, 0, "slider_count" },
        { 36, 1, "checkbox_count" },
        { 72, 0, "checkbox_values, the host's" },
        { 80, 80, "extra_data_size" },
        { 96, 0, "services, the host's" },
        { 104, 0, "module_instance, the host's" },
    };
    for (const Word& w : words)
        EXPECT_EQ(w.value, word_at(raw, w.offset)) << w.what;

    struct Gap { size_t offset, size; };
    const Gap gaps[] = { { 52, 12 }, { 68, 4 }, { 88, 8 }, { 100, 4 }, { 108, 60 } };
    for (const Gap& g : gaps)
        for (size_t i = g.offset; i < g.offset + g.size; ++i)
            EXPECT_EQ(0, raw[i]) << "unnamed byte " << i;

    EXPECT_STREQ("Parvane", d->filter_name);
    EXPECT_STREQ("beta ver. by Olden", d->information);
    ASSERT_TRUE(in_module(d->slider_names, 4));
    EXPECT_STREQ("", d->slider_names[0]);
    const int32_t* tables[4] = { d->slider_defaults, d->slider_mins, d->slider_maxes,
                                 d->checkbox_defaults };
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(in_module(tables[i], 4)) << "table " << i;
        EXPECT_EQ(0, tables[i][0]) << "table " << i;
        for (int k = 0; k < i; ++k)
            EXPECT_NE(tables[k], tables[i]) << "separate tables " << k << " and " << i;
    }
    ASSERT_TRUE(in_module(d->checkbox_names, 4));
    // "範囲確認"
    EXPECT_STREQ("\x94\xcd\x88\xcd\x8a\x6d\x94\x46", d->checkbox_names[0]);
    EXPECT_TRUE(in_module(reinterpret_cast<const void*>(d->process_callback), 1));
    EXPECT_TRUE(in_module(reinterpret_cast<const void*>(d->window_callback), 1));
    EXPECT_NE(reinterpret_cast<const void*>(d->process_callback),
              reinterpret_cast<const void*>(d->window_callback));
    EXPECT_TRUE(in_module(d->extra_data, 80));
}

TEST(Descriptor, EveryCallAnswersTheSameRecordAndClearsTheBlock) {
    PluginDescriptor* first = get_filter_table()();
    auto* bytes = static_cast<uint8_t*>(first->extra_data);
    memset(bytes, 0xA5, 80);
    PluginDescriptor* second = get_filter_table()();
    EXPECT_EQ(first, second);
    for (int i = 0; i < 80; ++i)
        EXPECT_EQ(0, bytes[i]) << "block byte " << i;
    EXPECT_EQ(0x00084400u, second->flags) << "the descriptor itself is left alone";
}

DWORD WINAPI thread_body(LPVOID) {
    return 7;
}

// The runtime start-up passes the reason on to DllMain and answers what it answered.
TEST(Descriptor, EntryRoutineAgreesToThreadsComingAndGoing) {
    auto base = reinterpret_cast<uint8_t*>(module_handle());
    auto nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(
        base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    typedef BOOL (WINAPI *EntryFn)(HINSTANCE, DWORD, LPVOID);
    auto entry = reinterpret_cast<EntryFn>(base + nt->OptionalHeader.AddressOfEntryPoint);
    EXPECT_TRUE(entry(module_handle(), DLL_THREAD_ATTACH, nullptr));
    EXPECT_TRUE(entry(module_handle(), DLL_THREAD_DETACH, nullptr));
    // And a real thread, which the loader announces to the module both ways.
    HANDLE thread = CreateThread(nullptr, 0, thread_body, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    EXPECT_EQ(7u, code);
}

// A frame through the host's services: one cache size at the picture's size, then one
// picture of the mapped source frame, fetched at that size, and the two pictures exchanged.
struct Fetch { int32_t frame, width, height; int calls; std::vector<YcPixel> picture; };

const YcPixel* fetch_recording(void* context, int32_t frame, int32_t width, int32_t height) {
    Fetch* f = static_cast<Fetch*>(context);
    f->frame = frame, f->width = width, f->height = height;
    ++f->calls;
    f->picture.assign(size_t(width) * height, YcPixel{ 100, 0, 0 });
    return f->picture.data();
}

// The descriptor as the host fills it in before it renders, over the example's block.
PluginDescriptor* descriptor_for_frames() {
    PluginDescriptor* d = get_filter_table()();
    d->services = &host_services;
    d->checkbox_values = &host_state.preview;
    host_state.preview = 0;
    const CopySettings s = example_settings();
    memcpy(d->extra_data, &s, sizeof(s));
    return d;
}

TEST(Descriptor, AFrameAsksTheCacheOnceAtThePictureSize) {
    PluginDescriptor* d = descriptor_for_frames();
    Fetch fetch = {};
    HostEdit edit;
    edit.frames = HostFrameSource{ fetch_recording, &fetch };
    host_reset_records();

    const int32_t width = 640, height = 480, stride = 648;
    std::vector<YcPixel> image(size_t(stride) * height, YcPixel{ 7, 0, 0 });
    std::vector<YcPixel> scratch(image.size(), YcPixel{ 0, 0, 0 });
    FramePictures frame = { image.data(), scratch.data(), width, height, stride };
    EXPECT_EQ(1, run_frame(d, edit.handle(), 105, &frame));

    ASSERT_EQ(2u, host_state.call_log_count);
    const HostCall& size = host_state.call_log[0];
    EXPECT_EQ(SERVICE_SET_CACHE_SIZE, size.service);
    EXPECT_EQ(d, size.first);
    EXPECT_EQ(width, size.args[0]);
    EXPECT_EQ(height, size.args[1]);
    EXPECT_EQ(1, size.args[2]);
    EXPECT_EQ(0, size.args[3]);
    const HostCall& cached = host_state.call_log[1];
    EXPECT_EQ(SERVICE_CACHED_FRAME, cached.service);
    EXPECT_EQ(d, cached.first);
    EXPECT_EQ(edit.handle(), cached.second) << "the frame's own edit handle";
    EXPECT_EQ(15, cached.args[0]) << "10 + 10 * (105 - 100) / 10";
    EXPECT_EQ(1, fetch.calls);
    EXPECT_EQ(15, fetch.frame);
    EXPECT_EQ(width, fetch.width);
    EXPECT_EQ(height, fetch.height);

    EXPECT_EQ(scratch.data(), frame.image);
    EXPECT_EQ(image.data(), frame.scratch);
    EXPECT_EQ(100, frame.image[size_t(200) * stride + 300].y) << "copied from the source";
    EXPECT_EQ(7, frame.image[size_t(199) * stride + 300].y) << "kept from the frame";
}

// A request on a handle that names no edit of the host's is answered with no picture, and
// the edit that is alive is not asked: each edit serves only its own handle.
TEST(Descriptor, AFrameOnAnotherHandleGetsNoPicture) {
    PluginDescriptor* d = descriptor_for_frames();
    Fetch fetch = {};
    HostEdit edit;
    edit.frames = HostFrameSource{ fetch_recording, &fetch };
    host_reset_records();

    std::vector<YcPixel> image(size_t(640) * 480, YcPixel{ 7, 0, 0 });
    std::vector<YcPixel> scratch(image.size(), YcPixel{ 0, 0, 0 });
    FramePictures frame = { image.data(), scratch.data(), 640, 480, 640 };
    EXPECT_EQ(1, run_frame(d, kEditHandle, 105, &frame));
    ASSERT_EQ(2u, host_state.call_log_count);
    EXPECT_EQ(SERVICE_CACHED_FRAME, host_state.call_log[1].service);
    EXPECT_EQ(0, host_state.call_log[1].result) << "no picture";
    EXPECT_EQ(0, fetch.calls);
}

// The stand-in host's own side of the bargain: a table whose only entries are the four.
TEST(Descriptor, HostServicesHoldExactlyTheFourEntries) {
    void* const* entries = reinterpret_cast<void* const*>(&host_services);
    const size_t count = sizeof(HostServices) / sizeof(void*);
    for (size_t i = 0; i < count; ++i) {
        const bool service = i == 25 || i == 40 || i == 44 || i == 45;
        EXPECT_EQ(service, entries[i] != nullptr) << "entry " << i;
    }
}

// Before the first HOSTMSG_INIT no control exists; a reload must touch none.
TEST(Descriptor, ReloadBeforeAnyWindowWasBuiltDoesNothing) {
    PluginDescriptor* d = get_filter_table()();
    CopySettings stored = {};
    stored.src_start = 50;
    stored.dst_left = 9;
    memcpy(d->extra_data, &stored, sizeof(stored));
    d->services = &host_services;
    host_reset_records();
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 320, 402, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    EXPECT_EQ(0, d->window_callback(window, HOSTMSG_UPDATE, 0, 0, kEditHandle, d));
    EXPECT_EQ(nullptr, GetWindow(window, GW_CHILD));
    EXPECT_EQ(0, memcmp(&stored, d->extra_data, sizeof(stored)));
    EXPECT_EQ(0u, host_state.call_log_count);
    DestroyWindow(window);
}

}  // namespace
