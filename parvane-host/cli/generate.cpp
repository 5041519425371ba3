// parvane-host generate: the synthetic test clip (generated_clip.h) as a Y4M file.
#include <errno.h>

#include <string>
#include <vector>

#include "parvane-host/cli/command_support.h"
#include "parvane-host/cli/commands.h"
#include "media/files.h"
#include "media/generated_clip.h"
#include "media/y4m.h"

// Writes a synthetic clip of the chosen size, length and chroma layout to one output. run_generate
// first checks the options, derives the format and allocates a picture buffer. Then it opens the
// output, writes the frames and commits; a failed write discards the output.
const CommandOption kGenerateOptions[] = {
    { "--size", nullptr, TEXT, "WxH", "the picture's size (640x480)" },
    { "--frames", nullptr, NUMBER, "N", "how many frames, 1 or more (120)" },
    { "--chroma", nullptr, TEXT, "TAG",
      "the layout: 420jpeg (the default), 420, 422, 444, each also with p10 or p12, or mono" },
};
const CommandSpec kGenerateCommand = command_spec(
    "generate", "OUT.y4m", 1, "an output clip", "the synthetic test clip", kGenerateOptions);

int run_generate(int argc, char** argv) {
    ParsedCommand args;
    if (!parse_command_line(kGenerateCommand, argc, argv, &args))
        return 1;
    const std::string size = args.text("--size", "640x480");
    const std::string chroma = args.text("--chroma", "420jpeg");
    const int32_t frames = args.number("--frames", 120);
    const std::vector<std::string>& files = args.arguments;
    const std::string& out_path = files[0];
    set_interrupt_subject(output_name(out_path));
    // apply refuses a clip without frames, and so does this: it would make only such clips.
    if (frames == 0)
        return fail("generate: --frames 0: a clip has one frame at least");
    int32_t width = 0, height = 0;
    if (!parse_picture_size(size, &width, &height))
        return fail("generate: --size '" + size + "' is not WIDTHxHEIGHT");
    Y4mFormat f;
    std::string error;
    if (!make_y4m_format(width, height, chroma, &f, &error))
        return fail("generate: --size " + size + " --chroma " + chroma + ": " + error);
    std::vector<uint8_t> planes;
    if (!allocate_for_pictures(output_name(out_path), f,
                               [&] { planes.resize(static_cast<size_t>(frame_bytes(f))); }))
        return 1;
    OutputFile out;
    if (!open_output(out_path, program_commit_gate(), &out, &error))
        return fail(error);
    if (!write_generated_clip(out.stream, f, frames, planes.data())) {
        error = write_error(out, errno);
        discard_output(&out);
        return fail(error);
    }
    if (!commit_output(&out, &error))
        return fail(error);
    return 0;
}
