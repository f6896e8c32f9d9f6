// The progress line of a long read of standard input: drawn on a terminal
// only, in a split, a listing and a verify alike, never with --quiet.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "harness.h"
#include "image/image_format.h"

namespace pim2nb0::testing_support {
namespace {

namespace fs = std::filesystem;

// --- Progress --------------------------------------------------------------------------

// A run of a 128 MiB image read from standard input, of which only part 1,
// 9 bytes, is chosen: the test gives the program the index and part 1, and
// then the rest a piece at a time for as long as `held` says, so that the run
// lasts as long as the test needs on a machine of any speed.
constexpr std::uint32_t PASSED_OVER = 128u << 20;

RunResult run_held(const ScratchDirectory& dir, const std::vector<std::string>& arguments,
                   RunOptions options, const std::function<bool(RunningProgram&)>& held) {
    SlotSizes sizes = {9, PASSED_OVER};
    IndexBlock block = encode_index_block(sizes);
    Bytes head(block.begin(), block.end());
    Bytes part1 = transformed(known_part(0));
    head.insert(head.end(), part1.begin(), part1.end());

    options.standard_input_from_test = true;
    std::unique_ptr<RunningProgram> program = start_program(dir.path(), arguments, options);
    program->give_input(head);
    const Bytes piece(64u << 10, 0);
    std::uint64_t given = 0;
    while (given + piece.size() < PASSED_OVER && program->running() && held(*program)) {
        program->give_input(piece);
        given += piece.size();
    }
    const Bytes rest(1u << 20, 0);
    while (given < PASSED_OVER && program->running()) {
        std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), PASSED_OVER - given));
        program->give_input(Bytes(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(size)));
        given += size;
    }
    program->end_input();
    return program->wait();
}

// Held until the progress line shows on the terminal.
bool until_progress_shows(RunningProgram& program) {
    return !program.wait_for_text(" MiB of 128.0 MiB", std::chrono::milliseconds(20));
}

// A stream that stalls for a second once the program has read more than a
// pipe holds, four times as long as a progress line waits before it is drawn.
std::function<bool(RunningProgram&)> stalling_for_a_second() {
    return [given = std::uint64_t{0}](RunningProgram&) mutable {
        given += 64u << 10;
        if (given < (std::uint64_t{4} << 20)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return false;
    };
}

TEST(Progress, DrawnOnATerminalOnly) {
    const std::string listing = BANNER +
                                "Input file (PIM): -\n"
                                "Part 1 (EBOOT?) size: 0x9 Type: MSFLSH50\n"
                                "Part 2 (IPL?) size: 0x8000000 Type: Unknown\n"
                                "Part 3 (IMGFS) size: 0x0 Type: N/A\n"
                                "Part 4 (GSM) size: 0x0 Type: N/A\n"
                                "Part 5 (ExtROM) size: 0x0 Type: N/A\n";
    ScratchDirectory dir;
    RunOptions on_terminal;
    on_terminal.stderr_to_terminal = true;
    RunResult r = run_held(dir, {"--parts", "1", "-"}, on_terminal, until_progress_shows);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, listing);
    EXPECT_EQ(dir.read("part1.nb0"), known_part(0));
    if (r.err.empty() && is_windows_program()) {
        GTEST_SKIP() << "standard error on a terminal alone is no console under wine";
    }
    EXPECT_NE(r.err.find(" MiB of 128.0 MiB"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" left"), std::string::npos) << r.err;

    // A listing of the stream and a verify read as much, and show it alike;
    // standard output is as without it.
    r = run_held(dir, {"--list", "--parts", "1", "-"}, on_terminal, until_progress_shows);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.out.find("Part 1 (EBOOT?) at 0x1000 size: 0x9 (9 bytes) Type: MSFLSH50\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find(" MiB of 128.0 MiB"), std::string::npos) << r.err;
    r = run_held(dir, {"--verify", "--parts", "1", "-"}, on_terminal, until_progress_shows);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, BANNER + "Input file (PIM): -\nPart 1 (EBOOT?): part1.nb0 matches\n");
    EXPECT_NE(r.err.find(" MiB of 128.0 MiB"), std::string::npos) << r.err;

    // Nor with --quiet, nor without a terminal, however long the run.
    r = run_held(dir, {"-q", "--verify", "--parts", "1", "-"}, on_terminal,
                 stalling_for_a_second());
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    fs::remove(dir / "part1.nb0");
    r = run_held(dir, {"--parts", "1", "-"}, {}, stalling_for_a_second());
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, listing);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("part1.nb0"), known_part(0));
    EXPECT_EQ(dir.sizes().size(), 1u);
}

}  // namespace
}  // namespace pim2nb0::testing_support
