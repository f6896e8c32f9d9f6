// A run's commit and its recovery provoked for real: a rename refused in its
// middle, a part file another program holds open, a kill at every step, two
// runs in one folder, leftovers of killed runs, the modes of replaced files,
// the folder's sync, and all of it on exFAT and NTFS.
// Every file is compared byte for byte, and where the system keeps them, by
// mode and owner.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "fault_support.h"
#include "harness.h"
#include "image/image_format.h"

namespace pim2nb0::testing_support {
namespace {

namespace fs = std::filesystem;

constexpr unsigned NOBODY = 65534;

// What a run must leave as it was: each entry's bytes, and its mode and owner.
struct Facts {
    Bytes bytes;
    unsigned mode = 0;
    unsigned owner = 0;

    friend bool operator==(const Facts& a, const Facts& b) {
        return a.bytes == b.bytes && a.mode == b.mode && a.owner == b.owner;
    }
};

void PrintTo(const Facts& facts, std::ostream* out) {
    *out << facts.bytes.size() << " bytes, mode " << std::oct << facts.mode << std::dec
         << ", owner " << facts.owner;
}

std::map<std::string, Facts> facts_of(const ScratchDirectory& dir) {
    std::map<std::string, Facts> facts;
    for (auto& [name, bytes] : dir.snapshot()) {
        struct stat info {};
        ::lstat((dir / name).c_str(), &info);
        facts[name] = {bytes, static_cast<unsigned>(info.st_mode & 07777),
                       static_cast<unsigned>(info.st_uid)};
    }
    return facts;
}

unsigned mode_of(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return static_cast<unsigned>(info.st_mode & 07777);
}

unsigned current_umask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<unsigned>(mask);
}

// The bytes of write_earlier_parts' files.
std::vector<Bytes> earlier_parts() {
    std::vector<Bytes> parts;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        parts.push_back(bytes_of("earlier " + std::to_string(slot + 1)));
    }
    return parts;
}

// --- All or none ------------------------------------------------------------------

// A folder shared by all, with the sticky bit: a user may link to another
// user's file he may write, but may replace or move aside only his own.
TEST(AllOrNone, ARenameRefusedInTheMiddleLeavesEveryFileAsItWas) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "SKIPPED: needs root, to give a part file to another user and run as "
                        "the user nobody";
    }
    if (!program_runs_natively()) {
        GTEST_SKIP() << "the program runs as another user only natively";
    }
    struct Case {
        const char* what;
        bool build;
        const char* foreign;  // the file root owns
        unsigned foreign_mode;
        std::string failure;
    };
    const Case cases[] = {
        {"part3.nb0 may be written by all, but not replaced", false, "part3.nb0", 0666,
         "Cannot replace part3.nb0: Operation not permitted\n"},
        {"part3.nb0 may be neither linked nor moved aside", false, "part3.nb0", 0644,
         "Cannot replace part3.nb0: Operation not permitted\n"},
        {"a build over an image of another user's", true, "zm61_new.pim", 0644,
         "Cannot replace zm61_new.pim: Operation not permitted\n"},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
        std::string argument = prepare_run(dir, c.build);
        for (const auto& [name, size] : dir.sizes()) {
            ASSERT_EQ(::chown((dir / name).c_str(), NOBODY, NOBODY), 0) << std::strerror(errno);
        }
        ASSERT_EQ(::chown((dir / c.foreign).c_str(), 0, 0), 0);
        fs::permissions(dir / c.foreign, static_cast<fs::perms>(c.foreign_mode));
        fs::permissions(dir / "part1.nb0", fs::perms::owner_read | fs::perms::owner_write);
        std::map<std::string, Facts> before = facts_of(dir);

        RunOptions options;
        options.user = NOBODY;
        RunResult r = run_program(dir.path(), {argument}, options);
        EXPECT_EQ(r.exit_status, 1) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out,
                  BANNER + (c.build ? FIVE_PARTS_BUILD_LISTING : FIVE_PARTS_LISTING) + c.failure)
            << c.what;
        EXPECT_EQ(facts_of(dir), before) << c.what;
    }
}

