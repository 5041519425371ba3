#include "media/y4m.h"

#include "media/files.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

int seek64(FILE* f, int64_t offset) {
#if defined(_WIN32)
    return _fseeki64(f, offset, SEEK_SET);
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET);
#endif
}

int64_t tell64(FILE* f) {
#if defined(_WIN32)
    return _ftelli64(f);
#else
    return static_cast<int64_t>(ftello(f));
#endif
}

static int seek_end64(FILE* f) {
#if defined(_WIN32)
    return _fseeki64(f, 0, SEEK_END);
#else
    return fseeko(f, 0, SEEK_END);
#endif
}

int32_t chroma_width(const Y4mFormat& f) {
    if (f.grey)
        return 0;
    return (f.width + (1 << f.chroma_shift_x) - 1) >> f.chroma_shift_x;
}

int32_t chroma_height(const Y4mFormat& f) {
    if (f.grey)
        return 0;
    return (f.height + (1 << f.chroma_shift_y) - 1) >> f.chroma_shift_y;
}

int32_t sample_bytes(const Y4mFormat& f) {
    return f.depth > 8 ? 2 : 1;
}

int64_t frame_bytes(const Y4mFormat& f) {
    return (int64_t{f.width} * f.height + 2 * int64_t{chroma_width(f)} * chroma_height(f))
         * sample_bytes(f);
}

std::string too_large_for_memory(const Y4mFormat& f) {
    return "picture too large for memory: " + std::to_string(f.width) + "x"
         + std::to_string(f.height) + " C" + (f.colour_tag.empty() ? "420jpeg" : f.colour_tag);
}

// ---------------------------------------------------------------------------------------
// Header

struct ColourLayout {
    const char* tag;
    int32_t shift_x, shift_y, depth;
    bool grey;
};
static const ColourLayout kColourLayouts[] = {
    { "444",      0, 0,  8, false },
    { "422",      1, 0,  8, false },
    { "420",      1, 1,  8, false },
    { "420jpeg",  1, 1,  8, false },
    { "420mpeg2", 1, 1,  8, false },
    { "420paldv", 1, 1,  8, false },
    { "mono",     0, 0,  8, true  },
    { "444p10",   0, 0, 10, false },
    { "422p10",   1, 0, 10, false },
    { "420p10",   1, 1, 10, false },
    { "444p12",   0, 0, 12, false },
    { "422p12",   1, 0, 12, false },
    { "420p12",   1, 1, 12, false },
};

static const int32_t kMaxSide = 16384;

// A positive decimal size, digits only; pictures above 16384 pixels a side are refused
// so that every plane size stays far inside 32 bits.
static bool parse_size(const std::string& text, int32_t* out) {
    if (text.empty() || text.size() > 5)
        return false;
    int32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > kMaxSide)
        return false;
    *out = v;
    return true;
}

// The layout of a colour tag ("" is 4:2:0 with centred chroma, as a stream without one).
static bool set_colour_layout(const std::string& tag, Y4mFormat* f, std::string* error) {
    const std::string layout = tag.empty() ? "420jpeg" : tag;
    for (const ColourLayout& c : kColourLayouts) {
        if (layout == c.tag) {
            f->chroma_shift_x = c.shift_x;
            f->chroma_shift_y = c.shift_y;
            f->depth = c.depth;
            f->grey = c.grey;
            f->colour_tag = tag;
            return true;
        }
    }
    *error = "unsupported colour format C" + layout + " (444, 422 and 420 at 8, 10 or 12 bits, and mono, are read)";
    return false;
}

bool make_y4m_format(int32_t width, int32_t height, const std::string& colour_tag,
                     Y4mFormat* out, std::string* error) {
    Y4mFormat f{};
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) {
        *error = "the picture size " + std::to_string(width) + "x" + std::to_string(height)
               + " is not 1 to " + std::to_string(kMaxSide) + " pixels a side";
        return false;
    }
    f.width = width;
    f.height = height;
    f.other_tags = " F25:1 Ip A1:1";
    if (!set_colour_layout(colour_tag, &f, error))
        return false;
    *out = f;
    return true;
}

