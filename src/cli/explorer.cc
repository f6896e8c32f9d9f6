#include "cli/explorer.h"

namespace pim2nb0 {

std::string folder_of(const std::string& path) {
    std::string::size_type separator = path.find_last_of("\\/");
    if (separator != std::string::npos) {
        return path.substr(0, separator + 1);
    }
    bool on_a_drive = path.size() >= 2 && path[1] == ':' &&
                      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return on_a_drive ? path.substr(0, 2) : ".";
}

ExplorerPlan plan_explorer_run(const ExplorerStart& start,
                               const std::function<PathKind(const std::string&)>& kind_of) {
    ExplorerPlan plan;
    if (!start.owns_console_alone) {
        return plan;
    }
    plan.wait_for_key = true;
    if (start.arguments.empty()) {
        plan.action = ExplorerAction::usage;
        return plan;
    }
    if (start.arguments.size() > 1) {
        plan.action = ExplorerAction::too_many;
        return plan;
    }
    const std::string& path = start.arguments.front();
    if (path == "/b" || path == "/B") {
        plan.action = ExplorerAction::build_in;
        plan.folder = ".";
    } else if (kind_of(path) == PathKind::folder) {
        plan.action = ExplorerAction::build_in;
        plan.folder = path;
    } else {
        plan.action = ExplorerAction::split_beside;
        plan.image = path;
        plan.folder = folder_of(path);
    }
    return plan;
}

}  // namespace pim2nb0
