#pragma once

#include <string>
#include <system_error>
#include <vector>

#include "fileio/folder.h"

// A set of finished temporaries moved over their final names all together,
// or not at all, even across a kill or a power loss; and the recovery and
// sweep that the next run does of what such a run left behind.
//
// Every name the program makes for itself is hidden and carries its name
// and the run's identity (process and attempt), forms that no one else uses:
//   .pim2nb0-<process>-<n>.<final name>.tmp   a temporary
//   .pim2nb0-<process>-<n>.<final name>.bak   an earlier file, kept during a commit
//   .pim2nb0-<process>-<n>.commit             the record of a commit under way
//   .pim2nb0-<process>-<n>.done               the record of one whose files are all in
namespace pim2nb0 {

struct CommitPair {
    std::string temporary;
    std::string final_path;
};

enum class CommitStep { replace, sync, record };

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
    // final path's state. The record stays, for the next run to roll back.
    std::error_code undo_error;
    std::string undo_file;
    std::vector<CommitFileState> states;
};

// Moves every temporary over its final path in `folder`. First the record
// of the commit is written and synced, with the folder: which temporary goes
// to which name, and which earlier file is kept under which backup name,
// with its permissions. Then every final path that exists is kept under its
// backup name (a hard link, or where a link is refused for any reason the
// file moved aside), its temporary given its permissions; then the
// temporaries are moved in and the folder synced; then the record is marked
// done, the folder synced, and the backups and the record removed (what
// can't be is left for the next run). Once it has begun an interrupt no
// longer ends the process. If any step fails, the steps already taken are
// undone in reverse, the temporaries and the record removed: every final
// path is as it was, unless undoing failed too, which the result then
// describes file by file.
CommitResult commit_files(const std::vector<CommitPair>& pairs, const std::string& folder,
                          FileSteps& steps);

// Whether `name` (no folder) has the opening of every name the program
// gives its own files, ".pim2nb0-<digits>-<digits>.": a file of such a name
// may be taken for one of them.
bool is_own_name(const std::string& name);

// Whether `name` (no folder) is a temporary of this program, as a run
// killed outright leaves them: ".pim2nb0-<digits>-<digits>.", the name of a
// file in the folder (a part file, zm61_new.pim or an image named with -o),
// then ".tmp".
bool is_leftover_name(const std::string& name);

enum class Recovery { finished, rolled_back };

struct SweepResult {
    std::vector<std::string> removed;  // paths of leftover temporaries, in order
    std::vector<Recovery> recoveries;  // one for each commit record found
    std::string folder;                // where they were
    // Where a recovery could not complete: the file and the error; the run
    // then stops, and the files stay for the next try.
    std::error_code error;
    std::string error_file;
};

// What the next run that locks the folder does first: every commit record
// of an earlier run is finished (a done one: its backups removed) or rolled
// back (every earlier file back from its backup with its permissions, every
// file that had none removed), the record last; then the temporaries of
// killed runs are removed. Nothing else is touched: no folder, no link, no
// file of any other name, and never `reads`, the file the run reads: a
// recovery that would move or remove it fails. A failed recovery stops
// there, before the sweep. To be run holding the folder's lock.
SweepResult sweep_leftovers(const std::string& folder, const std::string& reads, FileSteps& steps);

// The record of a commit of any of `finals` (names in `folder`) that a run
// killed outright left unfinished, which the next run that writes there
// rolls back; "" where there is none. Until then those names may hold some
// new files and some earlier ones.
std::string commit_to_roll_back(const std::string& folder, const std::vector<std::string>& finals,
                                FileSteps& steps);

}  // namespace pim2nb0
