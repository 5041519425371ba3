// The portable library of parvane-host: Y4M headers and frame access, the settings text and
// block, the generated clip and the text of messages (the sample conversion has
// conversion_test.cpp).
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/scratch_file.h"
#include "media/generated_clip.h"
#include "media/message_text.h"
#include "media/settings_text.h"
#include "media/y4m.h"
#include "tests/native/scratch_file.h"

// ---------------------------------------------------------------------------------------
// Y4M headers

struct HeaderCase {
    const char* what;
    // The line without its newline, as parse_y4m_header takes it; format_y4m_header writes one
    // with the newline.
    const char* line;
    // The shifts are powers of two: 1, 0 is half the width at full height (4:2:2), and 1, 1 halves
    // both (4:2:0). They are compared only for a line that parses, so the failing cases leave them
    // at 0.
    int width, height, shift_x, shift_y;
    const char* error;       // nullptr: parses
};
// An expected error is a part of the message, so the words around it may change. Grey parses with
// shifts 0, 0 just as 4:4:4 does, so the shifts alone do not tell the two apart.
static const HeaderCase kHeaders[] = {
    { "4:4:4 with other tags", "YUV4MPEG2 W160 H120 F25:1 Ip A1:1 C444", 160, 120, 0, 0, nullptr },
    { "no colour tag is 4:2:0", "YUV4MPEG2 W7 H5", 7, 5, 1, 1, nullptr },
    { "4:2:0 mpeg2 siting", "YUV4MPEG2 C420mpeg2 W2 H2", 2, 2, 1, 1, nullptr },
    { "4:2:2", "YUV4MPEG2 W4 H4 C422", 4, 4, 1, 0, nullptr },
    { "other magic", "YUV4MPEG W4 H4", 0, 0, 0, 0, "not a YUV4MPEG2" },
    { "magic run on", "YUV4MPEG2W4 H4", 0, 0, 0, 0, "not a YUV4MPEG2" },
    { "a PNG", "\x89PNG", 0, 0, 0, 0, "not a YUV4MPEG2" },
    { "10-bit 4:2:0", "YUV4MPEG2 W4 H4 C420p10 XYSCSS=420P10", 4, 4, 1, 1, nullptr },
    { "12-bit 4:2:2", "YUV4MPEG2 W4 H4 C422p12", 4, 4, 1, 0, nullptr },
    { "grey", "YUV4MPEG2 W4 H4 Cmono", 4, 4, 0, 0, nullptr },
    { "16-bit", "YUV4MPEG2 W4 H4 C444p16", 0, 0, 0, 0, "unsupported colour format C444p16" },
    { "alpha", "YUV4MPEG2 W4 H4 C444alpha", 0, 0, 0, 0, "unsupported colour format C444alpha" },
    { "no height", "YUV4MPEG2 W4", 0, 0, 0, 0, "no picture height" },
    { "zero width", "YUV4MPEG2 W0 H4", 0, 0, 0, 0, "bad picture width '0'" },
    { "huge height", "YUV4MPEG2 W4 H99999", 0, 0, 0, 0, "bad picture height" },
};

// Format and error are made anew for each case, so nothing is left over from the line before.
TEST(Y4mHeader, ParsesLayoutsAndNamesWhatIsWrong) {
    for (const HeaderCase& c : kHeaders) {
        SCOPED_TRACE(c.what);
        Y4mFormat f{};
        std::string error;
        const bool ok = parse_y4m_header(c.line, &f, &error);
        if (c.error == nullptr) {
            // ASSERT leaves the whole test here, so the cases after a line that wrongly fails are
            // not tried; the EXPECTs below let the loop go on.
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(c.width, f.width);
            EXPECT_EQ(c.height, f.height);
            EXPECT_EQ(c.shift_x, f.chroma_shift_x);
            EXPECT_EQ(c.shift_y, f.chroma_shift_y);
        } else {
            EXPECT_FALSE(ok);
            // find gives npos when the text is absent, so "not equal" means that the part is
            // somewhere in the message.
            EXPECT_NE(std::string::npos, error.find(c.error)) << error;
        }
    }
}

TEST(Y4mHeader, TheToolsOwnFormatKeepsTheReadersLimits) {
    Y4mFormat f{};
    std::string error;
    // Only the size and the layout are given, yet the line written from the format carries F25:1,
    // Ip and A1:1 as well.
    ASSERT_TRUE(make_y4m_format(7, 5, "422", &f, &error)) << error;
    EXPECT_EQ("YUV4MPEG2 W7 H5 F25:1 Ip A1:1 C422\n", format_y4m_header(f));
    Y4mFormat back{};
    ASSERT_TRUE(parse_y4m_header("YUV4MPEG2 W7 H5 F25:1 Ip A1:1 C422", &back, &error));
    EXPECT_EQ(1, back.chroma_shift_x);
    EXPECT_EQ(0, back.chroma_shift_y);
    // The size stands in the message as 16385x5. The check of error has to come before the next
    // call, which is handed the same string.
    EXPECT_FALSE(make_y4m_format(16385, 5, "420jpeg", &f, &error));
    EXPECT_NE(std::string::npos, error.find("16385x5")) << error;
    EXPECT_FALSE(make_y4m_format(0, 5, "420jpeg", &f, &error));
    // The layout is given without its C here, but the message names it as a header would, C411.
    EXPECT_FALSE(make_y4m_format(8, 8, "411", &f, &error));
    EXPECT_EQ("unsupported colour format C411 (444, 422 and 420 at 8, 10 or 12 bits, and mono, are "
              "read)", error);
}

