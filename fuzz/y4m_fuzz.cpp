// Any byte stream as a Y4M input, read every way the tool reads one: as a seekable file in
// place, as a pipe spooled to a temporary file, and as a pipe whose next frame goes straight
// into the planes (fetch_y4m_frame, spooled at once or afterwards). A script at the front
// says which frames to ask for and in which order. The readers must agree on the header, on
// each answer with its message, and on the bytes of every frame read, up to the first
// damaged frame (after which the tool stops). Streams live in memory (fmemopen), so a run
// touches no disk.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "media/y4m.h"

namespace {

const size_t kScript = 8;   // frame numbers asked for; byte 255 asks for frame -1

struct Reader {
    FILE* stream = nullptr;
    FILE* spool = nullptr;
    std::vector<uint8_t> spool_memory;
    Y4mInput input;
    bool opened = false;
    std::string error;

    Reader(const uint8_t* data, size_t size, bool piped) {
        stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
        if (piped) {
            // The spool holds the stream's frames, those of short chroma rows widened: never
            // twice the stream's bytes.
            spool_memory.resize(2 * size + 1);
            spool = fmemopen(spool_memory.data(), spool_memory.size(), "w+b");
        }
        opened = stream && (!piped || spool) && open_y4m_input(&input, stream, spool, &error);
    }
    ~Reader() {
        if (stream) fclose(stream);
        if (spool) fclose(spool);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size <= kScript)
        return 0;
    const uint8_t* script = data;
    Reader file(data + kScript, size - kScript, false);
    Reader pipe(data + kScript, size - kScript, true);
    Reader fetched(data + kScript, size - kScript, true);
    if (file.opened != pipe.opened || file.error != pipe.error || fetched.opened != pipe.opened)
        __builtin_trap();
    if (!file.opened)
        return 0;
    const Y4mFormat& f = file.input.format;
    if (format_y4m_header(f) != format_y4m_header(pipe.input.format))
        __builtin_trap();
    // A frame that fits in the stream can be read; a larger one can only be found truncated.
    // ffmpeg's deep odd-width layout stores each chroma row a byte short of its samples.
    const int64_t bytes = frame_bytes(f);
    std::vector<uint8_t> a, b, c;
    if (bytes - 2 * int64_t(chroma_height(f)) <= int64_t(size)) {
        a.resize(size_t(bytes));
        b.resize(size_t(bytes));
        c.resize(size_t(bytes));
    }
    for (size_t k = 0; k < kScript; ++k) {
        const int64_t frame = script[k] == 255 ? -1 : script[k] % 32;
        std::string file_error, pipe_error;
        const int r = ensure_y4m_frame(&file.input, frame, &file_error);
        if (r != ensure_y4m_frame(&pipe.input, frame, &pipe_error) || file_error != pipe_error)
            __builtin_trap();
        // Frames larger than the stream go only through the indexing readers: fetch_y4m_frame
        // reads into planes of the frame's size.
        bool fetched_frame = false;
        if (!c.empty()) {
            std::string fetch_error;
            bool later = false;
            const int rf = fetch_y4m_frame(&fetched.input, frame, c.data(), &fetch_error,
                                           (script[k] & 0x80) ? &later : nullptr);
            if (rf != r || fetch_error != file_error)
                __builtin_trap();
            if (later && !spool_y4m_frame(&fetched.input, frame, c.data(), &fetch_error))
                __builtin_trap();
            fetched_frame = rf == 1;
        }
        if (r < 0)
            break;
        if (r == 0)
            continue;
        if (a.empty())
            __builtin_trap();
        if (!read_y4m_frame(&file.input, frame, a.data(), &file_error)
            || !read_y4m_frame(&pipe.input, frame, b.data(), &pipe_error) || a != b
            || (fetched_frame && a != c))
            __builtin_trap();
        // What the frame holds is the stream's own bytes at the indexed place; a frame of
        // short chroma rows lies there too, and is widened as it is read.
        const int64_t at = file.input.frame_offsets[size_t(frame)];
        if (file.input.short_chroma_rows) {
            if (at + file.input.stored_bytes > int64_t(size - kScript))
                __builtin_trap();
        } else if (memcmp(a.data(), data + kScript + at, a.size()) != 0) {
            __builtin_trap();
        }
    }
    return 0;
}
