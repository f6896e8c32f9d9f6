#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

// What the tests that provoke faults against the running program share.
namespace pim2nb0::testing_support {

std::set<std::string> entry_names(const ScratchDirectory& dir);

// Waits, while the program runs, until `count` entries not in `before`
// exist; returns their names, or nothing when the program ended first.
std::vector<std::string> wait_for_new_entries(const ScratchDirectory& dir,
                                              const std::set<std::string>& before,
                                              std::size_t count, RunningProgram& program);

// The start of an image whose second part runs to 4 GiB: its index, part 1
// and the first MiB of part 2. A split given it on standard input has both
// part files as temporaries, and waits for the rest for as long as the test
// holds it back.
Bytes start_of_large_image();

// A part file of the largest size a slot holds, stored sparse.
void write_large_part(const ScratchDirectory& dir, const std::string& name);

// Starts a large split or build in `dir` and returns once its temporaries
// exist: both part files of the split, the image of the build. The split
// reads start_of_large_image() from standard input and can't end by itself.
// The build of a 4 GiB part file can: it has all of that to write, some
// seconds here and a large part of one on a machine ten times as fast,
// against the millisecond in which its temporary is seen.
std::unique_ptr<RunningProgram> start_large_operation(bool split, const ScratchDirectory& dir,
                                                      RunOptions options = {});

bool ends_with(const std::string& text, const std::string& end);

// The reason to skip a test that signals the program, or nullptr.
const char* skip_unless_native();

// The reason to skip a test that runs the program under strace, or nullptr.
const char* skip_unless_strace();

// A wrapper that runs the program under strace with these options.
std::vector<std::string> under_strace(std::vector<std::string> options);

// Moves this test process, and the programs it starts, into a mount
// namespace of its own whose mounts are private: "" on success, else why not.
std::string enter_private_mount_namespace();

// Five parts of distinct lengths, none empty, and the listings of a split of
// their image, image.pim, and of a build of them.
const std::vector<Bytes>& five_parts();

inline const std::string FIVE_PARTS_LISTING =
    "Input file (PIM): image.pim\n"
    "Part 1 (EBOOT?) size: 0x64 Type: Unknown\n"
    "Part 2 (IPL?) size: 0xc8 Type: Unknown\n"
    "Part 3 (IMGFS) size: 0x12c Type: Unknown\n"
    "Part 4 (GSM) size: 0x190 Type: Unknown\n"
    "Part 5 (ExtROM) size: 0x1f4 Type: Unknown\n";

inline const std::string FIVE_PARTS_BUILD_LISTING =
    "Part 1(EBOOT?) size: 0x64\n"
    "Part 2(IPL?) size: 0xc8\n"
    "Part 3(IMGFS) size: 0x12c\n"
    "Part 4(GSM) size: 0x190\n"
    "Part 5(ExtROM) size: 0x1f4\n"
    "\nOutput file: zm61_new.pim\n"
    "Writing indices...\n"
    "Writing from part1.nb0, Type=Unknown\n"
    "Writing from part2.nb0, Type=Unknown\n"
    "Writing from part3.nb0, Type=Unknown\n"
    "Writing from part4.nb0, Type=Unknown\n"
    "Writing from part5.nb0, Type=Unknown\n";

// The part files of these parts, slot by slot.
void write_parts(const ScratchDirectory& dir, const std::vector<Bytes>& parts);

// The inputs of a Split of the five parts over earlier part files, or of a
// Build of them, beside an earlier image; returns the run's argument.
std::string prepare_run(const ScratchDirectory& dir, bool build);

// Polls, while the program runs, until `ready` holds; false if it ended first.
bool wait_until(RunningProgram& program, const std::function<bool()>& ready);

// In a forked child: runs `command`, found on PATH, or ends with status 127.
[[noreturn]] void become(const std::vector<std::string>& command);

// Runs a tool to its end; its exit status, or -1. Its standard output goes
// to `output` where one is given, else with its errors to /dev/null.
int run_tool(const std::vector<std::string>& command, std::string* output = nullptr);

bool tool_works(const std::vector<std::string>& command);

}  // namespace pim2nb0::testing_support
