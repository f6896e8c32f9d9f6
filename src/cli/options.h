#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "image/image_format.h"

namespace pim2nb0 {

enum class CommandKind { usage, split, build, list, verify, help, version };

enum class Option {
    build,
    list,
    verify,
    json,
    quiet,
    dir,
    parts,
    output,
    help,
    version,
    no_wait,
    standard_input,
    end_of_options
};

// The forms an option applies to, as bits: one given to any other form is a
// usage error.
enum FormBits : unsigned {
    to_split = 1,
    to_build = 2,
    to_list = 4,
    to_verify = 8,
    to_every_form = to_split | to_build | to_list | to_verify,
    to_all_but_build = to_every_form & ~to_build,
    to_all_but_list = to_every_form & ~to_list,
};

// One row of the command line's table: an option with every spelling the
// program takes for it ("--" among them), or one of the words the options
// come before (/b, "-"). Every spelling the program knows is in this table alone; the
// parser reads it, --help is made from it, and a test holds the manual and
// the shells' completions to it.
struct OptionRow {
    Option option;
    std::string_view name;                    // "--list", or the word itself: "/b", "-", "--"
    char letter;                              // as in "-l"; '\0' where it has none
    std::string_view value;                   // its value's name in the help, "FOLDER"; none: empty
    std::array<std::string_view, 2> windows;  // as Windows' console programs spell it: "/l"
    unsigned forms;                           // FormBits: where it may be given
    std::optional<Option> excludes;           // an option it can't be given with
    std::string_view help;                    // what it does, its lines joined by '\n'
};

// The rows, in the order --help shows them.
struct OptionTable {
    const OptionRow* first;
    const OptionRow* last;
    const OptionRow* begin() const { return first; }
    const OptionRow* end() const { return last; }
};
OptionTable option_table();

// Whether the row is an option with a long spelling, "--list", which the help
// shows under the short letters of the others.
bool is_long_option(const OptionRow& row);

// What the command line asks for. The original forms, `pim2nb0 <pim file>`
// and `pim2nb0 /b`, take the first argument alone and ignore the words after
// it, but not an option there, nor any other word that begins with '-' but
// "-" alone, which are usage errors; only a first argument that is one of the
// options or "-" starts the forms with options. In every form an option must
// come before the pim file, "-" or /b, and nothing after "--" is an option.
struct Command {
    CommandKind kind = CommandKind::usage;
    bool original_form = true;        // the first argument did not start the forms with options
    std::string image;                // split, list and verify; "-" means standard input
    std::string folder;               // --dir; empty: the working directory
    std::string output;               // --output, of a build; empty: zm61_new.pim in the folder
    std::optional<SlotChoice> parts;  // --parts, by 0-based slot; none: all
    bool json = false;
    bool no_wait = false;  // end without waiting for a key on a console of its own
    bool quiet = false;
    // Of an original form's split whose image starts with '-' and names no
    // file: the option it was most likely meant to be, where one is near.
    std::string near_option;
};

struct UsageError {
    std::string problem;   // names the argument, e.g. "unknown option '--frob'"
    bool no_wait = false;  // --no-wait was given all the same
};

// Whether something of that name is there, to split: only asked of a first
// argument that starts with '-' and is no option's own spelling.
using NamesFile = std::function<bool(std::string_view name)>;

// Arguments as narrow strings: bytes on POSIX, UTF-8 on Windows. Prints
// nothing. Without `names_file` every first argument but an option's own
// spelling is the image, as the original forms have it.
std::variant<Command, UsageError> parse_arguments(int argc, const char* const* argv,
                                                  const NamesFile& names_file = {});

// Whether an argument is one of the command line's own words, never a path
// on its own: an option, "-", "/b" or "/B", or anything else starting with '-'.
bool is_option_argument(std::string_view argument);

}  // namespace pim2nb0