// Tags that do not bear on the layout (rate, interlacing, aspect, X) come back as they were read,
// and so does the siting in 420mpeg2. The colour tag is written last wherever it stood, so the
// order may change: here XYSCSS moves in front of it.
TEST(Y4mHeader, WritesBackWhatItRead) {
    Y4mFormat f{};
    std::string error;
    ASSERT_TRUE(parse_y4m_header("YUV4MPEG2 W7 H5 F30000:1001 It A1:1 C420mpeg2 XYSCSS=420", &f,
                                 &error));
    EXPECT_EQ("YUV4MPEG2 W7 H5 F30000:1001 It A1:1 XYSCSS=420 C420mpeg2\n", format_y4m_header(f));
    // Odd sizes round up, so that the last column and row have chroma too: 7 wide gives 4 and 5
    // high gives 3.
    EXPECT_EQ(4, chroma_width(f));
    EXPECT_EQ(3, chroma_height(f));
    // 35 bytes of Y and twice 12 of chroma, 59 in all.
    EXPECT_EQ(7 * 5 + 2 * 4 * 3, frame_bytes(f));
}

TEST(Y4mHeader, DeepSamplesTakeTwoBytesAndGreyHasNoChroma) {
    // Worked out for 7 x 5: 4:2:0 has 35 + 24 = 59 samples, 118 bytes at 10 bits; 4:4:4 has 105
    // samples, 210 bytes; 4:2:2 has 35 + 40 = 75 samples, 150 bytes; grey has its 35 bytes of Y
    // alone.
    struct { const char* line; int depth; int64_t bytes; } cases[] = {
        { "YUV4MPEG2 W7 H5 C420p10", 10, 2 * (7 * 5 + 2 * 4 * 3) },
        { "YUV4MPEG2 W7 H5 C444p12", 12, 2 * 3 * 7 * 5 },
        { "YUV4MPEG2 W7 H5 C422p10", 10, 2 * (7 * 5 + 2 * 4 * 5) },
        { "YUV4MPEG2 W7 H5 Cmono", 8, 7 * 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Y4mFormat f{};
        std::string error;
        ASSERT_TRUE(parse_y4m_header(c.line, &f, &error)) << error;
        EXPECT_EQ(c.depth, f.depth);
        EXPECT_EQ(c.bytes, frame_bytes(f));
        // The colour tag is last already, so the line comes back unchanged. No rate or aspect is
        // made up for a header that was read without one.
        EXPECT_EQ(std::string(c.line) + "\n", format_y4m_header(f));
    }
}

// ---------------------------------------------------------------------------------------
// Frame access, a seekable file and a spooled pipe alike

static FILE* stream_of(const std::string& bytes) {
    // The caller owns the returned stream and has to close it.
    FILE* f = scratch_file();
    fwrite(bytes.data(), 1, bytes.size(), f);
    // Without this, reading would begin behind the last byte written. C also asks for a
    // positioning call between writing to a stream and reading from it.
    rewind(f);
    return f;
}

// Four frames of a 2 x 2 4:4:4 clip; frame k's bytes are all k + 1. Frame 2's header
// carries parameters, as a FRAME line may.
static std::string four_frames() {
    // Three planes of 2 x 2 samples make the 12 bytes of each frame.
    std::string s = "YUV4MPEG2 W2 H2 C444\n";
    // Counting from 1 keeps frame 0 apart from a zeroed buffer. Frame 2's line is 9 bytes long
    // against 6 for the others, so frame 3 starts 3 bytes later than a fixed distance between
    // frames would put it.
    for (int k = 0; k < 4; ++k)
        s += (k == 2 ? "FRAME Ip\n" : "FRAME\n") + std::string(12, static_cast<char>(k + 1));
    return s;
}

// fetch_y4m_frame reads a pipe's next frame straight into the planes: in order, skipping
// ahead and going back it gives what ensure_y4m_frame and read_y4m_frame give.
TEST(Y4mInput, ReadsFramesInAnyOrderFromFileAndSpool) {
    // The two low bits of mode give the four pairings of file or pipe with fetch or ensure and
    // read.
    for (int mode = 0; mode < 4; ++mode) {
        const bool piped = mode & 1, fetch = mode & 2;
        SCOPED_TRACE(std::string(piped ? "spooled" : "seekable") + (fetch ? ", fetched" : ""));
        FILE* stream = stream_of(four_frames());
        // The spool alone makes the input a pipe to the reader; the stream underneath is a scratch
        // file in both cases.
        FILE* spool = piped ? scratch_file() : nullptr;
        Y4mInput in;
        std::string error;
        ASSERT_TRUE(open_y4m_input(&in, stream, spool, &error)) << error;
        uint8_t planes[12];
        // The fetched order goes 0, 1, skips to 3, turns back to 1 and 0, and then asks for 2,
        // which was passed over without being handed out: a pipe must have kept it by then. The
        // other order starts with a skip, to 2.
        const std::vector<int> order = fetch ? std::vector<int>{ 0, 1, 3, 1, 0, 2, 3 }
                                             : std::vector<int>{ 2, 0, 3, 1, 3 };
        // Frame 1 comes twice when fetching. Only its first fetch leaves the spooling to the
        // caller; the second must find the frame in the spool.
        bool deferred = false;
        for (int frame : order) {
            if (fetch && piped && frame == 1 && !deferred) {
                // Spooled afterwards, by the caller, and read back from there later.
                bool later = false;
                // With the last argument given, the fetch fills the planes and sets the flag to
                // say that the frame is not in the spool yet. The caller then has to hand the same
                // planes to spool_y4m_frame, here before any other frame is asked for.
                ASSERT_EQ(1, fetch_y4m_frame(&in, frame, planes, &error, &later)) << error;
                EXPECT_TRUE(later);
                ASSERT_TRUE(spool_y4m_frame(&in, frame, planes, &error)) << error;
                deferred = true;
            } else if (fetch) {
                ASSERT_EQ(1, fetch_y4m_frame(&in, frame, planes, &error)) << error;
            } else {
                // The two steps go in this order: ensure_y4m_frame answers whether the frame is
                // there (1, 0 past the end, -1 for damage), and read_y4m_frame copies its planes
                // after a 1.
                ASSERT_EQ(1, ensure_y4m_frame(&in, frame, &error)) << error;
                ASSERT_TRUE(read_y4m_frame(&in, frame, planes, &error)) << error;
            }
            EXPECT_EQ(std::vector<uint8_t>(12, static_cast<uint8_t>(frame + 1)),
                      std::vector<uint8_t>(planes, planes + 12)) << frame;
        }
        // Frames count from 0, so 4 is the first one missing. Past the end, far past it and below
        // 0 the answer is 0, not the -1 of a damaged stream.
        EXPECT_EQ(0, fetch_y4m_frame(&in, 4, planes, &error));
        EXPECT_EQ(0, ensure_y4m_frame(&in, 4, &error));
        EXPECT_EQ(0, ensure_y4m_frame(&in, -1, &error));
        EXPECT_EQ(0, ensure_y4m_frame(&in, 1000000, &error));
        // Four frames of 12 bytes give 48, so neither turning back nor the deferred frame 1 has
        // put a second copy into the spool.
        if (piped) {
            EXPECT_EQ(48, in.spool_size);   // planes only, each frame once
        }
        // The test closes both streams itself, after the last use of the input that reads from
        // them.
        fclose(stream);
        if (spool)
            fclose(spool);
    }
}

struct DamageCase {
    const char* what;
    std::string bytes;
    // The number of frames that read well is also the index of the damaged one, as frames count
    // from 0.
    int good_frames;
    const char* error;
};

TEST(Y4mInput, NamesTheDamagedFrame) {
    // Each case starts with one whole frame, so the damage is met at frame 1.
    const std::string head = "YUV4MPEG2 W2 H2 C444\nFRAME\n" + std::string(12, 'a');
    // The three places where a frame can break: within its planes (5 of 12 bytes), within the word
    // FRAME at the end of the stream, and at a whole line that is something else.
    const DamageCase cases[] = {
        { "short planes", head + "FRAME\n" + std::string(5, 'b'), 1, "frame 1 is truncated (5 of 12 bytes)" },
        { "cut inside FRAME", head + "FRA", 1, "frame 1 is truncated" },
        { "junk for a header", head + "GARBAGE\n", 1, "frame 1 has no FRAME header" },
    };
    for (const DamageCase& c : cases) {
        for (bool piped : { false, true }) {
            SCOPED_TRACE(std::string(c.what) + (piped ? ", spooled" : ", seekable"));
            FILE* stream = stream_of(c.bytes);
            FILE* spool = piped ? scratch_file() : nullptr;
            Y4mInput in;
            std::string error;
            ASSERT_TRUE(open_y4m_input(&in, stream, spool, &error)) << error;
            // The frame in front of the damage still has to be given: damage spoils what follows
            // it, not what came before.
            EXPECT_EQ(1, ensure_y4m_frame(&in, c.good_frames - 1, &error));
            EXPECT_EQ(-1, ensure_y4m_frame(&in, c.good_frames, &error));
            EXPECT_NE(std::string::npos, error.find(c.error)) << error;
            // Asked again, or for a later frame, it stays damaged: a pipe's stream has moved
            // on past the bad bytes, and reading on from there would take what follows for
            // the frame.
            for (int64_t again : { c.good_frames, c.good_frames + 1 }) {
                std::string later;
                EXPECT_EQ(-1, ensure_y4m_frame(&in, again, &later));
                EXPECT_EQ(error, later);
            }
            // And when the damaged frame is read straight into the planes.
            rewind(stream);
            if (spool)
                rewind(spool);
            std::vector<uint8_t> planes(12);
            // Emptied so that the text found below can come from this second pass alone.
            error.clear();
            ASSERT_TRUE(open_y4m_input(&in, stream, spool, &error)) << error;
            // Frame 1 is the first one asked for here, so the reader has to pass over the good
            // frame 0 on its way.
            EXPECT_EQ(-1, fetch_y4m_frame(&in, c.good_frames, planes.data(), &error));
            EXPECT_NE(std::string::npos, error.find(c.error)) << error;
            fclose(stream);
            if (spool)
                fclose(spool);
        }
    }
}

// ---------------------------------------------------------------------------------------
// ffmpeg's short chroma rows: two-byte samples at an odd width, each chroma row W bytes

// A clip of two-byte samples, frames given as whole planes (Y, Cb, Cr, each row full).
// With `short_rows` each chroma row loses its last byte, the last sample's high one, as
// ffmpeg writes it.
struct DeepClip {
    int width, height;
    const char* colour;      // 420p10, 422p12, ...
    // Set by hand for each clip, so that the stream built from them does not lean on chroma_width
    // and chroma_height, which are tested here too.
    int chroma_width, chroma_height;
};
static std::string deep_stream(const DeepClip& c, const std::vector<std::vector<uint16_t>>& frames,
                               bool short_rows) {
    std::string s = "YUV4MPEG2 W" + std::to_string(c.width) + " H" + std::to_string(c.height)
                  + " F25:1 Ip A1:1 C" + c.colour + "\n";
    // Samples before this index are Y, and those from it on are Cb and then Cr.
    const size_t luma = size_t(c.width) * c.height;
    for (const std::vector<uint16_t>& samples : frames) {
        s += "FRAME\n";
        for (size_t i = 0; i < samples.size(); ++i) {
            // Cb and Cr have rows of one length and follow each other without a gap, so a single
            // remainder finds the row ends of both. At 33 x 17 in 4:2:0, luma is 561 and sample
            // 577 ends the first row: (577 - 561) % 17 = 16.
            const bool row_end = i >= luma && (i - luma) % c.chroma_width == size_t(c.chroma_width) - 1;
            // The low byte goes first, and a short row leaves out only the high byte of its last
            // sample: 17 samples then take 33 bytes, the picture's width.
            s += static_cast<char>(samples[i] & 0xFF);
            if (!(short_rows && row_end))
                s += static_cast<char>(samples[i] >> 8);
        }
    }
    return s;
}

// Chroma that changes slowly along a row, as a picture's does, so the last sample is found
// again exactly; luma anything in range.
static std::vector<std::vector<uint16_t>> deep_frames(const DeepClip& c, int count, int depth) {
    std::vector<std::vector<uint16_t>> frames;
    const int luma = c.width * c.height, plane = c.chroma_width * c.chroma_height;
    for (int k = 0; k < count; ++k) {
        std::vector<uint16_t> f;
        // Y may jump from one sample to the next, as its rows are not shortened. With depth 10,
        // sample 3 of frame 0 is 1167 % 1024 = 143.
        for (int i = 0; i < luma; ++i)
            f.push_back(uint16_t((i * 389 + k * 1013) % (1 << depth)));
        // Neighbours in a row differ by 5, far less than half of 256, so the low byte of the last
        // sample settles its high one. The remainder keeps a row's start below 900; with 17
        // columns the largest value is 899 + 16 * 5 = 979, still within 10 bits.
        for (int i = 0; i < 2 * plane; ++i)
            f.push_back(uint16_t((k * 97 + i / c.chroma_width * 253) % 900 + i % c.chroma_width * 5));
        frames.push_back(f);
    }
    return frames;
}

// Joins the bytes in pairs, low byte first, which undoes what deep_stream does with full rows.
static std::vector<uint16_t> samples_of(const std::vector<uint8_t>& planes) {
    std::vector<uint16_t> s;
    // Written as i + 1 < size, not i < size - 1, which would wrap round for an empty vector.
    for (size_t i = 0; i + 1 < planes.size(); i += 2)
        s.push_back(uint16_t(planes[i] | planes[i + 1] << 8));
    return s;
}

// A stream opened as a seekable file or, `piped`, as a pipe spooled to a temporary file.
struct OpenedStream {
    FILE* stream;
    FILE* spool;
    // Reads from the two streams above, so it must not be used once the destructor has closed
    // them.
    Y4mInput in;
    std::string error;
    OpenedStream(const std::string& bytes, bool piped)
        : stream(stream_of(bytes)), spool(piped ? scratch_file() : nullptr) {
        // An ASSERT returns from its function and cannot stand in a constructor. A failed open is
        // recorded and the test runs on.
        EXPECT_TRUE(open_y4m_input(&in, stream, spool, &error)) << error;
    }
    // Closes the streams on every way out of the scope, an ASSERT that leaves the test included. A
    // copy of this struct would close them a second time.
    ~OpenedStream() {
        fclose(stream);
        if (spool)
            fclose(spool);
    }
};

// Read in either layout from a file and a pipe, in any order, always as full planes; a
// pipe's first frame is told by what follows it, down to one-sample-wide planes and rows of
// fewer than the six bytes of a FRAME line.
TEST(Y4mShortChromaRows, EitherLayoutReadsAsFullPlanes) {
    // A short frame lacks one byte for each chroma row of both planes: 33 x 17 in 4:2:0 at 10 bits
    // has 18 such rows and takes 1716 bytes instead of 1734.
    const DeepClip clips[] = {
        { 33, 17, "420p10", 17, 9 },
        { 33, 17, "422p12", 17, 17 },
        { 3, 1, "420p10", 2, 1 },      // two bytes short a frame: less than a FRAME line
        { 1, 4, "422p10", 1, 4 },
    };
    for (const DeepClip& c : clips) {
        const int depth = c.colour[4] == '0' ? 10 : 12;
        // With one frame the end of the stream follows the first frame; with three it is a FRAME
        // line. Both have to settle which layout the stream has.
        for (int frames : { 1, 3 })
        for (int mode = 0; mode < 4; ++mode) {
            const bool short_rows = mode & 1, piped = mode & 2;
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " C" + c.colour
                         + ", " + std::to_string(frames) + " frames" + (short_rows ? ", short rows" : "")
                         + (piped ? ", spooled" : ", seekable"));
            std::vector<std::vector<uint16_t>> expect = deep_frames(c, frames, depth);
            // deep_frames moves by 253 from row to row, more than half of 256, so the sample above
            // would lead to a wrong high byte. For the 1 x 4 clip the values become 504 to 511,
            // each one more than the last.
            if (c.chroma_width == 1)    // nothing beside the last sample: near the one above
                for (auto& f : expect)
                    for (size_t i = size_t(c.width) * c.height; i < f.size(); ++i)
                        f[i] = uint16_t(500 + i);
            OpenedStream o(deep_stream(c, expect, short_rows), piped);
            // frame_bytes gives the size of full planes whichever layout the stream has, so the
            // buffer has room for the bytes put back.
            std::vector<uint8_t> planes(size_t(frame_bytes(o.in.format)));
            // The last frame, the first and the last again: a pipe has to run ahead, then serve
            // both from what it kept. With one frame this reads the same frame three times.
            for (int frame : { frames - 1, 0, frames - 1 }) {
                ASSERT_EQ(1, fetch_y4m_frame(&o.in, frame, planes.data(), &o.error)) << o.error;
                EXPECT_EQ(expect[size_t(frame)], samples_of(planes)) << "frame " << frame;
            }
            // The answer 0 rather than -1 shows that the stream ended right behind a frame of the
            // layout found, with no bytes left over.
            EXPECT_EQ(0, ensure_y4m_frame(&o.in, frames, &o.error)) << o.error;
            // The header is the same for both layouts, so the reader can know this only from the
            // frames themselves.
            EXPECT_EQ(short_rows, o.in.short_chroma_rows);
        }
    }
}

