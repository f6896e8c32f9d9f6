// The Windows entry point: wide arguments, so that paths outside the ANSI
// code page arrive whole, handed on as UTF-8; and a start from Explorer,
// whose console window would close the moment the program ends.

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/explorer.h"
#include "fileio/console.h"
#include "fileio/path_kind.h"
#include "fileio/windows_entry.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(pim2nb0::utf8_from_wide(argv[i]));
    }
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    pointers.push_back(nullptr);
    pim2nb0::use_binary_standard_streams();
    pim2nb0::ExplorerStart start{pim2nb0::owns_console_alone(),
                                 {arguments.begin() + (argc > 0 ? 1 : 0), arguments.end()}};
    pim2nb0::ExplorerPlan plan = pim2nb0::plan_explorer_run(start, pim2nb0::path_kind);
    if (plan.action == pim2nb0::ExplorerAction::none) {
        return static_cast<int>(pim2nb0::run(argc, pointers.data()));
    }
    pim2nb0::ExitStatus status = pim2nb0::run_from_explorer(plan, argc > 0 ? pointers[0] : "");
    if (plan.wait_for_key) {
        pim2nb0::wait_for_key();
    }
    return static_cast<int>(status);
}