bool parse_y4m_header(const std::string& line, Y4mFormat* out, std::string* error) {
    static const char kMagic[] = "YUV4MPEG2";
    if (line.compare(0, sizeof kMagic - 1, kMagic) != 0
        || (line.size() > sizeof kMagic - 1 && line[sizeof kMagic - 1] != ' ')) {
        *error = "not a YUV4MPEG2 stream";
        return false;
    }
    Y4mFormat f{};
    f.colour_tag.clear();
    bool have_width = false, have_height = false;
    size_t pos = sizeof kMagic - 1;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos >= line.size())
            break;
        size_t end = line.find(' ', pos);
        if (end == std::string::npos)
            end = line.size();
        const std::string tag = line.substr(pos, end - pos);
        const std::string value = tag.substr(1);
        switch (tag[0]) {
        case 'W':
            if (!parse_size(value, &f.width)) {
                *error = "bad picture width '" + value + "'";
                return false;
            }
            have_width = true;
            break;
        case 'H':
            if (!parse_size(value, &f.height)) {
                *error = "bad picture height '" + value + "'";
                return false;
            }
            have_height = true;
            break;
        case 'C':
            f.colour_tag = value;
            break;
        default:
            f.other_tags += " " + tag;
            break;
        }
        pos = end;
    }
    if (!have_width || !have_height) {
        *error = have_width ? "header gives no picture height" : "header gives no picture width";
        return false;
    }
    std::string colour_tag;
    colour_tag.swap(f.colour_tag);
    if (!set_colour_layout(colour_tag, &f, error))
        return false;
    *out = f;
    return true;
}

std::string format_y4m_header(const Y4mFormat& f) {
    std::string line = "YUV4MPEG2 W" + std::to_string(f.width) + " H" + std::to_string(f.height);
    line += f.other_tags;
    if (!f.colour_tag.empty())
        line += " C" + f.colour_tag;
    return line + "\n";
}

// ---------------------------------------------------------------------------------------
// Frames

// Reads one line, up to `limit` bytes, without its newline, taking the `pending` bytes
// first. 1: a line; 0: the stream ended before the first byte; -1: it ended inside the
// line; -2: the line is too long.
static int read_line(FILE* f, std::string* line, size_t limit, std::string* pending = nullptr) {
    size_t taken = 0;
    auto next = [&] {
        if (pending && taken < pending->size())
            return int(static_cast<unsigned char>((*pending)[taken++]));
        return fgetc(f);
    };
    line->clear();
    int c = next();
    while (c != '\n' && c != EOF && line->size() < limit) {
        line->push_back(static_cast<char>(c));
        c = next();
    }
    if (pending)
        pending->erase(0, taken);
    if (c == EOF)
        return line->empty() ? 0 : -1;
    return c == '\n' ? 1 : -2;
}

// Up to `want` bytes of a pipe, the pending ones first.
static size_t read_stream(Y4mInput* in, uint8_t* into, size_t want) {
    const size_t early = in->pending.size() < want ? in->pending.size() : want;
    memcpy(into, in->pending.data(), early);
    in->pending.erase(0, early);
    return early + fread(into + early, 1, want - early, in->stream);
}

// ---------------------------------------------------------------------------------------
// ffmpeg's short chroma rows

// ffmpeg doubles the width for two-byte samples before it halves it for chroma, so at an
// odd width each chroma row of ceil(W/2) samples is W bytes, the last sample's high byte
// left out. Only 4:2:0 and 4:2:2 above 8 bits are written so.
static bool may_have_short_chroma_rows(const Y4mFormat& f) {
    return !f.grey && f.depth > 8 && f.chroma_shift_x == 1 && (f.width & 1) != 0;
}

static int64_t short_frame_bytes(const Y4mFormat& f) {
    return frame_bytes(f) - 2 * int64_t{chroma_height(f)};   // a byte a row of Cb and of Cr
}

