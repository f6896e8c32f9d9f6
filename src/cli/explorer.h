#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fileio/disk.h"

// A program started with a console of its own (double-clicked in Explorer,
// something dropped on it, a shortcut, the Run box, `start`, Task Scheduler)
// has a console window that closes the moment the program ends. The
// arguments decide what it does, as from cmd; only a start with no argument,
// or with paths alone, is a drop: a split or build beside what was dropped.
// The console decides only whether the run ends by waiting for a key.
namespace pim2nb0 {

inline constexpr char PRESS_ANY_KEY[] = "Press any key to close this window.";
inline constexpr char ONE_AT_A_TIME[] =
    "pim2nb0 takes one image or folder at a time; nothing was written.";

// How to drop something on the program, by the name it was started as.
std::string drop_hint(const std::string& program_name);

// After a drop's split: where the part files went.
std::string part_files_written(const std::string& folder);

struct ExplorerStart {
    bool owns_console_alone = false;
    bool can_be_answered = true;  // someone can see the console: an interactive window station
    bool no_wait = false;         // --no-wait was given
    std::vector<std::string> arguments;  // after argument 0, UTF-8
};

enum class ExplorerAction {
    command_line,  // run the arguments as from cmd
    usage,         // the usage, then the drop hint
    split_beside,  // split `image` with its part files in `folder`
    build_in,      // build zm61_new.pim in `folder` from the part files there
    too_many,      // ONE_AT_A_TIME, and nothing done
};

struct ExplorerPlan {
    ExplorerAction action = ExplorerAction::command_line;
    std::string image;
    std::string folder;
    bool wait_for_key = false;  // after PRESS_ANY_KEY
};

// `kind_of` is asked only about a drop's one path. A missing path is split,
// so that the split says it can't open it; a folder is built in, and the
// build says so if there is no part file in it.
ExplorerPlan plan_explorer_run(const ExplorerStart& start,
                               const std::function<PathKind(const std::string&)>& kind_of);

}  // namespace pim2nb0
