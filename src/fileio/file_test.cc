#include "fileio/file.h"
#include "fileio/commit_steps.h"
#include "fileio/disk.h"
#include "fileio/folder.h"
#include "fileio/output_file.h"
#include "fileio/own_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pim2nb0 {
namespace {

namespace fs = std::filesystem;

// Each test works in a fresh folder and hands the file layer UTF-8 paths,
// as the program does.
class FileIoTest : public testing::Test {
protected:
    void SetUp() override {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // The random number keeps runs at the same time, and a folder left by an earlier run, from
        // sharing files.
        folder_ = fs::temp_directory_path() /
                  ("pim2nb0-" + name + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // Removal must not throw out of TearDown, so its error goes into a variable that nobody
        // reads.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // u8path reads the name as UTF-8, whatever the system's narrow encoding is.
    fs::path native(const std::string& name) const { return folder_ / fs::u8path(name); }
    std::string path(const std::string& name) const { return native(name).u8string(); }

    void write_file(const std::string& name, const std::string& text) const {
        // The stream is a temporary object, flushed and closed at the end of this statement,
        // before a test looks at the file.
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
        // The order of a directory_iterator is unspecified; tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path folder_;
};

SystemDisk system_disk;
SystemCommitSteps system_steps;

// What a commit does for one file.
std::error_code move_in(OutputFile& out) {
    std::error_code error = SystemCommitSteps().rename(out.temporary_path(), out.final_path());
    if (!error) {
        out.release();
    }
    return error;
}

// The view points into text and must not outlive it. A string made from a literal at the call
// lives until that full expression ends, which is long enough for a write.
ByteView bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void expect_one_line(const std::error_code& error) {
    // A failure here leaves only this helper, not the test that called it.
    ASSERT_TRUE(error);
    std::string message = error.message();
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
}

TEST_F(FileIoTest, OutputReplacesAnEarlierFileOnlyOnCommit) {
    write_file("part1.nb0", "earlier");
    OutputFile out;
    ASSERT_FALSE(out.create(system_disk, system_steps, path("part1.nb0")));
    ASSERT_FALSE(out.write(bytes_of("new bytes")));
    ASSERT_FALSE(out.finish());
    EXPECT_EQ(read_file("part1.nb0"), "earlier");
    EXPECT_EQ(entries().size(), 2u) << "the earlier file and the temporary";
    ASSERT_FALSE(move_in(out));
    EXPECT_EQ(read_file("part1.nb0"), "new bytes");
    EXPECT_EQ(entries(), std::vector<std::string>{"part1.nb0"});
}

#ifdef _WIN32
// "D:x.pim" is x.pim in drive D's current folder: the temporary goes there
// too, not into a stream of a file named after the drive.
TEST_F(FileIoTest, OutputNamedRelativeToADriveIsWrittenInItsCurrentFolder) {
    const fs::path was = fs::current_path();
    fs::current_path(native(""));
    const std::string drive = native("").root_name().u8string();
    OutputFile out;
    ASSERT_FALSE(out.create(system_disk, system_steps, drive + "x.pim"));
    const std::string temporary = out.temporary_path();
    EXPECT_EQ(temporary.rfind(drive + ".pim2nb0-", 0), 0u) << temporary;
    ASSERT_FALSE(out.write(bytes_of("image")));
    ASSERT_FALSE(out.finish());
    EXPECT_EQ(entries(), std::vector<std::string>{temporary.substr(drive.size())});
    ASSERT_FALSE(move_in(out));
    fs::current_path(was);
    EXPECT_EQ(entries(), std::vector<std::string>{"x.pim"});
    EXPECT_EQ(read_file("x.pim"), "image");
}
#endif

TEST_F(FileIoTest, UncommittedOutputLeavesNoTrace) {
    enum class Stop { while_open, after_finish, on_discard };
    for (Stop stop : {Stop::while_open, Stop::after_finish, Stop::on_discard}) {
        write_file("zm61_new.pim", "earlier");
        {
            OutputFile out;
            ASSERT_FALSE(out.create(system_disk, system_steps, path("zm61_new.pim")));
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
    ASSERT_FALSE(out.create(system_disk, system_steps, name));
    ASSERT_FALSE(out.write(bytes_of("part bytes")));
    ASSERT_FALSE(out.finish());
    ASSERT_FALSE(move_in(out));
    EXPECT_EQ(read_file("папка-目录/прошивка-固件.nb0"), "part bytes");

    FileStatus status;
    ASSERT_FALSE(path_status(name, status));
    EXPECT_EQ(status.kind, FileKind::regular);
    EXPECT_EQ(status.size, 10u);
    File in;
    FileStatus opened;
    ASSERT_FALSE(in.open_to_read(name, opened));
    EXPECT_EQ(opened.kind, FileKind::regular);
    std::uint8_t buffer[16];
    std::error_code error;
    EXPECT_EQ(in.read(buffer, error), 10u);
    EXPECT_FALSE(error);
    EXPECT_EQ(std::string(buffer, buffer + 10), "part bytes");
}

TEST_F(FileIoTest, StatusTellsKindSizeAndIdentity) {
    FileStatus status;
    // On POSIX an absent name and an absent folder on the way to it both give ENOENT, which
    // path_status turns into missing without an error.
    for (const char* absent : {"absent", "absent/deeper"}) {
        // Preset to a wrong kind, so that the call has to store missing itself.
        status.kind = FileKind::regular;
        EXPECT_FALSE(path_status(path(absent), status)) << absent;
        EXPECT_EQ(status.kind, FileKind::missing) << absent;
    }
    fs::create_directory(native("folder"));
    ASSERT_FALSE(path_status(path("folder"), status));
    EXPECT_EQ(status.kind, FileKind::directory);

    // Equal text gives equal sizes, which leaves the identity as the only difference between the
    // two files.
    write_file("a.nb0", "twelve bytes");
    write_file("b.nb0", "twelve bytes");
    fs::create_hard_link(native("a.nb0"), native("link.nb0"));
    FileStatus a;
    FileStatus b;
    FileStatus link;
    ASSERT_FALSE(path_status(path("a.nb0"), a));
    ASSERT_FALSE(path_status(path("b.nb0"), b));
    ASSERT_FALSE(path_status(path("link.nb0"), link));
    EXPECT_EQ(a.kind, FileKind::regular);
    EXPECT_EQ(a.size, 12u);
    EXPECT_TRUE(a.id == link.id);
    EXPECT_FALSE(a.id == b.id);

    File in;
    FileStatus opened;
    ASSERT_FALSE(in.open_to_read(path("link.nb0"), opened));
    EXPECT_TRUE(in.is_open());
    EXPECT_EQ(opened.kind, FileKind::regular);
    EXPECT_EQ(opened.size, 12u);
    // The status of the open file must carry the same identity as the one looked up by name, here
    // through the other of its two names.
    EXPECT_TRUE(opened.id == a.id);
}

TEST_F(FileIoTest, SizesPastFourGib) {
    // One bit past 32 and a little more: 4294967296 + 5. A size held in 32 bits anywhere on the
    // way would come out as 5.
    constexpr std::uint64_t size = (std::uint64_t{1} << 32) + 5;
    write_file("big.nb0", "");
    fs::resize_file(native("big.nb0"), size);
    FileStatus status;
    ASSERT_FALSE(path_status(path("big.nb0"), status));
    EXPECT_EQ(status.size, size);
    File in;
    ASSERT_FALSE(in.open_to_read(path("big.nb0"), status));
    EXPECT_EQ(status.size, size);
}

TEST_F(FileIoTest, FailuresReadAsOneLine) {
    OutputFile out;
    std::error_code error = out.create(system_disk, system_steps, path("absent/part1.nb0"));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    expect_one_line(error);

    fs::create_directory(native("part2.nb0"));
    write_file("part2.nb0/keep", "");
    ASSERT_FALSE(out.create(system_disk, system_steps, path("part2.nb0")));
    ASSERT_FALSE(out.finish());
    expect_one_line(move_in(out));
    out.discard();
    EXPECT_EQ(entries(), std::vector<std::string>{"part2.nb0"});

    // A name Windows refuses outright gets Windows' own text, on one line.
    FileStatus status;
    if ((error = path_status(path("a<b>c"), status))) {
        expect_one_line(error);
    }
}

// UTF-16 code units of UTF-8 text: one for each character, two for one past U+FFFF.
std::size_t utf16_units(const std::string& utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        // Continuation bytes, 10xxxxxx, add nothing; each other byte starts a character and adds
        // one unit. A lead byte from 0xf0 up adds a second one for the surrogate pair: f0 9f 98 80
        // gives 2, d0 b6 gives 1.
        units += (c & 0xc0) != 0x80 ? 1 : 0;
        units += c >= 0xf0 ? 1 : 0;
    }
    return units;
}

TEST(OwnFileName, FullFormAndAShortFormNoLongerThanTheFinalName) {
    const std::string identity = ".pim2nb0-4242-0";
    EXPECT_EQ(own_file_name(identity, "part3.nb0", ".tmp", false), ".pim2nb0-4242-0.part3.nb0.tmp");
    EXPECT_EQ(own_file_name(identity, "part3.nb0", ".tmp", true), "") << "too short to cut";
    // 15 bytes of identity, a dot and a suffix of four: the 20 bytes that the short form puts
    // around what it keeps of the final name.
    const std::size_t added = identity.size() + 1 + 4;
    EXPECT_EQ(own_file_name(identity, std::string(added, 'a'), ".bak", true), "")
        << "nothing would be left of the final name";
    // A final name of 21 bytes leaves room for one of them: 15 + 1 + 1 + 4 = 21, exactly as long
    // as the final name.
    EXPECT_EQ(own_file_name(identity, std::string(added + 1, 'a'), ".bak", true),
              identity + ".a.bak");
    // Any name, in bytes and in UTF-16, Cyrillic, Chinese and beyond U+FFFF
    // among them: never a character cut in half.
    const std::string pieces[] = {"a", "\xd0\xb6", "\xe7\x9b\xae", "\xf0\x9f\x98\x80"};
    for (std::size_t characters = added + 1; characters < 260; characters += 7) {
        std::string final_name;
        for (std::size_t i = 0; i < characters; ++i) {
            // 7 and 4 share no factor, so any four characters in a row use all four widths, one to
            // four bytes. Adding characters changes which piece comes first, so the cut falls at
            // different places in a character from turn to turn.
            final_name += pieces[(i * 7 + characters) % 4];
        }
        const std::string name = own_file_name(identity, final_name, ".tmp", true);
        ASSERT_FALSE(name.empty()) << final_name;
        // Both measures matter: POSIX systems commonly limit a name in bytes, Windows in UTF-16
        // units. A four-byte character is two units and a three-byte one is one, so neither bound
        // implies the other.
        EXPECT_LE(name.size(), final_name.size()) << final_name;
        EXPECT_LE(utf16_units(name), utf16_units(final_name)) << final_name;
        // What lies between the identity with its dot and the four-byte suffix; it must be an
        // unchanged beginning of the final name.
        const std::string kept = name.substr(identity.size() + 1, name.size() - added);
        EXPECT_EQ(final_name.compare(0, kept.size(), kept), 0) << final_name;
        // The byte after the kept part must start a character. The index is in range, as the name
        // is no longer than the final name and 20 of its bytes are not kept.
        EXPECT_NE(static_cast<unsigned char>(final_name[kept.size()]) & 0xc0, 0x80u)
            << "cut within a character: " << final_name;
    }
}

// A name as long as the system takes is written under a temporary of the
// short form, which goes with the commit.
TEST_F(FileIoTest, OutputOfTheLongestNameTheSystemTakes) {
    for (std::size_t length : {200, 229, 230, 231, 232, 233, 234, 235, 236, 240, 255}) {
        const std::string name = std::string(length - 4, 'v') + ".pim";
        OutputFile out;
        ASSERT_FALSE(out.create(system_disk, system_steps, path(name))) << length;
        const std::string temporary = fs::u8path(out.temporary_path()).filename().u8string();
        EXPECT_EQ(temporary.rfind(".pim2nb0-", 0), 0u) << temporary;
        EXPECT_LE(temporary.size(), 255u) << temporary;
        const bool full = temporary.size() > name.size() + 5 &&
                          temporary.compare(temporary.size() - name.size() - 5, std::string::npos,
                                            "." + name + ".tmp") == 0;
        EXPECT_TRUE(full || temporary.size() <= name.size()) << temporary;
        const std::size_t full_size =
            std::string(".pim2nb0-").size() + std::to_string(process_id()).size() + 3 + length + 4;
        EXPECT_EQ(full, full_size <= 255) << temporary;
        ASSERT_FALSE(out.write(bytes_of("long")));
        ASSERT_FALSE(out.finish());
        ASSERT_FALSE(move_in(out));
        EXPECT_EQ(read_file(name), "long") << length;
        EXPECT_EQ(entries(), std::vector<std::string>{name});
        fs::remove(native(name));
    }
    // One the system refuses, refused with the system's reason.
    OutputFile out;
    std::error_code error =
        out.create(system_disk, system_steps, path(std::string(252, 'v') + ".pim"));
    EXPECT_TRUE(error);
    expect_one_line(error);
    EXPECT_TRUE(entries().empty());
}

std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The i / 997 term shifts the sequence, which would otherwise repeat every 256 bytes and
        // hide a block lost or written twice at such a distance. With seed 3, byte 2000 is 6000 +
        // 2 = 6002, stored as 114.
        bytes[i] = static_cast<std::uint8_t>(i * seed + i / 997);
    }
    return bytes;
}

// A build keeps every part file open at once; each keeps its own bytes.
TEST_F(FileIoTest, FilesOpenAtOnceKeepTheirOwnBytes) {
    constexpr std::size_t SIZE = 1234567;
    constexpr std::size_t CHUNK = 1000;
    const std::string files[2] = {path("first"), path("second")};
    const std::vector<std::uint8_t> contents[2] = {pattern(SIZE, 7), pattern(SIZE, 13)};

    OutputFile outputs[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_FALSE(outputs[i].create(system_disk, system_steps, files[i])) << files[i];
    }
    for (std::size_t offset = 0; offset < SIZE; offset += CHUNK) {
        for (int i = 0; i < 2; ++i) {
            ByteView chunk = ByteView{contents[i].data() + offset, SIZE - offset}.first(CHUNK);
            ASSERT_FALSE(outputs[i].write(chunk));
        }
    }
    for (OutputFile& output : outputs) {
        ASSERT_FALSE(output.finish());
        ASSERT_FALSE(move_in(output));
    }

    File inputs[2];
    for (int i = 0; i < 2; ++i) {
        FileStatus status;
        ASSERT_FALSE(inputs[i].open_to_read(files[i], status)) << files[i];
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
            more = more || got == CHUNK;
        }
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(read_back[i] == contents[i]) << files[i];
    }
}

TEST(PathKind, FileFolderOrMissing) {
    // This test has no fixture, so it makes a folder of its own and removes it at the end.
    fs::path folder = fs::temp_directory_path() /
                      fs::u8path("pim2nb0-kind-папка-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder / "sub");
    std::ofstream(folder / fs::u8path("固件.pim")) << "image";
    // The path that goes on below a regular file is an error to path_status on POSIX, ENOTDIR, yet
    // path_kind has no way to tell errors and answers missing for it too.
    const std::pair<fs::path, PathKind> cases[] = {
        {folder, PathKind::folder},
        {folder / "sub", PathKind::folder},
        {folder / fs::u8path("固件.pim"), PathKind::file},
        {folder / "gone.pim", PathKind::missing},
        {folder / "gone" / "x.pim", PathKind::missing},
        {folder / fs::u8path("固件.pim") / "x", PathKind::missing},
        {"", PathKind::missing},
    };
    for (const auto& [path, kind] : cases) {
        EXPECT_EQ(path_kind(path.u8string()), kind) << path.u8string();
    }
    // These bytes cannot occur in UTF-8. They go to path_kind directly, without an fs::path in
    // between that might reject them.
    EXPECT_EQ(path_kind("\xff\xfe.pim"), PathKind::missing);
    fs::remove_all(folder);
}

// Only a regular file or a pipe stays open; anything else is told and
// closed, and a FIFO without a writer neither holds the open up nor a read.
TEST_F(FileIoTest, OpenToReadLooksAtWhatItOpened) {
    fs::create_directory(native("folder"));
    File file;
    FileStatus status;
    // Success with the File closed: the caller has to look at the kind, not just at the error.
    EXPECT_FALSE(file.open_to_read(path("folder"), status));
    EXPECT_EQ(status.kind, FileKind::directory);
    EXPECT_FALSE(file.is_open());
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    // Nobody has the FIFO open for writing, so a plain blocking open would hang here; O_NONBLOCK
    // lets it return.
    EXPECT_FALSE(file.open_to_read(path("fifo"), status));
    EXPECT_EQ(status.kind, FileKind::pipe);
    ASSERT_TRUE(file.is_open());
    char byte = 0;
    std::error_code error;
    // With no writer the pipe is at its end, so the read returns 0 bytes at once and without an
    // error.
    EXPECT_EQ(file.read({reinterpret_cast<std::uint8_t*>(&byte), 1}, error), 0u);
    EXPECT_FALSE(error);
    file.close();

    // A character device is neither a regular file nor a pipe, so it is reported as other and
    // closed again.
    EXPECT_FALSE(file.open_to_read("/dev/null", status));
    EXPECT_EQ(status.kind, FileKind::other);
    EXPECT_FALSE(file.is_open());
#endif
    // Only the call can turn this into missing; the status from the device above would also hide a
    // call that stores nothing.
    status.kind = FileKind::regular;
    EXPECT_FALSE(file.open_to_read(path("absent.nb0"), status));
    EXPECT_EQ(status.kind, FileKind::missing);
    EXPECT_FALSE(file.is_open());
}

#ifndef _WIN32
// Only a name that leads nowhere at all is missing: a link whose target is
// missing is an error, which a build must not take for an empty slot.
TEST_F(FileIoTest, OpenToReadOfADanglingLinkFails) {
    fs::create_symlink(native("gone.nb0"), native("link.nb0"));
    File file;
    FileStatus status;
    // The open fails with ENOENT, just as for an absent name. The second look, which stops at
    // links, finds the link itself, so the error is returned instead of a missing status.
    EXPECT_EQ(file.open_to_read(path("link.nb0"), status),
              std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_FALSE(file.is_open());
}

// Following links a name is what its link leads to; stopping at them a link
// is there, dangling or not, which is what a commit asks of a name.
TEST_F(FileIoTest, StatusFollowsALinkOrStopsAtIt) {
    write_file("part1.nb0", "bytes");
    fs::create_directory(native("folder"));
    fs::create_symlink(native("part1.nb0"), native("link.nb0"));
    fs::create_symlink(native("gone.nb0"), native("dangling.nb0"));
    // The kind expected when links are followed, and when the look stops at them. A link looked at
    // itself counts as other, whatever it leads to.
    struct Case {
        const char* name;
        FileKind followed;
        FileKind stopped;
    };
    const Case cases[] = {
        {"part1.nb0", FileKind::regular, FileKind::regular},
        {"folder", FileKind::directory, FileKind::directory},
        {"link.nb0", FileKind::regular, FileKind::other},
        {"dangling.nb0", FileKind::missing, FileKind::other},
        {"gone.nb0", FileKind::missing, FileKind::missing},
    };
    for (const Case& c : cases) {
        FileStatus status;
        ASSERT_FALSE(path_status(path(c.name), status)) << c.name;
        EXPECT_EQ(status.kind, c.followed) << c.name;
        ASSERT_FALSE(path_status(path(c.name), status, Links::stop)) << c.name;
        EXPECT_EQ(status.kind, c.stopped) << c.name;
    }
    FileStatus status;
    // Only ENOENT counts as missing. A regular file used as a folder gives ENOTDIR, which stays an
    // error in both modes.
    EXPECT_EQ(path_status(path("part1.nb0/x"), status, Links::stop), std::errc::not_a_directory);
    EXPECT_EQ(path_status(path("part1.nb0/x"), status), std::errc::not_a_directory);
}
#endif

// A regular file's position moves on unread, past its end too.
TEST_F(FileIoTest, SkipMovesOverBytesUnread) {
    write_file("a.nb0", "0123456789");
    File file;
    FileStatus status;
    ASSERT_FALSE(file.open_to_read(path("a.nb0"), status));
    // The position goes to 3, stays there for a skip of 0, and the read of four bytes takes it to
    // 7.
    EXPECT_FALSE(file.skip(3));
    EXPECT_FALSE(file.skip(0));
    char buffer[4] = {};
    std::error_code error;
    EXPECT_EQ(file.read({reinterpret_cast<std::uint8_t*>(buffer), 4}, error), 4u);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    // This moves to 107 in a file of 10 bytes. Seeking past the end is allowed; the next read
    // simply finds the end.
    EXPECT_FALSE(file.skip(100));
    EXPECT_EQ(file.read({reinterpret_cast<std::uint8_t*>(buffer), 4}, error), 0u);
    EXPECT_FALSE(error);
}

#ifndef _WIN32
// Standard input on a pipe whose other end `writer` has, for as long as this lives.
class PipedStandardInput {
public:
    // Descriptor 0 is saved first, then replaced by the pipe's reading end, whose first descriptor
    // is closed so that only standard input reads the pipe. If the pipe cannot be made, writer
    // stays -1 and standard input is untouched; tests check for that.
    PipedStandardInput() {
        int ends[2];
        if (::pipe(ends) == 0) {
            writer = ends[1];
            saved_ = ::dup(STDIN_FILENO);
            ::dup2(ends[0], STDIN_FILENO);
            ::close(ends[0]);
        }
    }
    // A copy would restore standard input and close the saved descriptor a second time.
    PipedStandardInput(const PipedStandardInput&) = delete;
    PipedStandardInput& operator=(const PipedStandardInput&) = delete;
    // Puts the saved standard input back, which also closes the pipe's reading end. The writing
    // end is left to the test.
    ~PipedStandardInput() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDIN_FILENO);
            ::close(saved_);
        }
    }

