// Interrupts against the running program: before the commit, the
// temporaries and the folders the run made go and it ends by the signal, as
// the shell expects; once the commit has begun, it is finished first. An
// inherited ignore is kept, and the program as process 1 still ends.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "fault_support.h"
#include "harness.h"
#include "image/image_format.h"

namespace pim2nb0::testing_support {
namespace {

namespace fs = std::filesystem;

std::set<std::string> entry_names_in(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

bool has_entry_ending(const ScratchDirectory& dir, const std::string& end) {
    std::set<std::string> names = entry_names(dir);
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return ends_with(name, end); });
}

// The first process found whose parent is `parent`, or -1.
int child_of(int parent) {
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::size_t end = text.rfind(')');
        if (end == std::string::npos) {
            continue;
        }
        std::istringstream fields(text.substr(end + 1));  // the state, then the parent
        char state = 0;
        int ppid = 0;
        if (fields >> state >> ppid && ppid == parent) {
            return std::stoi(name);
        }
    }
    return -1;
}

// --- Interrupts before the commit ---------------------------------------------

struct InterruptCase {
    bool split;
    int signal_number;
};

std::string describe(const InterruptCase& c) {
    return std::string(c.split ? "split" : "build") + " stopped by " + strsignal(c.signal_number);
}

TEST(Interrupts, RemoveTemporariesAndEndByTheSignal) {
    if (const char* reason = skip_unless_native()) {
        GTEST_SKIP() << reason;
    }
    const InterruptCase cases[] = {
        {true, SIGINT}, {true, SIGTERM}, {true, SIGHUP}, {false, SIGINT}, {false, SIGTERM},
    };
    for (const InterruptCase& c : cases) {
        ScratchDirectory dir;
        write_earlier_parts(dir);
        dir.write("zm61_new.pim", bytes_of("earlier image"));
        std::map<std::string, Bytes> earlier = dir.snapshot();
        if (!c.split) {
            earlier.erase("part1.nb0");  // the build's large input
        }
        std::unique_ptr<RunningProgram> program = start_large_operation(c.split, dir);
        program->send_signal(c.signal_number);
        RunResult r = program->wait();

        EXPECT_EQ(r.signal, c.signal_number) << describe(c) << ", status " << r.exit_status;
        std::map<std::string, std::uint64_t> expected_names;
        for (const auto& [name, bytes] : earlier) {
            expected_names[name] = bytes.size();
            EXPECT_EQ(dir.read(name), bytes) << describe(c) << ": " << name;
        }
        if (!c.split) {
            expected_names["part1.nb0"] = MAX_PART_SIZE;
        }
        EXPECT_EQ(dir.sizes(), expected_names) << describe(c);
    }
}

// The image of a stream whose writer stops after the first mebibyte of a
// 256 MiB part, holding the program in its read however fast the machine.
Bytes stalling_stream() {
    SlotSizes sizes = {256u << 20};
    IndexBlock block = encode_index_block(sizes);
    Bytes head(block.begin(), block.end());
    head.resize(head.size() + (1u << 20));
    return head;
}

RunOptions fed_and_stalled() {
    RunOptions options;
    options.standard_input = stalling_stream();
    options.standard_input_stays_open = true;
    return options;
}

// Any signal whose default action ends the process, not only the usual
// interrupts, removes the temporaries and the folders the run made, and
// ends the program by that signal. Those that would dump a core don't here.
TEST(Interrupts, EveryEndingSignalCleansUp) {
    if (const char* reason = skip_unless_native()) {
        GTEST_SKIP() << reason;
    }
    rlimit no_core{0, 0};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
    const int signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGPROF, SIGVTALRM, SIGPOLL,  SIGPWR,
                           SIGXCPU, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS,    SIGRTMIN, SIGRTMAX};
    for (int signal_number : signals) {
        ScratchDirectory dir;
        std::unique_ptr<RunningProgram> program =
            start_program(dir.path(), {"--dir", "new/a", "-"}, fed_and_stalled());
        ASSERT_TRUE(wait_until(
            *program,
            [&] { return fs::exists(dir / "new/a") && !entry_names_in(dir / "new/a").empty(); }))
            << strsignal(signal_number) << ": the program ended before its first temporary";
        ::kill(program->pid(), signal_number);
        RunResult r = program->wait();
        EXPECT_EQ(r.signal, signal_number) << strsignal(signal_number);
        EXPECT_TRUE(entry_names(dir).empty())
            << strsignal(signal_number) << ": " << testing::PrintToString(entry_names(dir));
    }
}

