// The Windows entry point: wide arguments, so that paths outside the ANSI
// code page arrive whole, handed on as UTF-8; and a start with a console of
// its own, whose window would close the moment the program ends.

#include <string>
#include <vector>

#include "cli/cli.h"
#include "fileio/commit_steps.h"
#include "fileio/console.h"
#include "fileio/disk.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(pim2nb0::argument_from_wide(argv[i]));
    }
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    pointers.push_back(nullptr);
    pim2nb0::use_binary_standard_streams();
    pim2nb0::SystemDisk disk;
    pim2nb0::SystemCommitSteps steps;
    return static_cast<int>(pim2nb0::run_on_own_console(argc, pointers.data(), disk, steps));
}