// The high byte that ffmpeg leaves out is the one that puts the last sample nearest to the
// sample beside it, within the depth's range.
struct HighByteCase { const char* what; const char* colour; int left, last, expect; };
// Only the low byte of `last` is in the stream, and the reader picks the high one. Beside 0x1FF
// the byte 00 could be 0x100 or 0x200, and 0x200 is 1 away. Beside 0x3F0 the byte 05 would be
// nearest as 0x405, but that is past 1023, so 0x305 is taken. In the final case 0x000 lies nearest
// and the true 0x300 is lost.
static const HighByteCase kHighBytes[] = {
    { "same high byte",          "420p10", 0x155, 0x160, 0x160 },
    { "across a 256 up",         "420p10", 0x1FF, 0x200, 0x200 },
    { "across a 256 down",       "420p10", 0x200, 0x1FF, 0x1FF },
    { "never below zero",        "420p10", 0x010, 0x0F0, 0x0F0 },
    { "never above 10 bits",     "420p10", 0x3F0, 0x305, 0x305 },
    { "the top of 12 bits",      "422p12", 0xFFF, 0xFFF, 0xFFF },
    { "far jump is a guess",     "420p10", 0x000, 0x300, 0x000 },
};
TEST(Y4mShortChromaRows, TheMissingHighByteFollowsTheNeighbour) {
    for (const HighByteCase& h : kHighBytes) {
        SCOPED_TRACE(h.what);
        // A width of 3 gives chroma rows of two samples, one beside the other. The third character
        // of the colour tells 4:2:0, with one chroma row for the two picture rows, from 4:2:2 with
        // two.
        const DeepClip c = { 3, 2, h.colour, 2, h.colour[2] == '0' ? 1 : 2 };
        std::vector<uint16_t> frame(6, 0x123);
        // One pass for each chroma row of Cb and then of Cr, all with the same pair of samples.
        for (int r = 0; r < 2 * c.chroma_height; ++r) {
            frame.push_back(uint16_t(h.left));
            frame.push_back(uint16_t(h.last));
        }
        OpenedStream o(deep_stream(c, { frame }, true), false);
        std::vector<uint8_t> planes(size_t(frame_bytes(o.in.format)));
        ASSERT_EQ(1, fetch_y4m_frame(&o.in, 0, planes.data(), &o.error)) << o.error;
        const std::vector<uint16_t> got = samples_of(planes);
        // Six Y samples come first, then pairs, so the restored samples are at 7, 9 and so on: two
        // of them in 4:2:0, four in 4:2:2.
        for (size_t i = 7; i < got.size(); i += 2)
            EXPECT_EQ(h.expect, got[i]) << "chroma row " << (i - 7) / 2;
    }
}

