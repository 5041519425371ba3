// YUV4MPEG2 streams at 8, 10 and 12 bits a sample: the header, the frame index, and random access to
// the frames of a file or of a pipe that is spooled to a temporary file as it arrives.
// Portable: plain C stdio, no <windows.h>.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

// Chroma layouts that the tool reads and writes. The 4:2:0 sitings differ only in where
// a chroma sample sits between its luma samples; the tool treats them alike. Samples of 10
// and 12 bits take two bytes each, little-endian, as ffmpeg writes yuv4xxp10le and p12le;
// a grey stream (Cmono, 8 bits) has its Y plane only.
struct Y4mFormat {
    int32_t width, height;
    int32_t chroma_shift_x, chroma_shift_y;   // 0 0 for 4:4:4, 1 0 for 4:2:2, 1 1 for 4:2:0
    int32_t depth;                            // bits a sample: 8, 10 or 12
    bool grey;                                // no chroma planes
    std::string colour_tag;                   // as written after 'C', e.g. "420jpeg"
    std::string other_tags;                   // every tag but W H C, " F25:1 Ip A1:1", kept as is
};

int32_t chroma_width(const Y4mFormat& f);    // 0 for grey
int32_t chroma_height(const Y4mFormat& f);   // 0 for grey
int32_t sample_bytes(const Y4mFormat& f);    // 1, or 2 above 8 bits
int64_t frame_bytes(const Y4mFormat& f);      // Y, Cb and Cr planes of one frame
// What the tool says when the pictures of `f` do not fit in memory:
// "picture too large for memory: 8192x8192 C444".
std::string too_large_for_memory(const Y4mFormat& f);

// The line that starts each frame, as the tool writes it: "FRAME\n".
enum : size_t { kY4mFrameLineBytes = 6 };
void put_y4m_frame_line(uint8_t* at);     // kY4mFrameLineBytes bytes
bool write_y4m_frame_line(FILE* out);

// Parses the stream header line (without its newline). On failure returns false and puts
// what is wrong into `error`, e.g. "not a YUV4MPEG2 stream".
bool parse_y4m_header(const std::string& line, Y4mFormat* out, std::string* error);
std::string format_y4m_header(const Y4mFormat& f);   // with the newline

// The format of a clip that the tool makes itself: the size, a colour tag as in a header
// ("420jpeg", "444", ...; "" for none), 25 frames a second, progressive, square pixels.
// The limits are those of parse_y4m_header.
bool make_y4m_format(int32_t width, int32_t height, const std::string& colour_tag,
                     Y4mFormat* out, std::string* error);

// The frames of one input stream. A seekable file is read where it lies; a pipe is copied
// into `spool` (a temporary file, read and write) as far as the frames asked for reach.
// Only the byte offset of each frame is kept in memory, never a picture.
struct Y4mInput {
    FILE* stream;             // the input as opened
    FILE* spool;              // null for a seekable file
    Y4mFormat format;
    std::vector<int64_t> frame_offsets;   // of each frame's planes, in `stream` or `spool`
    int64_t scan_offset;      // where the next frame header starts in the seekable file
    int64_t file_size;        // of the seekable file, as it was when opened
    int64_t spool_size;
    bool at_end;              // no frame after frame_offsets.back()
    // Why no frame after frame_offsets.back() can be read, once one could not: a pipe's
    // stream has moved past the damage, and a second try would read from inside it.
    std::string damage;
    std::vector<uint8_t> copy_buffer;     // a pipe's frames pass through it to the spool
    // ffmpeg writes each chroma row of two-byte samples at an odd width as width bytes, the
    // last sample's high byte left out. Told from the first frame, by what follows it; such
    // frames are stored_bytes long in the stream, and read (and spooled) whole.
    bool short_chroma_rows;
    int64_t stored_bytes;     // of each frame's planes in the stream
    std::string pending;      // read from a pipe past the first frame while telling its layout
};

// Reads the header. `spool` is null for a seekable input. False with a message on failure;
// the caller names the file.
bool open_y4m_input(Y4mInput* in, FILE* stream, FILE* spool, std::string* error);

// A clip as the user names it ("-" is standard input): the stream, its spool when it is a
// pipe, and its reader. Every command that reads a clip opens it this way.
struct Y4mClip {
    std::string path;
    FILE* stream = nullptr;
    FILE* spool = nullptr;
    Y4mInput input = {};

    ~Y4mClip();
};
// Opens the stream, a spool for a pipe, and reads the header. False with a message that
// names the file; what was opened is released with the clip.
bool open_y4m_clip(const std::string& path, Y4mClip* clip, std::string* error);
void close_y4m_clip(Y4mClip* clip);   // at once; the clip's end does it otherwise

// Makes sure that frame `frame` is indexed, reading as far as needed. Returns 1 when it
// exists, 0 when the stream ends before it, -1 on a damaged stream (message in `error`).
int ensure_y4m_frame(Y4mInput* in, int64_t frame, std::string* error);

// Reads the planes of an indexed frame into `planes` (frame_bytes of the format), whatever
// layout the stream has. A file's frame just indexed is read where the file stands,
// without a seek.
bool read_y4m_frame(Y4mInput* in, int64_t frame, uint8_t* planes, std::string* error);

// ensure_y4m_frame and read_y4m_frame in one, with the same results as the first: a pipe's
// next frame goes from the pipe into `planes` and from there into the spool, so it is not
// read back. With `spool_later`, such a frame is not written to the spool and
// *spool_later is set: the caller hands the planes to spool_y4m_frame, and reads the frame
// back only after that. The spool holds each frame at frame * frame_bytes.
int fetch_y4m_frame(Y4mInput* in, int64_t frame, uint8_t* planes, std::string* error,
                    bool* spool_later = nullptr);
bool spool_y4m_frame(Y4mInput* in, int64_t frame, const uint8_t* planes, std::string* error);

// fetch_y4m_frame of the picture rows [first_row, end_row) alone: of each plane only the
// rows that hold them are read into `planes` (at their places; the other bytes are left as
// they are), from a file or the spool, whichever holds the frame. A frame still to be
// indexed, or stored in ffmpeg's short rows, is read whole.
int fetch_y4m_rows(Y4mInput* in, int64_t frame, int32_t first_row, int32_t end_row,
                   uint8_t* planes, std::string* error);

// 64-bit positions on every platform.
int seek64(FILE* f, int64_t offset);
int64_t tell64(FILE* f);