// Holds a file open as another Windows program would, without sharing its
// deletion, until destroyed.
class HeldOpen {
public:
    HeldOpen(const std::string& directory, const std::vector<std::string>& command) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            if (::chdir(directory.c_str()) != 0) {
                ::_exit(127);
            }
            become(command);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        std::string said;
        char c = 0;
        while (said.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) {
            said += c;
        }
        ::close(out[0]);
        holding_ = said.rfind("held", 0) == 0;
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    ~HeldOpen() {
        if (input_ >= 0) {
            ::close(input_);  // the helper lets go at the end of its input
        }
        if (pid_ > 0) {
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool holding() const { return holding_; }

private:
    int pid_ = -1;
    int input_ = -1;
    bool holding_ = false;
};

TEST(AllOrNone, APartFileOpenInAnotherWindowsProgram) {
    const std::vector<std::string>& command = program_command_line();
    std::string helper = fs::path(command.back()).replace_filename("hold_open.exe").string();
    if (!ends_with(command.back(), ".exe") || command.size() != 2 || !fs::exists(helper)) {
        GTEST_SKIP() << "a Windows program under wine, with hold_open.exe beside it: POSIX has "
                        "no open file that stops a rename (ARenameRefusedInTheMiddle... is its "
                        "POSIX counterpart)";
    }
    // Whether or not the holder shares deletion, as many editors and viewers do.
    for (bool share_delete : {false, true}) {
        ScratchDirectory dir;
        write_earlier_parts(dir);
        dir.write("image.pim", make_image(five_parts()));
        std::map<std::string, Bytes> before = dir.snapshot();
        std::vector<std::string> holder = {command[0], helper, "part3.nb0"};
        if (share_delete) {
            holder.insert(holder.end() - 1, "--share-delete");
        }
        HeldOpen held(dir.path(), holder);
        ASSERT_TRUE(held.holding()) << share_delete;

        RunResult r = run_program(dir.path(), {"image.pim"});
        EXPECT_EQ(r.exit_status, 1) << share_delete;
        EXPECT_EQ(r.out, BANNER + FIVE_PARTS_LISTING +
                             "Cannot replace part3.nb0: the file is open in another program\n")
            << share_delete;
        EXPECT_EQ(dir.snapshot(), before) << share_delete;
    }
}

// The attributes helper beside a Windows program under wine, or "" elsewhere.
std::string attributes_helper() {
    const std::vector<std::string>& command = program_command_line();
    std::string helper = fs::path(command.back()).replace_filename("attributes.exe").string();
    return ends_with(command.back(), ".exe") && command.size() == 2 && fs::exists(helper)
               ? helper
               : std::string();
}

// A file's read-only, hidden and system attributes as letters ("RH", "-"),
// given `letters` first where there are any.
std::string attributes_of(const ScratchDirectory& dir, const std::string& name,
                          const std::string& letters = "") {
    RunOptions options;
    options.program = attributes_helper();
    std::vector<std::string> arguments = {name};
    if (!letters.empty()) {
        arguments.push_back(letters);
    }
    RunResult r = run_program(dir.path(), arguments, options);
    EXPECT_EQ(r.exit_status, 0) << name << ": " << r.err;
    return r.out.substr(0, r.out.find_first_of("\r\n"));
}

// Every earlier file back as it was, attributes and all: in the run that
// undoes its commit (a part file held open stops it after the backups of
// the others were made), and in the next run's recovery of a killed one.
TEST(KeptAttributes, AnUndoneOrRolledBackCommitGivesEveryEarlierFileItsAttributes) {
    if (attributes_helper().empty()) {
        GTEST_SKIP() << "a Windows program under wine, with attributes.exe beside it";
    }
    const std::string helper = fs::path(attributes_helper()).replace_filename("hold_open.exe");
    const std::pair<const char*, const char*> given[] = {
        {"part1.nb0", "R"}, {"part2.nb0", "-"}, {"part3.nb0", "RH"}, {"part4.nb0", "HS"}};
    {
        ScratchDirectory dir;
        write_earlier_parts(dir);
        dir.write("image.pim", make_image(five_parts()));
        for (auto [name, letters] : given) {
            EXPECT_EQ(attributes_of(dir, name, letters), letters) << name;
        }
        std::map<std::string, Bytes> before = dir.snapshot();
        HeldOpen held(dir.path(), {program_command_line()[0], helper, "part5.nb0"});
        ASSERT_TRUE(held.holding());
        RunResult r = run_program(dir.path(), {"image.pim"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, BANNER + FIVE_PARTS_LISTING +
                             "Cannot replace part5.nb0: the file is open in another program\n");
        EXPECT_EQ(dir.snapshot(), before);
        for (auto [name, letters] : given) {
            EXPECT_EQ(attributes_of(dir, name), letters) << name << ", undone";
        }
    }
    // Killed with two new part files in: their backups hidden, the others'
    // earlier files still in place beside their hidden temporaries.
    ScratchDirectory dir;
    std::string record = "pim2nb0 commit record\n";
    const unsigned bits[] = {01, 0, 03, 06};  // read-only 1, hidden 2, system 4
    for (std::size_t slot = 0; slot < 4; ++slot) {
        std::string name = part_file_names[slot];
        std::string own = ".pim2nb0-9-0." + name;
        record.append(name).append("\t").append(own).append(".tmp\t").append(own).append(".bak\t");
        record.append(std::to_string(bits[slot])).append("\n");
        if (slot < 2) {
            dir.write(own + ".bak", earlier_parts()[slot]);
            attributes_of(dir, own + ".bak", "H");
            dir.write(name, five_parts()[slot]);
        } else {
            dir.write(name, earlier_parts()[slot]);
            attributes_of(dir, name, given[slot].second);
            fs::create_hard_link(dir / name, dir / (own + ".bak"));
            dir.write(own + ".tmp", five_parts()[slot]);
            attributes_of(dir, own + ".tmp", "H");
        }
    }
    dir.write(".pim2nb0-9-0.commit", bytes_of(record));
    RunResult r = run_program(dir.path(), {"nosuch.pim"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out.substr(0, BANNER.size()), BANNER) << r.out;
    EXPECT_NE(r.out.find("Rolled back the commit an interrupted run left in .: every file is as "
                         "it was\n"),
              std::string::npos)
        << r.out;
    std::map<std::string, Bytes> expected;
    for (std::size_t slot = 0; slot < 4; ++slot) {
        expected[part_file_names[slot]] = earlier_parts()[slot];
    }
    EXPECT_EQ(dir.snapshot(), expected);
    for (auto [name, letters] : given) {
        EXPECT_EQ(attributes_of(dir, name), letters) << name << ", rolled back";
    }
}

// Each file the commit moves in is shown under its name, unless the earlier
// file of that name was hidden; nothing of the program's is left.
TEST(KeptAttributes, AFileMovedInIsShownAsTheEarlierOneWas) {
    if (attributes_helper().empty()) {
        GTEST_SKIP() << "a Windows program under wine, with attributes.exe beside it";
    }
    ScratchDirectory dir;
    write_earlier_parts(dir);
    fs::remove(dir / "part2.nb0");
    dir.write("image.pim", make_image(five_parts()));
    const std::pair<const char*, const char*> given[] = {
        {"part1.nb0", "R"}, {"part3.nb0", "RH"}, {"part4.nb0", "H"}};
    for (auto [name, letters] : given) {
        attributes_of(dir, name, letters);
    }
    RunResult r = run_program(dir.path(), {"image.pim"});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    for (auto [name, letters] : given) {
        EXPECT_EQ(attributes_of(dir, name), letters) << name;
    }
    EXPECT_EQ(attributes_of(dir, "part2.nb0"), "-");
    EXPECT_EQ(attributes_of(dir, "part5.nb0"), "-");
    std::map<std::string, Bytes> expected = {{"image.pim", make_image(five_parts())}};
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        expected[part_file_names[slot]] = five_parts()[slot];
    }
    EXPECT_EQ(dir.snapshot(), expected);
}

// The folder before and after a split of the five parts over earlier part
// files, or a build of them over an earlier image.
struct RunStates {
    std::string argument;
    std::vector<std::string> arguments;  // the whole command line
    std::map<std::string, Bytes> before;
    std::map<std::string, Bytes> after;
};

// `named`: a build whose image is named with -o, over an earlier one; in
// the folder `elsewhere` rather than beside the part files, where given, and
// then `before` and `after` are of that folder.
RunStates prepare_states(const ScratchDirectory& dir, bool build, bool named = false,
                         const std::string& elsewhere = "") {
    RunStates states;
    states.argument = prepare_run(dir, build);
    states.arguments = {states.argument};
    const std::string image = elsewhere.empty() ? "v.pim" : elsewhere + "/v.pim";
    if (named) {
        if (!elsewhere.empty()) {
            fs::create_directory(dir / elsewhere);
        }
        dir.write(image, bytes_of("earlier named image"));
        states.arguments = {"-o", image, "/b"};
    }
    states.before = dir.snapshot(elsewhere);
    states.after = states.before;
    if (named) {
        states.after["v.pim"] = make_image(five_parts());
    } else if (build) {
        states.after["zm61_new.pim"] = make_image(five_parts());
    } else {
        for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
            states.after[part_file_names[slot]] = five_parts()[slot];
        }
    }
    return states;
}

// How many calls of these system calls a clean run makes.
std::size_t count_calls(bool build, bool named, const std::string& elsewhere,
                        const std::string& calls) {
    ScratchDirectory dir;
    ScratchDirectory trace;
    RunStates states = prepare_states(dir, build, named, elsewhere);
    RunOptions options;
    options.wrapper = under_strace({"-o", trace / "calls", "-e", "trace=" + calls});
    EXPECT_EQ(run_program(dir.path(), states.arguments, options).exit_status, 0);
    std::ifstream lines(trace / "calls");
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        count += line.find("resumed>") == std::string::npos ? 1 : 0;
    }
    return count;
}

// A kill, or a power loss, at any call of a run: the next run that writes
// in the folder finds every earlier file or every new one, and leaves
// nothing else of the program's. A build's image named in another folder
// is recovered by the next run there, and a run in the part files' folder
// leaves it alone.
TEST(KilledCommit, AtEveryFileSystemCallTheNextRunRecovers) {
    if (const char* reason = skip_unless_native()) {
        GTEST_SKIP() << reason;
    }
    if (const char* reason = skip_unless_strace()) {
        GTEST_SKIP() << reason;
    }
    const std::vector<std::string> call_groups[] = {{"rename", "renameat", "renameat2"},
                                                    {"link", "linkat"},
                                                    {"unlink", "unlinkat"},
                                                    {"fsync", "fdatasync"},
                                                    {"open", "openat"},
                                                    {"write"}};
    struct Case {
        const char* name;
        bool build;
        bool named;
        std::string elsewhere;
    };
    const Case cases[] = {{"split", false, false, ""},
                          {"build", true, false, ""},
                          {"build -o v.pim", true, true, ""},
                          {"build -o out/v.pim", true, true, "out"}};
    for (const Case& c : cases) {
        const bool build = c.build;
        for (const std::vector<std::string>& group : call_groups) {
            // strace counts each system call's calls apart: a kill at the
            // n-th open is a kill at the n-th call of open alone.
            std::size_t calls_in_group = 0;
            for (const std::string& call : group) {
                std::size_t count = count_calls(build, c.named, c.elsewhere, call);
                calls_in_group += count;
                for (std::size_t when = 1; when <= count; ++when) {
                    std::string what =
                        std::string(c.name) + ", killed at " + call + " " + std::to_string(when);
                    ScratchDirectory dir;
                    RunStates states = prepare_states(dir, build, c.named, c.elsewhere);
                    RunOptions options;
                    options.wrapper = under_strace(
                        {"-o", "/dev/null", "-e", "trace=" + call, "-e",
                         "inject=" + call + ":signal=KILL:when=" + std::to_string(when)});
                    RunResult killed = run_program(dir.path(), states.arguments, options);
                    EXPECT_NE(killed.exit_status, 0) << what;
                    std::vector<std::string> next_run = {"nosuch.pim"};
                    if (!c.elsewhere.empty()) {
                        std::map<std::string, Bytes> killed_left = dir.snapshot(c.elsewhere);
                        EXPECT_EQ(run_program(dir.path(), next_run).exit_status, 1) << what;
                        EXPECT_EQ(dir.snapshot(c.elsewhere), killed_left)
                            << what << ": a run in the part files' folder";
                        next_run = {"--dir", c.elsewhere, "nosuch.pim"};
                    }
                    RunResult next = run_program(dir.path(), next_run);
                    EXPECT_EQ(next.exit_status, 1) << what;
                    std::map<std::string, Bytes> left = dir.snapshot(c.elsewhere);
                    EXPECT_TRUE(left == states.before || left == states.after)
                        << what << "\n"
                        << next.out << testing::PrintToString(entry_names(dir));
                }
            }
            EXPECT_GT(calls_in_group, 0u) << group.front();
        }
    }
}

// A move in refused, and every undo refused too: the report names the
// backups, and the next run, a build, builds from the earlier part files.
TEST(KilledCommit, ARefusedUndoIsRolledBackBeforeTheNextBuild) {
    if (const char* reason = skip_unless_native()) {
        GTEST_SKIP() << reason << ": strace would count wine's renames";
    }
    if (const char* reason = skip_unless_strace()) {
        GTEST_SKIP() << reason;
    }
    ScratchDirectory dir;
    RunStates states = prepare_states(dir, false);
    RunOptions options;
    // The second move in (the record's rename comes first, the backups are
    // links), and every rename after it.
    options.wrapper = under_strace({"-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
                                    "-e", "inject=rename,renameat,renameat2:error=EIO:when=3+"});
    RunResult r = run_program(dir.path(), {states.argument}, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.out.find("Cannot put back "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the earlier one is kept as .pim2nb0-"), std::string::npos) << r.out;

    r = run_program(dir.path(), {"/b"});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out.substr(BANNER.size(), 77),
              "Rolled back the commit an interrupted run left in .: every file is as it was\n");
    std::map<std::string, Bytes> expected = states.before;
    expected["zm61_new.pim"] = make_image(earlier_parts());
    EXPECT_EQ(dir.snapshot(), expected);
}

// A failing run removes the folder it made while it still holds its lock:
// a good run at the same time succeeds, or finds the folder locked. Which of
// the two a round gives is up to the machine: the rounds go on until a good
// run has succeeded, sixty at least.
TEST(FolderLock, AFailingRunNeverTakesTheFolderFromAGoodOne) {
    ScratchDirectory dir;
    dir.write("image.pim", make_image(five_parts()));
    int good = 0;
    for (int round = 0; round < 60 || (good == 0 && round < 6000); ++round) {
        std::unique_ptr<RunningProgram> failing =
            start_program(dir.path(), {"--dir", "new", "nosuch.pim"});
        std::unique_ptr<RunningProgram> good_run =
            start_program(dir.path(), {"--dir", "new", "image.pim"});
        RunResult f = failing->wait();
        RunResult g = good_run->wait();
        EXPECT_EQ(f.exit_status, 1) << f.out;
        if (g.exit_status == 0) {
            ++good;
        } else {
            EXPECT_EQ(g.out, BANNER) << "round " << round;
            EXPECT_EQ(g.err, "pim2nb0: cannot lock new: another pim2nb0 is working there\n")
                << "round " << round;
        }
        fs::remove_all(dir / "new");
    }
    EXPECT_GT(good, 0);
}

// --- One run per folder --------------------------------------------------------------

TEST(FolderLock, ASecondRunInTheSameFolderFailsAtOnce) {
    ScratchDirectory dir;
    std::vector<Bytes> parts = {pattern_bytes(100000, 1), pattern_bytes(100000, 2)};
    const Bytes image = make_image(parts);
    dir.write("image.pim", image);
    ScratchDirectory other;
    other.write("other.pim", make_image(five_parts()));
    other.write("part1.nb0", pattern_bytes(10, 3));

    // The first run splits its standard input, held back short of its end.
    RunOptions held;
    held.standard_input_from_test = true;
    std::unique_ptr<RunningProgram> first = start_program(dir.path(), {"-"}, held);
    first->give_input(Bytes(image.begin(), image.end() - 1000));
    ASSERT_TRUE(wait_until(*first, [&] {
        std::set<std::string> names = entry_names(dir);
        return std::count_if(names.begin(), names.end(),
                             [](const std::string& name) { return ends_with(name, ".tmp"); }) == 2;
    })) << "the first run ended before its temporaries";
    std::set<std::string> during = entry_names(dir);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/b"}, std::vector<std::string>{other / "other.pim"}}) {
        RunResult r = run_program(dir.path(), arguments);
        EXPECT_EQ(r.exit_status, 1) << arguments[0];
        EXPECT_EQ(r.out, BANNER + "Cannot lock .: another pim2nb0 is working there\n")
            << arguments[0];
        EXPECT_EQ(entry_names(dir), during) << arguments[0];
    }
    // Nor does a verify read there, nor a build elsewhere write its image there.
    RunResult verify = run_program(dir.path(), {"--verify", "image.pim"});
    EXPECT_EQ(verify.exit_status, 2);
    EXPECT_EQ(verify.out, BANNER + "Input file (PIM): image.pim\n");
    EXPECT_EQ(verify.err, "pim2nb0: cannot lock .: another pim2nb0 is working there\n");
    const std::string there = dir.path() + "/";
    RunResult named = run_program(other.path(), {"-o", there + "other.pim", "/b"});
    EXPECT_EQ(named.exit_status, 1);
    EXPECT_EQ(named.out, BANNER + "Part 1(EBOOT?) size: 0xa\n");
    EXPECT_EQ(named.err, "pim2nb0: cannot lock " + there + ": another pim2nb0 is working there\n");
    EXPECT_EQ(entry_names(dir), during);
    first->give_input(Bytes(image.end() - 1000, image.end()));
    first->end_input();
    RunResult r = first->wait();
    EXPECT_EQ(r.exit_status, 0) << r.out;
    std::map<std::string, Bytes> expected = {
        {"image.pim", make_image(parts)}, {"part1.nb0", parts[0]}, {"part2.nb0", parts[1]}};
    EXPECT_EQ(dir.snapshot(), expected);
}

// An I/O error at the look that tells the folder locked is the folder it
// names (at the locked folder, then at its name) is that error, no other
// run's: every run stops there, as it does for a folder it can't open.
TEST(FolderLock, AnErrorLookingAtTheLockedFolderIsToldAsItself) {
    if (!program_runs_natively()) {
        GTEST_SKIP() << "the lock of a folder looks at it so on POSIX alone";
    }
    if (const char* reason = skip_unless_strace()) {
        GTEST_SKIP() << reason;
    }
    struct Case {
        std::vector<std::string> arguments;
        int exit_status;
        std::string out;  // after the banner
        std::string err;
    };
    const Case cases[] = {
        {{"/b"}, 1, "Cannot use folder .: Input/output error\n", ""},
        {{"image.pim"}, 1, "Cannot use folder .: Input/output error\n", ""},
        {{"--verify", "image.pim"},
         2,
         "Input file (PIM): image.pim\n",
         "pim2nb0: cannot use folder .: Input/output error\n"},
    };
    for (const Case& c : cases) {
        for (const char* look : {"1", "2"}) {
            ScratchDirectory dir;
            dir.write("image.pim", make_image(five_parts()));
            write_parts(dir, five_parts());
            std::map<std::string, Bytes> before = dir.snapshot();
            RunOptions failing;
            failing.wrapper =
                under_strace({"-o", "/dev/null", "-P", ".", "-e", "trace=%stat,%fstat", "-e",
                              std::string("inject=%stat,%fstat:error=EIO:when=") + look});
            RunResult r = run_program(dir.path(), c.arguments, failing);
            EXPECT_EQ(r.exit_status, c.exit_status)
                << c.arguments[0] << " " << look << ": " << r.out;
            EXPECT_EQ(r.out, BANNER + c.out) << c.arguments[0] << " " << look;
            // After what strace says of the path it traces.
            EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), c.err.size())), c.err)
                << c.arguments[0] << " " << look << ": " << r.err;
            EXPECT_EQ(dir.snapshot(), before) << c.arguments[0] << " " << look;
        }
    }
}

