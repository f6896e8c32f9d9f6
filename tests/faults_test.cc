// Faults of a split or a build provoked for real against the program: a
// truncated image, a full disk, denied permissions, file-size limits, a
// closed pipe, a part file cut short while it is read, and paths that are
// not files. After each the directory must hold exactly what it held before.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "command_line.h"
#include "fault_support.h"
#include "harness.h"
#include "image/image_format.h"

namespace pim2nb0::testing_support {
namespace {

namespace fs = std::filesystem;

// --- A full disk ---------------------------------------------------------------

// A tmpfs of a few pages over a scratch directory, mounted in a mount
// namespace of this test process's own, which the program inherits.
class TinyDisk {
public:
    // The initializer of failure_ enters the namespace, and does so after dir_ is constructed,
    // since members are initialized in the order they are declared. Each disk unshares again, so a
    // loop over cases gives each case a namespace of its own. On failure the object stays usable,
    // but unmounted and with the reason in failure_.
    TinyDisk(std::size_t bytes, std::size_t files) : failure_(enter_private_mount_namespace()) {
        if (!failure_.empty()) {
            return;
        }
        // The root directory takes one of the inodes.
        std::string options =
            "size=" + std::to_string(bytes) + ",nr_inodes=" + std::to_string(files + 1);
        // The tmpfs covers the scratch directory under the same path, so dir_ and a program
        // started later both reach the small disk without knowing of it.
        if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
            failure_ = std::string("mounting a tmpfs: ") + std::strerror(errno);
            return;
        }
        // Set after the mount has succeeded and nowhere else: the destructor relies on it to
        // unmount just what this object mounted.
        mounted_ = true;
    }
    // A copy would unmount the same path a second time.
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;
    // The body runs before dir_ is destroyed, so the directory is no longer covered when its own
    // cleanup comes. MNT_DETACH takes the mount off the path even while something still has a file
    // open on it.
    ~TinyDisk() {
        if (mounted_) {
            ::umount2(dir_.path().c_str(), MNT_DETACH);
        }
    }

    bool mounted() const { return mounted_; }
    const std::string& failure() const { return failure_; }
    const ScratchDirectory& dir() const { return dir_; }

