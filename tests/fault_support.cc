/*
 * Puts the program into the middle of a split or build, prepares inputs for its faults, and runs
 * other tools. start_large_operation notes the names in the directory, starts the program, feeds a
 * split the head of an image and polls until the temporaries appear. Both polling loops also stop
 * when HANG_LIMIT passes, so a hang ends as an empty or false result. The checks for strace and
 * mounts hand back their reason as text, which a test can turn into a skip. run_tool forks, and
 * its child leaves through become.
 */
#include "fault_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "image/image_format.h"

namespace pim2nb0::testing_support {

namespace fs = std::filesystem;

std::set<std::string> entry_names(const ScratchDirectory& dir) {
    std::set<std::string> names;
    for (const auto& [name, size] : dir.sizes()) {
        names.insert(name);
    }
    return names;
}

std::vector<std::string> wait_for_new_entries(const ScratchDirectory& dir,
                                              const std::set<std::string>& before,
                                              std::size_t count, RunningProgram& program) {
    auto deadline = std::chrono::steady_clock::now() + HANG_LIMIT;
    while (program.running() && std::chrono::steady_clock::now() < deadline) {
        std::vector<std::string> added;
        for (const std::string& name : entry_names(dir)) {
            // Names alone are compared, so a file replaced under its own name does not count as
            // new.
            if (before.count(name) == 0) {
                added.push_back(name);
            }
        }
        if (added.size() >= count) {
            return added;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

Bytes start_of_large_image() {
    // The index promises 1000 bytes and then 4294967295, but the returned bytes stop 1048576 bytes
    // into the second part, so a reader is left waiting in the middle of it.
    SlotSizes sizes = {1000, 0xFFFFFFFF};
    IndexBlock block = encode_index_block(sizes);
    Bytes image(block.begin(), block.end());
    Bytes part1 = transformed(pattern_bytes(1000, 1));
    image.insert(image.end(), part1.begin(), part1.end());
    image.resize(image.size() + (std::size_t{1} << 20));
    return image;
}

void write_large_part(const ScratchDirectory& dir, const std::string& name) {
    // resize_file changes a file that exists, so an empty one is written first.
    dir.write(name, {});
    fs::resize_file(dir / name, MAX_PART_SIZE);
}

bool ends_with(const std::string& text, const std::string& end) {
    // The size check must come first: for a text of 2 and an end of 3 characters, 2 - 3 would wrap
    // to a huge position and compare would throw.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const char* skip_unless_native() {
    return program_runs_natively() ? nullptr : "signals reach a wrapper, not the program";
}

std::unique_ptr<RunningProgram> start_large_operation(bool split, const ScratchDirectory& dir,
                                                      RunOptions options) {
    std::vector<std::string> arguments = {"/b"};
    if (split) {
        arguments = {"-"};
        options.standard_input_from_test = true;
    } else {
        write_large_part(dir, "part1.nb0");
    }
    // Taken after part1.nb0 is written and before the program starts. Earlier, the input would
    // pass for a temporary; later, a quick temporary would be missed.
    std::set<std::string> before = entry_names(dir);
    std::unique_ptr<RunningProgram> program = start_program(dir.path(), arguments, options);
    if (split) {
        program->give_input(start_of_large_image());
    }
    std::vector<std::string> temporaries =
        wait_for_new_entries(dir, before, split ? 2 : 1, *program);
    EXPECT_EQ(temporaries.size(), split ? 2u : 1u) << "the program ended before its temporaries";
    return program;
}

const char* skip_unless_strace() {
    // The static makes the trial run happen once per test process; later calls reuse its result.
    static const bool works = [] {
        ScratchDirectory dir;
        RunOptions options;
        options.wrapper = under_strace({"-o", "/dev/null"});
        return run_program(dir.path(), {"--version"}, options).exit_status == 0;
    }();
    return works ? nullptr : "SKIPPED: strace can't trace here (missing, or ptrace refused)";
}

// LeakSanitizer can't work in a traced process: a sanitized program is
// checked for leaks by the other tests.
std::vector<std::string> under_strace(std::vector<std::string> options) {
    // The second "sh" becomes $0 and the words from strace on become "$@", which exec runs in the
    // shell's place. Options already in ASAN_OPTIONS are kept: a=1 turns into a=1:detect_leaks=0.
    std::vector<std::string> wrapper = {
        "sh",
        "-c",
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" exec \"$@\"",
        "sh",
        "strace",
        "-f",
        "-qq"};
    wrapper.insert(wrapper.end(), options.begin(), options.end());
    wrapper.emplace_back("--");
    return wrapper;
}

std::string enter_private_mount_namespace() {
    if (::unshare(CLONE_NEWNS) != 0) {
        return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    }
    // A new namespace starts with the propagation of the old one, so without this step a mount
    // under a shared "/" would spread back to the system's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("making mounts private: ") + std::strerror(errno);
    }
    return {};
}

const std::vector<Bytes>& five_parts() {
    static const std::vector<Bytes> parts = {pattern_bytes(100, 1), pattern_bytes(200, 2),
                                             pattern_bytes(300, 3), pattern_bytes(400, 4),
                                             pattern_bytes(500, 5)};
    return parts;
}

void write_parts(const ScratchDirectory& dir, const std::vector<Bytes>& parts) {
    for (std::size_t slot = 0; slot < parts.size(); ++slot) {
        dir.write(part_file_names[slot], parts[slot]);
    }
}

std::string prepare_run(const ScratchDirectory& dir, bool build) {
    if (build) {
        write_parts(dir, five_parts());
    } else {
        write_earlier_parts(dir);
        dir.write("image.pim", make_image(five_parts()));
    }
    dir.write("zm61_new.pim", bytes_of("earlier image"));
    return build ? "/b" : "image.pim";
}

bool wait_until(RunningProgram& program, const std::function<bool()>& ready) {
    // The condition is not tried again once the program has ended, so one that came true just
    // before the end still gives false.
    auto deadline = std::chrono::steady_clock::now() + HANG_LIMIT;
    while (program.running() && std::chrono::steady_clock::now() < deadline) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The argv pointers borrow the strings of `command`, which must live until execvp replaces the
// process. _exit skips the exit handlers and buffered output the child copied from the test
// process.
[[noreturn]] void become(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

int run_tool(const std::vector<std::string>& command, std::string* output) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return -1;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        // Only the duplicates stay open: a daemon it leaves behind holds no pipe.
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(null, 0);
        ::dup2(output ? out[1] : null, 1);
        ::dup2(null, 2);
        become(command);
    }
    ::close(out[1]);
    char chunk[256];
    ssize_t got;
    // The pipe is drained before waitpid, because a tool that fills it would block and never end.
    while ((got = ::read(out[0], chunk, sizeof chunk)) > 0) {
        if (output) {
            output->append(chunk, static_cast<std::size_t>(got));
        }
    }
    ::close(out[0]);
    int status = 0;
    // After a failed fork the read above has met the end of the pipe at once, and pid is still
    // negative here.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool tool_works(const std::vector<std::string>& command) {
    return run_tool(command) == 0;
}

}  // namespace pim2nb0::testing_support
