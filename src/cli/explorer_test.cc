#include "cli/explorer.h"

#include <gtest/gtest.h>

#include <map>

namespace pim2nb0 {
namespace {

TEST(FolderOf, CutsAfterTheLastSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Flash\\zm61.pim", "C:\\Flash\\"},
        {"C:\\x.pim", "C:\\"},
        {"c:/flash/zm61.pim", "c:/flash/"},
        {"C:\\a/b\\x.pim", "C:\\a/b\\"},
        {"C:\\a\\b/x.pim", "C:\\a\\b/"},
        {"\\\\server\\share\\x.pim", "\\\\server\\share\\"},
        {"\\\\server\\share\\dir\\x.pim", "\\\\server\\share\\dir\\"},
        {"\\\\?\\C:\\x.pim", "\\\\?\\C:\\"},
        {"\\x.pim", "\\"},
        {"/x.pim", "/"},
        {"dir\\x.pim", "dir\\"},
        {"zm61.pim", "."},
        {"C:x.pim", "C:"},
        {"1:x.pim", "."},
        {"", "."},
        {"C:\\Flash\\", "C:\\Flash\\"},
        {"C:\\Папка 目录\\прошивка.pim", "C:\\Папка 目录\\"},
    };
    for (auto [path, folder] : cases) {
        EXPECT_EQ(folder_of(path), folder) << path;
    }
}

constexpr const char* IMAGE = "C:\\Flash\\zm61.pim";
constexpr const char* FOLDER = "D:\\Parts";
constexpr const char* MISSING = "C:\\Flash\\gone.pim";

// What the program was started with, and what it must do with it. The plan
// is the same whatever kind the other arguments are.
struct Case {
    bool owns_console_alone;
    std::vector<std::string> arguments;
    ExplorerAction action;
    const char* image;
    const char* folder;
    bool wait_for_key;
};

TEST(PlanExplorerRun, EveryKindOfStart) {
    using A = ExplorerAction;
    const Case cases[] = {
        // From cmd, PowerShell, a script, or redirected: exactly as a console program.
        {false, {}, A::none, "", "", false},
        {false, {IMAGE}, A::none, "", "", false},
        {false, {FOLDER}, A::none, "", "", false},
        {false, {MISSING}, A::none, "", "", false},
        {false, {"/b"}, A::none, "", "", false},
        {false, {IMAGE, FOLDER}, A::none, "", "", false},
        // Double-clicked, or something dropped on it.
        {true, {}, A::usage, "", "", true},
        {true, {IMAGE}, A::split_beside, IMAGE, "C:\\Flash\\", true},
        {true, {FOLDER}, A::build_in, "", FOLDER, true},
        {true, {MISSING}, A::split_beside, MISSING, "C:\\Flash\\", true},
        {true, {"zm61.pim"}, A::split_beside, "zm61.pim", ".", true},
        {true, {"/b"}, A::build_in, "", ".", true},
        {true, {"/B"}, A::build_in, "", ".", true},
        {true, {IMAGE, FOLDER}, A::too_many, "", "", true},
        {true, {IMAGE, IMAGE}, A::too_many, "", "", true},
        {true, {FOLDER, MISSING, IMAGE}, A::too_many, "", "", true},
        {true, {"/b", IMAGE}, A::too_many, "", "", true},
    };
    const std::map<std::string, PathKind> disk = {
        {IMAGE, PathKind::file}, {FOLDER, PathKind::folder}, {"zm61.pim", PathKind::file}};
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        auto kind_of = [&](const std::string& path) {
            asked.push_back(path);
            auto found = disk.find(path);
            return found == disk.end() ? PathKind::missing : found->second;
        };
        ExplorerPlan plan = plan_explorer_run({c.owns_console_alone, c.arguments}, kind_of);
        std::string label = std::string(c.owns_console_alone ? "alone" : "shared") + " with " +
                            std::to_string(c.arguments.size()) + " arguments" +
                            (c.arguments.empty() ? "" : ", first " + c.arguments[0]);
        EXPECT_EQ(plan.action, c.action) << label;
        EXPECT_EQ(plan.image, c.image) << label;
        EXPECT_EQ(plan.folder, c.folder) << label;
        EXPECT_EQ(plan.wait_for_key, c.wait_for_key) << label;
        if (!c.owns_console_alone) {
            EXPECT_TRUE(asked.empty()) << label << ": a console program looks at no path first";
        }
    }
}

}  // namespace
}  // namespace pim2nb0
