#pragma once

#include "cli/explorer.h"
#include "cli/options.h"

namespace pim2nb0 {

enum class ExitStatus { success = 0, failure = 1, usage_error = 2 };

// The text of argument 0 after its last backslash, or all of it.
const char* program_base_name(const char* argument0);

// Arguments as narrow strings: bytes on POSIX, UTF-8 on Windows.
ExitStatus run(int argc, const char* const* argv);

// One command, as run() runs it once the arguments are parsed.
ExitStatus run_command(const Command& command, const char* argument0);

// A start from Explorer, as the plan says, ending with the line that asks
// for a key; the caller waits for it.
ExitStatus run_from_explorer(const ExplorerPlan& plan, const char* argument0);

// Standard output flushed at the end of a run; its failure fails the run.
ExitStatus finish_output(ExitStatus status);

}  // namespace pim2nb0
