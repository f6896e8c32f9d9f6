#include "cli/help.h"

#include "cli/shown_name.h"

namespace pim2nb0 {

const char* help_text() {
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
           "failure is told on standard error: \"pim2nb0: cannot split x.pim: ...\".\n"
           "  /b, /B             build zm61_new.pim from part1.nb0 ... part5.nb0\n"
           "  -l, --list, /l, /L\n"
           "                     list offset, size, type and SHA-256 of each part\n"
           "      --verify       tell for each slot whether its part file matches, differs,\n"
           "                     is missing or is left over; status 0 if all match,\n"
           "                     1 if any does not, 2 if it could not check\n"
           "      --json         print the outcome as one JSON object, and nothing else\n"
           "  -q, --quiet        print nothing but a failure\n"
           "  -d, --dir FOLDER   write or read the part files in FOLDER, not here;\n"
           "                     a split makes FOLDER, and its parents, if missing\n"
           "  -p, --parts LIST   only the slots in LIST: numbers 1 to 5, as in 1,3,5\n"
           "  -o, --output FILE  with /b: write the image to FILE, not zm61_new.pim;\n"
           "                     '-o -' with --parts N: write part N to standard output,\n"
           "                     no file, the listing on standard error\n"
           "  -h, --help, /?     show this help\n"
           "      --version      show the version\n"
           "      --no-wait      Windows: end without waiting for a key in a console\n"
           "                     window of the program's own\n"
           "  -                  read the image from standard input\n"
           "  --                 end of the options: the next argument is the pim file,\n"
           "                     even if it starts with '-'\n";
}

std::string version_text() {
    // The std::string comes first because two string literals can't be joined with +.
    return std::string("pim2nb0 ") + PIM2NB0_VERSION + "\n";
}

// The problem goes through shown_name before it is joined to the program's name; the pointer to
// --help follows on a line of its own.
std::string usage_error_text(const UsageError& error) {
    // The problem quotes the argument, as it was given.
    return "pim2nb0: " + shown_name(error.problem) + "\nTry 'pim2nb0 --help'.\n";
}

}  // namespace pim2nb0
