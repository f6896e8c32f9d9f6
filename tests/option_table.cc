// Prints the command line's table, a row a line, for the test that holds the
// manual and the shells' completions to it: the row's name, its short letter
// ('.' for none), 1 where it takes a value or else 0, then its Windows
// spellings. Reads nothing of --help.
#include <cstdio>
#include <string>

#include "cli/options.h"

int main() {
    for (const pim2nb0::OptionRow& row : pim2nb0::option_table()) {
        std::string line = std::string(row.name) + " " + (row.letter ? row.letter : '.') + " " +
                           (row.value.empty() ? "0" : "1");
        for (std::string_view windows : row.windows) {
            if (!windows.empty()) {
                line += " " + std::string(windows);
            }
        }
        std::puts(line.c_str());
    }
    return 0;
}
