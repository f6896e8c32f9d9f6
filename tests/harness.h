#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pim2nb0::testing_support {

using Bytes = std::vector<std::uint8_t>;

// The lines of a failure as a form with an option tells them on standard
// error: "Cannot split x.pim: ..." there is "pim2nb0: cannot split x.pim: ...".
inline std::string on_standard_error(const std::string& lines) {
    std::string told;
    for (std::size_t at = 0; at < lines.size();) {
        std::size_t end = lines.find('\n', at);
        std::string line = lines.substr(at, end == std::string::npos ? end : end + 1 - at);
        if (!line.empty() && line[0] >= 'A' && line[0] <= 'Z') {
            line[0] = static_cast<char>(line[0] - 'A' + 'a');
        }
        told += "pim2nb0: " + line;
        at = end == std::string::npos ? lines.size() : end + 1;
    }
    return told;
}

// What a form with an option prints of a listing that ends in a failure:
// the lines before the failure's first ("Cannot ..." or "No part files
// ...") on standard output, and the failure on standard error.
struct ListingAndFailure {
    std::string out;
    std::string err;
};
inline ListingAndFailure failure_apart(const std::string& listing) {
    for (std::size_t at = 0; at < listing.size();) {
        if (listing.compare(at, 7, "Cannot ") == 0 ||
            listing.compare(at, 14, "No part files ") == 0) {
            return {listing.substr(0, at), on_standard_error(listing.substr(at))};
        }
        std::size_t end = listing.find('\n', at);
        at = end == std::string::npos ? listing.size() : end + 1;
    }
    return {listing, ""};
}

inline const std::string BANNER =
    "VORNEX ZM61 PIM to NB0 converter\n"
    "Copyright (C) VORNEX. All rights reserved.\n"
    "\n";

// The command under test: everything after "--" on the test binary's command
// line, for instance the program alone, or a wrapper followed by the program.
void set_program_command(std::vector<std::string> command);
// True when the program runs directly, so that argument 0 can be chosen.
bool program_runs_natively();
// The file name of the program itself, the command's last word.
std::string program_file_name();
// The whole command, as set_program_command was given it.
const std::vector<std::string>& program_command_line();

// 1, or PIM2NB0_SWEEP_STRIDE where the program is slow to start (under
// wine): a sweep then takes every Nth case, and always those at its edges.
std::size_t sweep_stride();

struct RunOptions {
    std::optional<std::string> argument0;
    // Another program file in the command's last word's place, such as a
    // renamed copy of the program, or a helper beside it.
    std::optional<std::string> program;
    std::optional<std::uint64_t> file_size_limit;
    bool file_size_signal_ignored = true;  // with file_size_limit
    bool stdout_to_dev_full = false;
    bool stdout_to_closed_pipe = false;
    // Runs as this user and group, with no supplementary groups (needs root).
    std::optional<unsigned> user;
    // Signals the program starts with ignored; all others start at their default.
    std::vector<int> ignored_signals;
    // A command put before the program command, such as a shell script's "sh -c ... sh".
    std::vector<std::string> wrapper;
    // Standard output on a terminal (a console under wine); `out` then holds
    // the text as the terminal shows it (see terminal_text).
    bool stdout_to_terminal = false;
    // Standard input, output and error all on one terminal, as in the console
    // window that Windows opens for a program started from Explorer: under
    // wine the program then owns its console alone. `out` holds the text as
    // the terminal shows it, and `err` stays empty.
    bool console = false;
    // Standard error on a terminal; `err` then holds the text as the terminal
    // shows it. With stdout_to_terminal both share it, and `out` holds the text.
    bool stderr_to_terminal = false;
    // Standard input on a terminal that nobody types on, as when a user
    // forgets the redirection; it shares the terminal of the options above.
    bool stdin_to_terminal = false;
    // Standard input from a pipe that a thread fills with these bytes, in
    // writes of standard_input_piece bytes each, and then closes; without
    // them, /dev/null.
    std::optional<Bytes> standard_input;
    std::size_t standard_input_piece = 4096;
    // With standard_input: the pipe stays open after its bytes, until the
    // program ends, as a writer that has more to come.
    bool standard_input_stays_open = false;
    // Standard input from a pipe that the test itself fills, as it sees fit,
    // with RunningProgram::give_input, and closes with end_input; a run can
    // so be held at any point of its input for as long as the test needs.
    bool standard_input_from_test = false;
};

struct RunResult {
    int exit_status = -1;  // -1 when killed by a signal
    int signal = 0;        // the signal that killed it, or 0
    std::string out;
    std::string err;
};