// A file of the user's named pim2nb0.lock is never the lock: no run writes,
// empties or removes it, in the part files' folder or in the other folder a
// build with -o locks. Windows, whose lock is a file of that name, refuses
// the folder with a line that names it (a verify with status 2, as for a
// busy folder); POSIX, whose lock is the folder's own, works there as
// anywhere. The program's own lock file is empty and hidden: an empty one
// the user made is not, nor a hidden one with something in it.
TEST(FolderLock, AFileOfTheUsersNamedAsTheLockIsNeverTouched) {
    const bool windows = ends_with(program_command_line().back(), ".exe");
    const std::string helper = attributes_helper();
    struct Case {
        std::vector<std::string> arguments;
        int refused_status;
        std::string folder;  // where the lock file is
    };
    const Case cases[] = {
        {{"--verify", "image.pim"}, 2, "."},
        {{"image.pim"}, 1, "."},
        {{"/b"}, 1, "."},
        {{"-o", "out/v.pim", "/b"}, 1, "out/"},
    };
    struct Kept {
        std::string bytes;
        std::string attributes;  // given by the helper under wine, if any
    };
    std::vector<Kept> kept = {{"notes\n", ""}, {"", ""}};
    if (!helper.empty()) {
        kept.push_back({"notes\n", "H"});
        kept.push_back({"", "RH"});
    }
    for (const Case& c : cases) {
        for (const Kept& k : kept) {
            const std::string what =
                c.arguments[0] + " " + c.folder + " '" + k.bytes + "' " + k.attributes;
            ScratchDirectory dir;
            dir.write("image.pim", make_image(five_parts()));
            write_parts(dir, five_parts());
            fs::create_directory(dir / "out");
            const std::string lock = c.folder == "." ? "pim2nb0.lock" : c.folder + "pim2nb0.lock";
            dir.write(lock, bytes_of(k.bytes));
            if (!k.attributes.empty()) {
                attributes_of(dir, lock, k.attributes);
            }
            std::map<std::string, Bytes> before = dir.snapshot();
            RunResult r = run_program(dir.path(), c.arguments);
            EXPECT_EQ(dir.read(lock), bytes_of(k.bytes)) << what;
            if (!windows) {
                EXPECT_EQ(r.exit_status, 0) << what << ": " << r.out;
                continue;
            }
            EXPECT_EQ(r.exit_status, c.refused_status) << what << ": " << r.out;
            // On standard output in the original forms, after the program's
            // name on standard error in the others.
            const bool original_form = c.arguments.size() == 1;
            EXPECT_TRUE(ends_with(original_form ? r.out : r.err,
                                  (original_form ? "Cannot" : "pim2nb0: cannot") +
                                      std::string(" lock ") + c.folder +
                                      ": pim2nb0.lock there is no lock a run made, and is "
                                      "left as it is; move it elsewhere and run again\n"))
                << what << ": " << r.out << r.err;
            EXPECT_EQ(dir.snapshot(), before) << what;
            if (!k.attributes.empty()) {
                EXPECT_EQ(attributes_of(dir, lock), k.attributes) << what;
            }
        }
    }
    // Nor a folder of that name, nor a link, even to a file that looks like
    // the program's own lock file.
    for (bool folder : {true, false}) {
        for (const Case& c : {cases[0], cases[2]}) {
            ScratchDirectory dir;
            dir.write("image.pim", make_image(five_parts()));
            write_parts(dir, five_parts());
            dir.write("empty", Bytes{});
            if (!helper.empty()) {
                attributes_of(dir, "empty", "H");
            }
            if (folder) {
                fs::create_directory(dir / "pim2nb0.lock");
            } else {
                fs::create_symlink("empty", dir / "pim2nb0.lock");
            }
            std::map<std::string, Bytes> before = dir.snapshot();
            RunResult r = run_program(dir.path(), c.arguments);
            EXPECT_EQ(r.exit_status, windows ? c.refused_status : 0) << folder << ": " << r.out;
            if (windows) {
                EXPECT_EQ(dir.snapshot(), before) << folder;
            }
            EXPECT_TRUE(folder ? fs::is_directory(dir / "pim2nb0.lock")
                               : fs::is_symlink(dir / "pim2nb0.lock"))
                << folder;
        }
    }
}

// Under wine: an empty hidden lock file that no run holds, as a verify that
// was killed leaves, is the program's own, and the next run takes it and
// removes it at its end. A file of the user's that another program holds
// open is no run's lock, and is told as such, not as a busy folder.
TEST(FolderLock, ALeftoverLockFileIsTakenAndAUsersHeldOneIsNot) {
    const std::string helper = attributes_helper();
    if (helper.empty()) {
        GTEST_SKIP() << "a Windows program under wine, with attributes.exe beside it";
    }
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--verify", "image.pim"}, std::vector<std::string>{"/b"},
          std::vector<std::string>{"image.pim"}}) {
        ScratchDirectory dir;
        dir.write("image.pim", make_image(five_parts()));
        write_parts(dir, five_parts());
        dir.write("pim2nb0.lock", Bytes{});
        attributes_of(dir, "pim2nb0.lock", "H");
        RunResult r = run_program(dir.path(), arguments);
        EXPECT_EQ(r.exit_status, 0) << arguments[0] << ": " << r.out;
        EXPECT_EQ(dir.read("pim2nb0.lock"), std::nullopt) << arguments[0];
    }
    ScratchDirectory dir;
    dir.write("image.pim", make_image(five_parts()));
    write_parts(dir, five_parts());
    dir.write("pim2nb0.lock", bytes_of("notes\n"));
    const std::vector<std::string>& command = program_command_line();
    HeldOpen held(
        dir.path(),
        {command[0], fs::path(helper).replace_filename("hold_open.exe").string(), "pim2nb0.lock"});
    ASSERT_TRUE(held.holding());
    RunResult r = run_program(dir.path(), {"/b"});
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.out, BANNER +
                         "Cannot lock .: pim2nb0.lock there is no lock a run made, and is "
                         "left as it is; move it elsewhere and run again\n");
    EXPECT_EQ(dir.read("pim2nb0.lock"), bytes_of("notes\n"));
}

// Whether the process holds a flock, as /proc/locks lists them.
bool holds_a_flock(int pid) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number;
        std::string kind;
        std::string advisory;
        std::string access;
        int holder = 0;
        if (fields >> number >> kind >> advisory >> access >> holder && kind == "FLOCK" &&
            holder == pid) {
            return true;
        }
    }
    return false;
}

// Runs that only read share a folder; a writer has it alone. The first
// verify is held in the folder by a stream that never comes; it holds the
// lock once /proc/locks lists its flock (under qemu too, whose process it
// is), or under wine, once the lock file is there.
TEST(FolderLock, VerifyRunsShareAFolderAWriterHasAlone) {
    ScratchDirectory dir;
    dir.write("image.pim", make_image(five_parts()));
    write_parts(dir, five_parts());
    std::map<std::string, Bytes> before = dir.snapshot();
    RunOptions stalled;
    stalled.standard_input = Bytes{};
    stalled.standard_input_stays_open = true;
    std::unique_ptr<RunningProgram> reader = start_program(dir.path(), {"--verify", "-"}, stalled);
    const std::string program = program_file_name();
    const bool windows = program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
    ASSERT_TRUE(wait_until(*reader, [&] {
        return windows ? fs::exists(dir / "pim2nb0.lock") : holds_a_flock(reader->pid());
    })) << "the verify ended before it locked the folder";

    RunResult r = run_program(dir.path(), {"--verify", "image.pim"});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out.find("Cannot"), std::string::npos) << r.out;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/b"}, std::vector<std::string>{"image.pim"}}) {
        r = run_program(dir.path(), arguments);
        EXPECT_EQ(r.exit_status, 1) << arguments[0];
        EXPECT_TRUE(ends_with(r.out, "Cannot lock .: another pim2nb0 is working there\n"))
            << arguments[0] << ":\n"
            << r.out;
    }
    if (!windows) {
        EXPECT_EQ(dir.snapshot(), before);
    }
    reader->send_signal(SIGKILL);
    reader->wait();
    EXPECT_EQ(run_program(dir.path(), {"image.pim"}).exit_status, 0);
}

// A verify needs read access alone: in a folder its user may read but not
// write, it checks every part file.
TEST(FolderLock, AVerifyReadsAFolderItMayNotWrite) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "SKIPPED: needs root, to run as the user nobody in a folder of root's";
    }
    if (!program_runs_natively()) {
        GTEST_SKIP() << "the program runs as another user only natively";
    }
    ScratchDirectory dir;
    dir.write("image.pim", make_image(five_parts()));
    write_parts(dir, five_parts());
    dir.write("part2.nb0", bytes_of("changed"));
    fs::permissions(dir.path(), static_cast<fs::perms>(0755));
    std::map<std::string, Bytes> before = dir.snapshot();
    RunOptions options;
    options.user = NOBODY;
    RunResult r = run_program(dir.path(), {"--verify", "image.pim"}, options);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.out, BANNER +
                         "Input file (PIM): image.pim\n"
                         "Part 1 (EBOOT?): part1.nb0 matches\n"
                         "Part 2 (IPL?): part2.nb0 differs at 0x0 (file size: 0x7, part size: "
                         "0xc8)\n"
                         "Part 3 (IMGFS): part3.nb0 matches\n"
                         "Part 4 (GSM): part4.nb0 matches\n"
                         "Part 5 (ExtROM): part5.nb0 matches\n");
    EXPECT_EQ(dir.snapshot(), before);
}

// --- Leftovers of killed runs -------------------------------------------------------

