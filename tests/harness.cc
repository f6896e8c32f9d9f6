#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "image/image_format.h"

namespace pim2nb0::testing_support {

namespace fs = std::filesystem;

namespace {

std::vector<std::string>& program_command() {
    static std::vector<std::string> command;
    return command;
}

// mkdtemp replaces the six X's in place, so the returned pattern is the real path. An empty TMPDIR
// counts as unset. The caller has to delete the folder.
std::string make_temporary_directory(const char* stem) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    return pattern;
}

// A file that cannot be opened reads as empty. wait relies on this when a stream went elsewhere
// and no capture file was made.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string RunningProgram::out_so_far() const {
    return read_text(capture_ + "/out");
}

namespace {

// Called just before a newline is added, this trims the current line only, since the newline
// before it stops the loop.
void drop_trailing_blanks(std::string& text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
}

// Appends what can be read from the terminal now, without waiting.
void drain_terminal(int terminal, std::string& text) {
    ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
    char chunk[4096];
    ssize_t got;
    // Ends at -1 as well as at 0: with O_NONBLOCK set, a terminal with nothing to read answers -1
    // instead of waiting.
    while ((got = ::read(terminal, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace

void set_program_command(std::vector<std::string> command) {
    program_command() = std::move(command);
}

// A single word is the program itself; with more words, the first one runs the last.
bool program_runs_natively() {
    return program_command().size() == 1;
}

std::string program_file_name() {
    const std::vector<std::string>& command = program_command();
    return command.empty() ? std::string() : fs::path(command.back()).filename().string();
}

const std::vector<std::string>& program_command_line() {
    return program_command();
}

std::size_t sweep_stride() {
    const char* stride = std::getenv("PIM2NB0_SWEEP_STRIDE");
    // Text without a leading number parses as 0, which the next line turns into 1, so a sweep
    // stepping by this value still advances.
    std::size_t n = stride ? std::strtoul(stride, nullptr, 10) : 1;
    return n > 0 ? n : 1;
}

namespace {

// The command line as execvp takes it: the executable to look up, and the arguments.
std::vector<std::string> command_line(const std::vector<std::string>& arguments,
                                      const RunOptions& options, std::string& executable) {
    const std::vector<std::string>& command = program_command();
    if (command.empty()) {
        throw std::runtime_error("no program command: pass it after --");
    }
    // A copy, so that the changes below do not carry over to the next run.
    std::vector<std::string> line = command;
    if (options.program) {
        // The last word is the program; any words before it, which run it, stay.
        line.back() = *options.program;
    }
    // The child changes directory before it executes, so a relative path has to be resolved here,
    // against the test runner's own directory.
    executable = fs::absolute(line[0]).string();
    if (line[0].find('/') == std::string::npos) {
        executable = line[0];  // found on PATH
    }
    // Word 0 belongs to the program only if nothing else launches it; otherwise the change would
    // rename the launcher.
    if (options.argument0) {
        if (!program_runs_natively() || !options.wrapper.empty()) {
            throw std::runtime_error("argument 0 can be chosen only for a native program");
        }
        line[0] = *options.argument0;
    }
    // The wrapper receives the resolved path as an argument. With wrapper {"env"}, command build/p
    // in /w and argument a, the line becomes "env /w/build/p a", and env is what gets executed.
    if (!options.wrapper.empty()) {
        line[0] = executable;
        line.insert(line.begin(), options.wrapper.begin(), options.wrapper.end());
        executable = options.wrapper[0];
    }
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

// In the forked child: standard streams, working directory, signals, limits
// and user as the options ask, then the program.
[[noreturn]] void become_program(const std::string& directory, const RunOptions& options,
                                 const std::string& capture, int stdout_fd, int stderr_fd,
                                 int stdin_fd, const std::string& executable, char* const* argv) {
    ::setpgid(0, 0);
    // /dev/full makes the program's writes fail for lack of space. The capture files are opened
    // before chdir, so a relative TMPDIR still leads to the right folder.
    int out = options.stdout_to_dev_full ? ::open("/dev/full", O_WRONLY)
              : stdout_fd >= 0           ? stdout_fd
                               : ::open((capture + "/out").c_str(), O_WRONLY | O_CREAT, 0644);
    // With console set, standard error and standard input both use the descriptor passed as
    // stdout_fd.
    int err = options.console  ? stdout_fd
              : stderr_fd >= 0 ? stderr_fd
                               : ::open((capture + "/err").c_str(), O_WRONLY | O_CREAT, 0644);
    // Without any input the program meets end of file at once, rather than reading the test
    // runner's own standard input.
    int in = options.console ? stdout_fd : stdin_fd >= 0 ? stdin_fd : ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::dup2(in, 0) < 0 || ::chdir(directory.c_str()) != 0) {
        ::_exit(127);
    }
    // Whatever the test runner inherited, the program starts as from a terminal.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // exec resets handlers but keeps ignored signals ignored. Without this loop the program would
    // inherit the SIGPIPE setting made by open_input_pipe.
    for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ}) {
        ::signal(signal_number, SIG_DFL);
    }
    // Must follow the loop above, which would otherwise undo the choice.
    for (int signal_number : options.ignored_signals) {
        ::signal(signal_number, SIG_IGN);
    }
    if (options.file_size_limit) {
        // Writing past the limit raises SIGXFSZ, which kills by default; when it is ignored, the
        // write fails with EFBIG instead.
        if (options.file_size_signal_ignored) {
            ::signal(SIGXFSZ, SIG_IGN);
        }
        struct rlimit limit {};
        // Lowering the hard limit too keeps an unprivileged program from raising its soft limit
        // again.
        limit.rlim_cur = limit.rlim_max = *options.file_size_limit;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The user is switched last, since setgroups and setgid need the privilege that setuid gives
    // up. The folder and the capture files have already been opened with the runner's rights.
    if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 ||
                         ::setuid(*options.user) != 0)) {
        // Standard error is already redirected, so this text ends up in the test's captured
        // output. Status 126 tells this failure from the 127 used for failed setup or exec.
        static const char message[] = "harness: cannot switch user\n";
        // The status says it if even this write fails.
        [[maybe_unused]] const ssize_t written = ::write(2, message, sizeof message - 1);
        ::_exit(126);
    }
    ::execvp(executable.c_str(), argv);
    ::_exit(127);
}

// The pipe to the program's standard input, where a thread or the test
// feeds it. Close-on-exec, so that no other program started meanwhile holds
// the pipe open; the program's own standard input is a copy without it.
void open_input_pipe(const RunOptions& options, int (&input_pipe)[2]) {
    if (options.standard_input && options.standard_input_from_test) {
        throw std::logic_error("standard input is fed by a thread or by the test, not both");
    }
    // Both ends stay -1, which later selects /dev/null as the input.
    if (!options.standard_input && !options.standard_input_from_test) {
        return;
    }
    ::signal(SIGPIPE, SIG_IGN);  // a program that stops reading fails the write instead
    // Only the write end is non-blocking: a writer facing a full pipe can then go back and check
    // whether to stop, while the program reads from an ordinary blocking pipe.
    if (::pipe2(input_pipe, O_CLOEXEC) != 0 || ::fcntl(input_pipe[1], F_SETFL, O_NONBLOCK) != 0) {
        throw std::runtime_error("pipe failed");
    }
}

}  // namespace

std::unique_ptr<RunningProgram> start_program(const std::string& directory,
                                              const std::vector<std::string>& arguments,
                                              const RunOptions& options) {
    std::string executable;
    std::vector<std::string> line = command_line(arguments, options, executable);
    std::vector<char*> argv;
    argv.reserve(line.size() + 1);
    for (std::string& s : line) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    std::string capture = make_temporary_directory("pim2nb0-capture");
    // The reading end is closed before the program starts, so that its
    // first write to standard output fails, however fast it runs.
    int closed_pipe[2] = {-1, -1};
    if (options.stdout_to_closed_pipe) {
        if (::pipe(closed_pipe) != 0) {
            throw std::runtime_error("pipe failed");
        }
        ::close(closed_pipe[0]);
        closed_pipe[0] = -1;
    }
    int terminal = -1;
    int terminal_side = -1;
    // Wide enough that no line of the program's wraps.
    winsize window{};
    window.ws_row = 50;
    window.ws_col = 1000;
    if ((options.stdout_to_terminal || options.stderr_to_terminal || options.console ||
         options.stdin_to_terminal) &&
        ::openpty(&terminal, &terminal_side, nullptr, nullptr, &window) != 0) {
        throw std::runtime_error("openpty failed");
    }
    int input_pipe[2] = {-1, -1};
    open_input_pipe(options, input_pipe);
    pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        if (terminal >= 0) {
            ::close(terminal);
        }
        int stdout_fd = closed_pipe[1] >= 0                             ? closed_pipe[1]
                        : options.stdout_to_terminal || options.console ? terminal_side
                                                                        : -1;
        int stderr_fd = options.stderr_to_terminal ? terminal_side : -1;
        int stdin_fd = options.stdin_to_terminal ? terminal_side : input_pipe[0];
        become_program(directory, options, capture, stdout_fd, stderr_fd, stdin_fd, executable,
                       argv.data());
    }
    ::setpgid(pid, pid);
    if (closed_pipe[1] >= 0) {
        ::close(closed_pipe[1]);
    }
    using Holds = RunningProgram::TerminalHolds;
    Holds holds = options.stdout_to_terminal || options.console ? Holds::out
                  : options.stderr_to_terminal                  ? Holds::err
                                                                : Holds::neither;
    if (input_pipe[0] >= 0) {
        ::close(input_pipe[0]);
    }
    auto program =
        std::make_unique<RunningProgram>(pid, capture, terminal, terminal_side, holds,
                                         options.standard_input_from_test ? input_pipe[1] : -1);
    if (options.standard_input) {
        program->feed(input_pipe[1], *options.standard_input, options.standard_input_piece,
                      options.standard_input_stays_open);
    }
    return program;
}

// Order matters: the group is killed and the child reaped, then the feeder is joined, and only
// then are the descriptors closed and the folder removed. A thread still joinable at destruction
// would end the whole test run.
RunningProgram::~RunningProgram() {
    if (!ended_) {
        ::kill(-pid_, SIGKILL);
        reap(true);
    }
    stop_feeding();
    for (int fd : {terminal_, terminal_side_, input_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // The error code form keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    fs::remove_all(capture_, ignored);
}

// Collects the exit status at most once; after that the process id may belong to another process,
// so waitpid is not called again. Zero means the program is still running, and an interrupted call
// is retried.
bool RunningProgram::reap(bool block) {
    while (!ended_) {
        pid_t got = ::waitpid(pid_, &wait_status_, block ? 0 : WNOHANG);
        if (got == pid_) {
            ended_ = true;
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    return ended_;
}

// Asking also reaps a program that has ended; wait_status_ keeps the result for wait.
bool RunningProgram::running() {
    return !reap(false);
}

void RunningProgram::send_signal(int signal_number) const {
    ::kill(-pid_, signal_number);
}

// shown_ keeps raw bytes, and terminal_text is run over all of them each time, so an escape
// sequence split between two reads is still recognised.
void RunningProgram::read_terminal() {
    if (terminal_ >= 0) {
        drain_terminal(terminal_, shown_);
    }
}

// The text is looked for in terminal_text's result, so it must be given without escape sequences
// or carriage returns. Earlier output counts too, not just what arrives during the call.
bool RunningProgram::wait_for_text(const std::string& text, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        read_terminal();
        if (terminal_text(shown_).find(text) != std::string::npos) {
            return true;
        }
        if (terminal_ < 0 || !running() || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Sleeps at most 100 ms per round, so that the program's end and the deadline are noticed
        // even if nothing is printed.
        pollfd readable{terminal_, POLLIN, 0};
        ::poll(&readable, 1,
               static_cast<int>(std::min(limit, std::chrono::milliseconds(100)).count()));
    }
}

// Returns when all bytes are written, the program has ended, or it has closed its input. The
// caller is not told which.
void RunningProgram::give_input(const Bytes& bytes) {
    std::size_t done = 0;
    while (input_ >= 0 && done < bytes.size() && running()) {
        pollfd ready{input_, POLLOUT, 0};
        if (::poll(&ready, 1, 100) <= 0) {
            continue;
        }
        // A write may take only part. With a 65536-byte pipe, 100000 bytes go as 65536 and, once
        // there is room, the remaining 34464, possibly in smaller portions.
        ssize_t put = ::write(input_, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
            break;  // the program closed its end
        }
    }
}

void RunningProgram::end_input() {
    if (input_ >= 0) {
        ::close(input_);
        // Makes a second call harmless and keeps the destructor from closing a descriptor number
        // that has since been reused.
        input_ = -1;
    }
}

// A partial write counts as failure too, so a test does not go on with half of its keys typed.
void RunningProgram::type(const std::string& keys) const {
    if (terminal_ < 0 ||
        ::write(terminal_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
        throw std::runtime_error("cannot type on the program's terminal");
    }
}

// Polls because waitpid has no time limit of its own. A program that outlasts HANG_LIMIT is
// killed, which normally shows as signal SIGKILL and exit status -1.
RunResult RunningProgram::wait() {
    auto deadline = std::chrono::steady_clock::now() + HANG_LIMIT;
    auto pause = std::chrono::microseconds(50);
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid_, SIGKILL);
            reap(true);
            break;
        }
        std::this_thread::sleep_for(pause);
        // The pause grows 50, 100, 200 and so on to 6400 and then stays at 10000 microseconds:
        // short runs are noticed quickly and long ones cost little processor time.
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    stop_feeding();
    RunResult result;
    // Real exit statuses lie between 0 and 255, so -1 cannot be mistaken for one.
    result.exit_status = WIFEXITED(wait_status_) ? WEXITSTATUS(wait_status_) : -1;
    result.signal = WIFSIGNALED(wait_status_) ? WTERMSIG(wait_status_) : 0;
    // Read after the program is reaped, so that its last output is included.
    read_terminal();
    std::string shown = terminal_ >= 0 ? terminal_text(shown_) : std::string();
    bool holds_out = terminal_ >= 0 && terminal_holds_ == TerminalHolds::out;
    bool holds_err = terminal_ >= 0 && terminal_holds_ == TerminalHolds::err;
    result.out = holds_out ? shown : read_text(capture_ + "/out");
    result.err = holds_err ? shown : read_text(capture_ + "/err");
    return result;
}

void RunningProgram::feed(int pipe, Bytes bytes, std::size_t piece, bool stays_open) {
    // The thread owns its bytes, so the caller's options may go away meanwhile. It also uses this
    // object's feeding_stopped_, so the object has to outlive it, which stop_feeding ensures by
    // joining.
    feeder_ = std::thread([this, pipe, bytes = std::move(bytes), piece, stays_open] {
        std::size_t done = 0;
        while (done < bytes.size() && !feeding_stopped_) {
            pollfd ready{pipe, POLLOUT, 0};
            if (::poll(&ready, 1, 10) <= 0) {
                continue;
            }
            // piece caps each write: 10 bytes with a piece of 4 are offered as 4, 4 and 2.
            ssize_t put = ::write(pipe, bytes.data() + done, std::min(piece, bytes.size() - done));
            if (put > 0) {
                done += static_cast<std::size_t>(put);
            } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                break;  // the program closed its end
            }
        }
        // Holding the pipe open keeps the program from seeing end of file after the last byte.
        while (stays_open && !feeding_stopped_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::close(pipe);
    });
}

// The program is gone: whatever it did not read is never written.
void RunningProgram::stop_feeding() {
    // Set before the join, or a feeder told to stay open would never finish. Both wait and the
    // destructor come here, hence the joinable check.
    feeding_stopped_ = true;
    if (feeder_.joinable()) {
        feeder_.join();
    }
}

RunResult run_program(const std::string& directory, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
    // The temporary RunningProgram is destroyed at the end of this statement, capture folder
    // included; the result holds its own copies of the text.
    return start_program(directory, arguments, options)->wait();
}

ScratchDirectory::ScratchDirectory() : path_(make_temporary_directory("pim2nb0-test")) {}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void ScratchDirectory::write(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(*this / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + name);
    }
}

// A missing file gives nullopt and an empty one gives empty bytes, a difference expect_parts
// depends on.
std::optional<Bytes> ScratchDirectory::read(const std::string& name) const {
    std::error_code error;
    if (!fs::is_regular_file(*this / name, error)) {
        return std::nullopt;
    }
    std::ifstream in(*this / name, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists one level only. Keys are bare names while read expects a path from the scratch folder, so
// file a within "sub" is read as "sub/a" and stored under "a".
std::map<std::string, Bytes> ScratchDirectory::snapshot(const std::string& within) const {
    std::map<std::string, Bytes> entries;
    std::string prefix = within.empty() ? std::string() : within + "/";
    for (const fs::directory_entry& entry :
         fs::directory_iterator(within.empty() ? path_ : *this / within)) {
        std::string name = entry.path().filename().string();
        // Links are tested first because is_regular_file follows them; a link is recorded by its
        // target, not by the contents behind it.
        if (entry.is_symlink()) {
            std::string link = "<link to " + fs::read_symlink(entry.path()).string() + ">";
            entries[name] = Bytes(link.begin(), link.end());
        } else if (entry.is_regular_file()) {
            entries[name] = *read(prefix + name);
        } else {
            std::string kind = entry.is_directory() ? "<dir>" : "<other>";
            entries[name] = Bytes(kind.begin(), kind.end());
        }
    }
    return entries;
}

// Also while a program works in the folder: an entry that goes between its
// listing and its size is left out.
std::map<std::string, std::uint64_t> ScratchDirectory::sizes() const {
    std::map<std::string, std::uint64_t> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
        std::error_code gone;
        // Does not follow links, so links, like folders, are listed with size 0.
        fs::file_status status = fs::symlink_status(entry.path(), gone);
        std::uintmax_t size = fs::is_regular_file(status) ? fs::file_size(entry.path(), gone) : 0;
        if (!gone) {
            entries[entry.path().filename().string()] = size;
        }
    }
    return entries;
}

// Each slot gets its own text, such as "earlier 3" in part3.nb0, so a test can tell a file left
// alone from one replaced or removed.
void write_earlier_parts(const ScratchDirectory& dir) {
    for (int slot = 1; slot <= 5; ++slot) {
        dir.write("part" + std::to_string(slot) + ".nb0",
                  bytes_of("earlier " + std::to_string(slot)));
    }
}

Bytes bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

std::string terminal_text(const std::string& written) {
    std::string text;
    for (std::size_t i = 0; i < written.size(); ++i) {
        // A terminal by default shows a newline as "\r\n"; dropping every carriage return gives
        // plain line ends.
        if (written[i] == '\r') {
            continue;
        }
        if (written[i] == '\n') {
            drop_trailing_blanks(text);
        }
        // Only ESC followed by '[' starts a sequence; anything else, a lone ESC included, is
        // copied.
        if (written[i] != '\x1b' || i + 1 == written.size() || written[i + 1] != '[') {
            text += written[i];
            continue;
        }
        // Parameters are digits and punctuation below '@', so the first character from '@' to '~'
        // ends the sequence.
        std::size_t end = written.find_first_of(
            "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
        // The sequence is cut off at the end of what has arrived, so it is left out of this
        // result.
        if (end == std::string::npos) {
            break;
        }
        // Cursor-forward stands for blanks: "a", ESC, "[3Cb" becomes "a", three spaces and "b". A
        // missing count parses as 0 and means 1. Other sequences, such as colours, vanish.
        if (written[end] == 'C') {
            long count = std::strtol(written.c_str() + i + 2, nullptr, 10);
            text.append(static_cast<std::size_t>(count > 0 ? count : 1), ' ');
        }
        i = end;
    }
    drop_trailing_blanks(text);
    return text;
}

// Compares in 1 MiB chunks. The final short read sets end of file on both streams and ends the
// loop; a file that cannot be opened never reaches end of file, so the result is false.
bool same_contents(const std::string& path_a, const std::string& path_b) {
    std::ifstream a(path_a, std::ios::binary);
    std::ifstream b(path_b, std::ios::binary);
    std::vector<char> chunk_a(1 << 20);
    std::vector<char> chunk_b(chunk_a.size());
    while (a && b) {
        a.read(chunk_a.data(), static_cast<std::streamsize>(chunk_a.size()));
        b.read(chunk_b.data(), static_cast<std::streamsize>(chunk_b.size()));
        if (a.gcount() != b.gcount() ||
            !std::equal(chunk_a.begin(), chunk_a.begin() + a.gcount(), chunk_b.begin())) {
            return false;
        }
    }
    return a.eof() && b.eof();
}

// Repeatable bytes from a generator that wraps at 32 bits. For seed 0 the state goes from 1 to
// 0x41C67EA6 and the first byte is 0xC6. Bits 16 to 23 are used because the lowest bits of such a
// generator repeat quickly.
Bytes pattern_bytes(std::size_t length, unsigned seed) {
    Bytes bytes(length);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

// Works on its own copy, so the caller keeps the plain part to compare with.
Bytes transformed(Bytes bytes) {
    transform_part_bytes({bytes.data(), bytes.size()});
    return bytes;
}

// The index block comes first, then the transformed parts in slot order without gaps. For
// sample_parts they begin 0, 2500, 2500, 3501 and 4501 bytes after the block; the empty second
// part adds nothing. There must be no more parts than SlotSizes has slots.
Bytes make_image(const std::vector<Bytes>& parts) {
    SlotSizes sizes{};
    for (std::size_t slot = 0; slot < parts.size(); ++slot) {
        sizes[slot] = static_cast<std::uint32_t>(parts[slot].size());
    }
    IndexBlock block = encode_index_block(sizes);
    Bytes image(block.begin(), block.end());
    for (const Bytes& part : parts) {
        Bytes stored = transformed(part);
        image.insert(image.end(), stored.begin(), stored.end());
    }
    return image;
}

// The signature must fit inside the part: "TFAT12" at 566 ends at 572, within the 1001 bytes of
// its sample.
Bytes with_signature(Bytes part, std::size_t offset, const std::string& signature) {
    std::memcpy(part.data() + offset, signature.data(), signature.size());
    return part;
}

// The empty second slot tests a gap between parts. The last signature contains a zero byte, so its
// length of 4 is given explicitly; otherwise the string would stop there.
std::vector<Bytes> sample_parts() {
    return {
        with_signature(pattern_bytes(2500, 1), 0, "\xE9\xFD\xFF"),
        {},
        with_signature(pattern_bytes(1001, 3), 566, "TFAT12"),
        with_signature(pattern_bytes(1000, 4), 0, "Ffs#"),
        with_signature(pattern_bytes(999, 5), 0, std::string("\xFE\x03\x00\xEA", 4)),
    };
}

void expect_parts(const ScratchDirectory& dir, const std::vector<Bytes>& parts) {
    for (std::size_t slot = 0; slot < parts.size(); ++slot) {
        std::string name = "part" + std::to_string(slot + 1) + ".nb0";
        std::optional<Bytes> found = dir.read(name);
        if (parts[slot].empty()) {
            EXPECT_FALSE(found) << name << " should not exist";
        } else {
            // A failed ASSERT leaves only this function: later slots go unchecked, but the calling
            // test continues.
            ASSERT_TRUE(found) << name << " missing";
            EXPECT_TRUE(*found == parts[slot]) << name << " differs";
        }
    }
}

}  // namespace pim2nb0::testing_support

// Usage: end_to_end_tests [gtest flags] -- <command that runs pim2nb0>...
int main(int argc, char** argv) {
    // Removes the flags it recognises from argv, so the loop below sees what is left.
    testing::InitGoogleTest(&argc, argv);
    std::vector<std::string> command;
    bool after_separator = false;
    for (int i = 1; i < argc; ++i) {
        if (after_separator) {
            command.emplace_back(argv[i]);
        } else if (std::strcmp(argv[i], "--") == 0) {
            after_separator = true;
        }
    }
    // Listing the tests runs none of them, so it works without a command.
    if (command.empty() && !GTEST_FLAG_GET(list_tests)) {
        std::fprintf(stderr, "usage: %s [gtest flags] -- <command that runs pim2nb0>...\n",
                     argv[0]);
        return 2;
    }
    pim2nb0::testing_support::set_program_command(std::move(command));
    return RUN_ALL_TESTS();
}