    // Writes `name` until the disk has no byte left.
    void fill(const std::string& name) const {
        // O_EXCL makes a name that is already there an error, so the filler can't be written over
        // one of the earlier files.
        int fd = ::open((dir_ / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        // Copied at once, because later calls may change errno. The text means something only when
        // fd is negative.
        std::string open_error = std::strerror(errno);
        if (fd >= 0) {
            Bytes page(4096, 0xAA);
            // A short write counts as progress and the loop goes on; it ends when write reports an
            // error, which on a full tmpfs is ENOSPC.
            while (::write(fd, page.data(), page.size()) > 0) {
            }
            ::close(fd);
        }
        // A failed ASSERT returns from this function alone, so the calling test is marked as
        // failed but runs on.
        ASSERT_GE(fd, 0) << open_error;
    }

private:
    // Must stay the first member: it has to exist before the namespace is entered and the disk is
    // mounted over it, and to be destroyed after both other members.
    ScratchDirectory dir_;
    bool mounted_ = false;
    std::string failure_;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in. Used
// inside the loops below, it ends the whole test at the first disk that can't be mounted.
#define SKIP_UNLESS_MOUNTED(disk)                                               \
    if (!(disk).mounted()) {                                                    \
        GTEST_SKIP() << "SKIPPED: no tiny tmpfs could be mounted in a private " \
                        "mount namespace (as unshare -m would): "               \
                     << (disk).failure();                                       \
    }

// 131072 bytes. The part sizes in the cases below are chosen against this number, so a change here
// moves the point at which each of them fails.
constexpr std::size_t DISK_BYTES = std::size_t{128} * 1024;

// What the disk has left once the directory holds the earlier files.
enum class Room { some, no_byte, no_inode };

// `listing` is compared in two ways: the split test expects it as all of the output after the
// input file line, the build test as the end of the output.
struct DiskCase {
    const char* what;
    Room room;
    std::vector<Bytes> parts;
    std::string listing;
};

// Inodes for the earlier files, and for more unless the case wants none left.
std::size_t disk_files(Room room, std::size_t earlier_files) {
    // TinyDisk adds the inode of the root directory itself, so passing exactly the number of
    // earlier files leaves none for a temporary.
    return room == Room::no_inode ? earlier_files : 64;
}

TEST(FullDisk, SplitFailsAndLeavesEarlierPartFiles) {
    // Against 131072 bytes, 200000 can't fit alone. Two parts of 40000 take 80000 and leave at
    // most 51072, too little for the third of 100000. With no byte left a file can still be
    // created and the write fails; with no inode left creating it fails, before the part's line is
    // printed.
    const DiskCase cases[] = {
        {"the first part does not fit",
         Room::some,
         {pattern_bytes(200000, 1)},
         "Part 1 (EBOOT?) size: 0x30d40 Type: Unknown\n"
         "Cannot write part1.nb0: No space left on device\n"},
        {"two parts fit, the third does not",
         Room::some,
         {pattern_bytes(40000, 1), pattern_bytes(40000, 2), pattern_bytes(100000, 3)},
         "Part 1 (EBOOT?) size: 0x9c40 Type: Unknown\n"
         "Part 2 (IPL?) size: 0x9c40 Type: Unknown\n"
         "Part 3 (IMGFS) size: 0x186a0 Type: Unknown\n"
         "Cannot write part3.nb0: No space left on device\n"},
        {"no byte left: the failure shows when the part file is flushed",
         Room::no_byte,
         {pattern_bytes(100, 1)},
         "Part 1 (EBOOT?) size: 0x64 Type: Unknown\n"
         "Cannot write part1.nb0: No space left on device\n"},
        {"no inode left",
         Room::no_inode,
         {pattern_bytes(100, 1)},
         "Cannot create part1.nb0: No space left on device\n"},
    };
    for (const DiskCase& c : cases) {
        TinyDisk disk(DISK_BYTES, disk_files(c.room, PART_SLOT_COUNT));
        SKIP_UNLESS_MOUNTED(disk);
        const ScratchDirectory& dir = disk.dir();
        write_earlier_parts(dir);
        // The disk is filled after the earlier part files are in place, so these are whole, and
        // the filler takes what remains. It is part of the snapshot and must survive the run as
        // well.
        if (c.room == Room::no_byte) {
            disk.fill("filler");
        }
        // The image lies outside the small disk, where it takes none of the bytes and inodes that
        // the case counts on.
        ScratchDirectory elsewhere;
        elsewhere.write("image.pim", make_image(c.parts));
        std::map<std::string, Bytes> before = dir.snapshot();

        RunResult r = run_program(dir.path(), {elsewhere / "image.pim"});
        EXPECT_EQ(r.exit_status, 1) << c.what;
        EXPECT_EQ(r.out,
                  BANNER + "Input file (PIM): " + (elsewhere / "image.pim") + "\n" + c.listing)
            << c.what;
        EXPECT_EQ(dir.snapshot(), before) << c.what;
    }
}

TEST(FullDisk, BuildFailsAndLeavesTheEarlierImage) {
    const DiskCase cases[] = {
        {"the second part does not fit",
         Room::some,
         {pattern_bytes(40000, 1), pattern_bytes(30000, 2)},
         "Writing from part2.nb0, Type=Unknown\n"
         "Cannot write zm61_new.pim: No space left on device\n"},
        {"no byte left",
         Room::no_byte,
         {pattern_bytes(100, 1)},
         // Every write goes straight to the disk: the index block's, the
         // first, is the one that fails.
         "Writing indices...\nCannot write zm61_new.pim: No space left on device\n"},
        {"no inode left",
         Room::no_inode,
         {pattern_bytes(100, 1)},
         "Writing indices...\nCannot create zm61_new.pim: No space left on device\n"},
    };
    for (const DiskCase& c : cases) {
        TinyDisk disk(DISK_BYTES, disk_files(c.room, c.parts.size() + 1));
        SKIP_UNLESS_MOUNTED(disk);
        const ScratchDirectory& dir = disk.dir();
        for (std::size_t slot = 0; slot < c.parts.size(); ++slot) {
            dir.write(part_file_names[slot], c.parts[slot]);
        }
        dir.write("zm61_new.pim", bytes_of("earlier image"));
        if (c.room == Room::no_byte) {
            disk.fill("filler");
        }
        std::map<std::string, Bytes> before = dir.snapshot();

        RunResult r = run_program(dir.path(), {"/b"});
        EXPECT_EQ(r.exit_status, 1) << c.what;
        EXPECT_TRUE(ends_with(r.out, c.listing)) << c.what << ":\n" << r.out;
        EXPECT_EQ(dir.snapshot(), before) << c.what;
    }
}

// --- Permissions -----------------------------------------------------------------

// Root ignores file modes, so as root the program runs as the user nobody.
RunOptions as_ordinary_user() {
    RunOptions options;
    // Any other user is bound by file modes already, and the program then runs with the default
    // options.
    if (::geteuid() == 0) {
        options.user = 65534;
    }
    return options;
}

TEST(Permissions, DeniedReadsAndWritesChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(const ScratchDirectory&)> setup;
        std::vector<std::string> arguments;
        std::string listing;
    };
    auto image = [](const ScratchDirectory& dir) {
        dir.write("image.pim", make_image({pattern_bytes(10, 1)}));
    };
    auto parts = [](const ScratchDirectory& dir) {
        dir.write("part1.nb0", pattern_bytes(10, 1));
        dir.write("part2.nb0", pattern_bytes(20, 2));
    };
    const Case cases[] = {
        {"unreadable image",
         [&](const ScratchDirectory& dir) {
             image(dir);
             fs::permissions(dir / "image.pim", fs::perms::owner_write);
         },
         {"image.pim"},
         "Input file (PIM): image.pim\nFailed opening input file!\n"},
        {"image in a directory that can't be searched",
         [&](const ScratchDirectory& dir) {
             fs::create_directory(dir / "locked");
             dir.write("locked/image.pim", make_image({pattern_bytes(10, 1)}));
             // Without search permission for anyone, its owner included.
             fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_write);
         },
         {"locked/image.pim"},
         "Input file (PIM): locked/image.pim\nFailed opening input file!\n"},
        {"split into an unwritable directory",
         [&](const ScratchDirectory& dir) {
             image(dir);
             fs::permissions(dir.path(), fs::perms::all & ~fs::perms::owner_write &
                                             ~fs::perms::group_write & ~fs::perms::others_write);
         },
         {"image.pim"},
         "Input file (PIM): image.pim\nCannot create part1.nb0: Permission denied\n"},
        {"build into an unwritable directory",
         [&](const ScratchDirectory& dir) {
             parts(dir);
             dir.write("zm61_new.pim", bytes_of("earlier image"));
             fs::permissions(dir / "zm61_new.pim", fs::perms::all);
             fs::permissions(dir.path(), fs::perms::all & ~fs::perms::owner_write &
                                             ~fs::perms::group_write & ~fs::perms::others_write);
         },
         {"/b"},
         "Part 1(EBOOT?) size: 0xa\nPart 2(IPL?) size: 0x14\nPart 3(IMGFS) size: 0x9\n"
         "Part 4(GSM) size: 0x9\nPart 5(ExtROM) size: 0x9\n\nOutput file: zm61_new.pim\n"
         "Writing indices...\nCannot create zm61_new.pim: Permission denied\n"},
        {"unreadable part file",
         [&](const ScratchDirectory& dir) {
             parts(dir);
             fs::permissions(dir / "part2.nb0", fs::perms::owner_write);
         },
         {"/b"},
         "Part 1(EBOOT?) size: 0xa\nCannot open part2.nb0: Permission denied\n"},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        write_earlier_parts(dir);
        fs::permissions(dir.path(), fs::perms::all);
        for (const char* name : part_file_names) {
            fs::permissions(dir / name, fs::perms::all);  // only the directory stops a write
        }
        c.setup(dir);
        // Snapshots are taken with every permission granted, the modes set again in between.
        std::map<std::string, fs::perms> modes = {{".", fs::status(dir.path()).permissions()}};
        for (const auto& [name, size] : dir.sizes()) {
            modes[name] = fs::status(dir / name).permissions();
        }
        auto snapshot_granted = [&] {
            for (const auto& [name, mode] : modes) {
                fs::permissions(dir / name, fs::perms::all);
            }
            return dir.snapshot();
        };
        std::map<std::string, Bytes> before = snapshot_granted();
        for (auto it = modes.rbegin(); it != modes.rend(); ++it) {
            fs::permissions(dir / it->first, it->second);
        }

        RunResult r = run_program(dir.path(), c.arguments, as_ordinary_user());
        EXPECT_EQ(r.exit_status, 1) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, BANNER + c.listing) << c.what;
        EXPECT_EQ(snapshot_granted(), before) << c.what;
    }
}

// --- Failing writes that would raise a signal ------------------------------------

TEST(FailingWrites, ClosedPipeOnStandardOutput) {
    // A long input path makes the listing overflow the output buffer while
    // part files are still temporaries.
    ScratchDirectory dir;
    std::vector<Bytes> parts = {pattern_bytes(10, 1), pattern_bytes(20, 2), pattern_bytes(30, 3),
                                pattern_bytes(40, 4), pattern_bytes(50, 5)};
    dir.write("image.pim", make_image(parts));
    std::string path;
    // Each "./" adds two bytes without changing the file that is meant. The loop stops at 3950,
    // and with "image.pim" the path has 3959 bytes, still below the 4096 that Linux takes.
    while (path.size() < 3950) {
        path += "./";
    }
    path += "image.pim";
    RunOptions options;
    options.stdout_to_closed_pipe = true;
    RunResult r = run_program(dir.path(), {path}, options);
    // SIGPIPE would end a program that leaves it at its default. No signal and status 1 mean the
    // failed write was seen and reported as an error.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "pim2nb0: cannot write to standard output: Broken pipe\n");
    // The broken output fails the run but not the split: all five part files are complete and in
    // place.
    for (std::size_t slot = 0; slot < parts.size(); ++slot) {
        EXPECT_EQ(dir.read(part_file_names[slot]), parts[slot]) << part_file_names[slot];
    }
    EXPECT_EQ(dir.snapshot().size(), 6u) << "the image and five parts, no temporary";
}

// A write past the file-size limit, with its signal at the default, and an
// I/O error from the first fsync: at a part file, or at the built image.
TEST(FailingWrites, AnOutputThatCannotBeWrittenOrSyncedChangesNothing) {
    // The part files in the directory have 3000 bytes each and the parts in the image 10000. A
    // split crosses 8192 in its first part; a build needs 4096 + 5 * 3000 = 19096 and crosses it
    // in the image.
    RunOptions size_limit;
    size_limit.file_size_limit = 8192;
    size_limit.file_size_signal_ignored = false;
    RunOptions failing_sync;
    // strace makes the first fsync return EIO without running it, so no faulty disk is needed. Its
    // own log goes to /dev/null and stays out of the program's output.
    failing_sync.wrapper = under_strace(
        {"-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=1"});
    struct Case {
        std::vector<std::string> arguments;
        // A reference to one of the two option sets above, which must outlive the cases.
        const RunOptions& options;
        std::string failure;
    };
    const Case cases[] = {
        {{"image.pim"}, size_limit, "Cannot write part1.nb0: File too large\n"},
        {{"/b"}, size_limit, "Cannot write zm61_new.pim: File too large\n"},
        {{"image.pim"}, failing_sync, "Cannot write part1.nb0: Input/output error\n"},
        {{"/b"}, failing_sync, "Cannot write zm61_new.pim: Input/output error\n"},
    };
    const char* no_strace = skip_unless_strace();
    for (const Case& c : cases) {
        // A wrapper marks the cases that need strace. The file-size cases run without it, so a
        // machine that lacks strace still checks half of the table.
        if (no_strace && !c.options.wrapper.empty()) {
            continue;
        }
        ScratchDirectory dir;
        for (const char* name : part_file_names) {
            dir.write(name, pattern_bytes(3000, 1));
        }
        dir.write("image.pim", make_image(std::vector<Bytes>(5, pattern_bytes(10000, 2))));
        dir.write("zm61_new.pim", bytes_of("earlier image"));
        std::map<std::string, Bytes> before = dir.snapshot();
        RunResult r = run_program(dir.path(), c.arguments, c.options);
        EXPECT_EQ(r.signal, 0) << c.failure;
        EXPECT_EQ(r.exit_status, 1) << c.failure;
        EXPECT_TRUE(ends_with(r.out, c.failure)) << r.out;
        // Covers the earlier part files and the earlier image, and also fails if a temporary is
        // left behind.
        EXPECT_EQ(dir.snapshot(), before) << c.failure;
    }
    // Placed after the loop, so the skip is reported once the cases that could run have been
    // checked.
    if (no_strace) {
        GTEST_SKIP() << "only the file-size limit was tried: " << no_strace;
    }
}

// --- A part file that changes while the build reads it ----------------------------

TEST(ChangingInput, PartFileCutShortOrGrownDuringTheWritePass) {
    if (const char* reason = skip_unless_native()) {
        GTEST_SKIP() << reason;
    }
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        // Each of these pieces must appear in the output. The message is split around the number
        // of bytes read, which depends on the moment at which the cut happens.
        std::vector<std::string> told;
    };
    const Case cases[] = {
        // Cut before or after the first chunk was read, which the listing
        // shows with or without the type word.
        {"cut short",
         [](const std::string& part) { fs::resize_file(part, 0); },
         {"\nCannot read part1.nb0: file ended early, after ", " of 4294967295 part bytes\n"}},
        {"grown by a byte",
         [](const std::string& part) {
             // Opened to append, so the file goes from 4294967295 to 4294967296 bytes and nothing
             // measured before is changed.
             std::ofstream(part, std::ios::binary | std::ios::app).put('\x5A');
         },
         {"\nCannot read part1.nb0: file grew after it was measured at 4294967295 bytes\n"}},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        dir.write("zm61_new.pim", bytes_of("earlier image"));
        // Returns once the temporary exists. By then the part has been measured and most of its 4
        // GiB are still to be written, which leaves time for the change.
        std::unique_ptr<RunningProgram> program = start_large_operation(false, dir);
        c.change(dir / "part1.nb0");
        RunResult r = program->wait();
        EXPECT_EQ(r.exit_status, 1) << c.what;
        EXPECT_NE(r.out.find("Writing from part1.nb0, Type="), std::string::npos) << r.out;
        for (const std::string& text : c.told) {
            EXPECT_NE(r.out.find(text), std::string::npos) << c.what << ":\n" << r.out;
        }
        EXPECT_EQ(dir.read("zm61_new.pim"), bytes_of("earlier image")) << c.what;
        // The two are part1.nb0 and the earlier image.
        EXPECT_EQ(dir.sizes().size(), 2u) << c.what << ": no temporary";
    }
}

