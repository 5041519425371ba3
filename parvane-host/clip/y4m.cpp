/*
 * Reads Y4M clips: it parses the header, finds where the planes of each frame lie, and reads
 * frames by number. Frames are indexed in order, because a FRAME line may carry parameters and so
 * has no fixed length; frame_offsets grows by one entry per frame found. A seekable file is read
 * in place, while a pipe passes only once, so its frames go to a spool file, packed without their
 * FRAME lines. open_y4m_input has to succeed before frames are asked for, and read_y4m_frame needs
 * a frame that is already indexed. The first failure is kept in the input's damage text and stops
 * further indexing.
 */
#include "parvane-host/clip/y4m.h"

#include "parvane-host/clip/files.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

int seek64(FILE* f, int64_t offset) {
#if defined(_WIN32)
    // Plain fseek takes a long, which has 32 bits on Windows and cannot reach past 2 GB.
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
    // Zero here and in chroma_height makes frame_bytes count the luma plane alone.
    if (f.grey)
        return 0;
    // Rounds up so that the last column of an odd width has a chroma sample: width 5 with shift 1
    // gives (5 + 1) >> 1 = 3.
    return (f.width + (1 << f.chroma_shift_x) - 1) >> f.chroma_shift_x;
}

int32_t chroma_height(const Y4mFormat& f) {
    if (f.grey)
        return 0;
    return (f.height + (1 << f.chroma_shift_y) - 1) >> f.chroma_shift_y;
}

int32_t sample_bytes(const Y4mFormat& f) {
    // Samples of 10 and 12 bits take two bytes each.
    return f.depth > 8 ? 2 : 1;
}

int64_t frame_bytes(const Y4mFormat& f) {
    // The planes only, without the FRAME line. A 5 x 3 picture in 8-bit 4:2:0 has 15 luma bytes
    // and 2 x 3 x 2 chroma bytes, 27 in all.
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
    // The text after the C of the header's colour tag, matched whole and case-sensitively.
    const char* tag;
    // The shifts are powers of two: shift_x 1 means that one chroma sample covers two columns. The
    // depth is in bits per sample.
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
    // Five digits are enough for 16384 and hold v to 99999, so the sum below cannot overflow
    // before the range check.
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
    // Only the lookup uses the substitute name. The tag is stored as given, so a stream without a
    // C tag gets a header without one from format_y4m_header.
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
    // Filled as a local and copied out at the end, so *out keeps its old value when the size or
    // the colour tag is refused.
    Y4mFormat f{};
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) {
        *error = "the picture size " + std::to_string(width) + "x" + std::to_string(height)
               + " is not 1 to " + std::to_string(kMaxSide) + " pixels a side";
        return false;
    }
    f.width = width;
    f.height = height;
    // 25 frames a second, progressive, square pixels. The leading space matters: format_y4m_header
    // appends this text straight after the height.
    f.other_tags = " F25:1 Ip A1:1";
    if (!set_colour_layout(colour_tag, &f, error))
        return false;
    *out = f;
    return true;
}

bool parse_y4m_header(const std::string& line, Y4mFormat* out, std::string* error) {
    static const char kMagic[] = "YUV4MPEG2";
    // compare() shortens the range for a short line, which then differs instead of failing. The
    // second test refuses a longer word such as YUV4MPEG2X.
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
        // Skips runs of spaces, so a double or trailing space does not produce an empty tag.
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos >= line.size())
            break;
        size_t end = line.find(' ', pos);
        if (end == std::string::npos)
            end = line.size();
        const std::string tag = line.substr(pos, end - pos);
        // The tag has at least one character here, because line[pos] is not a space. The value may
        // be empty: a bare W reaches parse_size as "" and is refused.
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
            // Only remembered here; the layout is looked up after the loop. If the tag is
            // repeated, the last one counts.
            f.colour_tag = value;
            break;
        default:
            // Kept word for word, each with its leading space, so that rate, interlacing and
            // aspect tags pass through to a header written from this format.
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
    // Moved out first, so that the reference passed on does not point at the field that
    // set_colour_layout assigns.
    colour_tag.swap(f.colour_tag);
    if (!set_colour_layout(colour_tag, &f, error))
        return false;
    *out = f;
    return true;
}

std::string format_y4m_header(const Y4mFormat& f) {
    std::string line = "YUV4MPEG2 W" + std::to_string(f.width) + " H" + std::to_string(f.height);
    // The colour tag goes last whatever its place in the header that was read, so the order of
    // tags can change between input and output.
    line += f.other_tags;
    if (!f.colour_tag.empty())
        line += " C" + f.colour_tag;
    return line + "\n";
}

// ---------------------------------------------------------------------------------------
// Frames