// A user's files of names like those an earlier version gave its
// temporaries and backups, or like the program's own, and the kinds of
// entry that are never the program's: every run keeps them, failing or not.
TEST(Leftovers, RemovedAfterTheBannerAndLookalikesKept) {
    const std::vector<std::string> lookalikes = {
        "zm61_new.pim.20240101-1.bak", "part3.nb0.2024-06.bak",
        "part1.nb0.1-2.tmp",           "part3.nb0.4242-0.tmp",
        "part2.nb0.5-0.bak",           ".pim2nb0-4242-0.part3.nb0.tmp.keep",
        ".pim2nb0-x-0.part3.nb0.tmp",  ".pim2nb0-1-0.tmp",
        ".pim2nb0-9-0.part4.nb0.bak",  ".pim2nb0-9-0.commit.txt",
    };
    const std::string link = ".pim2nb0-3-0.part2.nb0.tmp";  // a link to a user's file
    const std::string folder = ".pim2nb0-1-0.part1.nb0.tmp";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        std::string listing;
        std::vector<std::string> remaining;  // besides the lookalikes, the link and the folder
    };
    const std::string removed =
        "Removed 2 leftover temporary files of interrupted runs: .pim2nb0-4242-0.part3.nb0.tmp, "
        ".pim2nb0-77-3.zm61_new.pim.tmp\n";
    const std::vector<std::string> parts_and_image = {
        "image.pim", "part1.nb0", "part2.nb0", "part3.nb0", "part4.nb0", "part5.nb0", "target"};
    std::vector<std::string> with_built = parts_and_image;
    with_built.push_back("zm61_new.pim");
    const Case cases[] = {
        {"a split", {"image.pim"}, 0, removed + FIVE_PARTS_LISTING, parts_and_image},
        {"a build", {"/b"}, 0, removed + FIVE_PARTS_BUILD_LISTING, with_built},
        {"a failing split",
         {"nosuch.pim"},
         1,
         removed + "Input file (PIM): nosuch.pim\nFailed opening input file!\n",
         parts_and_image},
        {"a failing build, a folder where the image belongs",
         {"/b"},
         1,
         removed +
             FIVE_PARTS_BUILD_LISTING.substr(0, FIVE_PARTS_BUILD_LISTING.find("\nOutput file")) +
             "Cannot write zm61_new.pim: not a regular file\n",
         with_built},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        write_parts(dir, five_parts());
        dir.write("image.pim", make_image(five_parts()));
        dir.write("target", bytes_of("the link's target"));
        for (const std::string& name : lookalikes) {
            dir.write(name, bytes_of(name));
        }
        fs::create_symlink("target", dir / link);
        fs::create_directory(dir / folder);
        if (c.status == 1 && c.arguments[0] == "/b") {
            fs::create_directory(dir / "zm61_new.pim");
        }
        for (const char* name :
             {".pim2nb0-4242-0.part3.nb0.tmp", ".pim2nb0-77-3.zm61_new.pim.tmp"}) {
            dir.write(name, bytes_of(name));
        }
        RunResult r = run_program(dir.path(), c.arguments);
        EXPECT_EQ(r.exit_status, c.status) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, BANNER + c.listing) << c.what;
        std::set<std::string> expected(c.remaining.begin(), c.remaining.end());
        expected.insert(lookalikes.begin(), lookalikes.end());
        expected.insert({link, folder});
        EXPECT_EQ(entry_names(dir), expected) << c.what;
        for (const std::string& name : lookalikes) {
            EXPECT_EQ(dir.read(name), bytes_of(name)) << c.what << ": " << name;
        }
        EXPECT_EQ(dir.read("target"), bytes_of("the link's target")) << c.what;
        EXPECT_TRUE(fs::is_symlink(dir / link)) << c.what;
    }
}

// The lines name the files with their folder, as every other line does.
TEST(Leftovers, InAFolderAreNamedWithIt) {
    ScratchDirectory dir;
    fs::create_directory(dir / "parts");
    dir.write("image.pim", make_image(five_parts()));
    dir.write("parts/.pim2nb0-5-0.part1.nb0.tmp", bytes_of("left"));
    RunResult r = run_program(dir.path(), {"--dir", "parts", "image.pim"});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    const std::string line =
        "Removed 1 leftover temporary file of an interrupted run: "
        "parts/.pim2nb0-5-0.part1.nb0.tmp\n";
    std::string shown = r.out.substr(0, BANNER.size() + line.size());
    std::replace(shown.begin(), shown.end(), '\\', '/');  // as Windows joins them
    EXPECT_EQ(shown, BANNER + line);
}

// An image of a name like a backup's or a temporary's, of either version:
// split, never moved or removed.
TEST(Leftovers, AnImageOfSuchANameIsSplitNotMoved) {
    for (const char* name : {"zm61_new.pim.20240101-1.bak", ".pim2nb0-7-0.part1.nb0.tmp",
                             ".pim2nb0-7-0.zm61_new.pim.tmp"}) {
        ScratchDirectory dir;
        dir.write(name, make_image(five_parts()));
        RunResult r = run_program(dir.path(), {name});
        EXPECT_EQ(r.exit_status, 0) << name << "\n" << r.out;
        std::string listing = FIVE_PARTS_LISTING;
        listing.replace(listing.find("image.pim"), 9, name);
        EXPECT_EQ(r.out, BANNER + listing) << name;
        EXPECT_EQ(dir.read(name), make_image(five_parts())) << name;
        EXPECT_EQ(dir.sizes().size(), 6u) << name << ": the image and its five parts";
    }
}

// Standard input read from a file of a temporary's name: it is the file
// the run reads, and stays.
TEST(Leftovers, TheFileStandardInputReadsIsNeverSwept) {
    if (!program_runs_natively()) {
        GTEST_SKIP() << "wine can't tell which file a redirected standard input reads";
    }
    ScratchDirectory dir;
    const std::string name = ".pim2nb0-998-0.x.tmp";
    dir.write(name, make_image(five_parts()));
    dir.write(".pim2nb0-998-0.y.tmp", bytes_of("a leftover"));
    RunOptions options;
    options.wrapper = {"sh", "-c", "exec \"$@\" < " + name, "sh"};
    RunResult r = run_program(dir.path(), {"-"}, options);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Removed 1 leftover temporary file of an interrupted run: "
                         ".pim2nb0-998-0.y.tmp\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(dir.read(name), make_image(five_parts()));
    EXPECT_EQ(dir.sizes().size(), 6u) << "the image and its five parts";
}

// A run cut short mid-commit, and then, as users do, a file of the user's
// put at one of its final names: the next run leaves that file and the
// whole commit as they are, and says what to do; once the file has gone,
// it rolls the commit back.
TEST(Leftovers, AFileOfTheUsersAtAFinalNameStopsTheRecovery) {
    if (const char* reason = skip_unless_native()) {
        GTEST_SKIP() << reason;
    }
    if (const char* reason = skip_unless_strace()) {
        GTEST_SKIP() << reason;
    }
    struct Case {
        const char* what;
        bool named;
        int rename;  // the rename the run is killed at
        std::string changed;
    };
    // The record's rename comes first; then the moves in, then the mark.
    const Case cases[] = {
        {"a split killed at its second move in", false, 3, "part1.nb0"},
        {"a build with -o of a new image, killed at its mark", true, 3, "notes.txt"},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        RunStates states = prepare_states(dir, c.named);
        if (c.named) {
            states.arguments = {"-o", "notes.txt", "/b"};
        }
        RunOptions options;
        options.wrapper = under_strace(
            {"-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
             "inject=rename,renameat,renameat2:signal=KILL:when=" + std::to_string(c.rename)});
        ASSERT_NE(run_program(dir.path(), states.arguments, options).exit_status, 0) << c.what;
        dir.write(c.changed, bytes_of("the user's own"));
        std::map<std::string, Bytes> left = dir.snapshot();

        for (const char* next : {"/b", "image.pim"}) {
            RunResult r = run_program(dir.path(), {next});
            EXPECT_EQ(r.exit_status, 1) << c.what;
            EXPECT_EQ(r.out, BANNER + "Cannot recover .: " + c.changed +
                                 " was changed after the run was cut short\nMove " + c.changed +
                                 " elsewhere and run again: every earlier file is put back, and "
                                 "then the moved file can come back\n")
                << c.what;
            EXPECT_EQ(dir.snapshot(), left) << c.what << ", then " << next;
        }

        fs::rename(dir / c.changed, dir / "mine");
        RunResult r = run_program(dir.path(), {"/b"});
        EXPECT_EQ(r.exit_status, 0) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find("Rolled back the commit an interrupted run left in .: every file is "
                             "as it was\n"),
                  std::string::npos)
            << c.what << "\n"
            << r.out;
        EXPECT_EQ(dir.read("mine"), bytes_of("the user's own")) << c.what;
        for (const auto& [name, bytes] : states.before) {
            if (name != "zm61_new.pim") {
                EXPECT_EQ(dir.read(name), bytes) << c.what << ": " << name;
            }
        }
    }
}

// A write of the record that the system answers with 0 bytes written fails
// the commit, which is undone, instead of being tried for ever.
TEST(Leftovers, ARecordWriteOfNoBytesFailsTheCommit) {
    if (const char* reason = skip_unless_native()) {
        GTEST_SKIP() << reason;
    }
    if (const char* reason = skip_unless_strace()) {
        GTEST_SKIP() << reason;
    }
    ScratchDirectory dir;
    ScratchDirectory trace;
    RunStates states = prepare_states(dir, false);
    RunOptions tracing;
    tracing.wrapper = under_strace({"-y", "-o", trace / "calls", "-e", "trace=write"});
    ASSERT_EQ(run_program(dir.path(), {states.argument}, tracing).exit_status, 0);
    std::ifstream calls(trace / "calls");
    std::size_t record_write = 0;
    std::size_t count = 0;
    for (std::string line; std::getline(calls, line) && record_write == 0;) {
        ++count;
        if (line.find(".commit.tmp>") != std::string::npos) {
            record_write = count;
        }
    }
    ASSERT_NE(record_write, 0u);

    ScratchDirectory again;
    states = prepare_states(again, false);
    RunOptions options;
    options.wrapper = under_strace({"-o", "/dev/null", "-e", "trace=write", "-e",
                                    "inject=write:retval=0:when=" + std::to_string(record_write)});
    RunResult r = run_program(again.path(), {states.argument}, options);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_NE(r.out.find("Cannot write .pim2nb0-"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(".commit: Input/output error\n"), std::string::npos) << r.out;
    EXPECT_EQ(again.snapshot(), states.before);
}

// The backup or the temporary of a commit left unfinished, or finished
// but not cleaned up, split as an image: the recovery would move or remove
// the file under the run, so the run stops there and changes nothing.
TEST(Leftovers, AnImageThatACommitRecordNamesStopsItsRecovery) {
    const std::string backup = ".pim2nb0-9-0.zm61_new.pim.bak";
    const std::string temporary = ".pim2nb0-9-0.zm61_new.pim.tmp";
    const std::string record =
        "pim2nb0 commit record\nzm61_new.pim\t" + temporary + "\t" + backup + "\t644\n";
    for (bool done : {false, true}) {
        for (const std::string& name : {backup, temporary}) {
            std::string what = name + (done ? ", done" : "");
            ScratchDirectory dir;
            dir.write(done ? ".pim2nb0-9-0.done" : ".pim2nb0-9-0.commit", bytes_of(record));
            dir.write("zm61_new.pim", bytes_of("the image in place"));
            dir.write(name, make_image(five_parts()));
            std::map<std::string, Bytes> before = dir.snapshot();
            RunResult r = run_program(dir.path(), {name});
            EXPECT_EQ(r.exit_status, 1) << what;
            std::string expected = BANNER;
            expected.append("Cannot recover .: ")
                .append(name)
                .append(": it is the file this run reads\n");
            EXPECT_EQ(r.out, expected) << what;
            EXPECT_EQ(dir.snapshot(), before) << what;
        }
    }
}

// What a split killed outright after its second move in leaves, as the
// program writes it: the record, each earlier part file under its backup
// name, the first two new part files in, the other three still temporaries.
// A done record: every new file in, the backups not yet removed.
void leave_killed_split(const ScratchDirectory& dir, bool done) {
    std::string record = "pim2nb0 commit record\n";
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        std::string name = part_file_names[slot];
        std::string own = ".pim2nb0-9-0." + name;
        record.append(name).append("\t").append(own).append(".tmp\t").append(own).append(
            ".bak\t644\n");
        dir.write(own + ".bak", earlier_parts()[slot]);
        dir.write(slot < 2 || done ? name : own + ".tmp", five_parts()[slot]);
    }
    dir.write(done ? ".pim2nb0-9-0.done" : ".pim2nb0-9-0.commit", bytes_of(record));
}

