#pragma once

#include <array>
#include <string>
#include <variant>

#include "image/image_format.h"

namespace pim2nb0 {

enum class Mode { usage, split, build, list, verify, help, version };

// What the command line asks for. The original forms, `pim2nb0 <pim file>`
// and `pim2nb0 /b`, take the first argument alone; only a first argument
// that is one of the options or "-" starts the forms with options.
struct Command {
    Mode mode = Mode::usage;
    bool original_form = true;  // the first argument did not start the forms with options
    std::string image;          // split, list and verify; "-" means standard input
    std::string folder;         // --dir; empty: the working directory
    std::string output;         // --output, of a build; empty: zm61_new.pim in the folder
    std::array<bool, PART_SLOT_COUNT> parts{};  // --parts, by 0-based slot
    bool parts_given = false;
    bool json = false;
    bool quiet = false;
};

struct UsageError {
    std::string problem;  // names the argument, e.g. "unknown option '--frob'"
};

// Arguments as narrow strings: bytes on POSIX, UTF-8 on Windows. Prints nothing.
std::variant<Command, UsageError> parse_arguments(int argc, const char* const* argv);

}  // namespace pim2nb0