// Widens a frame read in the short layout, at the start of `planes`, to the full layout in
// place. The missing high byte is the one that puts the last sample nearest to the sample
// left of it (above it in a one-sample row, mid-range in a one-sample plane): exact where
// neighbours differ by less than 128, as chroma mostly does.
static void widen_short_chroma_rows(const Y4mFormat& f, uint8_t* planes) {
    const int64_t width = chroma_width(f), rows = 2 * int64_t{chroma_height(f)};
    uint8_t* chroma = planes + int64_t{f.width} * f.height * 2;
    for (int64_t r = rows - 1; r >= 0; --r)
        memmove(chroma + r * 2 * width, chroma + r * (2 * width - 1), size_t(2 * width - 1));
    const int32_t top = (1 << f.depth) - 1;
    for (int64_t r = 0; r < rows; ++r) {
        uint8_t* row = chroma + r * 2 * width;
        const bool plane_start = r % chroma_height(f) == 0;
        const uint8_t* near = width > 1 ? row + 2 * width - 4
                            : plane_start ? nullptr : row - 2;
        const int32_t reference = near ? near[0] | near[1] << 8 : 1 << (f.depth - 1);
        const int32_t low = row[2 * width - 2];
        int32_t high = reference - low + 128 < 0 ? 0 : (reference - low + 128) >> 8;
        if (high > top >> 8)
            high = top >> 8;
        row[2 * width - 1] = static_cast<uint8_t>(high);
    }
}

// Why a frame is the size it is, for a message about a frame that does not fit:
// " (1734 bytes: Y 33x17, Cb and Cr 17x9, 2 bytes a sample)".
static std::string frame_size_reason(const Y4mInput* in) {
    const Y4mFormat& f = in->format;
    std::string text = " (" + std::to_string(in->stored_bytes) + " bytes: Y "
                     + std::to_string(f.width) + "x" + std::to_string(f.height);
    if (!f.grey)
        text += ", Cb and Cr " + std::to_string(chroma_width(f)) + "x"
              + std::to_string(chroma_height(f));
    text += f.depth > 8 ? ", 2 bytes a sample" : ", a byte a sample";
    if (in->short_chroma_rows)
        text += ", each chroma row a byte short as ffmpeg writes it";
    return text + ")";
}

bool open_y4m_input(Y4mInput* in, FILE* stream, FILE* spool, std::string* error) {
    in->stream = stream;
    in->spool = spool;
    in->frame_offsets.clear();
    in->spool_size = 0;
    in->at_end = false;
    in->short_chroma_rows = false;
    in->pending.clear();
    in->damage.clear();
    std::string line;
    const int got = read_line(stream, &line, 4096);
    const bool magic = line.compare(0, 9, "YUV4MPEG2") == 0;
    if (got != 1) {
        *error = got == 0 ? "empty input, not a YUV4MPEG2 stream"
               : magic    ? "header line is not terminated"
                          : "not a YUV4MPEG2 stream";
        return false;
    }
    if (!parse_y4m_header(line, &in->format, error))
        return false;
    in->stored_bytes = frame_bytes(in->format);
    in->scan_offset = 0;
    in->file_size = 0;
    if (spool == nullptr) {
        in->scan_offset = tell64(stream);
        if (seek_end64(stream) != 0 || (in->file_size = tell64(stream)) < 0
            || seek64(stream, in->scan_offset) != 0) {
            *error = "cannot seek in the input";
            return false;
        }
    }
    return true;
}

static const char kFrameLine[kY4mFrameLineBytes + 1] = "FRAME\n";

void put_y4m_frame_line(uint8_t* at) {
    memcpy(at, kFrameLine, kY4mFrameLineBytes);
}

bool write_y4m_frame_line(FILE* out) {
    return fwrite(kFrameLine, 1, kY4mFrameLineBytes, out) == kY4mFrameLineBytes;
}

// The parameters of a FRAME line are text. A line that runs on into bytes that are not is a
// damaged one whose newline lies in the planes: taking it would move the fault to the next
// frame.
static bool frame_header_ok(const std::string& line) {
    if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' '))
        return false;
    for (char c : line)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

static int spool_failed(const Y4mInput& in, int64_t number, std::string* error) {
    *error = "cannot keep frame " + std::to_string(number)
           + " of the piped input in the temporary folder: " + write_reason(in.spool, errno, true);
    return -1;
}

static bool starts_frame_line(const char* bytes) {
    return memcmp(bytes, "FRAME", 5) == 0 && (bytes[5] == ' ' || bytes[5] == '\n');
}

// Whether a frame of a seekable file may end at `at`: the file ends there, or a FRAME line
// starts there. A first frame that may end both at its full and its short size has the full
// one; valid samples above 8 bits never hold "FR" (its high byte is above 15), so only a
// damaged stream can.
static bool frame_may_end_at(Y4mInput* in, int64_t at) {
    char head[6];
    return at == in->file_size
        || (at < in->file_size && seek64(in->stream, at) == 0
            && fread(head, 1, 6, in->stream) == 6 && starts_frame_line(head));
}

