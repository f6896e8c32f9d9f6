#pragma once

#include <string>
#include <system_error>
#include <vector>

#include "fileio/replace.h"

// A set of finished temporaries moved over their final names all together,
// or not at all; and the sweep that removes what a run killed outright (a
// SIGKILL, a power loss) left behind.
namespace pim2nb0 {

struct CommitPair {
    std::string temporary;
    std::string final_path;
};

enum class CommitStep { replace, sync };

enum class FileState {
    as_it_was,
    new_file,
    missing,  // the earlier file only under its backup name
};

struct CommitFileState {
    std::string final_path;
    FileState state = FileState::as_it_was;
    std::string backup;  // where the earlier file is kept, if it still is
};

struct CommitResult {
    // What failed, on which file (a final path, or the folder for a sync);
    // no error when every file was moved in.
    std::error_code error;
    CommitStep step = CommitStep::replace;
    std::string file;
    // Only where undoing failed too: the first undo that failed, and every
    // final path's state.
    std::error_code undo_error;
    std::string undo_file;
    std::vector<CommitFileState> states;
};

// Moves every temporary over its final path in `folder`. First every final
// path that exists is kept under a backup name (a hard link, or where the
// file system allows none a rename), and its temporary given its
// permissions; then the temporaries are moved in and the folder synced;
// then the backups are removed (one that can't be is left for the sweep).
// Once it has begun an interrupt no longer ends the process. If any step
// fails, the steps already taken are undone in reverse and the temporaries
// removed: every final path is as it was, unless undoing failed too, which
// the result then describes file by file.
CommitResult commit_files(const std::vector<CommitPair>& pairs, const std::string& folder,
                          FileSteps& steps);

// Whether `name` is a temporary or a backup of this program's files, as a
// run killed outright leaves them: part1.nb0 ... part5.nb0 or zm61_new.pim,
// then ".<digits>-<digits>.tmp" or ".<digits>-<digits>.bak".
bool is_leftover_name(const std::string& name);

struct SweepResult {
    std::vector<std::string> removed;   // names, in order
    std::vector<std::string> restored;  // final names put back from their backups
};

// Removes every leftover in `folder`; a backup whose final name is missing
// (the run was killed between the two) is moved back to that name instead.
// What can't be removed is left as it is. To be run holding the folder's lock.
SweepResult sweep_leftovers(const std::string& folder, FileSteps& steps);

}  // namespace pim2nb0