// The line the terminal shows last: each carriage return goes back to its
// start, and blanks at its end are not seen.
std::string last_line_shown(const std::string& written) {
    std::string line;
    std::size_t cursor = 0;
    for (char c : written.substr(written.rfind('\n') + 1)) {
        if (c == '\r') {
            cursor = 0;
        } else if (cursor < line.size()) {
            line[cursor++] = c;
        } else {
            line += c;
            ++cursor;
        }
    }
    return line.substr(0, line.find_last_not_of(' ') + 1);
}

// A split of a stream whose writer has stopped: the progress line says the
// input stalls, and an interrupt then blanks it before the program ends, so
// that the shell's prompt starts a clean line.
TEST(Interrupts, AStallIsShownAndTheProgressLineErasedFirst) {
    if (const char* reason = skip_unless_native()) {
        GTEST_SKIP() << reason;
    }
    for (int signal_number : {SIGINT, SIGTERM}) {
        ScratchDirectory dir;
        RunOptions options = fed_and_stalled();
        options.stderr_to_terminal = true;
        std::unique_ptr<RunningProgram> program = start_program(dir.path(), {"-"}, options);
        ASSERT_TRUE(program->wait_for_text("MiB of 256.0 MiB   0%"))
            << terminal_text(program->terminal_bytes());
        ASSERT_TRUE(program->wait_for_text("stalled, no input for 0:01"))
            << terminal_text(program->terminal_bytes());
        EXPECT_NE(last_line_shown(program->terminal_bytes()).find("stalled"), std::string::npos);
        program->send_signal(signal_number);
        RunResult r = program->wait();
        EXPECT_EQ(r.signal, signal_number);
        EXPECT_EQ(last_line_shown(program->terminal_bytes()), "") << strsignal(signal_number);
        EXPECT_TRUE(entry_names(dir).empty()) << testing::PrintToString(entry_names(dir));
    }
}

TEST(Interrupts, ShellSeesStatus128PlusTheSignal) {
    if (const char* reason = skip_unless_native()) {
        GTEST_SKIP() << reason;
    }
    // The shell defers its own trapped interrupt until the program ends, as
    // an interactive shell does; the signal goes to the whole process group,
    // as a terminal sends Ctrl+C.
    RunOptions options;
    options.wrapper = {"/bin/sh", "-c", "trap : INT TERM; \"$@\"; echo \"status $?\"", "sh"};
    for (int signal_number : {SIGINT, SIGTERM}) {
        ScratchDirectory dir;
        std::unique_ptr<RunningProgram> program = start_large_operation(true, dir, options);
        program->send_signal(signal_number);
        RunResult r = program->wait();
        std::string status = "status " + std::to_string(128 + signal_number) + "\n";
        EXPECT_TRUE(ends_with(r.out, status)) << r.out;
        EXPECT_TRUE(dir.snapshot().empty());
    }
}