// A damaged first frame that may end at either size has the full one, in a file and a pipe
// alike: here a FRAME line where the short planes end, and another where the full ones do.
TEST(Y4mShortChromaRows, AFrameThatFitsBothSizesHasTheFullOne) {
    const std::string head = "YUV4MPEG2 W33 H17 C420p10\nFRAME\n";
    // The short size is 1716 bytes and the full one 1734. The 18 bytes between them are a FRAME
    // line of 6 and 12 more, so a frame seems to end at either place.
    const std::string bytes = head + std::string(1716, 'a') + "FRAME\n" + std::string(12, 'b')
                            + "FRAME\n" + std::string(1734, 'c');
    for (bool piped : { false, true }) {
        SCOPED_TRACE(piped ? "spooled" : "seekable");
        OpenedStream o(bytes, piped);
        std::vector<uint8_t> planes(1734);
        ASSERT_EQ(1, fetch_y4m_frame(&o.in, 0, planes.data(), &o.error)) << o.error;
        EXPECT_FALSE(o.in.short_chroma_rows);
        // The text that looked like a frame line has to come out as the last 18 bytes of frame 0's
        // planes.
        EXPECT_EQ("FRAME\n" + std::string(12, 'b'), std::string(planes.end() - 18, planes.end()));
        ASSERT_EQ(1, fetch_y4m_frame(&o.in, 1, planes.data(), &o.error)) << o.error;
        EXPECT_EQ(std::vector<uint8_t>(1734, 'c'), planes);
        // The first FRAME line inside the planes must not count as a frame, so there are two in
        // all.
        EXPECT_EQ(0, ensure_y4m_frame(&o.in, 2, &o.error));
    }
}

