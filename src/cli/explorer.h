#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fileio/path_kind.h"

// A program started from Explorer (double-clicked, or with an image or a
// folder dropped on it) has a console window of its own, which closes the
// moment the program ends. Such a start splits or builds beside what was
// dropped, and keeps the window open until a key is pressed.
namespace pim2nb0 {

inline constexpr char PRESS_ANY_KEY[] = "Press any key to close this window.";
inline constexpr char DROP_HINT[] =
    "Drop a PIM image on pim2nb0.exe to split it beside the image, or a folder of part files to "
    "build zm61_new.pim in it.";
inline constexpr char ONE_AT_A_TIME[] =
    "pim2nb0 takes one image or folder at a time; nothing was written.";

struct ExplorerStart {
    bool owns_console_alone = false;
    std::vector<std::string> arguments;  // after argument 0, UTF-8
};

enum class ExplorerAction {
    none,          // behave as a console program
    usage,         // the usage, then DROP_HINT
    split_beside,  // split `image` with its part files in `folder`
    build_in,      // build zm61_new.pim in `folder` from the part files there
    too_many,      // ONE_AT_A_TIME, and nothing done
};

struct ExplorerPlan {
    ExplorerAction action = ExplorerAction::none;
    std::string image;
    std::string folder;
    bool wait_for_key = false;  // after PRESS_ANY_KEY
};

// `kind_of` is asked about the one argument only, and only where the console
// is the program's alone. A missing path is split, so that the split says it
// can't open it; "/b" or "/B" builds in the working directory, as from a
// shortcut that sets the folder to start in.
ExplorerPlan plan_explorer_run(const ExplorerStart& start,
                               const std::function<PathKind(const std::string&)>& kind_of);

// The folder of a path as Windows reads it: everything up to and with its
// last "\" or "/" ("C:\x.pim" -> "C:\", "\\server\share\x.pim" ->
// "\\server\share\", "C:\a\x.pim" -> "C:\a\"), the drive of a path relative
// to one ("C:x.pim" -> "C:"), and "." for a bare name.
std::string folder_of(const std::string& path);

}  // namespace pim2nb0
