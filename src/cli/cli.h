#pragma once

#include "cli/options.h"

namespace pim2nb0 {

class Disk;
class CommitSteps;

// A --verify that finds a difference fails; one that could not check at
// all ends as a usage error does, so that a script tells the two apart.
enum class ExitStatus { success = 0, failure = 1, usage_error = 2, not_checked = 2 };

// The text of argument 0 after its last backslash, or all of it.
const char* program_base_name(const char* argument0);

// Arguments as narrow strings: bytes on POSIX, UTF-8 on Windows. Every
// file the run touches it reaches through `disk`, and a commit's and a
// recovery's steps through `steps`.
ExitStatus run(int argc, const char* const* argv, Disk& disk, CommitSteps& steps);

// One command, as run() runs it once the arguments are parsed.
ExitStatus run_command(const Command& command, const char* argument0, Disk& disk,
                       CommitSteps& steps);

// The Windows entry point's run: as run(), except where the program owns
// its console, as plan_explorer_run says: a drop splits or builds beside
// what was dropped, and the run ends with PRESS_ANY_KEY and the wait.
ExitStatus run_on_own_console(int argc, const char* const* argv, Disk& disk, CommitSteps& steps);

}  // namespace pim2nb0
