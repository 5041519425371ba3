// Outputs that appear only whole and settings files written back in place, through the
// system seam of the portable library: POSIX natively, the tool's own under Wine.
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "media/files.h"
#include "media/settings_file.h"
#include "media/settings_text.h"

namespace fs = std::filesystem;

namespace {

// A folder of its own for each test, removed afterwards.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the running test, so tests do not see each other's files, and
        // whatever an interrupted run left under that name is removed before the folder is made
        // again.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / (std::string("parvane-files-") + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        // Windows refuses to delete a file with the read-only attribute, which make_read_only
        // sets, so the attribute is cleared before the removal.
        for (const auto& entry : fs::directory_iterator(dir, ignored))
            make_writable(entry.path().string());
        fs::remove_all(dir, ignored);
    }

    std::string path(const char* name) const { return (dir / name).string(); }

    // The names directly inside the test's folder, temporary files included, so a comparison with
    // the expected list also shows that nothing else was left behind. Contents of subfolders do
    // not appear.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir))
            found.push_back(entry.path().filename().string());
        // A directory iterator promises no order; sorting makes the result comparable with a fixed
        // list.
        std::sort(found.begin(), found.end());
        return found;
    }

    static void make_read_only(const std::string& p) {
#if defined(_WIN32)
        SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_READONLY);
#else
        chmod(p.c_str(), 0444);
#endif
    }
    static void make_writable(const std::string& p) {
#if defined(_WIN32)
        SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
        chmod(p.c_str(), 0644);
#endif
    }

    fs::path dir;
};

void write_file(const std::string& path, const std::string& bytes) {
    // Binary mode keeps \r\n and other bytes as given on Windows. The unnamed stream is destroyed
    // at the end of the statement, so the bytes are flushed and the file closed before the code
    // under test opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a match with non-empty text also
// proves that the file exists, while a match with empty text does not.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Kept from program start so that a test that replaces temp_name_random can put the original back.
uint32_t (*const kSystemRandom)() = temp_name_random;

// Answers the values of `sequence` in turn, then keeps answering the last.
const uint32_t* sequence_next;
// Counts the values from sequence_next onwards, the current one included. A test sets both before
// the first call, with at least one value.
size_t sequence_left;
uint32_t from_sequence() {
    const uint32_t v = *sequence_next;
    // Stopping at 1 keeps the pointer on the last element: for two values A, B the answers are A,
    // B, B and so on, without a read past the array.
    if (sequence_left > 1) {
        ++sequence_next;
        --sequence_left;
    }
    return v;
}

}  // namespace

TEST_F(FilesTest, AnOutputAppearsOnlyWhenCommitted) {
    const std::string out_path = path("out.y4m");
    write_file(out_path, "old");
    OutputFile out;
    std::string error;
    ASSERT_TRUE(open_output(out_path, nullptr, &out, &error)) << error;
    fputs("new contents", out.stream);
    EXPECT_EQ("old", read_file(out_path)) << "the output changes only at the commit";
    // The output and its temporary file, which stands in the same folder until the commit or the
    // discard.
    ASSERT_EQ(2u, names().size());
    ASSERT_TRUE(commit_output(&out, &error)) << error;
    EXPECT_EQ("new contents", read_file(out_path));
    EXPECT_EQ(std::vector<std::string>{"out.y4m"}, names());

    // The same OutputFile is opened again after its commit, so a commit has to leave it fit for
    // reuse.
    ASSERT_TRUE(open_output(out_path, nullptr, &out, &error)) << error;
    fputs("half a clip", out.stream);
    discard_output(&out);
    EXPECT_EQ("new contents", read_file(out_path));
    EXPECT_EQ(std::vector<std::string>{"out.y4m"}, names());
}

// Two runs that write one output at once each write a temporary file of their own, and the
// output is one of them whole, never a mix.
TEST_F(FilesTest, TwoWritersOfOneOutputNeverShareATemporaryFile) {
    const std::string out_path = path("out.y4m");
    OutputFile first, second;
    std::string error;
    ASSERT_TRUE(open_output(out_path, nullptr, &first, &error)) << error;
    ASSERT_TRUE(open_output(out_path, nullptr, &second, &error)) << error;
    EXPECT_NE(first.temp_path, second.temp_path);
    fputs("first run's frames", first.stream);
    fputs("second run's frames", second.stream);
    // Committed in the reverse order of opening: the output holds what the latest commit brought,
    // whichever run opened first.
    ASSERT_TRUE(commit_output(&second, &error)) << error;
    EXPECT_EQ("second run's frames", read_file(out_path));
    ASSERT_TRUE(commit_output(&first, &error)) << error;
    EXPECT_EQ("first run's frames", read_file(out_path));
    EXPECT_EQ(std::vector<std::string>{"out.y4m"}, names());
}