TEST(Leftovers, ACommitRecordIsFinishedOrRolledBack) {
    for (bool done : {false, true}) {
        ScratchDirectory dir;
        leave_killed_split(dir, done);
        RunResult r = run_program(dir.path(), {"/b"});
        EXPECT_EQ(r.exit_status, 0) << r.out;
        std::string line =
            done ? "Finished the commit an interrupted run left in .: every file is new\n"
                 : "Rolled back the commit an interrupted run left in .: every file "
                   "is as it was\n";
        EXPECT_EQ(r.out.substr(0, BANNER.size() + line.size()), BANNER + line) << done;
        std::vector<Bytes> parts = done ? five_parts() : earlier_parts();
        std::map<std::string, Bytes> expected = {{"zm61_new.pim", make_image(parts)}};
        for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
            expected[part_file_names[slot]] = parts[slot];
        }
        EXPECT_EQ(dir.snapshot(), expected) << done;
    }
}

// A script learns what the recovery did too: with --json in the object, or
// with the failure where there is none; with --quiet on standard error.
TEST(Leftovers, TheRecoveryIsToldWithJsonAndQuietToo) {
    for (bool done : {false, true}) {
        const std::string commit = done ? "finished" : "rolled_back";
        const std::string line =
            done ? "Finished the commit an interrupted run left in .: every file is new\n"
                 : "Rolled back the commit an interrupted run left in .: every file is as it "
                   "was\n";
        const std::string removed_line =
            "Removed 1 leftover temporary file of an interrupted run: "
            ".pim2nb0-8-0.zm61_new.pim.tmp\n";
        for (const char* option : {"--json", "-q"}) {
            const std::string what = std::string(option) + (done ? ", done" : "");
            ScratchDirectory dir;
            leave_killed_split(dir, done);
            dir.write(".pim2nb0-8-0.zm61_new.pim.tmp", bytes_of("left by another killed run"));
            RunResult r = run_program(dir.path(), {option, "/b"});
            EXPECT_EQ(r.exit_status, 0) << what << ": " << r.err;
            if (std::string(option) == "-q") {
                EXPECT_EQ(r.out, "") << what;
                EXPECT_EQ(r.err, line + removed_line) << what;
                continue;
            }
            EXPECT_EQ(r.err, "") << what;
            nlohmann::json folder = {{"folder", "."}};
            folder["commits"] = nlohmann::json::array({commit});
            folder["removed"] = nlohmann::json::array({".pim2nb0-8-0.zm61_new.pim.tmp"});
            const nlohmann::json expected = nlohmann::json::array({folder});
            EXPECT_EQ(nlohmann::json::parse(r.out)["recovery"], expected) << what << ": " << r.out;
        }
        // A run that fails after its recovery has no object to tell it in.
        ScratchDirectory dir;
        leave_killed_split(dir, done);
        fs::create_directory(dir / "zm61_new.pim");
        RunResult r = run_program(dir.path(), {"--json", "/b"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, line + "pim2nb0: cannot write zm61_new.pim: not a regular file\n");
    }
}

// A backup that can't be put back: the run stops before anything else, and
// the next run, with the way clear, recovers.
TEST(Leftovers, ARecoveryThatCantCompleteStopsTheRun) {
    ScratchDirectory dir;
    dir.write(".pim2nb0-9-0.commit",
              bytes_of("pim2nb0 commit record\n"
                       "part1.nb0\t.pim2nb0-9-0.part1.nb0.tmp\t.pim2nb0-9-0.part1.nb0.bak\t644\n"));
    dir.write(".pim2nb0-9-0.part1.nb0.bak", bytes_of("earlier 1"));
    fs::create_directory(dir / "part1.nb0");  // in the way of its rename back
    dir.write("part1.nb0/inside", bytes_of("a file in it"));
    dir.write(".pim2nb0-9-0.part2.nb0.tmp", bytes_of("a temporary"));
    std::map<std::string, Bytes> before = dir.snapshot();
    RunResult r = run_program(dir.path(), {"/b"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out.substr(0, BANNER.size() + 18), BANNER + "Cannot recover .: ") << r.out;
    EXPECT_EQ(dir.snapshot(), before);

    fs::remove_all(dir / "part1.nb0");
    r = run_program(dir.path(), {"nosuch.pim"});
    EXPECT_EQ(dir.snapshot(), (std::map<std::string, Bytes>{{"part1.nb0", bytes_of("earlier 1")}}))
        << r.out;
}

// Records that are not of the program's making, or name files outside the
// folder: the recovery moves nothing, follows no link, waits for no FIFO and
// reads no more than a record can hold.
TEST(Leftovers, ARecordNotOfTheProgramsMakingMovesNothing) {
    ScratchDirectory top;
    fs::create_directory(top / "dir");
    const std::string dir = top / "dir";
    top.write("outside", bytes_of("outside"));
    top.write("dir/part1.nb0", bytes_of("part 1 of the user's"));
    const std::string heading = "pim2nb0 commit record\n";
    const std::pair<std::string, std::string> records[] = {
        {".pim2nb0-1-0.commit", heading + "../outside\t.pim2nb0-1-0.../outside.tmp\t\t644\n"},
        {".pim2nb0-1-1.commit", heading + "/outside\t.pim2nb0-1-1./outside.tmp\t\t644\n"},
        {".pim2nb0-1-2.done",
         heading + std::string("part1.nb0\0x\t.pim2nb0-1-2.part1.nb0\0x.tmp\t\t644\n", 46)},
        {".pim2nb0-1-3.commit",
         heading + std::string("part1.nb0\0x\t.pim2nb0-1-3.part1.nb0\0x.tmp\t\t644\n", 46)},
        {".pim2nb0-1-4.commit",
         heading + std::string(100000, 'x') + "\tpart1.nb0\t.pim2nb0-1-4.part1.nb0.tmp\t\t644\n"},
    };
    for (const auto& [name, text] : records) {
        top.write("dir/" + name, bytes_of(text));
    }
    std::map<std::string, Bytes> before = top.snapshot("dir");
    RunResult r = run_program(dir, {"nosuch.pim"});
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.out, BANNER + "Input file (PIM): nosuch.pim\nFailed opening input file!\n");
    EXPECT_EQ(top.read("outside"), bytes_of("outside"));
    EXPECT_EQ(top.snapshot("dir"), before);
}

// A link, a folder or a pipe at a record's name is no record anyone can
// read: a run that writes there, and a verify, stop before anything else,
// and follow nothing.
TEST(Leftovers, ARecordThatIsNotARegularFileStopsTheRun) {
    std::vector<std::string> kinds = {"link", "folder"};
    if (!skip_unless_native()) {
        kinds.emplace_back("pipe");
    }
    for (const std::string& kind : kinds) {
        ScratchDirectory top;
        fs::create_directory(top / "dir");
        const std::string dir = top / "dir";
        top.write("outside", bytes_of("pim2nb0 commit record\n"));
        top.write("dir/part1.nb0", bytes_of("part 1 of the user's"));
        const fs::path record = top / "dir/.pim2nb0-1-5.commit";
        if (kind == "link") {
            fs::create_symlink("../outside", record);
        } else if (kind == "folder") {
            fs::create_directory(record);
        } else {
            ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
        }
        std::map<std::string, Bytes> before = top.snapshot("dir");
        const std::string line =
            ".pim2nb0-1-5.commit can't be read: it is not a regular file; "
            "move it away to give up on it\n";
        RunResult r = run_program(dir, {"/b"});
        EXPECT_EQ(r.exit_status, 1) << kind;
        EXPECT_NE((r.out + r.err).find("Cannot recover .: " + line), std::string::npos)
            << kind << "\n"
            << r.out << r.err;
        r = run_program(dir, {"--verify", "nosuch.pim"});
        EXPECT_EQ(r.exit_status, 2) << kind;
        EXPECT_NE(r.err.find("pim2nb0: cannot verify .: " + line), std::string::npos)
            << kind << "\n"
            << r.out << r.err;
        EXPECT_EQ(top.read("outside"), bytes_of("pim2nb0 commit record\n"));
        EXPECT_EQ(top.snapshot("dir"), before) << kind;
    }
}

// A verify of a folder whose split was killed mid-commit would judge a set
// that the next split or build puts back: it refuses, as with a run at work
// there, until a run that writes has rolled the commit back. A commit of
// another file in the folder is none of its business.
// Where strace can't kill the run (under wine), the state is written as the
// program leaves it.
TEST(Leftovers, AVerifyRefusesPartFilesOfAnUnfinishedCommit) {
    const bool kill = !skip_unless_native() && !skip_unless_strace();
    for (bool named : {false, true}) {
        ScratchDirectory dir;
        RunStates states = prepare_states(dir, named, named);
        if (named) {
            dir.write("image.pim", make_image(five_parts()));
        }
        if (kill) {
            RunOptions options;
            options.wrapper =
                under_strace({"-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
                              "inject=rename,renameat,renameat2:signal=KILL:when=2"});
            ASSERT_NE(run_program(dir.path(), states.arguments, options).exit_status, 0) << named;
        } else {
            // The first part file in, or the named image in, the record not yet marked done.
            std::string name = named ? "v.pim" : "part1.nb0";
            std::string own = ".pim2nb0-9-0." + name;
            std::string record = "pim2nb0 commit record\n";
            record.append(name).append("\t").append(own).append(".tmp\t").append(own).append(
                ".bak\t644\n");
            dir.write(".pim2nb0-9-0.commit", bytes_of(record));
            dir.write(own + ".bak", *dir.read(name));
            dir.write(name, named ? make_image(five_parts()) : five_parts()[0]);
        }
        std::set<std::string> names = entry_names(dir);
        auto record = std::find_if(names.begin(), names.end(), [](const std::string& name) {
            return ends_with(name, ".commit");
        });
        ASSERT_NE(record, names.end()) << named;
        std::map<std::string, Bytes> left = dir.snapshot();
        RunResult r = run_program(dir.path(), {"--verify", "image.pim"});
        if (named) {
            EXPECT_EQ(r.exit_status, 0) << r.out;
            continue;
        }
        const std::string line =
            "Cannot verify .: a run killed there left its commit unfinished: the next split or "
            "build there puts the earlier part files back (" +
            *record + ")\n";
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, BANNER + "Input file (PIM): image.pim\n");
        EXPECT_EQ(r.err, on_standard_error(line));
        r = run_program(dir.path(), {"--verify", "--json", "image.pim"});
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, on_standard_error(line));
        EXPECT_EQ(dir.snapshot(), left);

        EXPECT_EQ(run_program(dir.path(), {"image.pim"}).exit_status, 0);
        r = run_program(dir.path(), {"--verify", "image.pim"});
        EXPECT_EQ(r.exit_status, 0) << r.out;
    }
}