// A frame of neither size names the size a frame should be, and why.
TEST(Y4mShortChromaRows, AFrameOfNeitherSizeSaysWhatSizeFits) {
    const DeepClip c = { 33, 17, "420p10", 17, 9 };
    std::string bytes = deep_stream(c, deep_frames(c, 2, 10), false);
    // Counted from the end, 1734 bytes are the second frame's planes and 6 its FRAME line, so the
    // 40 bytes erased are the end of the first frame. It is left with 1694 bytes, neither the full
    // 1734 nor the short 1716.
    bytes.erase(bytes.size() - 1734 - 6 - 40, 40);   // the first frame 40 bytes short
    for (bool piped : { false, true }) {
        SCOPED_TRACE(piped ? "spooled" : "seekable");
        OpenedStream o(bytes, piped);
        // The missing bytes show where frame 1 should begin, so that is the frame asked for and
        // named.
        EXPECT_EQ(-1, ensure_y4m_frame(&o.in, 1, &o.error));
        EXPECT_EQ("frame 1 has no FRAME header where the frame before ends"
                  " (1734 bytes: Y 33x17, Cb and Cr 17x9, 2 bytes a sample)", o.error);
    }
}

#if !defined(_WIN32)
// A full temporary folder shows at the frame that did not fit into the spool, not later when
// the frame is read back.
TEST(Y4mInput, AFullSpoolIsReportedAtTheFrameThatDidNotFit) {
    // On Linux every write to this device fails as if the disk were full, which makes it a spool
    // without room.
    FILE* full = fopen("/dev/full", "w+b");
    if (full == nullptr)
        GTEST_SKIP() << "no /dev/full";
    FILE* stream = stream_of(four_frames());
    Y4mInput in;
    std::string error;
    ASSERT_TRUE(open_y4m_input(&in, stream, full, &error)) << error;
    // Twelve bytes fit into the buffer of a stdio stream, where a write seems to succeed. The
    // failure can show at this frame only if the reader pushes the bytes out before it answers.
    EXPECT_EQ(-1, ensure_y4m_frame(&in, 0, &error));
    // Position 0 means that the message starts with this text; what comes after the colon is left
    // open.
    EXPECT_EQ(0u, error.find("cannot keep frame 0 of the piped input in the temporary folder: "))
        << error;
    fclose(stream);
    fclose(full);
}
#endif