// --- Paths that are not files ----------------------------------------------------

TEST(NotAFile, RefusedWithoutTouchingAnything) {
    struct Case {
        const char* what;
        std::function<void(const ScratchDirectory&)> setup;
        std::vector<std::string> arguments;
        std::string listing;
    };
    auto fifo = [](const ScratchDirectory& dir, const char* name) {
        // The ASSERT leaves the lambda alone; the case then still runs and fails on its output.
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0644), 0) << std::strerror(errno);
    };
    auto loop = [](const ScratchDirectory& dir, const char* name) {
        // The target is the link's own name, relative to its directory, so resolving it never ends
        // and the system gives up with ELOOP.
        fs::create_symlink(name, dir / name);
    };
    auto image = [](const ScratchDirectory& dir) {
        dir.write("image.pim", make_image({pattern_bytes(10, 1)}));
    };
    auto part = [](const ScratchDirectory& dir) { dir.write("part1.nb0", pattern_bytes(10, 1)); };
    const std::string loop_error = "Too many levels of symbolic links";
    const std::string measured = "Part 1(EBOOT?) size: 0xa\n";
    // The place of each error line shows when the check happens. Bad part files to write are
    // refused before a part is listed, and a bad output image after the parts are measured but
    // before the "Output file" line. A FIFO must not make the program wait: a plain open for
    // reading would block until a writer came.
    const Case cases[] = {
        {"image is a FIFO without a writer, read as an empty stream",
         [&](const ScratchDirectory& d) { fifo(d, "image.pim"); },
         {"image.pim"},
         "Input file (PIM): image.pim\nCannot split image.pim: image is truncated: index block "
         "ends at byte 4096, the file has 0 bytes\n"},
        {"image is an endless device",
         [](const ScratchDirectory&) {},
         {"/dev/zero"},
         "Input file (PIM): /dev/zero\nCannot split /dev/zero: not a regular file\n"},
        {"image is a dangling link",
         [](const ScratchDirectory& d) { fs::create_symlink("nowhere.pim", d / "image.pim"); },
         {"image.pim"},
         "Input file (PIM): image.pim\nFailed opening input file!\n"},
        {"image is a link to itself",
         [&](const ScratchDirectory& d) { loop(d, "image.pim"); },
         {"image.pim"},
         "Input file (PIM): image.pim\nFailed opening input file!\n"},
        {"image path goes on past a file",
         image,
         {"image.pim/"},
         "Input file (PIM): image.pim/\nFailed opening input file!\n"},
        {"part file to write is a FIFO",
         [&](const ScratchDirectory& d) {
             image(d);
             // The image is sound here, so the refusal can only come from the file in the way of
             // part 1.
             fifo(d, "part1.nb0");
         },
         {"image.pim"},
         "Input file (PIM): image.pim\nCannot write part1.nb0: not a regular file\n"},
        {"part file to write is a link to itself",
         [&](const ScratchDirectory& d) {
             image(d);
             loop(d, "part1.nb0");
         },
         {"image.pim"},
         "Input file (PIM): image.pim\nCannot write part1.nb0: " + loop_error + "\n"},
        {"part file to read is a FIFO",
         [&](const ScratchDirectory& d) {
             part(d);
             fifo(d, "part2.nb0");
         },
         {"/b"},
         "Part 1(EBOOT?) size: 0xa\nCannot read part2.nb0: not a regular file\n"},
        {"part file to read is a link to itself",
         [&](const ScratchDirectory& d) { loop(d, "part1.nb0"); },
         {"/b"},
         "Cannot open part1.nb0: " + loop_error + "\n"},
        {"output image is a FIFO",
         [&](const ScratchDirectory& d) {
             part(d);
             fifo(d, "zm61_new.pim");
         },
         {"/b"},
         measured + "Cannot write zm61_new.pim: not a regular file\n"},
        {"output image is a link to itself",
         [&](const ScratchDirectory& d) {
             part(d);
             loop(d, "zm61_new.pim");
         },
         {"/b"},
         measured + "Cannot write zm61_new.pim: " + loop_error + "\n"},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        c.setup(dir);
        std::map<std::string, Bytes> before = dir.snapshot();
        RunResult r = run_program(dir.path(), c.arguments);
        EXPECT_EQ(r.exit_status, 1) << c.what;
        EXPECT_EQ(r.out, BANNER + c.listing) << c.what;
        EXPECT_EQ(dir.snapshot(), before) << c.what;
    }
}