TEST(Leftovers, OfARunKilledOutright) {
    if (const char* reason = skip_unless_native()) {
        GTEST_SKIP() << reason;
    }
    ScratchDirectory dir;
    std::unique_ptr<RunningProgram> killed = start_large_operation(true, dir);
    killed->send_signal(SIGKILL);
    EXPECT_EQ(killed->wait().signal, SIGKILL);
    std::set<std::string> temporaries = entry_names(dir);
    ASSERT_EQ(temporaries.size(), 2u);

    dir.write("image.pim", make_image(five_parts()));
    RunResult r = run_program(dir.path(), {"image.pim"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, BANNER + "Removed 2 leftover temporary files of interrupted runs: " +
                         *temporaries.begin() + ", " + *temporaries.rbegin() + "\n" +
                         FIVE_PARTS_LISTING);
    EXPECT_EQ(dir.sizes().size(), 6u) << "the image and its five parts";
}

// --- Modes ---------------------------------------------------------------------------

TEST(KeptModes, AReplacedFileKeepsItsPermissionBits) {
    // Under wine only the read-only attribute stands for a mode.
    bool native = program_runs_natively();
    ScratchDirectory dir;
    write_earlier_parts(dir);
    fs::remove(dir / "part3.nb0");
    dir.write("zm61_new.pim", bytes_of("earlier image"));
    const std::pair<const char*, unsigned> kept[] = {{"part1.nb0", 0600},
                                                     {"part2.nb0", 0444},
                                                     {"part4.nb0", 0604},
                                                     {"part5.nb0", 0755},
                                                     {"zm61_new.pim", 0640}};
    for (auto [name, mode] : kept) {
        fs::permissions(dir / name, static_cast<fs::perms>(native ? mode : 0444));
    }
    dir.write("image.pim", make_image(five_parts()));
    ASSERT_EQ(run_program(dir.path(), {"image.pim"}).exit_status, 0);
    ASSERT_EQ(run_program(dir.path(), {"/b"}).exit_status, 0);

    for (auto [name, mode] : kept) {
        EXPECT_EQ(mode_of(dir / name), native ? mode : 0444) << name;
    }
    unsigned fresh = 0666 & ~current_umask();
    EXPECT_EQ(mode_of(dir / "part3.nb0"), fresh) << "a new file";
    EXPECT_EQ(dir.read("part2.nb0"), five_parts()[1]);
    EXPECT_EQ(dir.read("zm61_new.pim"), make_image(five_parts()));
}

// A commit rolled back, by the run itself or by the next one after a kill:
// every earlier file has all twelve of its mode bits as they were.
TEST(KeptModes, ARollbackGivesBackEveryModeBit) {
    if (!program_runs_natively()) {
        GTEST_SKIP() << "under wine only the read-only attribute stands for a mode";
    }
    if (const char* reason = skip_unless_strace()) {
        GTEST_SKIP() << reason;
    }
    const std::pair<const char*, unsigned> modes[] = {
        {"part1.nb0", 02755}, {"part2.nb0", 04755}, {"part3.nb0", 01644}, {"part4.nb0", 0755}};
    for (const char* inject : {"error=EIO", "signal=KILL"}) {
        ScratchDirectory dir;
        write_earlier_parts(dir);
        dir.write("image.pim", make_image(five_parts()));
        for (auto [name, mode] : modes) {
            ASSERT_EQ(::chmod((dir / name).c_str(), mode), 0);
        }
        std::map<std::string, Facts> before = facts_of(dir);
        RunOptions options;
        // The last move in: every other one has to be undone.
        options.wrapper =
            under_strace({"-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
                          "inject=rename,renameat,renameat2:" + std::string(inject) + ":when=5"});
        RunResult r = run_program(dir.path(), {"image.pim"}, options);
        EXPECT_NE(r.exit_status, 0) << inject;
        run_program(dir.path(), {"nosuch.pim"});
        EXPECT_EQ(facts_of(dir), before) << inject;
    }
}

// --- The folder's sync ----------------------------------------------------------------

TEST(FolderSync, TheFolderIsSyncedAfterTheLastRenameBeforeBackupsGo) {
    if (!program_runs_natively()) {
        GTEST_SKIP() << "Windows moves files writing through, with no folder to sync";
    }
    if (const char* reason = skip_unless_strace()) {
        GTEST_SKIP() << reason;
    }
    for (const char* argument : {"image.pim", "/b"}) {
        ScratchDirectory dir;
        ScratchDirectory trace;
        write_earlier_parts(dir);
        dir.write("zm61_new.pim", bytes_of("earlier image"));
        dir.write("image.pim", make_image(five_parts()));
        RunOptions options;
        options.wrapper =
            under_strace({"-y", "-o", trace / "calls", "-e",
                          "trace=fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat"});
        ASSERT_EQ(run_program(dir.path(), {argument}, options).exit_status, 0) << argument;

        std::ifstream calls(trace / "calls");
        std::vector<std::string> lines;
        for (std::string line; std::getline(calls, line);) {
            lines.push_back(line);
        }
        auto last_rename = lines.end();
        auto folder_sync = lines.end();
        auto first_backup_removed = lines.end();
        auto moves_in = [](const std::string& line) {
            return line.find("rename") != std::string::npos &&
                   line.find(".tmp\", \"") != std::string::npos &&
                   line.find(".commit.tmp\"") == std::string::npos;
        };
        for (auto it = lines.begin(); it != lines.end(); ++it) {
            if (moves_in(*it)) {
                last_rename = it;
                folder_sync = lines.end();
            }
            if (last_rename != lines.end() && folder_sync == lines.end() &&
                it->find("fsync(") != std::string::npos &&
                it->find("<" + dir.path() + ">) = 0") != std::string::npos) {
                folder_sync = it;
            }
            if (first_backup_removed == lines.end() && it->find("unlink") != std::string::npos &&
                it->find(".bak\"") != std::string::npos) {
                first_backup_removed = it;
            }
        }
        // Every file moved in was synced before.
        std::size_t moved_in = 0;
        for (auto it = lines.begin(); it != lines.end(); ++it) {
            std::size_t open = it->find("rename(\"");
            std::size_t end = it->find(".tmp\", \"");
            if (open == std::string::npos || !moves_in(*it)) {
                continue;
            }
            ++moved_in;
            std::string temporary = it->substr(open + 8, end + 4 - open - 8);
            EXPECT_TRUE(std::any_of(lines.begin(), it,
                                    [&](const std::string& line) {
                                        return line.find("fsync(") != std::string::npos &&
                                               line.find("/" + temporary + ">) = 0") !=
                                                   std::string::npos;
                                    }))
                << argument << ": " << temporary << " was moved in unsynced";
        }
        EXPECT_EQ(moved_in, std::string(argument) == "/b" ? 1u : 5u) << argument;
        ASSERT_NE(last_rename, lines.end()) << argument;
        ASSERT_NE(folder_sync, lines.end()) << argument;
        ASSERT_NE(first_backup_removed, lines.end()) << argument;
        EXPECT_LT(last_rename, folder_sync) << argument;
        EXPECT_LT(folder_sync, first_backup_removed) << argument;
    }
}

// The folders a split made are on disk once it has committed: each one's
// parent is synced after the moves in.
TEST(FolderSync, TheParentOfEachFolderMadeIsSynced) {
    if (!program_runs_natively()) {
        GTEST_SKIP() << "Windows makes folders writing through, with no folder to sync";
    }
    if (const char* reason = skip_unless_strace()) {
        GTEST_SKIP() << reason;
    }
    ScratchDirectory dir;
    ScratchDirectory trace;
    dir.write("image.pim", make_image(five_parts()));
    RunOptions options;
    options.wrapper =
        under_strace({"-y", "-o", trace / "calls", "-e", "trace=fsync,rename,renameat,renameat2"});
    ASSERT_EQ(run_program(dir.path(), {"--dir", "new/a", "image.pim"}, options).exit_status, 0);
    std::ifstream calls(trace / "calls");
    std::set<std::string> synced_after;
    bool moved = false;
    for (std::string line; std::getline(calls, line);) {
        moved = moved || line.find(".tmp\", \"") != std::string::npos;
        std::size_t open = line.find("fsync(");
        std::size_t from = line.find('<', open);
        if (moved && open != std::string::npos && from != std::string::npos &&
            line.find(">) = 0") != std::string::npos) {
            synced_after.insert(line.substr(from + 1, line.find(">)") - from - 1));
        }
    }
    for (const std::string& parent : {dir.path(), dir / "new"}) {
        EXPECT_EQ(synced_after.count(fs::canonical(parent).string()), 1u)
            << parent << "\n"
            << testing::PrintToString(synced_after);
    }
}

// The folder's sync refused, however: the commit is undone and the run fails.
// The number of the folder's first fsync after the rename that `is_rename`
// tells, among all the fsyncs of a clean split (or build), as strace
// counts them.
std::size_t folder_sync_after(bool build,
                              const std::function<bool(const std::string&)>& is_rename) {
    ScratchDirectory traced;
    ScratchDirectory trace;
    RunStates states = prepare_states(traced, build);
    RunOptions tracing;
    tracing.wrapper =
        under_strace({"-y", "-o", trace / "calls", "-e", "trace=fsync,rename,renameat,renameat2"});
    EXPECT_EQ(run_program(traced.path(), {states.argument}, tracing).exit_status, 0);
    std::ifstream calls(trace / "calls");
    std::size_t fsyncs = 0;
    bool renamed = false;
    for (std::string line; std::getline(calls, line);) {
        renamed = renamed || is_rename(line);
        if (line.find("fsync(") != std::string::npos) {
            ++fsyncs;
            if (renamed && line.find("<" + traced.path() + ">") != std::string::npos) {
                return fsyncs;
            }
        }
    }
    return 0;
}

TEST(FolderSync, AFailedSyncOfTheFolderUndoesTheCommit) {
    if (!program_runs_natively()) {
        GTEST_SKIP() << "Windows moves files writing through, with no folder to sync";
    }
    if (const char* reason = skip_unless_strace()) {
        GTEST_SKIP() << reason;
    }
    for (const char* argument : {"image.pim", "/b"}) {
        // Which fsync is the folder's, after the moves in.
        std::size_t after_moves =
            folder_sync_after(std::string(argument) == "/b", [](const std::string& line) {
                return line.find(".tmp\", \"") != std::string::npos &&
                       line.find(".commit.tmp\"") == std::string::npos;
            });
        ASSERT_GT(after_moves, 0u) << argument;
        for (const char* error : {"ENOSPC", "EROFS", "EIO"}) {
            std::string what = std::string(argument) + ", " + error;
            ScratchDirectory dir;
            RunStates states = prepare_states(dir, std::string(argument) == "/b");
            RunOptions options;
            options.wrapper = under_strace({"-o", "/dev/null", "-e", "trace=fsync", "-e",
                                            "inject=fsync:error=" + std::string(error) +
                                                ":when=" + std::to_string(after_moves)});
            RunResult r = run_program(dir.path(), {argument}, options);
            EXPECT_EQ(r.exit_status, 1) << what;
            EXPECT_EQ(r.out.substr(r.out.rfind("Cannot")),
                      "Cannot sync .: " +
                          std::string(std::strerror(std::string(error) == "ENOSPC"  ? ENOSPC
                                                    : std::string(error) == "EROFS" ? EROFS
                                                                                    : EIO)) +
                          "\n")
                << what;
            EXPECT_EQ(dir.snapshot(), states.before) << what;
        }
    }
}

// A temporary's name taken already, by a folder or by a link to a user's
// file, or its backup's name: the next attempt's names are used, and none
// of them is touched. The program
// as process 1 knows its names: ".pim2nb0-1-<attempt>.<final name>.tmp".
// A sync of the folder that fails once the record is marked done: nothing
// is undone, every file is new, and the report says so and what the next
// run does, which then removes the backups.
TEST(FolderSync, AFailedSyncAfterTheCommitPointSaysEveryFileIsNew) {
    if (!program_runs_natively()) {
        GTEST_SKIP() << "Windows moves files writing through, with no folder to sync";
    }
    if (const char* reason = skip_unless_strace()) {
        GTEST_SKIP() << reason;
    }
    std::size_t after_mark = folder_sync_after(
        false, [](const std::string& line) { return line.find(".done\"") != std::string::npos; });
    ASSERT_GT(after_mark, 0u);

    ScratchDirectory dir;
    RunStates states = prepare_states(dir, false);
    RunOptions options;
    options.wrapper = under_strace({"-o", "/dev/null", "-e", "trace=fsync", "-e",
                                    "inject=fsync:error=EIO:when=" + std::to_string(after_mark)});
    RunResult r = run_program(dir.path(), {"image.pim"}, options);
    EXPECT_EQ(r.exit_status, 1);
    const std::string report = r.out.substr(r.out.rfind("Cannot"));
    EXPECT_EQ(report.substr(0, report.find('\n') + 1), "Cannot sync .: Input/output error\n");
    EXPECT_NE(report.find("\nEvery file is new; the next run in . removes the earlier ones, kept "
                          "until then as .pim2nb0-"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find(" is kept as "), std::string::npos) << report;
    std::map<std::string, Bytes> left = dir.snapshot();
    for (const auto& [name, bytes] : states.after) {
        EXPECT_EQ(left[name], bytes) << name;
    }

    r = run_program(dir.path(), {"nosuch.pim"});
    EXPECT_NE(r.out.find("Finished the commit an interrupted run left in .: every file is new\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(dir.snapshot(), states.after);
}

TEST(TemporaryNames, ANameTakenIsSkipped) {
    if (const char* reason = skip_unless_native()) {
        GTEST_SKIP() << reason << ", and wine's processes have numbers of their own";
    }
    if (!tool_works({"unshare", "--pid", "--fork", "true"})) {
        GTEST_SKIP() << "SKIPPED: no private PID namespace (unshare --pid --fork) here";
    }
    ScratchDirectory dir;
    dir.write("image.pim", make_image(five_parts()));
    dir.write("target", bytes_of("the user's file"));
    fs::create_symlink("target", dir / ".pim2nb0-1-0.part1.nb0.tmp");
    fs::create_directory(dir / ".pim2nb0-1-0.part2.nb0.tmp");
    fs::create_symlink("nowhere", dir / ".pim2nb0-1-0.part3.nb0.tmp");
    write_earlier_parts(dir);
    dir.write(".pim2nb0-1-0.part4.nb0.bak", bytes_of("the user's, and hidden"));
    std::map<std::string, Bytes> expected = dir.snapshot();
    RunOptions options;
    options.wrapper = {"unshare", "--pid", "--fork", "--"};
    RunResult r = run_program(dir.path(), {"image.pim"}, options);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out, BANNER + FIVE_PARTS_LISTING);
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        expected[part_file_names[slot]] = five_parts()[slot];
    }
    EXPECT_EQ(dir.snapshot(), expected);
}

// No inode left for the backups' links (a tmpfs counts a link as one): each
// earlier file is moved aside instead, and the split succeeds.
TEST(FullDisk, ABackupLinkRefusedForLackOfInodesMovesTheFileAside) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "SKIPPED: needs root, to mount a tmpfs";
    }
    std::string failure = enter_private_mount_namespace();
    ScratchDirectory dir;
    // The folder, five earlier part files, five temporaries and the record.
    if (failure.empty() &&
        ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=1m,nr_inodes=12") != 0) {
        failure = std::string("mounting a tmpfs: ") + std::strerror(errno);
    }
    if (!failure.empty()) {
        GTEST_SKIP() << "SKIPPED: " << failure;
    }
    ScratchDirectory elsewhere;
    elsewhere.write("image.pim", make_image(five_parts()));
    write_earlier_parts(dir);
    ScratchDirectory trace;
    RunOptions options;
    if (!skip_unless_strace()) {
        options.wrapper = under_strace({"-o", trace / "calls", "-e", "trace=link,linkat"});
    }
    RunResult r = run_program(dir.path(), {elsewhere / "image.pim"}, options);
    std::string listing = FIVE_PARTS_LISTING;
    listing.replace(listing.find("image.pim"), 9, elsewhere / "image.pim");
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out, BANNER + listing);
    std::map<std::string, Bytes> expected;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        expected[part_file_names[slot]] = five_parts()[slot];
    }
    EXPECT_EQ(dir.snapshot(), expected);
    if (!skip_unless_strace()) {
        std::ifstream calls(trace / "calls");
        std::string text((std::istreambuf_iterator<char>(calls)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("ENOSPC"), std::string::npos) << "no link was refused:\n" << text;
    }
    ::umount2(dir.path().c_str(), MNT_DETACH);
}