    // Writes bytes `offset` to `end` of `bytes`.
    void send(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t end) const {
        // A write may take only part of the bytes, so the rest is offered again; an error ends the
        // loop early.
        while (offset < end) {
            ssize_t put = ::write(writer, bytes.data() + offset, end - offset);
            if (put <= 0) {
                break;
            }
            offset += static_cast<std::size_t>(put);
        }
    }

    // The test must close this when it has sent everything: a reader sees the end of the input
    // only once no writing end is open.
    int writer = -1;

private:
    int saved_ = -1;
};

// A pipe hands its bytes over in whatever pieces the writer wrote; a read
// still fills its buffer unless the input ends.
TEST_F(FileIoTest, ReadFillsItsBufferFromAPipeWrittenInPieces) {
    PipedStandardInput piped;
    ASSERT_GE(piped.writer, 0);
    // More than the 65536 bytes a pipe holds by default on Linux, so the writing has to go on in a
    // thread while this one reads.
    const std::vector<std::uint8_t> sent = pattern(100000, 3);
    std::thread writer([&] {
        for (std::size_t offset = 0; offset < sent.size();) {
            // The pieces are 1, 2 and 4 bytes in turn: offsets 0, 1 and 3 give them, and at offset
            // 7 the remainder is 0 again.
            std::size_t piece = std::min<std::size_t>(1 + offset % 7, sent.size() - offset);
            ssize_t put = ::write(piped.writer, sent.data() + offset, piece);
            if (put <= 0) {
                break;
            }
            offset += static_cast<std::size_t>(put);
        }
        ::close(piped.writer);
    });

    std::vector<std::uint8_t> received(65536);
    File input;
    FileStatus status;
    // EXPECT and not ASSERT while the thread runs: returning early would destroy a joinable
    // std::thread, which terminates the program.
    EXPECT_FALSE(input.open_standard_input(status));
    EXPECT_EQ(status.kind, FileKind::pipe);
    std::error_code error;
    // The buffer must come back full, although a single read call may return just the few bytes
    // written so far.
    EXPECT_EQ(input.read({received.data(), received.size()}, error), received.size());
    EXPECT_TRUE(std::equal(received.begin(), received.end(), sent.begin()));
    // The second read asks for 65536 again and gets the remaining 34464, ended by the writer
    // closing its end.
    std::size_t rest = input.read({received.data(), received.size()}, error);
    EXPECT_EQ(rest, sent.size() - received.size());
    EXPECT_FALSE(error);
    writer.join();
    EXPECT_TRUE(std::equal(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(rest),
                           sent.begin() + 65536));
}

// Atomic because the signal handler changes it while the test's own code may be running.
std::atomic<int> interruptions{0};

void count_interruption(int /*signal_number*/) {
    interruptions.fetch_add(1);
}

// A handler installed without SA_RESTART makes a read that waits on a pipe
// return EINTR; the read goes on and still gets every byte. They all fit in
// the pipe, so that a read that gave up leaves no writer waiting.
TEST_F(FileIoTest, ReadGoesOnWhenASignalInterruptsIt) {
    struct sigaction action {};
    action.sa_handler = count_interruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    struct sigaction earlier {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &earlier), 0);
    interruptions = 0;

    PipedStandardInput piped;
    ASSERT_GE(piped.writer, 0);
    const std::vector<std::uint8_t> sent = pattern(60000, 5);
    const pthread_t reader = ::pthread_self();
    std::thread writer([&] {
        piped.send(sent, 0, 1000);
        // The reader waits for more all the while. Each signal is sent once
        // the one before was handled: two pending at once are one.
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::pthread_kill(reader, SIGUSR1);
            while (interruptions.load() <= i) {
                std::this_thread::yield();
            }
        }
        piped.send(sent, 1000, sent.size());
        ::close(piped.writer);
    });

    std::vector<std::uint8_t> received(sent.size());
    File input;
    FileStatus status;
    EXPECT_FALSE(input.open_standard_input(status));
    std::error_code error;
    EXPECT_EQ(input.read({received.data(), received.size()}, error), sent.size());
    EXPECT_FALSE(error) << error.message();
    writer.join();
    ::sigaction(SIGUSR1, &earlier, nullptr);
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(interruptions.load(), 10);
}
#endif

}  // namespace
}  // namespace pim2nb0