// On Windows a device's name is refused by the name alone, whether or not a
// device is there: as the image to read (the console's too: standard input
// is "-"), and as the folder of the part files, which is never made. On
// POSIX these are names like any other.
TEST(NotAFile, ADevicesNameIsRefusedOnWindowsByItsName) {
    const bool windows = is_windows_program();
    const std::string refused = ": Windows keeps that name for a device";
    for (const char* device : {"CON", "conin$", "LPT1", "com9.pim", "Nul.pim ", "AUX."}) {
        ScratchDirectory dir;
        RunResult r = run_program(dir.path(), {device});
        EXPECT_EQ(r.exit_status, 1) << device;
        EXPECT_EQ(r.out, BANNER + "Input file (PIM): " + device + "\nFailed opening input file!\n")
            << device;
        if (windows) {
            EXPECT_EQ(r.err, "pim2nb0: cannot open " + std::string(device) + refused + "\n")
                << device;
        }
        EXPECT_TRUE(dir.snapshot().empty()) << device;
    }
    struct Case {
        std::vector<std::string> arguments;
        int exit_status;
        std::string failure;
    };
    const Case cases[] = {
        {{"--dir", "NUL", "image.pim"}, 1, "cannot create NUL"},
        {{"--dir", "out/lpt1.nb0", "image.pim"}, 1, "cannot create out/lpt1.nb0"},
        {{"--dir", "COM3 ", "/b"}, 1, "cannot use folder COM3 "},
        {{"--verify", "--dir", "prn", "image.pim"}, 2, "cannot use folder prn"},
        // A separator after the name, and a device's name inside a path too
        // long for its short form, which Windows would make as folders.
        {{"--dir", "CON/", "image.pim"}, 1, "cannot create CON/"},
        {{"--dir", "out\\Nul.\\", "image.pim"}, 1, "cannot create out\\Nul.\\"},
        {{"--dir", "aux\\", "/b"}, 1, "cannot use folder aux\\"},
        {{"--dir", "C:NUL", "image.pim"}, 1, "cannot create C:NUL"},
        {{"--dir", "c:com1.pim", "/b"}, 1, "cannot use folder c:com1.pim"},
        {{"--dir", "out/" + std::string(250, 'd') + "/nul/sub", "image.pim"},
         1,
         "cannot create out/" + std::string(250, 'd') + "/nul/sub"},
    };
    for (const Case& c : cases) {
        if (!windows) {
            continue;
        }
        ScratchDirectory dir;
        dir.write("image.pim", make_image({pattern_bytes(10, 1)}));
        std::map<std::string, Bytes> before = dir.snapshot();
        RunResult r = run_program(dir.path(), c.arguments);
        EXPECT_EQ(r.exit_status, c.exit_status) << c.failure << ": " << r.out << r.err;
        EXPECT_TRUE(ends_with(r.err, "pim2nb0: " + c.failure + refused + "\n")) << r.err;
        EXPECT_EQ(dir.snapshot(), before) << c.failure;
        EXPECT_FALSE(fs::exists(dir / "out")) << c.failure;
    }
    // A folder of such a name that is there already, deep in a long path
    // too, is the user's: the part files go into a folder made inside it.
    const std::string deep = std::string(250, 'd') + "/aux.d";
    for (const std::string& folder : {std::string("aux.d"), deep}) {
        ScratchDirectory dir;
        dir.write("image.pim", make_image({pattern_bytes(10, 1)}));
        fs::create_directories(dir / folder);
        RunResult r = run_program(dir.path(), {"--dir", folder + "/new", "image.pim"});
        EXPECT_EQ(r.exit_status, 0) << folder << ": " << r.err;
        EXPECT_EQ(dir.read(folder + "/new/part1.nb0"), pattern_bytes(10, 1)) << folder;
    }
    if (!windows) {
        ScratchDirectory dir;
        dir.write("image.pim", make_image({pattern_bytes(10, 1)}));
        EXPECT_EQ(run_program(dir.path(), {"--dir", "NUL", "image.pim"}).exit_status, 0);
        EXPECT_EQ(dir.read("NUL/part1.nb0"), pattern_bytes(10, 1));
    }
}

