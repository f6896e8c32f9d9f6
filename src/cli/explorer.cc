#include "cli/explorer.h"

#include <algorithm>

#include "cli/options.h"
#include "fileio/names.h"

namespace pim2nb0 {

std::string drop_hint(const std::string& program_name) {
    return "Drop a PIM image on " + program_name +
           " to split it beside the image, or a folder of part files to build zm61_new.pim in it.";
}

std::string part_files_written(const std::string& folder) {
    return "Part files written to " + folder;
}

ExplorerPlan plan_explorer_run(const ExplorerStart& start,
                               const std::function<PathKind(const std::string&)>& kind_of) {
    ExplorerPlan plan;
    if (!start.owns_console_alone) {
        return plan;
    }
    // Set before the returns below, so that a command line, the usage and a refused drop of
    // several paths carry the wait too.
    plan.wait_for_key = start.can_be_answered && !start.no_wait;
    if (std::any_of(start.arguments.begin(), start.arguments.end(),
                    [](const std::string& argument) { return is_option_argument(argument); })) {
        return plan;
    }
    if (start.arguments.empty()) {
        plan.action = ExplorerAction::usage;
        return plan;
    }
    if (start.arguments.size() > 1) {
        plan.action = ExplorerAction::too_many;
        return plan;
    }
    const std::string& path = start.arguments.front();
    if (kind_of(path) == PathKind::folder) {
        plan.folder = path;
        plan.action = ExplorerAction::build_in;
    } else {
        plan.action = ExplorerAction::split_beside;
        plan.image = path;
        plan.folder = folder_of(path);
    }
    return plan;
}

}  // namespace pim2nb0