// A pipe's frame in the short layout, or the first frame of a clip that may have it: read
// whole into `into`, then widened there. The first frame's layout is told as a file's is,
// by where it may end (frame_may_end_at), from the bytes after its short planes: as far as
// a FRAME line after its full ones, kept for the next read. Same results as
// index_next_frame.
static int read_whole_pipe_frame(Y4mInput* in, int64_t number, uint8_t* into, std::string* error) {
    const int64_t bytes = frame_bytes(in->format), short_bytes = short_frame_bytes(in->format);
    int64_t got = int64_t(read_stream(in, into, size_t(short_bytes)));
    if (got == short_bytes && number == 0) {
        const size_t rest = size_t(bytes - short_bytes);
        std::string ahead(rest + 6, '\0');
        ahead.resize(read_stream(in, reinterpret_cast<uint8_t*>(&ahead[0]), ahead.size()));
        const auto ends_at = [&](size_t at) {
            return ahead.size() == at || (ahead.size() >= at + 6 && starts_frame_line(&ahead[at]));
        };
        in->short_chroma_rows = !ends_at(rest) && ends_at(0);
        const size_t planes = in->short_chroma_rows ? 0 : (ahead.size() < rest ? ahead.size() : rest);
        memcpy(into + short_bytes, ahead.data(), planes);
        got += int64_t(planes);
        in->pending = ahead.substr(planes) + in->pending;
        if (in->short_chroma_rows)
            in->stored_bytes = short_bytes;
    }
    if (got != in->stored_bytes) {
        *error = "frame " + std::to_string(number) + " is truncated (" + std::to_string(got)
               + " of " + std::to_string(in->stored_bytes) + " bytes)";
        return -1;
    }
    if (in->short_chroma_rows)
        widen_short_chroma_rows(in->format, into);
    return 1;
}

// Indexes the next frame of the stream. Same results as ensure_y4m_frame. With `planes`, a
// pipe's frame is read into them whole and kept in the spool from there (or, with `defer`,
// later by spool_y4m_frame), and *filled says so.
static int index_frame_once(Y4mInput* in, std::string* error, uint8_t* planes, bool* filled,
                            bool defer);

// Every failure stays: the same frame, asked for again, fails with the same message.
static int index_next_frame(Y4mInput* in, std::string* error, uint8_t* planes = nullptr,
                            bool* filled = nullptr, bool defer = false) {
    if (!in->damage.empty()) {
        *error = in->damage;
        return -1;
    }
    const int r = index_frame_once(in, error, planes, filled, defer);
    if (r < 0)
        in->damage = *error;
    return r;
}