TEST(NotAFile, LinksWherePartFilesBelongAreReplacedNotFollowed) {
    ScratchDirectory dir;
    ScratchDirectory elsewhere;
    Bytes target = bytes_of("a file the link points to");
    elsewhere.write("kept.nb0", target);
    // One link has a target and the other has none. Writing through the first would change
    // kept.nb0, and writing through the second would create missing.nb0.
    fs::create_symlink(elsewhere / "kept.nb0", dir / "part1.nb0");
    fs::create_symlink(elsewhere / "missing.nb0", dir / "part2.nb0");
    std::vector<Bytes> parts = {pattern_bytes(10, 1), pattern_bytes(20, 2)};
    dir.write("image.pim", make_image(parts));
    RunResult r = run_program(dir.path(), {"image.pim"});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    for (std::size_t slot = 0; slot < parts.size(); ++slot) {
        EXPECT_FALSE(fs::is_symlink(dir / part_file_names[slot]));
        EXPECT_EQ(dir.read(part_file_names[slot]), parts[slot]);
    }
    // Comparing the whole directory covers both links: the target has its old bytes, and no
    // missing.nb0 has appeared.
    EXPECT_EQ(elsewhere.snapshot(), (std::map<std::string, Bytes>{{"kept.nb0", target}}));
}

// --- A truncated image, a split over its own input, size limits ---------------

