/*
 * Checks the drop messages and runs plan_explorer_run over a table of starts, each row giving the
 * facts of a start and the whole plan expected of it. A map plays the disk, and the kind_of passed
 * in answers from it and records what it was asked. So the test also holds the planner to its
 * lookups: none for a command line or for several paths, exactly one for a drop of a single path.
 */
#include "cli/explorer.h"

#include <gtest/gtest.h>

#include <map>

#include "cli/render_text.h"

namespace pim2nb0 {
namespace {

TEST(DropTexts, NameTheProgramAndTheFolder) {
    // The texts are compared whole, so a change of wording has to be made here as well.
    EXPECT_EQ(drop_hint("flash.exe"),
              "Drop a PIM image on flash.exe to split it beside the image, or a folder of part "
              "files to build zm61_new.pim in it.");
    EXPECT_EQ(part_files_written("C:\\Flash"), "Part files written to C:\\Flash");
    EXPECT_EQ(no_part_files("D:\\Empty"), "No part files in D:\\Empty; nothing was built.");
}

// These paths are only keys for the map below; the test opens none of them.
constexpr const char* IMAGE = "C:\\Flash\\zm61.pim";
constexpr const char* FOLDER = "D:\\Parts";
constexpr const char* EMPTY = "D:\\Empty";
// Absent from the map, so kind_of calls it missing, and a drop of it is still planned as a split.
constexpr const char* MISSING = "C:\\Flash\\gone.pim";

// How the program was started, and what it must do. Whatever the console,
// a command line with any option runs as from cmd; the console decides the
// wait alone.
struct Case {
    // The first four fields go into ExplorerStart and the last four are the plan expected. Rows
    // fill them by position, and the bools would change places without a compile error if the
    // fields were reordered.
    bool owns_console_alone;
    bool can_be_answered;
    bool no_wait;
    std::vector<std::string> arguments;
    ExplorerAction action;
    const char* image;
    const char* folder;
    bool wait_for_key;
};

TEST(PlanExplorerRun, EveryKindOfStart) {
    using A = ExplorerAction;
    // One row traced: alone, answerable, without --no-wait and with {IMAGE} gives a wait of true
    // && !false, finds no option and a single path, which the map calls a file, so the plan is
    // split_beside with the folder "C:\Flash\".
    const Case cases[] = {
        // From cmd, PowerShell, a script, or redirected: exactly as a console program.
        {false, true, false, {}, A::command_line, "", "", false},
        {false, true, false, {IMAGE}, A::command_line, "", "", false},
        {false, true, false, {FOLDER}, A::command_line, "", "", false},
        {false, true, false, {MISSING}, A::command_line, "", "", false},
        {false, true, false, {"/b"}, A::command_line, "", "", false},
        {false, true, false, {IMAGE, FOLDER}, A::command_line, "", "", false},
        {false, true, false, {"--help"}, A::command_line, "", "", false},
        // Double-clicked, or something dropped on it.
        {true, true, false, {}, A::usage, "", "", true},
        {true, true, false, {IMAGE}, A::split_beside, IMAGE, "C:\\Flash\\", true},
        {true, true, false, {FOLDER}, A::build_in, "", FOLDER, true},
        // A folder without part files too: the build says it found none.
        {true, true, false, {EMPTY}, A::build_in, "", EMPTY, true},
        {true, true, false, {MISSING}, A::split_beside, MISSING, "C:\\Flash\\", true},
        {true, true, false, {"zm61.pim"}, A::split_beside, "zm61.pim", ".", true},
        {true, true, false, {"C:zm61.pim"}, A::split_beside, "C:zm61.pim", "C:", true},
        {true, true, false, {IMAGE, FOLDER}, A::too_many, "", "", true},
        {true, true, false, {IMAGE, IMAGE}, A::too_many, "", "", true},
        {true, true, false, {FOLDER, MISSING, IMAGE}, A::too_many, "", "", true},
        // A shortcut, the Run box, `start` or a scheduled task with options:
        // as from cmd, and then the wait.
        {true, true, false, {"/b"}, A::command_line, "", "", true},
        {true, true, false, {"/B"}, A::command_line, "", "", true},
        {true, true, false, {"--help"}, A::command_line, "", "", true},
        {true, true, false, {"--version"}, A::command_line, "", "", true},
        {true, true, false, {"/?"}, A::command_line, "", "", true},
        {true, true, false, {"-l", IMAGE}, A::command_line, "", "", true},
        {true, true, false, {"--list", IMAGE}, A::command_line, "", "", true},
        {true, true, false, {"--dir", FOLDER, "/b"}, A::command_line, "", "", true},
        {true, true, false, {"/b", IMAGE}, A::command_line, "", "", true},
        {true, true, false, {IMAGE, "--dir", FOLDER}, A::command_line, "", "", true},
        {true, true, false, {"-"}, A::command_line, "", "", true},
        {true, true, false, {"--frob"}, A::command_line, "", "", true},
        // --no-wait, or nobody there to answer: no wait, whatever the start.
        {true, true, true, {"--no-wait", IMAGE}, A::command_line, "", "", false},
        {true, true, true, {"--no-wait"}, A::command_line, "", "", false},
        {true, false, false, {"--list", IMAGE}, A::command_line, "", "", false},
        {true, false, false, {}, A::usage, "", "", false},
        {true, false, false, {IMAGE}, A::split_beside, IMAGE, "C:\\Flash\\", false},
        {false, true, true, {"--no-wait", IMAGE}, A::command_line, "", "", false},
    };
    const std::map<std::string, PathKind> disk = {{IMAGE, PathKind::file},
                                                  {FOLDER, PathKind::folder},
                                                  {EMPTY, PathKind::folder},
                                                  {"zm61.pim", PathKind::file},
                                                  {"C:zm61.pim", PathKind::file}};
    for (const Case& c : cases) {
        // Made anew for each row, so that it holds the lookups of that row alone.
        std::vector<std::string> asked;
        auto kind_of = [&](const std::string& path) {
            asked.push_back(path);
            auto found = disk.find(path);
            return found == disk.end() ? PathKind::missing : found->second;
        };
        ExplorerPlan plan = plan_explorer_run(
            {c.owns_console_alone, c.can_be_answered, c.no_wait, c.arguments}, kind_of);
        // The rows have no names, so a failure is told by the console, the wait and the first
        // argument.
        std::string label = std::string(c.owns_console_alone ? "alone" : "shared") +
                            (c.can_be_answered ? "" : ", nobody there") +
                            (c.no_wait ? ", no wait" : "") + " with " +
                            std::to_string(c.arguments.size()) + " arguments" +
                            (c.arguments.empty() ? "" : ", first " + c.arguments[0]);
        EXPECT_EQ(plan.action, c.action) << label;
        EXPECT_EQ(plan.image, c.image) << label;
        EXPECT_EQ(plan.folder, c.folder) << label;
        EXPECT_EQ(plan.wait_for_key, c.wait_for_key) << label;
        // A start without arguments that shows the usage meets neither condition, since it has no
        // path to look up.
        if (c.action == A::command_line || c.action == A::too_many) {
            EXPECT_TRUE(asked.empty()) << label << ": a command line looks at no path first";
        } else if (!c.arguments.empty()) {
            // Equality with the one-element argument list means one lookup, of the path unchanged;
            // a second lookup would fail here.
            EXPECT_EQ(asked, c.arguments) << label << ": a drop looks at its path alone";
        }
    }
}

}  // namespace
}  // namespace pim2nb0