// --- exFAT and NTFS ---------------------------------------------------------------------

// A file system of that kind in a file of its own, on a loop device, mounted
// through FUSE over a scratch directory in a private mount namespace. The
// loop device is released as soon as the file system holds it, so that it
// goes with the mount however the test ends.
class ForeignDisk {
public:
    explicit ForeignDisk(const std::string& kind) {
        bool exfat = kind == "exFAT";
        std::vector<std::string> make = {exfat ? "mkfs.exfat" : "mkntfs"};
        std::string mounter = exfat ? "mount.exfat-fuse" : "ntfs-3g";
        if (::geteuid() != 0) {
            failure_ = "needs root";
            return;
        }
        for (const std::string& tool : {make[0], mounter, std::string("losetup")}) {
            if (!tool_works({"sh", "-c", "command -v " + tool})) {
                failure_ = "no " + tool + " (Debian: exfatprogs, exfat-fuse, ntfs-3g, mount)";
                return;
            }
        }
        failure_ = enter_private_mount_namespace();
        if (!failure_.empty()) {
            return;
        }
        std::string image = store_ / "disk.img";
        store_.write("disk.img", {});
        fs::resize_file(image, std::uint64_t{32} << 20);
        if (!exfat) {
            make.insert(make.end(), {"-F", "-Q", "-q"});
        }
        make.push_back(image);
        std::string device;
        if (!tool_works(make) || run_tool({"losetup", "-f", "--show", image}, &device) != 0) {
            failure_ = "cannot make " + kind + " on a loop device";
            return;
        }
        device.erase(device.find_last_not_of('\n') + 1);
        mounted_ = tool_works({mounter, device, dir_.path()});
        tool_works({"losetup", "-d", device});
        if (!mounted_) {
            failure_ = "cannot mount " + kind + " with " + mounter;
        }
    }
    ForeignDisk(const ForeignDisk&) = delete;
    ForeignDisk& operator=(const ForeignDisk&) = delete;
    ~ForeignDisk() {
        if (mounted_ && ::umount2(dir_.path().c_str(), 0) != 0) {
            ::umount2(dir_.path().c_str(), MNT_DETACH);
        }
    }

    const std::string& failure() const { return failure_; }
    const ScratchDirectory& dir() const { return dir_; }

private:
    ScratchDirectory store_;
    ScratchDirectory dir_;
    bool mounted_ = false;
    std::string failure_;
};