TEST(Interrupts, AnInheritedIgnoreIsKept) {
    if (const char* reason = skip_unless_native()) {
        GTEST_SKIP() << reason;
    }
    // As under nohup, or for a background job of a shell without job control.
    ScratchDirectory dir;
    RunOptions options;
    options.ignored_signals = {SIGINT};
    std::unique_ptr<RunningProgram> program = start_large_operation(false, dir, options);
    std::string temporary;
    for (const std::string& name : entry_names(dir)) {
        if (name != "part1.nb0") {
            temporary = name;
        }
    }
    program->send_signal(SIGINT);
    // Still writing well after the signal was delivered: it was ignored.
    std::uint64_t size_at_signal = fs::file_size(dir / temporary);
    std::error_code error;
    while (program->running() &&
           fs::file_size(dir / temporary, error) < size_at_signal + (64u << 20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(program->running());
    program->send_signal(SIGTERM);
    RunResult r = program->wait();
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(entry_names(dir), std::set<std::string>{"part1.nb0"});
}

// An interrupt before the commit removes the folders the run made too, at
// every level.
TEST(Interrupts, RemoveTheFoldersTheRunMade) {
    if (const char* reason = skip_unless_native()) {
        GTEST_SKIP() << reason;
    }
    ScratchDirectory dir;
    RunOptions held;
    held.standard_input_from_test = true;
    std::string folder = "new";
    for (int level = 0; level < 40; ++level) {
        folder += "/a";
    }
    std::unique_ptr<RunningProgram> program =
        start_program(dir.path(), {"--dir", folder, "-"}, held);
    program->give_input(start_of_large_image());
    ASSERT_TRUE(wait_until(*program, [&] {
        return fs::exists(dir / folder) && !entry_names_in(dir / folder).empty();
    })) << "the program ended before its first temporary";
    program->send_signal(SIGINT);
    RunResult r = program->wait();
    EXPECT_EQ(r.signal, SIGINT);
    EXPECT_TRUE(entry_names(dir).empty()) << testing::PrintToString(entry_names(dir));
}

// --- Interrupts once the commit has begun ---------------------------------------

std::string read_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(InterruptedCommit, FinishesTheCommitAndExitsZero) {
    if (const char* reason = skip_unless_native()) {
        GTEST_SKIP() << reason;
    }
    if (const char* reason = skip_unless_strace()) {
        GTEST_SKIP() << reason;
    }
    struct Case {
        bool build;
        int signal_number;
        const char* name;
    };
    const Case cases[] = {{false, SIGINT, "SIGINT"},
                          {false, SIGTERM, "SIGTERM"},
                          {false, SIGQUIT, "SIGQUIT"},
                          {true, SIGHUP, "SIGHUP"}};
    for (const Case& c : cases) {
        std::string what = std::string(c.build ? "build" : "split") + ", " +
                           strsignal(c.signal_number) + " at the first move in";
        ScratchDirectory dir;
        std::string argument = prepare_run(dir, c.build);
        // strace stops the program at its first move in (the second rename,
        // after the record's), the backups made, until the interrupt has been
        // sent; it blocks the interrupts itself, so that they reach the
        // program alone, and logs the program's signals.
        ScratchDirectory trace;
        RunOptions options;
        options.wrapper =
            under_strace({"-I", "4", "-o", trace / "log", "-e", "trace=rename,renameat,renameat2",
                          "-e", "inject=rename,renameat,renameat2:signal=SIGSTOP:when=2"});
        std::unique_ptr<RunningProgram> program = start_program(dir.path(), {argument}, options);
        ASSERT_TRUE(
            wait_until(*program,
                       [&] {
                           return read_text(trace / "log").find("--- stopped by SIGSTOP ---") !=
                                  std::string::npos;
                       }))
            << what << ": the program ended before its commit";
        EXPECT_TRUE(has_entry_ending(dir, ".bak")) << what;
        program->send_signal(c.signal_number);
        program->send_signal(SIGCONT);
        RunResult r = program->wait();

        const std::string logged = read_text(trace / "log");
        EXPECT_NE(logged.find(std::string("--- ") + c.name + " "), std::string::npos)
            << what << ": the interrupt never reached the program\n"
            << logged;
        EXPECT_EQ(r.signal, 0) << what;
        EXPECT_EQ(r.exit_status, 0) << what << "\n" << r.err;
        EXPECT_EQ(r.out, BANNER + (c.build ? FIVE_PARTS_BUILD_LISTING : FIVE_PARTS_LISTING))
            << what;
        std::map<std::string, Bytes> expected;
        for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
            expected[part_file_names[slot]] = five_parts()[slot];
        }
        expected["zm61_new.pim"] = c.build ? make_image(five_parts()) : bytes_of("earlier image");
        if (!c.build) {
            expected["image.pim"] = make_image(five_parts());
        }
        EXPECT_EQ(dir.snapshot(), expected) << what;
    }
}

// In a container without an init, the program is process 1, which a signal
// it raises at its default action does not end.
TEST(InterruptedCommit, AsProcessOneAnInterruptStillEndsTheRun) {
    if (const char* reason = skip_unless_native()) {
        GTEST_SKIP() << reason;
    }
    if (!tool_works({"unshare", "--pid", "--fork", "true"})) {
        GTEST_SKIP() << "SKIPPED: no private PID namespace (unshare --pid --fork) here";
    }
    for (int signal_number : {SIGTERM, SIGINT}) {
        ScratchDirectory dir;
        write_earlier_parts(dir);
        std::map<std::string, Bytes> before = dir.snapshot();
        RunOptions options;
        options.wrapper = {"unshare", "--pid", "--fork", "--"};
        std::unique_ptr<RunningProgram> program = start_large_operation(true, dir, options);
        int pid = child_of(program->pid());
        ASSERT_GT(pid, 0) << "the program under unshare";
        ::kill(pid, signal_number);
        RunResult r = program->wait();
        EXPECT_EQ(r.exit_status, 128 + signal_number) << strsignal(signal_number);
        EXPECT_EQ(dir.snapshot(), before) << strsignal(signal_number);
    }
}

}  // namespace
}  // namespace pim2nb0::testing_support