// ---------------------------------------------------------------------------------------
// Settings text and block

TEST(SettingsText, ReadsFieldsCommentsAndSigns) {
    // Nearly every line is written in another way: CR LF or LF, blanks and tabs around the name
    // and the value, a plus sign, both ends of the int32 range, and comments with and without a
    // space in front.
    const std::string text =
        "# the example\n"
        "src_start = 10\r\n"
        "\n"
        "  dst_start=109\n"
        "dst_end = +100\n"
        "dst_left = -2147483648\n"
        "invert\t=\t2147483647   \n"
        "use_y = 1 # a comment after a value\n"
        "y_range = 9#and one without spaces\n";
    CopySettings s;
    std::string error;
    ASSERT_TRUE(parse_settings_text(text, &s, &error)) << error;
    // Set to zeros, so the fields that the text does not name are expected to come out as 0.
    CopySettings expect{};
    expect.src_start = 10;
    expect.dst_start = 109;
    expect.dst_end = 100;
    expect.dst_left = INT32_MIN;
    expect.invert = INT32_MAX;
    expect.use_y = 1;
    expect.y_range = 9;
    // Comparing the whole struct also finds a field set by mistake. It needs a struct without
    // padding, whose bytes could differ.
    EXPECT_EQ(0, memcmp(&expect, &s, sizeof s));

    // A byte-order mark, as some Windows editors write one.
    ASSERT_TRUE(parse_settings_text("\xEF\xBB\xBFsrc_start = 3\r\n", &s, &error)) << error;
    EXPECT_EQ(3, s.src_start);
    // Still holding 3 from the call before, src_start must become 0, so each parse starts from
    // nothing. A text of comments alone is accepted, while an empty one is an error (kBadText).
    ASSERT_TRUE(parse_settings_text("# nothing but a comment\n", &s, &error)) << error;
    EXPECT_EQ(0, s.src_start);
}

struct BadTextCase {
    const char* what;
    const char* text;
    const char* error;
};
// Lines count from 1 and blank ones count too, so the third line of "\n\nsrc_start 10" is named. A
// byte-order mark is dropped only at the very start of the text. The literal is split after \xBF
// because the escape would take the 1 that follows as another hex digit.
static const BadTextCase kBadText[] = {
    { "unknown field", "src_start = 1\nsrc_begin = 2\n", "line 2: unknown field 'src_begin'" },
    { "not a number", "y_value = twelve\n", "line 1: value 'twelve' of 'y_value' is not a number" },
    { "trailing junk", "y_value = 12px\n", "'12px' of 'y_value' is not a number" },
    { "empty value", "y_value =\n", "'' of 'y_value' is not a number" },
    { "lone sign", "y_value = -\n", "is not a number" },
    { "past int32", "y_value = 2147483648\n", "does not fit in 32 bits" },
    { "far past int32", "y_value = -99999999999999999999\n", "does not fit in 32 bits" },
    { "no equals sign", "\n\nsrc_start 10\n", "line 3: expected 'field = value'" },
    { "given twice", "invert = 1\ninvert = 0\n", "line 2: field 'invert' is given twice" },
    { "an empty file", "", "the file is empty" },
    { "a mark inside a line", "src_start = \xEF\xBB\xBF""1\n", "is not a number" },
    { "comment inside the value", "y_value = 1 2 # two\n", "value '1 2' of 'y_value'" },
    { "a mark not at the start", "\n\xEF\xBB\xBFsrc_start = 1\n", "line 2: unknown field" },
};

TEST(SettingsText, NamesTheLineAndWhatIsWrong) {
    for (const BadTextCase& c : kBadText) {
        SCOPED_TRACE(c.what);
        CopySettings s;
        std::string error;
        EXPECT_FALSE(parse_settings_text(c.text, &s, &error));
        EXPECT_NE(std::string::npos, error.find(c.error)) << error;
    }
}

struct EditCase {
    const char* what;
    const char* text;
    const char* expect;     // how it starts, with src_start 7 and dst_left -3
};
// Only the digits of a value and its sign are replaced, so "+0010" becomes "7" with everything
// around it kept, and fields stay in the order of the text. The last two texts lack dst_left,
// which is appended behind the part compared here.
static const EditCase kEdits[] = {
    { "comments, blank lines and spacing stay",
      "# top\n\nsrc_start   =  1   # first\n\tdst_left=2\n",
      "# top\n\nsrc_start   =  7   # first\n\tdst_left=-3\n" },
    { "CR LF stays CR LF, appended lines too",
      "dst_left = 1\r\nsrc_start = 2\r\n",
      "dst_left = -3\r\nsrc_start = 7\r\n" },
    { "no line ending at the end",
      "src_start = 2",
      "src_start = 7\n" },
    { "a byte-order mark stays",
      "\xEF\xBB\xBF""src_start = +0010\n",
      "\xEF\xBB\xBF""src_start = 7\n" },
};

