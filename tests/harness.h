#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pim2nb0::testing_support {

using Bytes = std::vector<std::uint8_t>;

// The command under test: everything after "--" on the test binary's command
// line, for instance the program alone, or a wrapper followed by the program.
void set_program_command(std::vector<std::string> command);
// True when the program runs directly, so that argument 0 can be chosen.
bool program_runs_natively();
// The file name of the program itself, the command's last word.
std::string program_file_name();

// 1, or PIM2NB0_SWEEP_STRIDE where the program is slow to start (under
// wine): a sweep then takes every Nth case, and always those at its edges.
std::size_t sweep_stride();

struct RunOptions {
    std::optional<std::string> argument0;
    std::optional<std::uint64_t> file_size_limit;
    bool stdout_to_dev_full = false;
    // Standard output on a terminal (a console under wine); `out` then holds
    // the text as the terminal shows it (see terminal_text).
    bool stdout_to_terminal = false;
};

struct RunResult {
    int exit_status = -1;  // -1 when killed by a signal
    std::string out;
    std::string err;
};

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
    // Every entry's name mapped to its bytes, or to "<dir>" and the like for other kinds.
    std::map<std::string, Bytes> snapshot() const;

private:
    std::string path_;
};

// Text written to a terminal as it reads there: control sequences dropped,
// but a move of the cursor to the right as blanks, and "\r\n" as "\n".
std::string terminal_text(const std::string& written);

// Compares two files in chunks, however large they are.
bool same_contents(const std::string& path_a, const std::string& path_b);

Bytes pattern_bytes(std::size_t length, unsigned seed);
Bytes transformed(Bytes bytes);
// An image holding `parts` (plain bytes) in slots 1 to 5.
Bytes make_image(const std::vector<Bytes>& parts);

}  // namespace pim2nb0::testing_support
