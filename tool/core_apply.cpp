#include "tool/core_apply.h"

#include "commands/commands.h"
#include "pipeline/core_host.h"

namespace {

// The core's one host in the tool.
CoreHost core_host;

bool open_core(void* context, const ParsedCommand&, const CopySettings& settings, bool preview,
               int32_t width, int32_t height, int32_t stride) {
    CoreHost* h = static_cast<CoreHost*>(context);
    core_host_open(h, settings, preview, width, height, stride);
    h->note_frame = note_plugin_frame;
    return true;
}

void close_core(void*) {}

}  // namespace

// apply's options but the last, --dll: there is no DLL to load.
const CommandSpec kCoreApplyCommand = { "apply", kApplyArguments, 2, kApplyArgumentsWhat,
                                        kApplySummary, kApplyOptions, kApplyOptionCount - 1 };

int run_core_apply(int argc, char** argv) {
    const ApplyRenderer renderer = { &core_host, open_core, core_host_render, core_host_serve,
                                     close_core, core_host_work, core_host_render_part };
    return run_apply_with(kCoreApplyCommand, argc, argv, renderer);
}