static int index_frame_once(Y4mInput* in, std::string* error, uint8_t* planes, bool* filled,
                            bool defer) {
    const int64_t number = static_cast<int64_t>(in->frame_offsets.size());
    const int64_t bytes = frame_bytes(in->format);
    std::string line;
    if (in->spool == nullptr && tell64(in->stream) != in->scan_offset
        && seek64(in->stream, in->scan_offset) != 0) {
        *error = "cannot seek to frame " + std::to_string(number);
        return -1;
    }
    const int got = read_line(in->stream, &line, 1024, in->spool ? &in->pending : nullptr);
    if (got == 0) {
        in->at_end = true;
        return 0;
    }
    if (got < 0 || !frame_header_ok(line)) {
        *error = "frame " + std::to_string(number)
               + (got == -1 ? " is truncated (the stream ends inside its FRAME line)"
                          : " has no FRAME header"
                            + (number > 0 ? " where the frame before ends" + frame_size_reason(in)
                                          : std::string()));
        return -1;
    }
    if (in->spool == nullptr) {
        const int64_t planes = tell64(in->stream);
        // A file that grew since it was opened is measured again before a frame is
        // called truncated.
        if (in->file_size - planes < bytes && seek_end64(in->stream) == 0) {
            in->file_size = tell64(in->stream);
            seek64(in->stream, planes);
        }
        if (number == 0 && may_have_short_chroma_rows(in->format)) {
            const int64_t short_bytes = short_frame_bytes(in->format);
            in->short_chroma_rows = !frame_may_end_at(in, planes + bytes)
                                 && frame_may_end_at(in, planes + short_bytes);
            if (in->short_chroma_rows)
                in->stored_bytes = short_bytes;
            seek64(in->stream, planes);
        }
        const int64_t size = in->file_size;
        if (size - planes < in->stored_bytes) {
            *error = "frame " + std::to_string(number) + " is truncated ("
                   + std::to_string(size - planes) + " of " + std::to_string(in->stored_bytes)
                   + " bytes)";
            return -1;
        }
        in->frame_offsets.push_back(planes);
        in->scan_offset = planes + in->stored_bytes;
        return 1;
    }
    if (in->short_chroma_rows || (number == 0 && may_have_short_chroma_rows(in->format))) {
        // Whole, as a short row cannot be widened in pieces.
        defer = defer && planes != nullptr;
        if (planes == nullptr)
            in->copy_buffer.resize(static_cast<size_t>(bytes));
        uint8_t* into = planes ? planes : in->copy_buffer.data();
        const int r = read_whole_pipe_frame(in, number, into, error);
        if (r <= 0)
            return r;
        if (!defer && (seek64(in->spool, in->spool_size) != 0
                       || write_in_slices(in->spool, into, size_t(bytes)) != size_t(bytes)
                       || fflush(in->spool) != 0))
            return spool_failed(*in, number, error);
        in->frame_offsets.push_back(in->spool_size);
        in->spool_size += bytes;
        if (filled)
            *filled = planes != nullptr;
        return 1;
    }
    // Copied a megabyte at a time, or whole into the caller's planes: a frame of a pipe is
    // never in memory as a whole here. Flushed at once: a full temporary folder shows at the
    // frame that did not fit.
    defer = defer && planes != nullptr;
    if (planes == nullptr)
        in->copy_buffer.resize(static_cast<size_t>(bytes < (1 << 20) ? bytes : (1 << 20)));
    const int64_t chunk = planes ? bytes : int64_t(in->copy_buffer.size());
    if (!defer && seek64(in->spool, in->spool_size) != 0)
        return spool_failed(*in, number, error);
    int64_t copied = 0;
    while (copied < bytes) {
        uint8_t* into = planes ? planes + copied : in->copy_buffer.data();
        const size_t want = static_cast<size_t>(bytes - copied < chunk ? bytes - copied : chunk);
        const size_t read = read_stream(in, into, want);
        if (!defer && read > 0 && write_in_slices(in->spool, into, read) != read)
            return spool_failed(*in, number, error);
        copied += int64_t(read);
        if (read != want) {
            *error = "frame " + std::to_string(number) + " is truncated ("
                   + std::to_string(copied) + " of " + std::to_string(bytes) + " bytes)";
            return -1;
        }
    }
    if (!defer && fflush(in->spool) != 0)
        return spool_failed(*in, number, error);
    in->frame_offsets.push_back(in->spool_size);
    in->spool_size += bytes;
    if (filled)
        *filled = planes != nullptr;
    return 1;
}

int ensure_y4m_frame(Y4mInput* in, int64_t frame, std::string* error) {
    if (frame < 0)
        return 0;
    while (static_cast<int64_t>(in->frame_offsets.size()) <= frame) {
        if (in->at_end)
            return 0;
        const int r = index_next_frame(in, error);
        if (r <= 0)
            return r;
    }
    return 1;
}

bool read_y4m_frame(Y4mInput* in, int64_t frame, uint8_t* planes, std::string* error) {
    FILE* f = in->spool ? in->spool : in->stream;
    const size_t bytes = static_cast<size_t>(in->spool ? frame_bytes(in->format) : in->stored_bytes);
    const int64_t offset = in->frame_offsets[static_cast<size_t>(frame)];
    const bool seek = in->spool != nullptr || tell64(f) != offset;
    if ((seek && seek64(f, offset) != 0) || fread(planes, 1, bytes, f) != bytes) {
        *error = "cannot read frame " + std::to_string(frame)
               + (in->spool ? " back from the temporary folder: " : ": ") + strerror(errno);
        return false;
    }
    if (in->spool == nullptr && in->short_chroma_rows)
        widen_short_chroma_rows(in->format, planes);
    return true;
}