TEST_F(FilesTest, ATemporaryNameThatExistsIsTriedAgain) {
    const std::string out_path = path("out.y4m");
    // The first open gets 0x1234. The second is answered 0x1234 again while the first one's file
    // still exists, and has to keep asking until it gets 0x9999.
    const uint32_t same_then_other[] = { 0x1234, 0x1234, 0x1234, 0x9999 };
    sequence_next = same_then_other;
    sequence_left = std::size(same_then_other);
    temp_name_random = from_sequence;
    OutputFile first, second;
    std::string error;
    const bool opened_first = open_output(out_path, nullptr, &first, &error);
    const bool opened_second = opened_first && open_output(out_path, nullptr, &second, &error);
    // Restored before any ASSERT, because a failing ASSERT returns from the test at once and would
    // leave the fixed sequence in place for the tests that follow.
    temp_name_random = kSystemRandom;
    ASSERT_TRUE(opened_first && opened_second) << error;
    // The number appears in the name as eight hexadecimal digits, padded with zeros.
    EXPECT_NE(std::string::npos, first.temp_path.find("00001234"));
    EXPECT_NE(std::string::npos, second.temp_path.find("00009999"));
    fputs("first", first.stream);
    fputs("second", second.stream);
    ASSERT_TRUE(commit_output(&first, &error)) << error;
    EXPECT_EQ("first", read_file(out_path));
    // Discarding the second run after the first has committed removes only its own temporary file;
    // the output stays.
    discard_output(&second);
    EXPECT_EQ(std::vector<std::string>{"out.y4m"}, names());
}

TEST_F(FilesTest, AReadOnlyOutputIsRefusedAndKept) {
    const std::string out_path = path("kept.txt");
    write_file(out_path, "kept");
    make_read_only(out_path);
    OutputFile out;
    std::string error;
    // The refusal comes at the open, before any work is done. POSIX lets a rename replace a
    // read-only file in a writable folder, so the file's own mode has to be looked at.
    EXPECT_FALSE(open_output(out_path, nullptr, &out, &error));
    EXPECT_EQ(out_path + ": the file is read-only; nothing was written", error);
    EXPECT_EQ("kept", read_file(out_path));
    EXPECT_EQ(std::vector<std::string>{"kept.txt"}, names());
}

TEST_F(FilesTest, AFailureToCreateNamesTheOutputNotItsTemporaryFile) {
    const std::string out_path = path("no-such-folder/out.y4m");
    OutputFile out;
    std::string error;
    EXPECT_FALSE(open_output(out_path, nullptr, &out, &error));
    // Only the start of the message is compared, since the reason after it is the system's text
    // and differs between platforms.
    EXPECT_EQ(0u, error.find(out_path + ": cannot create: ")) << error;
    EXPECT_EQ(std::string::npos, error.find(".part")) << error;
}

// Names that cannot be a file are refused before anything is made, each with its reason.
TEST_F(FilesTest, AnOutputThatCannotBeAFileIsRefusedUpFront) {
    fs::create_directories(dir / "folder");
    // The name handed to open_output and the exact message expected. Apart from the empty name,
    // each message starts with the name as it was given.
    struct Row { std::string path, said; };
    std::vector<Row> rows = {
        { "", "the output's name is empty; nothing was written" },
        { path("folder"), path("folder") + ": is a folder, not a file; nothing was written" },
#if defined(_WIN32)
        { "NUL", "NUL: is a device, not a file; nothing was written" },
        { path("con.txt"), path("con.txt") + ": is a device, not a file; nothing was written" },
#else
        { "/dev/null", "/dev/null: is a device, not a file; nothing was written" },
        { path("fifo"), path("fifo") + ": is a pipe, not a file; nothing was written" },
#endif
    };
#if !defined(_WIN32)
    // The pipe has to exist before the loop reaches its row. Opening a pipe for writing normally
    // waits for a reader, so an attempt to open it would hang the test instead of failing it.
    ASSERT_EQ(0, mkfifo(path("fifo").c_str(), 0600));
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        OutputFile out;
        std::string error;
        EXPECT_FALSE(open_output(row.path, nullptr, &out, &error));
        EXPECT_EQ(row.said, error);
    }
    // Two spellings of one folder count as the same file, and a name that does not exist matches
    // nothing.
    EXPECT_TRUE(same_file(path("folder"), path("folder/../folder")));
    EXPECT_FALSE(same_file(path("folder"), path("no-such-file")));
}