TEST(Faults, TruncatedImageIsNeverSplit) {
    // Slot sizes 3, 0, 1001, 7, 2: the cut falls in the index block or in each part.
    std::vector<Bytes> parts = {
        pattern_bytes(3, 1), {}, pattern_bytes(1001, 3), pattern_bytes(7, 4), pattern_bytes(2, 5)};
    // The image has 4096 + 3 + 0 + 1001 + 7 + 2 = 5109 bytes.
    Bytes image = make_image(parts);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 24; ++n) {
        lengths.push_back(n);
    }
    for (std::size_t n : {1000u, 2048u, 4000u, 4094u, 4095u}) {
        lengths.push_back(n);
    }
    // Where parts 1, 3, 4 and 5 end: 4096 + 3 = 4099, then 5100, 5107 and 5109. Part 2 is empty
    // and has no end of its own to miss.
    const std::size_t part_ends[] = {4099, 5100, 5107, 5109};
    // Stops one byte short of the whole image, which would split without an error.
    for (std::size_t n = 4096; n < image.size(); ++n) {
        bool at_an_edge = n < 4098;
        for (std::size_t end : part_ends) {
            // Picks each end and the two lengths before it: for 5100 these are 5098, 5099 and
            // 5100. Between the edges only multiples of sweep_stride() are tried, which keeps the
            // number of runs down.
            at_an_edge = at_an_edge || (n + 2 >= end && n <= end);
        }
        if (at_an_edge || n % sweep_stride() == 0) {
            lengths.push_back(n);
        }
    }

    ScratchDirectory dir;
    write_earlier_parts(dir);
    std::map<std::string, Bytes> before;
    for (std::size_t length : lengths) {
        dir.write("image.pim",
                  Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length)));
        // The snapshot is taken on the first pass only. Later passes just replace the entry of
        // image.pim, the one file the test itself changes, so a part file altered by an earlier
        // run still shows.
        if (before.empty()) {
            before = dir.snapshot();
        }
        before["image.pim"] = *dir.read("image.pim");
        RunResult r = run_program(dir.path(), {"image.pim"});
        ASSERT_EQ(r.exit_status, 1) << "length " << length;
        std::string expected =
            BANNER + "Input file (PIM): image.pim\nCannot split image.pim: image is truncated: ";
        // Names the first part that ends beyond the cut. A length of 4098 lacks a byte of part 1;
        // 4099 holds it whole, and the next to miss is part 3, because the empty part 2 needs no
        // bytes.
        expected += length < 4096   ? "index block ends at byte 4096"
                    : length < 4099 ? "part 1 (EBOOT?) ends at byte 4099"
                    : length < 5100 ? "part 3 (IMGFS) ends at byte 5100"
                    : length < 5107 ? "part 4 (GSM) ends at byte 5107"
                                    : "part 5 (ExtROM) ends at byte 5109";
        expected += ", the file has " + std::to_string(length) + " bytes\n";
        ASSERT_EQ(r.out, expected);
        ASSERT_EQ(dir.snapshot(), before) << "length " << length;
    }
}