TEST(SettingsText, EditingChangesValuesInPlaceAndAppendsMissingFields) {
    CopySettings s{};
    s.src_start = 7;
    s.dst_left = -3;
    for (const EditCase& c : kEdits) {
        SCOPED_TRACE(c.what);
        std::string edited, error;
        ASSERT_TRUE(edit_settings_text(c.text, s, &edited, &error)) << error;
        EXPECT_EQ(0u, edited.find(c.expect)) << edited;
        CopySettings back;
        // The start compared above says nothing of the appended fields; reading the whole text
        // back does, as it has to give all the settings again.
        ASSERT_TRUE(parse_settings_text(edited, &back, &error)) << error;
        EXPECT_EQ(0, memcmp(&s, &back, sizeof s));
        // The fields given where they were; of the others those that are not 0 appended.
        const bool crlf = std::string(c.text).find("\r\n") != std::string::npos;
        size_t lines = 0;
        for (size_t i = 0; i < edited.size(); ++i)
            lines += edited[i] == '\n';
        // Line endings, and one more for a last line without one: "src_start = 2" counts 0 + 1,
        // and with dst_left appended the edited text has 2. back() needs a text that is not empty.
        const size_t own = std::count(c.text, c.text + strlen(c.text), '\n')
                         + (std::string(c.text).back() != '\n');
        size_t appended = 0;
        // A name found anywhere in the text counts as given, so the comments in kEdits must not
        // contain field names.
        for (int f = 0; f < FIELD_COUNT; ++f)
            appended += std::string(c.text).find(kFieldName[f]) == std::string::npos &&
                        s.*kFieldMember[f] != 0;
        EXPECT_EQ(own + appended, lines);
        // As many CRs as line ends means that the appended lines took on the CR LF of the text.
        if (crlf) {
            EXPECT_EQ(lines, static_cast<size_t>(std::count(edited.begin(), edited.end(), '\r')));
        }
    }
    // What stays is not rewritten, however it is written; nothing that stays 0 is added.
    std::string edited, error;
    ASSERT_TRUE(edit_settings_text("src_start = +0007 # kept\ndst_left=-3\n", s, &edited,
                                   &error)) << error;
    EXPECT_EQ("src_start = +0007 # kept\ndst_left=-3\n", edited);
    // Editing refuses what parsing refuses, with the same message, so a text with an unknown field
    // is not changed in part.
    EXPECT_FALSE(edit_settings_text("src_start = 1\ncolour = 2\n", s, &edited, &error));
    EXPECT_EQ("line 2: unknown field 'colour'", error);
}

TEST(SettingsBlock, LittleEndianFieldsAndTextRoundTrip) {
    CopySettings s{};
    s.src_start = 10;
    s.invert = 1;
    s.dst_top = -2;
    uint8_t block[80];
    settings_to_block(s, block);
    // Minus two is FFFFFFFE in two's complement, so its low byte FE comes first.
    const uint8_t ten[4] = { 0x0A, 0, 0, 0 }, one[4] = { 1, 0, 0, 0 }, minus_two[4] = { 0xFE, 0xFF, 0xFF, 0xFF };
    // Fields take 4 bytes each: src_start is at 0, dst_top at 9 * 4 = 36 and invert at 19 * 4 =
    // 76, the last place in 80 bytes. Comparing bytes and not integers keeps the check free of the
    // machine's own byte order.
    EXPECT_EQ(0, memcmp(block + 0, ten, 4));
    EXPECT_EQ(0, memcmp(block + 76, one, 4));
    EXPECT_EQ(0, memcmp(block + 36, minus_two, 4));

    CopySettings back;
    std::string error;
    ASSERT_TRUE(settings_from_block(block, 80, &back, &error));
    CopySettings from_text;
    // Goes from block to settings to text and back to settings, so a field lost or swapped in any
    // of these steps shows in the comparison.
    ASSERT_TRUE(parse_settings_text(format_settings_text(back), &from_text, &error)) << error;
    EXPECT_EQ(0, memcmp(&s, &from_text, sizeof s));

    EXPECT_FALSE(settings_from_block(block, 79, &back, &error));
    EXPECT_EQ("a settings block is 80 bytes, this one has 79", error);
}

// ---------------------------------------------------------------------------------------
// The generated clip

TEST(Generator, FramesDifferAndChromaFollowsTheFullPicture) {
    Y4mFormat f{};
    std::string error;
    ASSERT_TRUE(parse_y4m_header("YUV4MPEG2 W16 H12 C444", &f, &error));
    std::vector<uint8_t> a(static_cast<size_t>(frame_bytes(f))), b(a.size());
    generate_planes(f, 0, a.data());
    // Each frame is compared with frame 0 alone, not with the others.
    for (int frame = 1; frame < 256; ++frame) {
        generate_planes(f, frame, b.data());
        ASSERT_NE(a, b) << frame;
    }
    uint8_t l, cb, cr;
    // The sample at column 5, row 3 of frame 7 must be the one in the planes. It is at 3 * 16 + 5
    // = 53 in Y, at 192 + 53 = 245 in Cb and at 384 + 53 = 437 in Cr; 4:4:4 keeps the same place
    // in all three.
    generated_sample(5, 3, 7, 16, 12, &l, &cb, &cr);
    generate_planes(f, 7, a.data());
    EXPECT_EQ(l, a[3 * 16 + 5]);
    EXPECT_EQ(cb, a[16 * 12 + 3 * 16 + 5]);
    EXPECT_EQ(cr, a[2 * 16 * 12 + 3 * 16 + 5]);
}