// Reads one line, up to `limit` bytes, without its newline. 1: a line; 0: the stream
// ended before the first byte; -1: it ended inside the line; -2: the line is too long.
static int read_line(FILE* f, std::string* line, size_t limit) {
    line->clear();
    // Held as an int, so that the byte 0xFF stays distinct from EOF.
    int c = fgetc(f);
    if (c == EOF)
        return 0;
    while (c != '\n') {
        if (c == EOF)
            return -1;
        // Tested before the byte is added, so a line of exactly `limit` bytes is accepted. On -1
        // and -2 the bytes read so far stay in `line`, which open_y4m_input uses to choose its
        // message.
        if (line->size() >= limit)
            return -2;
        line->push_back(static_cast<char>(c));
        c = fgetc(f);
    }
    return 1;
}

bool open_y4m_input(Y4mInput* in, FILE* stream, FILE* spool, std::string* error) {
    // Resets the index and the damage text, so a Y4mInput can be opened again on another stream. A
    // null spool marks the stream as seekable in all that follows.
    in->stream = stream;
    in->spool = spool;
    in->frame_offsets.clear();
    in->spool_size = 0;
    in->at_end = false;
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
    in->scan_offset = 0;
    in->file_size = 0;
    if (spool == nullptr) {
        // The header has just been read, so this is the offset of the first FRAME line. The size
        // is then measured at the end of the file, and the position is put back for the first
        // frame.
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

static bool frame_header_ok(const std::string& line) {
    // Parameters after "FRAME " are accepted and ignored; a word such as FRAMES is refused.
    return line.compare(0, 5, "FRAME") == 0 && (line.size() == 5 || line[5] == ' ');
}

// Answers -1 so that index_frame_once can return it directly. It reads errno, so call it straight
// after the failed operation, before another library call can change the value.
static int spool_failed(int64_t number, std::string* error) {
    *error = "cannot keep frame " + std::to_string(number)
           + " of the piped input in the temporary folder: " + strerror(errno);
    return -1;
}

// Indexes the next frame of the stream. Same results as ensure_y4m_frame. With `planes`, a
// pipe's frame is read into them whole and kept in the spool from there (or, with `defer`,
// later by spool_y4m_frame), and *filled says so.
static int index_frame_once(Y4mInput* in, std::string* error, uint8_t* planes, bool* filled,
                            bool defer);

// Every failure stays: the same frame, asked for again, fails with the same message.
static int index_next_frame(Y4mInput* in, std::string* error, uint8_t* planes = nullptr,
                            bool* filled = nullptr, bool defer = false) {
    // After a failure the stream may stand in the middle of a frame, so reading on would take
    // picture bytes for a FRAME line.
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
    // The count of frames indexed so far is the number of the next one.
    const int64_t number = static_cast<int64_t>(in->frame_offsets.size());
    const int64_t bytes = frame_bytes(in->format);
    std::string line;
    // read_y4m_frame moves the same stream, so the position may have to return to the scan point.
    // Asking first spares a seek when frames are read in order, since the end of one frame is then
    // the scan point.
    if (in->spool == nullptr && tell64(in->stream) != in->scan_offset
        && seek64(in->stream, in->scan_offset) != 0) {
        *error = "cannot seek to frame " + std::to_string(number);
        return -1;
    }
    const int got = read_line(in->stream, &line, 1024);
    // The stream may end only here, between two frames; an end inside a FRAME line or inside the
    // planes is an error.
    if (got == 0) {
        in->at_end = true;
        return 0;
    }
    if (got < 0 || !frame_header_ok(line)) {
        *error = "frame " + std::to_string(number)
               + (got == -1 ? " is truncated (the stream ends inside its FRAME line)"
                          : " has no FRAME header");
        return -1;
    }
    if (in->spool == nullptr) {
        // In this branch `planes` is a file offset and hides the buffer parameter. Nothing is read
        // into the buffer and *filled stays false, so fetch_y4m_frame goes on to read_y4m_frame.
        const int64_t planes = tell64(in->stream);
        // A file that grew since it was opened is measured again before a frame is
        // called truncated.
        if (in->file_size - planes < bytes && seek_end64(in->stream) == 0) {
            in->file_size = tell64(in->stream);
            seek64(in->stream, planes);
        }
        const int64_t size = in->file_size;
        if (size - planes < bytes) {
            *error = "frame " + std::to_string(number) + " is truncated ("
                   + std::to_string(size - planes) + " of " + std::to_string(bytes) + " bytes)";
            return -1;
        }
        // Recorded only once the whole frame is known to be there, so an entry in frame_offsets
        // stands for complete planes.
        in->frame_offsets.push_back(planes);
        in->scan_offset = planes + bytes;
        return 1;
    }
    // Copied a megabyte at a time, or whole into the caller's planes: a frame of a pipe is
    // never in memory as a whole here. Flushed at once: a full temporary folder shows at the
    // frame that did not fit.
    defer = defer && planes != nullptr;
    if (planes == nullptr)
        in->copy_buffer.resize(static_cast<size_t>(bytes < (1 << 20) ? bytes : (1 << 20)));
    // A frame of 2.5 MB passes through the buffer in pieces of 1, 1 and 0.5 MB; with the caller's
    // planes it is a single read.
    const int64_t chunk = planes ? bytes : int64_t(in->copy_buffer.size());
    // Reading an earlier frame back moves the spool's position, so each frame seeks to the end of
    // the kept data. C also requires a seek between reading and writing one stream.
    if (!defer && seek64(in->spool, in->spool_size) != 0)
        return spool_failed(number, error);
    int64_t copied = 0;
    while (copied < bytes) {
        uint8_t* into = planes ? planes + copied : in->copy_buffer.data();
        const size_t want = static_cast<size_t>(bytes - copied < chunk ? bytes - copied : chunk);
        const size_t read = fread(into, 1, want, in->stream);
        // Written before the short read is examined. Bytes of a truncated frame may thus reach the
        // spool, but spool_size does not advance over them.
        if (!defer && read > 0 && write_in_slices(in->spool, into, read) != read)
            return spool_failed(number, error);
        copied += int64_t(read);
        if (read != want) {
            *error = "frame " + std::to_string(number) + " is truncated ("
                   + std::to_string(copied) + " of " + std::to_string(bytes) + " bytes)";
            return -1;
        }
    }
    if (!defer && fflush(in->spool) != 0)
        return spool_failed(number, error);
    // With `defer` this reserves the place although the bytes are not there yet: spool_y4m_frame
    // has to write them before read_y4m_frame asks for this frame.
    in->frame_offsets.push_back(in->spool_size);
    in->spool_size += bytes;
    if (filled)
        *filled = planes != nullptr;
    return 1;
}

// Indexes forward until `frame` is known. 1: it is there; 0: the clip ends before it, or the
// number is negative; -1: the input is damaged, with the reason in *error.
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
    const size_t bytes = static_cast<size_t>(frame_bytes(in->format));
    // The frame must have been indexed before, by ensure_y4m_frame or fetch_y4m_frame.
    const int64_t offset = in->frame_offsets[static_cast<size_t>(frame)];
    // The spool is also written, and C requires a seek between a write and a read, so it seeks
    // each time. A plain file seeks only when it stands elsewhere.
    const bool seek = in->spool != nullptr || tell64(f) != offset;
    if ((seek && seek64(f, offset) != 0) || fread(planes, 1, bytes, f) != bytes) {
        *error = "cannot read frame " + std::to_string(frame)
               + (in->spool ? " back from the temporary folder: " : ": ") + strerror(errno);
        return false;
    }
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
        // Only the frame asked for may land in the caller's planes. Frames skipped on the way
        // there are copied to the spool at once, even when the caller offers to spool later.
        const bool last = static_cast<int64_t>(in->frame_offsets.size()) == frame;
        bool filled = false;
        const int r = index_next_frame(in, error, last ? planes : nullptr, &filled,
                                       spool_later != nullptr);
        if (r <= 0)
            return r;
        // Set only for a pipe, whose bytes are already in `planes`. If *spool_later comes back
        // true, the caller owes a spool_y4m_frame with these planes.
        if (filled) {
            if (spool_later)
                *spool_later = in->spool != nullptr;
            return 1;
        }
    }
    // Reached for a frame that was indexed earlier, and for a new frame of a seekable file.
    return read_y4m_frame(in, frame, planes, error) ? 1 : -1;
}

bool spool_y4m_frame(Y4mInput* in, int64_t frame, const uint8_t* planes, std::string* error) {
    const int64_t bytes = frame_bytes(in->format);
    // The same place that index_frame_once reserved, as each spooled frame takes exactly `bytes`:
    // at 27 bytes a frame, frame 3 starts at 81.
    if (seek64(in->spool, frame * bytes) != 0
        || write_in_slices(in->spool, planes, static_cast<size_t>(bytes)) != static_cast<size_t>(bytes)
        || fflush(in->spool) != 0) {
        spool_failed(frame, error);
        return false;
    }
    return true;
}

bool open_y4m_clip(const std::string& path, Y4mClip* clip, std::string* error) {
    clip->path = path;
    bool seekable = false;
    // On failure the files opened so far stay in the clip, and close_y4m_clip or the destructor
    // closes them.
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
        fclose(clip->spool);
    // Cleared so that the destructor does nothing after an explicit close.
    clip->stream = clip->spool = nullptr;
}

Y4mClip::~Y4mClip() { close_y4m_clip(this); }