TEST(Faults, SplitRefusesToOverwriteItsOwnInput) {
    ScratchDirectory dir;
    Bytes image = make_image(sample_parts());
    // The input bears the name of a part file that the split of this very image has to write.
    dir.write("part3.nb0", image);
    RunResult r = run_program(dir.path(), {"part3.nb0"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out,
              BANNER +
                  "Input file (PIM): part3.nb0\n"
                  "Cannot split part3.nb0: it is part3.nb0, which the split would overwrite\n");
    EXPECT_EQ(dir.snapshot().size(), 1u);
    EXPECT_EQ(dir.read("part3.nb0"), image);

    // Both names differ from part3.nb0 but lead to the same file, so comparing names is not enough
    // to notice the clash; the files themselves have to be compared.
    fs::create_symlink("part3.nb0", dir / "link.pim");
    fs::create_hard_link(dir / "part3.nb0", dir / "hard.pim");
    for (const char* name : {"link.pim", "hard.pim"}) {
        r = run_program(dir.path(), {name});
        EXPECT_EQ(r.exit_status, 1) << name;
        EXPECT_NE(r.out.find("it is part3.nb0, which the split would overwrite"), std::string::npos)
            << name;
        EXPECT_EQ(dir.read("part3.nb0"), image) << name;
        // Part 1 comes before part 3, so its absence shows that the refusal came before the
        // writing began.
        EXPECT_FALSE(dir.read("part1.nb0")) << name;
    }
}

TEST(Faults, SplitOfAnEmptySlotsFileIsAllowed) {
    // The image is named after slot 2's part file, which the split never writes.
    ScratchDirectory dir;
    std::vector<Bytes> parts = sample_parts();
    dir.write("part2.nb0", make_image(parts));
    EXPECT_EQ(run_program(dir.path(), {"part2.nb0"}).exit_status, 0);
    // The split leaves part2.nb0 alone, so what is expected in slot 2 afterwards is the image and
    // not the empty part.
    parts[1] = make_image(sample_parts());
    expect_parts(dir, parts);
}

// Four separate directories, one for each place a folder can take: a part file to write, the image
// to split, a part file to read and the image to build.
TEST(Faults, DirectoryWhereAFileBelongs) {
    {
        ScratchDirectory dir;
        dir.write("image.pim", make_image(sample_parts()));
        fs::create_directory(dir / "part3.nb0");
        RunResult r = run_program(dir.path(), {"image.pim"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(
            r.out,
            BANNER + "Input file (PIM): image.pim\nCannot write part3.nb0: not a regular file\n");
        EXPECT_FALSE(dir.read("part1.nb0")) << "nothing is written before the check";
        // The image and the folder, so neither part files nor temporaries were left.
        EXPECT_EQ(dir.snapshot().size(), 2u);
    }
    {
        ScratchDirectory dir;
        fs::create_directory(dir / "image.pim");
        RunResult r = run_program(dir.path(), {"image.pim"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, BANNER + "Input file (PIM): image.pim\nFailed opening input file!\n");
        // Standard output carries the fixed line, and the system's reason goes to standard error.
        EXPECT_EQ(r.err, "pim2nb0: cannot open image.pim: Is a directory\n");
    }
    {
        ScratchDirectory dir;
        dir.write("part1.nb0", pattern_bytes(10, 1));
        fs::create_directory(dir / "part2.nb0");
        RunResult r = run_program(dir.path(), {"/b"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out,
                  BANNER + "Part 1(EBOOT?) size: 0xa\nCannot read part2.nb0: not a regular file\n");
        EXPECT_FALSE(dir.read("zm61_new.pim"));
    }
    {
        ScratchDirectory dir;
        dir.write("part1.nb0", pattern_bytes(10, 1));
        fs::create_directory(dir / "zm61_new.pim");
        RunResult r = run_program(dir.path(), {"/b"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(
            r.out,
            BANNER + "Part 1(EBOOT?) size: 0xa\nCannot write zm61_new.pim: not a regular file\n");
        EXPECT_EQ(dir.snapshot().size(), 2u);
    }
}

// A part file whose link leads nowhere (a stick not mounted) is no empty
// slot: the build would leave the part out of the image.
TEST(Faults, DanglingLinkIsNoEmptySlot) {
    if (program_file_name() == "pim2nb0.exe") {
        GTEST_SKIP() << "wine shows a POSIX link whose target is missing as no file at all";
    }
    ScratchDirectory dir;
    dir.write("part1.nb0", pattern_bytes(5, 1));
    dir.write("part2.nb0", pattern_bytes(5, 2));
    // Opening a dangling link fails with the same "No such file or directory" as a name that isn't
    // there. The build has to notice that the link itself exists, and may not take slot 3 for
    // empty.
    fs::create_symlink("/nowhere/imgfs.nb0", dir / "part3.nb0");
    std::map<std::string, Bytes> before = dir.snapshot();
    RunResult r = run_program(dir.path(), {"/b"});
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.out, BANNER +
                         "Part 1(EBOOT?) size: 0x5\nPart 2(IPL?) size: 0x5\n"
                         "Cannot open part3.nb0: No such file or directory\n");
    EXPECT_EQ(dir.snapshot(), before);
}

// A build in a folder without any part file is a build in the wrong folder:
// never an image of five empty slots over the user's real one.
TEST(Faults, BuildWithoutAnyPartFileWritesNothing) {
    const std::string none_here = "No part files in .; nothing was built.\n";
    const std::string none_in_parts = "No part files in parts; nothing was built.\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"/b"}, BANNER + none_here, ""},
        {{"/B", "notes"}, BANNER + none_here, ""},
        {{"--dir", "parts", "/b"}, BANNER, on_standard_error(none_in_parts)},
        {{"--dir", "parts", "-o", "zm61.pim", "/b"}, BANNER, on_standard_error(none_in_parts)},
        {{"-o", "zm61.pim", "/b"}, BANNER, on_standard_error(none_here)},
        {{"-q", "--dir", "parts/", "/b"},
         "",
         on_standard_error("No part files in parts/; nothing was built.\n")},
        {{"--json", "-o", "zm61.pim", "/b"}, "", on_standard_error(none_here)},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        dir.write("zm61.pim", make_image(sample_parts()));
        dir.write("zm61_new.pim", make_image(sample_parts()));
        dir.write("notes.txt", bytes_of("part1.nb0 is on the stick"));
        fs::create_directory(dir / "parts");
        dir.write("parts/zm61_new.pim", make_image(sample_parts()));
        // Folders and near misses are no part files.
        fs::create_directory(dir / "parts/part6.nb0");
        dir.write("parts/part1.nb0.bak", pattern_bytes(10, 1));
        dir.write("part1.nb", pattern_bytes(10, 1));
        std::map<std::string, Bytes> before = dir.snapshot();
        RunResult r = run_program(dir.path(), c.arguments);
        EXPECT_EQ(r.exit_status, 1) << c.arguments[0];
        EXPECT_EQ(r.out, c.out) << c.arguments[0];
        EXPECT_EQ(r.err, c.err) << c.arguments[0];
        EXPECT_EQ(dir.snapshot(), before) << c.arguments[0];
    }
    // One part file, even an empty one, with empty slots around it builds as always.
    ScratchDirectory dir;
    dir.write("part5.nb0", {});
    RunResult r = run_program(dir.path(), {"-q", "/b"});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(dir.read("zm61_new.pim"), Bytes(4096, 0));
}

// --- Deep folders and long names ----------------------------------------------------

// `levels` folders of `name`, one in the other.
std::string nested(const std::string& name, std::size_t levels) {
    // Three levels of "a" give "a/a/a". The result has levels * (length of name + 1) - 1 bytes,
    // and zero levels still give one.
    std::string path = name;
    for (std::size_t level = 1; level < levels; ++level) {
        path += "/" + name;
    }
    return path;
}

bool under_wine() {
    return program_file_name() == "pim2nb0.exe";
}

// A split makes as many levels of folders as a path the system takes can
// hold, and a build reads them there; one level more is refused with the
// system's own reason, and every level made for it goes again.
TEST(DeepFolders, AsManyLevelsAsThePathHolds) {
    ScratchDirectory dir;
    dir.write("image.pim", make_image(sample_parts()));
    std::vector<std::string> folders = {nested("a", 9), nested("a", 30),
                                        nested(std::string(200, 'n'), 9)};
    // The deepest whose part files' temporaries still have a path under
    // 4096 bytes from the root, which the test's own cleanup needs too.
    const std::size_t deepest = (4096 - dir.path().size() - 64) / 2;
    if (!under_wine()) {
        folders.push_back(nested("a", deepest));
    }
    for (const std::string& folder : folders) {
        const std::string what = std::to_string(folder.size()) + " bytes deep";
        RunResult split = run_program(dir.path(), {"-q", "--dir", folder, "image.pim"});
        ASSERT_EQ(split.exit_status, 0) << what << ": " << split.out;
        std::map<std::string, Bytes> written = dir.snapshot(folder);
        EXPECT_EQ(written.size(), 4u) << what;
        EXPECT_EQ(written["part3.nb0"], sample_parts()[2]) << what;
        RunResult build = run_program(dir.path(), {"-q", "--dir", folder, "/b"});
        ASSERT_EQ(build.exit_status, 0) << what << ": " << build.out;
        EXPECT_EQ(dir.read(folder + "/zm61_new.pim"), make_image(sample_parts())) << what;
        fs::remove_all(dir / folder.substr(0, folder.find('/')));
    }
    if (under_wine()) {
        return;
    }
    std::map<std::string, Bytes> before = dir.snapshot();
    const std::string too_deep = nested("a", 2048);  // 4095 bytes, and the part files in it
    RunResult r = run_program(dir.path(), {"-q", "--dir", too_deep, "image.pim"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "pim2nb0: cannot write " + too_deep + "/part1.nb0: File name too long\n");
    EXPECT_EQ(dir.snapshot(), before) << "every level made for it removed";
    const std::string beyond = too_deep + "/a";
    r = run_program(dir.path(), {"-q", "--dir", beyond, "image.pim"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "pim2nb0: cannot create " + beyond + ": File name too long\n");
    EXPECT_EQ(dir.snapshot(), before) << "every level made for it removed";
}

// -o takes a name as long as the system takes, written under a temporary
// of the short form where the full one is longer; over an earlier image of
// that name too. A name longer than that is refused with the system's reason.
TEST(LongNames, OutputNamedAsLongAsTheSystemTakes) {
    ScratchDirectory dir;
    write_parts(dir, five_parts());
    const std::map<std::string, Bytes> parts = dir.snapshot();
    for (std::size_t length : {200, 230, 236, 245, 255}) {
        const std::string name = std::string(length - 4, 'v') + ".pim";
        for (const char* round : {"new", "over an earlier one"}) {
            RunResult r = run_program(dir.path(), {"-q", "-o", name, "/b"});
            EXPECT_EQ(r.exit_status, 0) << length << ", " << round << ": " << r.out;
            std::map<std::string, Bytes> expected = parts;
            expected[name] = make_image(five_parts());
            EXPECT_EQ(dir.snapshot(), expected) << length << ", " << round;
        }
        fs::remove(dir / name);
    }
    const std::string refused = std::string(252, 'v') + ".pim";
    RunResult r = run_program(dir.path(), {"-o", refused, "/b"});
    EXPECT_EQ(r.exit_status, 1);
    if (!under_wine()) {
        EXPECT_EQ(r.err, "pim2nb0: cannot write " + refused + ": File name too long\n") << r.out;
        EXPECT_EQ(r.out.find("Writing indices..."), std::string::npos) << r.out;
    }
    EXPECT_EQ(dir.snapshot(), parts);
}

TEST(Faults, FileSizeLimitDuringSplit) {
    // The limit stops the first part, or a later one after earlier parts were written.
    struct Case {
        std::vector<Bytes> parts;
        std::string listing;
    };
    // Measured against the limit of 1500 bytes: the first sample part has 0x9c4 = 2500 and fails
    // at once. In the second case 1000 and 1400 pass and 3000 does not, so parts 1 and 3 are
    // already written when part 4 fails.
    const Case cases[] = {
        {sample_parts(),
         "Part 1 (EBOOT?) size: 0x9c4 Type: MSFLSH50\n"
         "Cannot write part1.nb0: File too large\n"},
        {{pattern_bytes(1000, 1), {}, pattern_bytes(1400, 3), pattern_bytes(3000, 4)},
         "Part 1 (EBOOT?) size: 0x3e8 Type: Unknown\n"
         "Part 2 (IPL?) size: 0x0 Type: N/A\n"
         "Part 3 (IMGFS) size: 0x578 Type: Unknown\n"
         "Part 4 (GSM) size: 0xbb8 Type: Unknown\n"
         "Cannot write part4.nb0: File too large\n"},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        write_earlier_parts(dir);
        dir.write("image.pim", make_image(c.parts));
        std::map<std::string, Bytes> before = dir.snapshot();
        RunOptions options;
        options.file_size_limit = 1500;
        RunResult r = run_program(dir.path(), {"image.pim"}, options);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, BANNER + "Input file (PIM): image.pim\n" + c.listing);
        // In the second case this also proves that the finished parts 1 and 3 did not replace the
        // earlier files.
        EXPECT_EQ(dir.snapshot(), before);
    }
}

TEST(Faults, FileSizeLimitDuringBuild) {
    ScratchDirectory dir;
    dir.write("part1.nb0", pattern_bytes(3000, 1));
    dir.write("part2.nb0", pattern_bytes(3000, 2));
    dir.write("zm61_new.pim", bytes_of("earlier image"));
    std::map<std::string, Bytes> before = dir.snapshot();
    RunOptions options;
    // The index block and part 1 take 4096 + 3000 = 7096 bytes and fit. Part 2 would bring the
    // image to 10096, so the limit is met inside it.
    options.file_size_limit = 8192;
    RunResult r = run_program(dir.path(), {"/b"}, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.out.find("Cannot write zm61_new.pim: File too large\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(dir.snapshot(), before);
}

TEST(Faults, PartFileTooLargeForTheIndex) {
    // The largest part an index word holds is taken, a byte more is not;
    // both sparse, and refused before anything is written.
    ScratchDirectory dir;
    dir.write("part1.nb0", {});
    fs::resize_file(dir / "part1.nb0", MAX_PART_SIZE);
    dir.write("part3.nb0", {});
    // The sum is made in 64 bits, where it gives 4294967296; in 32 bits it would wrap to 0 and the
    // file would be empty.
    fs::resize_file(dir / "part3.nb0", std::uint64_t{MAX_PART_SIZE} + 1);
    RunResult r = run_program(dir.path(), {"/b"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, BANNER +
                         "Part 1(EBOOT?) size: 0xffffffff\n"
                         "Cannot build from part3.nb0: 4294967296 bytes, more than the "
                         "4294967295 a part can hold\n");
    EXPECT_FALSE(dir.read("zm61_new.pim"));
}

TEST(Faults, StandardOutputOnAFullDevice) {
    ScratchDirectory dir;
    std::vector<Bytes> parts = sample_parts();
    dir.write("image.pim", make_image(parts));
    RunOptions options;
    // Writes to /dev/full fail with ENOSPC, the error of a full disk, without one having to be
    // filled.
    options.stdout_to_dev_full = true;
    RunResult r = run_program(dir.path(), {"image.pim"}, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "pim2nb0: cannot write to standard output: No space left on device\n");
    // As with a closed pipe, the run fails while the split itself is complete.
    expect_parts(dir, parts);

    // Standard output still goes to the full device. This run passes neither arguments nor an
    // argument0, and a failed write must give status 1 here too.
    options.argument0 = std::nullopt;
    r = run_program(dir.path(), {}, options);
    EXPECT_EQ(r.exit_status, 1);
}

}  // namespace
}  // namespace pim2nb0::testing_support