int fetch_y4m_frame(Y4mInput* in, int64_t frame, uint8_t* planes, std::string* error,
                    bool* spool_later) {
    if (spool_later)
        *spool_later = false;
    if (frame < 0)
        return 0;
    while (static_cast<int64_t>(in->frame_offsets.size()) <= frame) {
        if (in->at_end)
            return 0;
        const bool last = static_cast<int64_t>(in->frame_offsets.size()) == frame;
        bool filled = false;
        const int r = index_next_frame(in, error, last ? planes : nullptr, &filled,
                                       spool_later != nullptr);
        if (r <= 0)
            return r;
        if (filled) {
            if (spool_later)
                *spool_later = in->spool != nullptr;
            return 1;
        }
    }
    return read_y4m_frame(in, frame, planes, error) ? 1 : -1;
}

bool spool_y4m_frame(Y4mInput* in, int64_t frame, const uint8_t* planes, std::string* error) {
    const int64_t bytes = frame_bytes(in->format);
    if (seek64(in->spool, frame * bytes) != 0
        || write_in_slices(in->spool, planes, static_cast<size_t>(bytes)) != static_cast<size_t>(bytes)
        || fflush(in->spool) != 0) {
        spool_failed(*in, frame, error);
        return false;
    }
    return true;
}

int fetch_y4m_rows(Y4mInput* in, int64_t frame, int32_t first_row, int32_t end_row,
                   uint8_t* planes, std::string* error) {
    if (frame < 0)
        return 0;
    if (frame >= static_cast<int64_t>(in->frame_offsets.size())
        || (in->spool == nullptr && in->short_chroma_rows))
        return fetch_y4m_frame(in, frame, planes, error);
    const Y4mFormat& f = in->format;
    const int64_t bytes = sample_bytes(f);
    first_row = first_row < 0 ? 0 : first_row > f.height ? f.height : first_row;
    end_row = end_row < first_row ? first_row : end_row > f.height ? f.height : end_row;
    // Each plane's run of rows: where it starts in the frame and how long it is.
    struct Run { int64_t at, size; } runs[3];
    int32_t count = 0;
    const int64_t luma_row = int64_t(f.width) * bytes;
    runs[count++] = Run{ first_row * luma_row, (end_row - first_row) * luma_row };
    if (!f.grey) {
        const int64_t chroma_row = int64_t(chroma_width(f)) * bytes;
        const int64_t plane = chroma_row * chroma_height(f);
        const int32_t c0 = first_row >> f.chroma_shift_y;
        const int32_t c1 = (end_row + (1 << f.chroma_shift_y) - 1) >> f.chroma_shift_y;
        for (int32_t k = 0; k < 2; ++k)
            runs[count++] = Run{ luma_row * f.height + k * plane + c0 * chroma_row,
                                 (c1 - c0) * chroma_row };
    }
    FILE* file = in->spool ? in->spool : in->stream;
    const int64_t offset = in->frame_offsets[static_cast<size_t>(frame)];
    for (int32_t k = 0; k < count; ++k) {
        const size_t size = static_cast<size_t>(runs[k].size);
        if (size == 0)
            continue;
        if (seek64(file, offset + runs[k].at) != 0 || fread(planes + runs[k].at, 1, size, file) != size) {
            *error = "cannot read frame " + std::to_string(frame)
                   + (in->spool ? " back from the temporary folder: " : ": ") + strerror(errno);
            return -1;
        }
    }
    return 1;
}

bool open_y4m_clip(const std::string& path, Y4mClip* clip, std::string* error) {
    clip->path = path;
    bool seekable = false;
    if (!open_input(path, &clip->stream, &seekable, error))
        return false;
    if ((!seekable && (clip->spool = open_spool_file(error)) == nullptr) ||
        !open_y4m_input(&clip->input, clip->stream, clip->spool, error)) {
        *error = input_name(path) + ": " + *error;
        return false;
    }
    return true;
}

void close_y4m_clip(Y4mClip* clip) {
    if (clip->stream)
        close_input(clip->path, clip->stream);
    if (clip->spool)
        close_spool_file(clip->spool);
    clip->stream = clip->spool = nullptr;
}

Y4mClip::~Y4mClip() { close_y4m_clip(this); }
