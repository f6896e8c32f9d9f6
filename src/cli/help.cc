#include "cli/help.h"

#include <string_view>

#include "cli/shown_name.h"

namespace pim2nb0 {

namespace {

// Every form of the command line, and how the options go together.
const char* usage_text() {
    return "Usage: pim2nb0 <pim file>              split into part1.nb0 ... part5.nb0 here\n"
           "  or:  pim2nb0 /b                      build zm61_new.pim from the parts here\n"
           "  or:  pim2nb0 [--dir FOLDER] [--parts LIST] <pim file | ->\n"
           "                                       split into FOLDER, only slots in LIST\n"
           "  or:  pim2nb0 [--dir FOLDER] [--output FILE] /b\n"
           "                                       build FILE from the part files in FOLDER\n"
           "  or:  pim2nb0 --list [--parts LIST] <pim file | ->\n"
           "                                       list the parts; write nothing\n"
           "  or:  pim2nb0 --verify [--dir FOLDER] [--parts LIST] <pim file | ->\n"
           "                                       compare the part files in FOLDER with\n"
           "                                       the image's parts; write nothing\n"
           "  or:  pim2nb0 --help                  show this help\n"
           "  or:  pim2nb0 --version               show the version\n"
           "\n"
           "Options come before the pim file, '-' or /b; after them an option, or a word\n"
           "that starts as one ('-x', '--x'), is an error. Other words after a pim file\n"
           "or /b that comes first are ignored. Short options go together, and take\n"
           "their value attached: '-lq' is '-l -q', '-qdout' is '-q -d out'. With options a\n"
           "failure is told on standard error: \"pim2nb0: cannot split x.pim: ...\".\n";
}

// The help's line of one row, e.g. "  -d, --dir FOLDER   write or read ...": its
// spellings, then what it does from column HELP_COLUMN on, on a line of its
// own where the spellings leave no two blanks before that column.
std::string option_lines(const OptionRow& row) {
    constexpr std::size_t HELP_COLUMN = 21;
    std::string lines = "  ";
    if (row.letter != '\0') {
        lines += std::string{'-', row.letter} + ", ";
    } else if (is_long_option(row)) {
        lines += "    ";  // under the short letters
    }
    lines += row.name;
    if (!row.value.empty()) {
        lines += " " + std::string(row.value);
    }
    for (std::string_view windows : row.windows) {
        if (!windows.empty()) {
            lines += ", " + std::string(windows);
        }
    }
    std::size_t column = lines.size();
    if (column + 2 > HELP_COLUMN) {
        lines += "\n";
        column = 0;
    }
    std::string_view help = row.help;
    for (;;) {
        std::size_t end = help.find('\n');
        lines.append(HELP_COLUMN - column, ' ');
        lines += help.substr(0, end);
        column = 0;
        lines += "\n";
        if (end == std::string_view::npos) {
            return lines;
        }
        help.remove_prefix(end + 1);
    }
}

}  // namespace

std::string help_text() {
    std::string text = usage_text();
    for (const OptionRow& row : option_table()) {
        text += option_lines(row);
    }
    return text;
}

std::string version_text() {
    return std::string("pim2nb0 ") + PIM2NB0_VERSION + "\n";
}

std::string usage_error_text(const UsageError& error) {
    // The problem quotes the argument, as it was given.
    return "pim2nb0: " + shown_name(error.problem) + "\nTry 'pim2nb0 --help'.\n";
}

}  // namespace pim2nb0