// A file bind-mounted over `target`, which no rename can then move.
class MountedOver {
public:
    MountedOver(const std::string& source, std::string target) : target_(std::move(target)) {
        mounted_ = ::mount(source.c_str(), target_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    MountedOver(const MountedOver&) = delete;
    MountedOver& operator=(const MountedOver&) = delete;
    ~MountedOver() {
        if (mounted_) {
            ::umount2(target_.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }

private:
    std::string target_;
    bool mounted_ = false;
};

TEST(ForeignFileSystems, SplitRefusedRenameAndBuildOnExfatAndNtfs) {
    for (const char* kind : {"exFAT", "NTFS"}) {
        ForeignDisk disk(kind);
        if (!disk.failure().empty()) {
            std::printf("SKIPPED %s: %s\n", kind, disk.failure().c_str());
            continue;
        }
        const ScratchDirectory& dir = disk.dir();
        ScratchDirectory elsewhere;
        elsewhere.write("image.pim", make_image(five_parts()));
        std::string image = elsewhere / "image.pim";
        std::string listing = FIVE_PARTS_LISTING;
        listing.replace(listing.find("image.pim"), 9, image);

        write_earlier_parts(dir);
        std::map<std::string, Bytes> earlier = dir.snapshot();
        {
            elsewhere.write("in the way", bytes_of("in the way"));
            MountedOver over(elsewhere / "in the way", dir / "part3.nb0");
            ASSERT_TRUE(over.mounted()) << kind << ": " << std::strerror(errno);
            RunResult r = run_program(dir.path(), {image});
            EXPECT_EQ(r.exit_status, 1) << kind;
            EXPECT_EQ(r.out,
                      BANNER + listing + "Cannot replace part3.nb0: Device or resource busy\n")
                << kind;
            earlier["part3.nb0"] = bytes_of("in the way");
            EXPECT_EQ(dir.snapshot(), earlier) << kind;
        }

        RunResult r = run_program(dir.path(), {image});
        EXPECT_EQ(r.exit_status, 0) << kind << ": " << r.out;
        EXPECT_EQ(r.out, BANNER + listing) << kind;
        std::map<std::string, Bytes> split;
        for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
            split[part_file_names[slot]] = five_parts()[slot];
        }
        EXPECT_EQ(dir.snapshot(), split) << kind;

        dir.write("zm61_new.pim", bytes_of("earlier image"));
        r = run_program(dir.path(), {"/b"});
        EXPECT_EQ(r.exit_status, 0) << kind << ": " << r.out;
        EXPECT_EQ(r.out, BANNER + FIVE_PARTS_BUILD_LISTING) << kind;
        split["zm61_new.pim"] = make_image(five_parts());
        EXPECT_EQ(dir.snapshot(), split) << kind;

        // Killed with two new files in, the earlier ones linked (NTFS) or
        // moved aside (exFAT): the next run puts every earlier one back.
        if (skip_unless_strace()) {
            continue;
        }
        write_earlier_parts(dir);
        std::map<std::string, Bytes> before = dir.snapshot();
        RunOptions options;
        options.wrapper =
            under_strace({"-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
                          std::string("inject=rename,renameat,renameat2:signal=KILL:when=") +
                              (std::string(kind) == "exFAT" ? "8" : "3")});
        EXPECT_NE(run_program(dir.path(), {image}, options).exit_status, 0) << kind;
        EXPECT_NE(dir.snapshot(), before) << kind << ": killed before its commit";
        r = run_program(dir.path(), {"/b"});
        EXPECT_EQ(r.out.substr(BANNER.size(), 77),
                  "Rolled back the commit an interrupted run left in .: every file is as it was\n")
            << kind;
        before["zm61_new.pim"] = make_image(earlier_parts());
        EXPECT_EQ(dir.snapshot(), before) << kind;
    }
}

// --- Fail closed -----------------------------------------------------------------

// The reason to skip a test that has strace kill or fail the native
// program's calls, or nullptr.
const char* skip_unless_traced() {
    const char* reason = skip_unless_native();
    return reason ? reason : skip_unless_strace();
}

// Kills a run at its `when`-th rename, as a run killed outright mid-commit.
void kill_at_rename(const ScratchDirectory& dir, const std::vector<std::string>& arguments,
                    std::size_t when) {
    RunOptions options;
    options.wrapper =
        under_strace({"-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
                      "inject=rename,renameat,renameat2:signal=KILL:when=" + std::to_string(when)});
    run_program(dir.path(), arguments, options);
}

std::string record_left(const ScratchDirectory& dir) {
    for (const std::string& name : entry_names(dir)) {
        if (ends_with(name, ".commit") || ends_with(name, ".done")) {
            return name;
        }
    }
    return {};
}

// A record that a run as root left, mode 0600, which the folder's owner may
// not read: the next run as that user, and a verify, refuse the folder and
// say how to go on, rather than take it for a folder without a record.
TEST(FailClosed, ARecordTheNextRunCantReadStopsItBeforeAnythingElse) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to leave a record another user can't read";
    }
    if (const char* reason = skip_unless_traced()) {
        GTEST_SKIP() << reason;
    }
    for (std::size_t when = 2; when <= 4; ++when) {
        ScratchDirectory dir;
        RunStates states = prepare_states(dir, false);
        kill_at_rename(dir, states.arguments, when);
        const std::string record = record_left(dir);
        ASSERT_FALSE(record.empty()) << when;
        for (const std::string& name : entry_names(dir)) {
            ASSERT_EQ(::chown((dir / name).c_str(), NOBODY, NOBODY), 0);
        }
        ASSERT_EQ(::chown(dir.path().c_str(), NOBODY, NOBODY), 0);
        ASSERT_EQ(::chown((dir / record).c_str(), 0, 0), 0);
        fs::permissions(dir / record, fs::perms::owner_read | fs::perms::owner_write);
        std::map<std::string, Bytes> left = dir.snapshot();
        RunOptions as_nobody;
        as_nobody.user = NOBODY;
        const std::string line = "annot recover .: " + record +
                                 " can't be read: Permission denied; run as its owner, or move "
                                 "it away to give up on it\n";
        for (const std::vector<std::string>& run :
             {std::vector<std::string>{"/b"}, {"image.pim"}, {"-o", "x.pim", "/b"}}) {
            RunResult r = run_program(dir.path(), run, as_nobody);
            EXPECT_EQ(r.exit_status, 1) << run.back() << "\n" << r.out << r.err;
            const bool original_form = run.size() == 1;
            EXPECT_NE(original_form ? r.out.find("C" + line) : r.err.find("pim2nb0: c" + line),
                      std::string::npos)
                << r.out << r.err;
            EXPECT_EQ(dir.snapshot(), left) << run.back();
        }
        RunResult r = run_program(dir.path(), {"--verify", "image.pim"}, as_nobody);
        EXPECT_EQ(r.exit_status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("pim2nb0: cannot verify .: " + record + " can't be read"),
                  std::string::npos)
            << r.out << r.err;
        EXPECT_EQ(run_program(dir.path(), {"nosuch.pim"}).exit_status, 1);
        std::map<std::string, Bytes> recovered = dir.snapshot();
        EXPECT_TRUE(recovered == states.before || recovered == states.after) << when;
    }
}

// An I/O error at a read of the folder's listing or of the record, in the
// run after a kill mid-commit: the run stops, nothing changed, and the next
// run that can read them recovers.
TEST(FailClosed, AnErrorReadingTheListingOrTheRecordStopsTheRun) {
    if (const char* reason = skip_unless_traced()) {
        GTEST_SKIP() << reason;
    }
    ScratchDirectory dir;
    RunStates states = prepare_states(dir, false);
    kill_at_rename(dir, states.arguments, 3);
    const std::string record = record_left(dir);
    ASSERT_FALSE(record.empty());
    std::map<std::string, Bytes> left = dir.snapshot();
    struct Case {
        std::string inject;
        std::string line;
    };
    const Case cases[] = {
        {"getdents64:error=EIO:when=1", "Cannot recover .: its listing can't be read: "},
        {"openat:error=EIO", "Cannot recover .: " + record + " can't be read: "},
        {"read:error=EIO", "Cannot recover .: " + record + " can't be read: "},
    };
    for (const Case& c : cases) {
        RunOptions options;
        std::string inject = c.inject;
        if (inject.find("when") == std::string::npos) {
            // Only the calls on the record, as strace tells them apart by path.
            options.wrapper = under_strace({"-o", "/dev/null", "-P", record, "-e",
                                            "trace=" + inject.substr(0, inject.find(':')), "-e",
                                            "inject=" + inject});
        } else {
            options.wrapper = under_strace({"-o", "/dev/null", "-e", "inject=" + inject});
        }
        RunResult r = run_program(dir.path(), {"/b"}, options);
        EXPECT_EQ(r.exit_status, 1) << c.inject << "\n" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.line + "Input/output error"), std::string::npos)
            << c.inject << "\n"
            << r.out << r.err;
        EXPECT_TRUE(dir.snapshot() == left) << c.inject;
    }
    EXPECT_EQ(run_program(dir.path(), {"nosuch.pim"}).exit_status, 1);
    std::map<std::string, Bytes> recovered = dir.snapshot();
    EXPECT_TRUE(recovered == states.before || recovered == states.after);
}

// Part files and an image that are links, as a user keeps them on another
// disk: a kill at any rename, link or removal of a split or a build leaves
// a folder the next run recovers, no file taken for one changed since, and
// the links as they were or the new files in their place.
TEST(FailClosed, APartFileThatIsALinkIsRecoveredAfterAKillAtEveryStep) {
    if (const char* reason = skip_unless_traced()) {
        GTEST_SKIP() << reason;
    }
    const std::vector<std::string> groups[] = {
        {"rename", "renameat", "renameat2"}, {"link", "linkat"}, {"unlink", "unlinkat"}};
    for (bool build : {false, true}) {
        auto prepare = [&](const ScratchDirectory& dir) {
            RunStates states = prepare_states(dir, build);
            fs::create_directory(dir / "usb");
            const std::string linked = build ? "zm61_new.pim" : "part3.nb0";
            fs::rename(dir / linked, dir / ("usb/" + linked));
            fs::create_symlink("usb/" + linked, dir / linked);
            states.before = dir.snapshot();
            states.after = states.before;
            for (auto& [name, bytes] : prepare_states(ScratchDirectory(), build).after) {
                if (name != "usb") {
                    states.after[name] = bytes;
                }
            }
            return states;
        };
        for (const std::vector<std::string>& group : groups) {
            std::string calls;
            for (const std::string& call : group) {
                calls += (calls.empty() ? "" : ",") + call;
            }
            for (std::size_t when = 1;; ++when) {
                const std::string what = std::string(build ? "build" : "split") + ", killed at " +
                                         group.front() + " " + std::to_string(when);
                ScratchDirectory dir;
                RunStates states = prepare(dir);
                RunOptions options;
                options.wrapper =
                    under_strace({"-o", "/dev/null", "-e", "trace=" + calls, "-e",
                                  "inject=" + calls + ":signal=KILL:when=" + std::to_string(when)});
                RunResult killed = run_program(dir.path(), states.arguments, options);
                if (killed.exit_status == 0) {
                    EXPECT_EQ(dir.snapshot(), states.after) << what;
                    EXPECT_GT(when, 1u) << what;
                    break;
                }
                RunResult next = run_program(dir.path(), {"nosuch.pim"});
                EXPECT_EQ(next.exit_status, 1) << what;
                EXPECT_EQ((next.out + next.err).find("Cannot recover"), std::string::npos)
                    << what << "\n"
                    << next.out << next.err;
                std::map<std::string, Bytes> left = dir.snapshot();
                EXPECT_TRUE(left == states.before || left == states.after)
                    << what << "\n"
                    << testing::PrintToString(entry_names(dir));
                ASSERT_LT(when, 50u);
            }
        }
    }
}

// An image named with a ':', a tab or a newline, as a time of day in a
// name has one: the build killed at any rename is rolled back by the next
// run, which then removes its temporaries too.
TEST(FailClosed, AnImageOfAnyNameIsRecoveredAfterAKillAtEveryRename) {
    if (const char* reason = skip_unless_traced()) {
        GTEST_SKIP() << reason;
    }
    for (const std::string name : {"fw-12:30.pim", "fw\t1.pim", "fw\n1.pim", "fw\\x41.pim"}) {
        for (std::size_t when = 1; when <= 3; ++when) {
            const std::string what =
                testing::PrintToString(name) + ", killed at rename " + std::to_string(when);
            ScratchDirectory dir;
            write_parts(dir, five_parts());
            dir.write(name, bytes_of("old"));
            std::map<std::string, Bytes> before = dir.snapshot();
            std::map<std::string, Bytes> after = before;
            after[name] = make_image(five_parts());
            kill_at_rename(dir, {"-q", "-o", name, "/b"}, when);
            RunResult next = run_program(dir.path(), {"-q", "nosuch.pim"});
            EXPECT_EQ(next.exit_status, 1) << what;
            std::map<std::string, Bytes> left = dir.snapshot();
            EXPECT_TRUE(left == before || left == after)
                << what << "\n"
                << testing::PrintToString(entry_names(dir)) << next.out << next.err;
        }
    }
}

// After the commit point a backup that can't be removed leaves every file
// new: the run did its job, and says in one line what the next run removes.
TEST(FailClosed, AFailedCleanupAfterTheCommitPointSaysWhatTheNextRunRemoves) {
    if (const char* reason = skip_unless_traced()) {
        GTEST_SKIP() << reason;
    }
    ScratchDirectory dir;
    RunStates states = prepare_states(dir, false);
    RunOptions options;
    options.wrapper = under_strace({"-o", "/dev/null", "-e", "trace=unlink,unlinkat", "-e",
                                    "inject=unlink,unlinkat:error=EIO:when=1"});
    RunResult r = run_program(dir.path(), {"-q", "image.pim"}, options);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    const std::size_t at = r.err.find("Every file is new; removing .pim2nb0-");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" failed: Input/output error; the next run in . removes .pim2nb0-", at),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin() + static_cast<std::ptrdiff_t>(at), r.err.end(), '\n'), 1)
        << r.err;
    EXPECT_NE(record_left(dir), "");
    EXPECT_EQ(run_program(dir.path(), {"nosuch.pim"}).exit_status, 1);
    EXPECT_EQ(dir.snapshot(), states.after);
}

}  // namespace
}  // namespace pim2nb0::testing_support
