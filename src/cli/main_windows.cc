// The Windows entry point: wide arguments, so that paths outside the ANSI
// code page arrive whole, handed on as UTF-8.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/explorer.h"
#include "fileio/console.h"
#include "fileio/path_kind.h"
#include "fileio/windows_entry.h"
#include "fileio/windows_path.h"

namespace {

pim2nb0::ExitStatus run_with(const std::vector<std::string>& arguments) {
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    pointers.push_back(nullptr);
    return pim2nb0::run(static_cast<int>(arguments.size()), pointers.data());
}

std::string full_path(const std::string& path) {
    std::wstring wide;
    if (pim2nb0::windows_path(path, wide)) {
        return path;
    }
    std::wstring full(GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr), L'\0');
    DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) {
        return path;
    }
    full.resize(length);
    return pim2nb0::utf8_from_wide(full.c_str());
}

// Runs the console program's own form of a split or build in `folder`.
pim2nb0::ExitStatus run_in(const std::string& folder, const std::vector<std::string>& arguments) {
    std::wstring wide;
    if (pim2nb0::windows_path(folder, wide) || !SetCurrentDirectoryW(wide.c_str())) {
        std::printf("Cannot open the folder %s\n", folder.c_str());
        return pim2nb0::ExitStatus::failure;
    }
    return run_with(arguments);
}

pim2nb0::ExitStatus run_planned(const pim2nb0::ExplorerPlan& plan,
                                const std::vector<std::string>& arguments) {
    using pim2nb0::ExplorerAction;
    switch (plan.action) {
        case ExplorerAction::none: return run_with(arguments);
        case ExplorerAction::usage: {
            pim2nb0::ExitStatus status = run_with({arguments[0]});
            std::printf("%s\n", pim2nb0::DROP_HINT);
            return status;
        }
        case ExplorerAction::split_beside:
            return run_in(plan.folder, {arguments[0], full_path(plan.image)});
        case ExplorerAction::build_in: return run_in(plan.folder, {arguments[0], "/b"});
        case ExplorerAction::too_many: std::printf("%s\n", pim2nb0::ONE_AT_A_TIME); break;
    }
    return pim2nb0::ExitStatus::failure;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(pim2nb0::utf8_from_wide(argv[i]));
    }
    if (arguments.empty()) {
        arguments.emplace_back();
    }
    pim2nb0::ExplorerStart start{pim2nb0::owns_console_alone(),
                                 {arguments.begin() + 1, arguments.end()}};
    pim2nb0::ExplorerPlan plan = pim2nb0::plan_explorer_run(start, pim2nb0::path_kind);
    pim2nb0::ConsoleText console;
    pim2nb0::ExitStatus status = run_planned(plan, arguments);
    if (plan.wait_for_key) {
        std::printf("\n%s", pim2nb0::PRESS_ANY_KEY);
        pim2nb0::wait_for_key();
    }
    return static_cast<int>(status);
}