// The gate decides: a refused commit leaves no output and no temporary file, and the gate
// hears how each commit that it let begin went.
TEST_F(FilesTest, ACommitAsksItsGate) {
    struct Gate {
        bool open;
        std::vector<bool> ends;
    } state{ false, {} };
    // The lambdas capture nothing, so they convert to plain function pointers; the state reaches
    // them through the last member, which is passed back as their first argument.
    const CommitGate gate = {
        [](void* g) { return static_cast<Gate*>(g)->open; },
        [](void* g, bool committed) { static_cast<Gate*>(g)->ends.push_back(committed); },
        &state };
    const std::string out_path = path("out.txt");
    for (bool open : { false, true }) {
        SCOPED_TRACE(open);
        state.open = open;
        OutputFile out;
        std::string error;
        ASSERT_TRUE(open_output(out_path, &gate, &out, &error)) << error;
        fputs("whole", out.stream);
        // With the gate shut the commit must return false, and with it open true, so the gate's
        // answer is itself the expected result.
        EXPECT_EQ(open, commit_output(&out, &error)) << error;
    }
    // Two commits but one entry: the refused one never reached the second callback.
    EXPECT_EQ(std::vector<bool>{ true }, state.ends);
    EXPECT_EQ("whole", read_file(out_path));
    EXPECT_EQ(std::vector<std::string>{ "out.txt" }, names());
}

// ---------------------------------------------------------------------------------------
// Settings written back

TEST_F(FilesTest, WritingBackChangesTheValuesAndNothingElse) {
    const std::string p = path("s.txt");
    // The text mixes what a rewrite could easily lose: a byte order mark, \r\n line ends, a blank
    // line, uneven spacing, a comment after a value, and a last line with no line end.
    write_file(p, "\xEF\xBB\xBF# my tuning\r\n"
                  "\r\n"
                  "dst_left   = 300   # where it lands\r\n"
                  "src_start=10\r\n"
                  "  # the end of the source\r\n"
                  "src_end = 19");
    CopySettings s;
    std::string error;
    ASSERT_TRUE(load_settings_file(p, SETTINGS_TEXT, &s, &error)) << error;
    EXPECT_EQ(300, s.dst_left);
    // Three cases: a value followed by a comment, a value on the unfinished last line, and a field
    // that the file does not mention. src_start is left alone, so its line must come back as it
    // was.
    s.dst_left = -5;
    s.src_end = 1234;
    s.invert = 1;
    ASSERT_TRUE(write_back_settings(p, SETTINGS_TEXT, s, nullptr, &error)) << error;
    // The last line gains a line end before the new one is appended, and both use the file's own
    // \r\n.
    std::string expect = "\xEF\xBB\xBF# my tuning\r\n"
                         "\r\n"
                         "dst_left   = -5   # where it lands\r\n"
                         "src_start=10\r\n"
                         "  # the end of the source\r\n"
                         "src_end = 1234\r\n"
                         "invert = 1\r\n";   // of the fields left out, the one not 0
    EXPECT_EQ(expect, read_file(p));
    CopySettings back;
    ASSERT_TRUE(load_settings_file(p, SETTINGS_TEXT, &back, &error)) << error;
    // Comparing all the bytes covers the fields that no line names as well: a field left out of
    // the file must load back with the value it had.
    EXPECT_EQ(0, memcmp(&s, &back, sizeof s));
    EXPECT_EQ(std::vector<std::string>{"s.txt"}, names());
}

TEST_F(FilesTest, AReadOnlySettingsFileIsReportedAndKeptWhole) {
    const std::string p = path("s.txt");
    write_file(p, "src_start = 1\n");
    make_read_only(p);
    CopySettings s{};
    // Differs from the value in the file, so an unchanged file shows that the write was refused
    // and not merely unneeded.
    s.src_start = 2;
    std::string error;
    EXPECT_FALSE(write_back_settings(p, SETTINGS_TEXT, s, nullptr, &error));
    EXPECT_EQ(p + ": the file is read-only; nothing was written", error);
    EXPECT_EQ("src_start = 1\n", read_file(p));
}

TEST_F(FilesTest, ABlockIsWrittenBackWhole) {
    const std::string p = path("s.bin");
    write_file(p, std::string(80, '\0'));
    CopySettings s{};
    s.dst_top = -2;
    std::string error;
    ASSERT_TRUE(write_back_settings(p, SETTINGS_BLOCK, s, nullptr, &error)) << error;
    const std::string block = read_file(p);
    ASSERT_EQ(80u, block.size());
    // dst_top takes bytes 36 to 39, lowest byte first: -2 is 0xFFFFFFFE, stored as FE FF FF FF.
    EXPECT_EQ(std::string("\xFE\xFF\xFF\xFF", 4), block.substr(36, 4));
}