// ---------------------------------------------------------------------------------------
// Messages

TEST(MessageText, UnprintableBytesAreEscaped) {
    // The text with a NUL is given its length, 8, as it would otherwise end at the NUL. keep_high
    // concerns bytes from 0x80 up: with it \x83 stays, while \x52 is a plain R in either case.
    struct { const char* what; std::string text; bool keep_high; const char* expect; } cases[] = {
        { "plain text stays", "s.txt: line 2", false, "s.txt: line 2" },
        { "a terminal escape", "field '\x1b[2J'", false, "field '\\x1B[2J'" },
        { "newline, CR, NUL, DEL", std::string("a\nb\rc\0d\x7f", 8), false,
          "a\\x0Ab\\x0Dc\\x00d\\x7F" },
        { "high bytes escaped", "\xff\xfe", false, "\\xFF\\xFE" },
        { "high bytes kept as text", "\x83\x52", true, "\x83\x52" },
        { "backslashes of a path stay", "C:\\clips\\a.y4m", false, "C:\\clips\\a.y4m" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expect, escape_unprintable(c.text, c.keep_high));
    }
}

// fetch_y4m_rows gives the bytes of the rows asked for as a whole read gives them, in every
// plane (odd heights, chroma rows shared by two picture rows), from a file and the spool,
// and leaves the other bytes as they were.
TEST(Y4mInput, RowsReadAsTheWholeFrameHasThem) {
    const char* kLayouts[] = { "420jpeg", "422", "444", "mono", "420p10" };
    // Each pair is a first row and the row after the last. Some cut through the two rows that
    // share a 4:2:0 chroma row, 5, 5 holds no picture row, and -2, 40 reaches past both ends of
    // the 9 rows.
    const int32_t kRows[][2] = { { 0, 1 }, { 1, 4 }, { 3, 9 }, { 8, 9 }, { 0, 9 }, { 5, 5 }, { -2, 40 } };
    for (const char* layout : kLayouts)
    for (const bool piped : { false, true }) {
        SCOPED_TRACE(std::string(layout) + (piped ? ", spooled" : ", seekable"));
        Y4mFormat f;
        std::string error;
        ASSERT_TRUE(make_y4m_format(10, 9, layout, &f, &error)) << error;
        std::string bytes = format_y4m_header(f);
        std::vector<uint8_t> planes(size_t(frame_bytes(f)));
        for (int32_t frame = 0; frame < 3; ++frame) {
            generate_planes(f, frame, planes.data());
            bytes += "FRAME\n" + std::string(planes.begin(), planes.end());
        }
        FILE* stream = stream_of(bytes);
        FILE* spool = piped ? scratch_file() : nullptr;
        Y4mInput in;
        ASSERT_TRUE(open_y4m_input(&in, stream, spool, &error)) << error;
        std::vector<uint8_t> whole(planes.size()), part(planes.size());
        // Starting with frame 2 makes a pipe pass over 0 and 1, which then have to come from the
        // spool.
        for (int32_t frame : { 2, 0, 1 })
        for (const auto& rows : kRows) {
            SCOPED_TRACE(testing::Message() << "frame " << frame << " rows " << rows[0] << ".." << rows[1]);
            ASSERT_EQ(1, fetch_y4m_frame(&in, frame, whole.data(), &error)) << error;
            // A filler that shows any byte written outside the rows asked for.
            std::fill(part.begin(), part.end(), uint8_t(0xA5));
            ASSERT_EQ(1, fetch_y4m_rows(&in, frame, rows[0], rows[1], part.data(), &error)) << error;
            // Rows outside the picture are cut off, not refused: -2, 40 becomes 0, 9. The end is
            // held to at least the first row, so the range cannot turn round.
            const int32_t first = std::clamp(rows[0], 0, f.height), end = std::clamp(rows[1], first, f.height);
            const int32_t bytes_each = sample_bytes(f), cw = chroma_width(f), ch = chroma_height(f);
            // The first chroma row rounds down and the end rounds up, to take in each one that the
            // rows touch. In 4:2:0 the rows 1 to 4 give 0 and (4 + 1) >> 1 = 2. The empty 5, 5
            // gives 2 and 3, so chroma row 2 is expected even then.
            const int32_t c0 = first >> f.chroma_shift_y;
            const int32_t c1 = (end + (1 << f.chroma_shift_y) - 1) >> f.chroma_shift_y;
            for (size_t i = 0; i < part.size(); ++i) {
                const size_t luma = size_t(f.width) * f.height * bytes_each;
                bool in_rows;
                if (i < luma) {
                    const int32_t y = int32_t(i / (size_t(f.width) * bytes_each));
                    in_rows = y >= first && y < end;
                } else {
                    const size_t chroma_plane = size_t(cw) * ch * bytes_each;
                    // The remainder lays Cr over Cb, so one test serves both planes. Grey has no
                    // bytes past luma and does not get here, where its chroma plane of 0 bytes
                    // would be a division by zero.
                    const int32_t cy = int32_t((i - luma) % chroma_plane / (size_t(cw) * bytes_each));
                    in_rows = cy >= c0 && cy < c1;
                }
                ASSERT_EQ(in_rows ? whole[i] : 0xA5, part[i]) << "byte " << i;
            }
        }
        // Frame 3 is one past the last; as with whole frames, a missing frame gives 0 and not an
        // error.
        EXPECT_EQ(0, fetch_y4m_rows(&in, 3, 0, 9, part.data(), &error));
        EXPECT_EQ(0, fetch_y4m_rows(&in, -1, 0, 9, part.data(), &error));
        fclose(stream);
        if (spool)
            fclose(spool);
    }
}
