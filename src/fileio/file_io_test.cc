/*
 * Checks the file layer against real files in a temporary folder that the fixture makes and
 * removes for each test. Output goes through create, write, finish and commit: the bytes gather
 * under a temporary name, and an earlier file keeps its content until commit moves them over it.
 * Input goes through open and read, and the status of the open stream is compared with what
 * path_status says of the name. Calls report failure as a std::error_code, so ASSERT_FALSE on a
 * call means that it must succeed.
 */
#include "fileio/file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace pim2nb0 {
namespace {

namespace fs = std::filesystem;

// Each test works in a fresh folder and hands the file layer UTF-8 paths,
// as the program does.
class FileIoTest : public testing::Test {
protected:
    void SetUp() override {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        folder_ = fs::temp_directory_path() /
                  ("pim2nb0-" + name + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path native(const std::string& name) const { return folder_ / fs::u8path(name); }
    std::string path(const std::string& name) const { return native(name).u8string(); }

    void write_file(const std::string& name, const std::string& text) const {
        std::ofstream(native(name), std::ios::binary) << text;
    }
    std::string read_file(const std::string& name) const {
        std::ifstream in(native(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().u8string());
        }
        // directory_iterator gives no fixed order, so the names are sorted to compare.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path folder_;
};

ByteView bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void expect_one_line(const std::error_code& error) {
    // ASSERT_TRUE returns from this helper alone; the calling test goes on after it.
    ASSERT_TRUE(error);
    std::string message = error.message();
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
}

TEST_F(FileIoTest, OutputReplacesAnEarlierFileOnlyOnCommit) {
    write_file("part1.nb0", "earlier");
    OutputFile out;
    ASSERT_FALSE(out.create(path("part1.nb0").c_str()));
    ASSERT_FALSE(out.write(bytes_of("new bytes")));
    ASSERT_FALSE(out.finish());
    EXPECT_EQ(read_file("part1.nb0"), "earlier");
    EXPECT_EQ(entries().size(), 2u) << "the earlier file and the temporary";
    ASSERT_FALSE(out.commit());
    EXPECT_EQ(read_file("part1.nb0"), "new bytes");
    EXPECT_EQ(entries(), std::vector<std::string>{"part1.nb0"});
}

TEST_F(FileIoTest, UncommittedOutputLeavesNoTrace) {
    enum class Stop { while_open, after_finish, on_discard };
    for (Stop stop : {Stop::while_open, Stop::after_finish, Stop::on_discard}) {
        write_file("zm61_new.pim", "earlier");
        {
            // The block ends out's life, and its destructor calls discard. That closes a stream
            // still open before it removes the temporary; after an explicit discard it finds
            // nothing left to do.
            OutputFile out;
            ASSERT_FALSE(out.create(path("zm61_new.pim").c_str()));
            ASSERT_FALSE(out.write(bytes_of("lost")));
            if (stop != Stop::while_open) {
                ASSERT_FALSE(out.finish());
            }
            if (stop == Stop::on_discard) {
                out.discard();
                EXPECT_EQ(entries(), std::vector<std::string>{"zm61_new.pim"});
            }
        }
        EXPECT_EQ(entries(), std::vector<std::string>{"zm61_new.pim"}) << static_cast<int>(stop);
        EXPECT_EQ(read_file("zm61_new.pim"), "earlier");
    }
}

// Cyrillic and Chinese: no ANSI code page of Windows holds both.
TEST_F(FileIoTest, NamesOutsideTheAnsiCodePage) {
    fs::create_directory(native("папка-目录"));
    const std::string name = path("папка-目录/прошивка-固件.nb0");
    OutputFile out;
    ASSERT_FALSE(out.create(name.c_str()));
    ASSERT_FALSE(out.write(bytes_of("part bytes")));
    ASSERT_FALSE(out.finish());
    ASSERT_FALSE(out.commit());
    EXPECT_EQ(read_file("папка-目录/прошивка-固件.nb0"), "part bytes");

    FileStatus status;
    ASSERT_FALSE(path_status(name.c_str(), status));
    EXPECT_EQ(status.kind, FileKind::regular);
    EXPECT_EQ(status.size, 10u);
    InputFile in;
    ASSERT_FALSE(in.open(name.c_str()));
    std::uint8_t buffer[16];
    std::error_code error;
    // The buffer takes 16 bytes and the file has 10: a short count with error unset is the end of
    // the file, not a failure.
    EXPECT_EQ(in.read(buffer, error), 10u);
    EXPECT_FALSE(error);
    EXPECT_EQ(std::string(buffer, buffer + 10), "part bytes");
}

TEST_F(FileIoTest, StatusTellsKindSizeAndIdentity) {
    FileStatus status;
    for (const char* absent : {"absent", "absent/deeper"}) {
        // Set to something else first, so that missing has to come from the call and not from an
        // earlier turn.
        status.kind = FileKind::regular;
        EXPECT_FALSE(path_status(path(absent).c_str(), status)) << absent;
        EXPECT_EQ(status.kind, FileKind::missing) << absent;
    }
    fs::create_directory(native("folder"));
    ASSERT_FALSE(path_status(path("folder").c_str(), status));
    EXPECT_EQ(status.kind, FileKind::other);

    // Both files have the same text and size, so only the identity can tell them apart; the hard
    // link is another name for the first one.
    write_file("a.nb0", "twelve bytes");
    write_file("b.nb0", "twelve bytes");
    fs::create_hard_link(native("a.nb0"), native("link.nb0"));
    FileStatus a;
    FileStatus b;
    FileStatus link;
    ASSERT_FALSE(path_status(path("a.nb0").c_str(), a));
    ASSERT_FALSE(path_status(path("b.nb0").c_str(), b));
    ASSERT_FALSE(path_status(path("link.nb0").c_str(), link));
    EXPECT_EQ(a.kind, FileKind::regular);
    EXPECT_EQ(a.size, 12u);
    EXPECT_TRUE(a.id == link.id);
    EXPECT_FALSE(a.id == b.id);

    InputFile in;
    ASSERT_FALSE(in.open(path("link.nb0").c_str()));
    FileStatus opened;
    ASSERT_FALSE(in.status(opened));
    EXPECT_EQ(opened.size, 12u);
    EXPECT_TRUE(opened.id == a.id);
}

TEST_F(FileIoTest, SizesPastFourGib) {
    // 4294967301 bytes: a size cut to 32 bits would read as 5.
    constexpr std::uint64_t size = (std::uint64_t{1} << 32) + 5;
    write_file("big.nb0", "");
    fs::resize_file(native("big.nb0"), size);
    FileStatus status;
    ASSERT_FALSE(path_status(path("big.nb0").c_str(), status));
    EXPECT_EQ(status.size, size);
    InputFile in;
    ASSERT_FALSE(in.open(path("big.nb0").c_str()));
    ASSERT_FALSE(in.status(status));
    EXPECT_EQ(status.size, size);
}

TEST_F(FileIoTest, FailuresReadAsOneLine) {
    InputFile in;
    std::error_code error = in.open(path("absent.nb0").c_str());
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    expect_one_line(error);

    OutputFile out;
    // The temporary goes beside the final name, so a missing folder already stops create, and on
    // its first attempt, as only file_exists makes it try another name.
    error = out.create(path("absent/part1.nb0").c_str());
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    expect_one_line(error);

    fs::create_directory(native("part2.nb0"));
    write_file("part2.nb0/keep", "");
    // create succeeds although a folder has the final name, for it only makes the temporary. The
    // move in commit is what fails; the temporary path is kept then, so discard can still remove
    // the file.
    ASSERT_FALSE(out.create(path("part2.nb0").c_str()));
    ASSERT_FALSE(out.finish());
    expect_one_line(out.commit());
    out.discard();
    EXPECT_EQ(entries(), std::vector<std::string>{"part2.nb0"});

    // A name Windows refuses outright gets Windows' own text, on one line.
    FileStatus status;
    // POSIX takes these characters in a name, so there the call reports a missing file without an
    // error and the check is skipped.
    if ((error = path_status(path("a<b>c").c_str(), status))) {
        expect_one_line(error);
    }
}

std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Without i / 997 the bytes would repeat every 256, and a lost or doubled stream buffer of
        // 131072 bytes, 512 such periods, would not show. With seed 7, byte 1000 is 7000 + 1 =
        // 7001, which is 89 modulo 256.
        bytes[i] = static_cast<std::uint8_t>(i * seed + i / 997);
    }
    return bytes;
}

// A run opens one stream of each direction at a time; two open at once must
// still keep their bytes apart, through many refills of every buffer.
TEST_F(FileIoTest, StreamsOpenAtOnceKeepTheirOwnBytes) {
    constexpr std::size_t SIZE = 1234567;
    constexpr std::size_t CHUNK = 1000;
    const std::string files[2] = {path("first"), path("second")};
    const std::vector<std::uint8_t> contents[2] = {pattern(SIZE, 7), pattern(SIZE, 13)};

    OutputFile outputs[2];
    for (int i = 0; i < 2; ++i) {
        // The first stream to open gets the shared large buffer and holds it until finish; the
        // second keeps stdio's own.
        ASSERT_FALSE(outputs[i].create(files[i].c_str())) << files[i];
    }
    for (std::size_t offset = 0; offset < SIZE; offset += CHUNK) {
        for (int i = 0; i < 2; ++i) {
            // There are 1234 full chunks, then a last one at offset 1234000, where 567 bytes are
            // left.
            ByteView chunk = ByteView{contents[i].data() + offset, SIZE - offset}.first(CHUNK);
            ASSERT_FALSE(outputs[i].write(chunk));
        }
    }
    for (OutputFile& output : outputs) {
        ASSERT_FALSE(output.finish());
        ASSERT_FALSE(output.commit());
    }

    InputFile inputs[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_FALSE(inputs[i].open(files[i].c_str())) << files[i];
    }
    std::vector<std::uint8_t> read_back[2];
    std::uint8_t buffer[CHUNK];
    for (bool more = true; more;) {
        more = false;
        for (int i = 0; i < 2; ++i) {
            std::error_code error;
            std::size_t got = inputs[i].read(buffer, error);
            ASSERT_FALSE(error);
            read_back[i].insert(read_back[i].end(), buffer, buffer + got);
            // Both files have the same size, so both give their short read of 567 bytes in the
            // same round and the loop ends.
            more = more || got == CHUNK;
        }
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(read_back[i] == contents[i]) << files[i];
    }
}

}  // namespace
}  // namespace pim2nb0
