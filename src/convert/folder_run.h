#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/request.h"
#include "fileio/commit_steps.h"
#include "fileio/disk.h"
#include "fileio/output_file.h"

namespace pim2nb0 {

// Looks at what stands where a run will write `path`: a regular file, or
// nothing yet. Anything else is "Cannot write <path>: not a regular file".
RunFailure look_at_output(Disk& disk, const std::string& path, FileStatus& status);

// A run in a folder. On entry it takes the folder's lock, and recovers and
// removes what runs killed outright left there; on exit it moves the run's
// finished outputs in, all of them or none. The folders it made for a split
// are removed again if the run fails (or an interrupt ends it before its
// commit) while it still holds the lock, never once another run has locked
// them; Windows keeps its lock in a file in the folder, which goes with it.
class FolderRun {
public:
    FolderRun(Disk& disk, CommitSteps& steps) : disk_(disk), steps_(steps) {}
    FolderRun(const FolderRun&) = delete;
    FolderRun& operator=(const FolderRun&) = delete;
    ~FolderRun();

    // Takes the lock on `folder`, the working directory where it is empty, to
    // write there or only to read. A folder that isn't there or can't be
    // opened is "Cannot use folder", and only one that another run holds,
    // or whose lock file is no run's, "Cannot lock".
    RunFailure lock(const std::string& folder, LockKind kind = LockKind::write);

    // Takes the lock on `folder` (unless the run holds it already), then
    // recovers and removes what runs killed outright left there, never
    // `reads` (the file the run reads, or ""), and tells the listener. A
    // recovery that can't complete stops the run.
    RunFailure enter(const std::string& folder, const std::string& reads, Listener& listener);

    // Makes `folder` (not empty) and the folders it lies in where they are
    // missing, then enters it.
    RunFailure make_and_enter(const std::string& folder, const std::string& reads,
                              Listener& listener);

    // Moves the finished outputs in `folder`, as their names spell it, all of
    // them or none (convert/commit.h); either way they are left with nothing
    // to remove. Once they are in, each folder the run made is on disk.
    // Where they are all in but the cleanup after failed, `note` says so in
    // one line, and what the next run removes: the run did its job.
    RunFailure commit(const std::string& folder, const std::vector<OutputFile*>& outputs,
                      std::string& note);

private:
    RunFailure make_and_lock(const std::string& folder);

    Disk& disk_;
    CommitSteps& steps_;
    std::unique_ptr<HeldLock> lock_;
    std::vector<std::string> made_;
    bool locking_ = false;
    bool kept_ = false;
};

}  // namespace pim2nb0