// How long a test waits for a program, or for something it should do, before
// taking it to hang: far longer than any run takes on the slowest machine,
// so that no test depends on the machine's speed.
constexpr std::chrono::minutes HANG_LIMIT{10};

// A program started in its own process group, killed if it is still running
// when this is destroyed, and also after HANG_LIMIT, as a guard against a hang.
class RunningProgram {
public:
    // Which of the program's output streams the terminal holds, if any.
    enum class TerminalHolds { out, err, neither };

    RunningProgram(int pid, std::string capture, int terminal, int terminal_side,
                   TerminalHolds terminal_holds = TerminalHolds::out, int input = -1)
        : pid_(pid),
          capture_(std::move(capture)),
          terminal_(terminal),
          terminal_side_(terminal_side),
          input_(input),
          terminal_holds_(terminal_holds) {}
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram();

    bool running();
    // To the whole process group, as a terminal sends Ctrl+C.
    void send_signal(int signal_number) const;
    // With a terminal: reads it until `text` shows there, as terminal_text
    // gives it; false if the program ends first, or after `limit`.
    bool wait_for_text(const std::string& text, std::chrono::milliseconds limit = HANG_LIMIT);
    // With RunOptions::standard_input_from_test: writes all of `bytes` to
    // the program's standard input, or as much as it reads before it ends.
    void give_input(const Bytes& bytes);
    void end_input();
    // With RunOptions::console: typed on the terminal, as on a keyboard.
    void type(const std::string& keys) const;
    // The process started: the program, or the first word of a wrapper.
    int pid() const { return pid_; }
    // With a terminal: every byte the program wrote there, as far as read.
    const std::string& terminal_bytes() const { return shown_; }
    // Without a terminal: what the program wrote to standard output so far.
    std::string out_so_far() const;
    RunResult wait();

    // Writes `bytes` to `pipe` (non-blocking) from a thread, `piece` bytes
    // at a time, then closes it; stops early once the program is gone.
    void feed(int pipe, Bytes bytes, std::size_t piece, bool stays_open = false);

private:
    bool reap(bool block);
    void read_terminal();
    void stop_feeding();

    int pid_;
    std::string capture_;
    int terminal_;       // the terminal standard output is on, or -1
    int terminal_side_;  // held open, so that what the program wrote stays readable after it ends
    int input_ = -1;     // the pipe to standard input that the test fills, or -1
    std::string shown_;  // what the program wrote to the terminal, as far as read
    TerminalHolds terminal_holds_;
    bool ended_ = false;
    int wait_status_ = 0;
    std::thread feeder_;
    std::atomic<bool> feeding_stopped_{false};
};

std::unique_ptr<RunningProgram> start_program(const std::string& directory,
                                              const std::vector<std::string>& arguments,
                                              const RunOptions& options = {});
RunResult run_program(const std::string& directory, const std::vector<std::string>& arguments,
                      const RunOptions& options = {});

class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const Bytes& bytes) const;
    std::optional<Bytes> read(const std::string& name) const;
    // Every entry's name mapped to its bytes, or to "<dir>" and the like for
    // other kinds; of the folder `within` it, if given.
    std::map<std::string, Bytes> snapshot(const std::string& within = "") const;
    // Every entry's name mapped to its size, for directories too large to snapshot.
    std::map<std::string, std::uint64_t> sizes() const;

private:
    std::string path_;
};

// Earlier part files that a failed split must leave as they were.
void write_earlier_parts(const ScratchDirectory& dir);

Bytes bytes_of(const std::string& s);
// Text written to a terminal as it reads there: control sequences dropped,
// but a move of the cursor to the right as blanks, "\r\n" as "\n", and no
// blanks at the end of a line, which a terminal does not show.
std::string terminal_text(const std::string& written);

// Compares two files in chunks, however large they are.
bool same_contents(const std::string& path_a, const std::string& path_b);

Bytes pattern_bytes(std::size_t length, unsigned seed);
Bytes transformed(Bytes bytes);
// An image holding `parts` (plain bytes) in slots 1 to 5.
Bytes make_image(const std::vector<Bytes>& parts);

// `part` with `signature` written over it at `offset`.
Bytes with_signature(Bytes part, std::size_t offset, const std::string& signature);

// Five parts of several types and awkward lengths, slot 2 empty.
std::vector<Bytes> sample_parts();

// Each slot's part file holds its part, an empty slot's is missing.
void expect_parts(const ScratchDirectory& dir, const std::vector<Bytes>& parts);

}  // namespace pim2nb0::testing_support