#if !defined(_WIN32)
// Wine shows a link of the Linux file system as the file it points at: the end-to-end tests
// check the tool there.
TEST_F(FilesTest, ALinkKeepsPointingAtItsTargetWhichGetsTheValues) {
    fs::create_directories(dir / "real");
    const std::string target = path("real/s.txt");
    write_file(target, "# kept\nsrc_start = 1\n");
    // The target is relative, so it is resolved from the folder that holds the link.
    fs::create_symlink("real/s.txt", dir / "link.txt");
    CopySettings s{};
    s.src_start = 7;
    std::string error;
    ASSERT_TRUE(write_back_settings(path("link.txt"), SETTINGS_TEXT, s, nullptr, &error)) << error;
    // Renaming a new file over the link's name would have turned the link into an ordinary file
    // and left the target with its old value.
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(0u, read_file(target).find("# kept\nsrc_start = 7\n")) << read_file(target);
    // names() does not look into subfolders, so the target's folder is listed here to show that no
    // temporary file stays beside it.
    std::vector<std::string> in_real;
    for (const auto& entry : fs::directory_iterator(dir / "real"))
        in_real.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"s.txt"}, in_real);
}
#endif

// In place: longer and shorter contents, and the file stays the one file that it was, with
// its other names and (natively, where a test can see it) its permissions.
TEST_F(FilesTest, RewritingInPlaceKeepsTheFileItsNamesAndItsMode) {
    const std::string p = path("s.txt"), other = path("other-name.txt");
    write_file(p, "src_start = 1\n");
    // A second name for the same file. Had a new file been put in place of the first name, this
    // one would still show the old contents.
    fs::create_hard_link(p, other);
#if !defined(_WIN32)
    chmod(p.c_str(), 0600);
#endif
    // From 14 bytes to 36, then 2, then none. The shorter texts show that the file is also cut to
    // length, with no tail of the earlier contents.
    for (const std::string& text : { std::string("src_start = 1\nsrc_end = 2000\n# more\n"),
                                     std::string("x\n"), std::string() }) {
        std::string error;
        ASSERT_TRUE(rewrite_in_place(p, text.data(), text.size(), nullptr, &error)) << error;
        EXPECT_EQ(text, read_file(p));
        EXPECT_EQ(text, read_file(other)) << "the other name sees the same file";
    }
#if !defined(_WIN32)
    EXPECT_EQ(2u, fs::hard_link_count(p));   // Wine counts one name whatever there are
    struct stat st;
    ASSERT_EQ(0, stat(p.c_str(), &st));
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(0600u, st.st_mode & 0777);
#endif
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces. The list also backs up the empty text above, which a missing file would match too.
    EXPECT_EQ((std::vector<std::string>{ "other-name.txt", "s.txt" }), names());
    // A file that is gone is not made again: that is a decision for the person.
    std::string error;
    EXPECT_FALSE(rewrite_in_place(path("gone.txt"), "a", 1, nullptr, &error));
    EXPECT_NE(std::string::npos, error.find("gone.txt")) << error;
    EXPECT_FALSE(fs::exists(path("gone.txt")));
}

// A block for 1920 x 1080 opened on a 640 x 360 proxy, one pick made: only the picked fields
// leave the window; the held positions keep the file's values.
TEST(SettingsToSave, OnlyTheFieldsChangedLeaveTheWindow) {
    CopySettings file{};
    file.area_bottom = 400;
    file.dst_left = 1000;
    file.dst_top = 500;
    file.y_value = 10;
    // The copies are made in order, file to built to now, so a field not touched in between is
    // equal in all three.
    CopySettings built = file;
    // The held values fit 640 x 360: the last column is 639 and the last row 359, while
    // area_bottom may equal the height, 360.
    built.area_bottom = 360;
    built.dst_left = 639;
    built.dst_top = 359;
    CopySettings now = built;
    now.y_value = 99;
    now.cb_value = 3;
    // A field equal in built and now takes the file's value, otherwise the one in now. area_bottom
    // is 360 in both, so 400 is saved; y_value went from 10 to 99, so 99 is saved.
    CopySettings saved = settings_to_save(file, built, now);
    EXPECT_EQ(400, saved.area_bottom);
    EXPECT_EQ(1000, saved.dst_left);
    EXPECT_EQ(500, saved.dst_top);
    EXPECT_EQ(99, saved.y_value);
    EXPECT_EQ(3, saved.cb_value);
    // A held field that the person set is the person's.
    now.dst_left = 20;
    // dst_left is now 20 against 639 in built, so 20 is saved; dst_top is still 359 in both and
    // keeps the file's 500. Each field is decided on its own.
    saved = settings_to_save(file, built, now);
    EXPECT_EQ(20, saved.dst_left);
    EXPECT_EQ(500, saved.dst_top);
}
