#include "convert/folder_run.h"

#include "convert/commit.h"
#include "convert/recovery.h"
#include "fileio/interrupts.h"

namespace pim2nb0 {

namespace {

// Only a folder held by another run, or a lock file that is not a run's, is
// a matter of the lock.
const char* lock_action(const std::error_code& error) {
    return error == folder_busy() || error == foreign_lock_file() ? "lock" : "use folder";
}

// What is true of a commit that failed after its commit point.
std::string after_commit_point(const CommitResult& result, const std::string& folder) {
    // Joins the names with commas: backups a and b give "a, b". An empty result picks the shorter
    // wording below, as no earlier file was set aside.
    std::string backups;
    for (const std::string& backup : result.backups) {
        backups += (backups.empty() ? "" : ", ") + backup;
    }
    switch (result.committed) {
        case Committed::no: return {};
        case Committed::yes:
            return backups.empty() ? "Every file is new"
                                   : "Every file is new; the next run in " + folder +
                                         " removes the earlier ones, kept until then as " + backups;
        case Committed::maybe:
            return "Every file is new; the next run in " + folder + " keeps them" +
                   (backups.empty() ? std::string() : " and removes the earlier ones, " + backups) +
                   ", unless the disk lost the mark of the commit done: then it puts every "
                   "earlier file back";
    }
    return {};
}

// What is true of a commit whose files are all in where its cleanup failed.
std::string cleanup_left(const CommitResult& result, const std::string& folder) {
    if (!result.left_error) {
        return {};
    }
    std::string left;
    for (const std::string& file : result.left) {
        left += (left.empty() ? "" : ", ") + file;
    }
    const bool removal = result.left_file != folder;
    return "Every file is new; " + std::string(removal ? "removing " : "syncing ") +
           result.left_file + " failed: " + result.left_error.message() + "; the next run in " +
           folder + " removes " + left;
}

}  // namespace

RunFailure look_at_output(Disk& disk, const std::string& path, FileStatus& status) {
    if (std::error_code error = disk.path_status(path, status)) {
        return cannot("write", path, error.message());
    }
    if (!regular_or_missing(status.kind)) {
        return not_a_regular_file("write", path);
    }
    return {};
}

FolderRun::~FolderRun() {
    if (kept_ || made_.empty() || (!lock_ && locking_)) {
        return;
    }
    // Only where the folder stayed: once it is gone, a folder of its name is
    // another run's, which may have made it again just now.
    if (!disk_.remove_empty_directories(made_)) {
        lock_.reset();  // on Windows, the lock's file goes with it
        disk_.remove_empty_directories(made_);
    }
}

RunFailure FolderRun::lock(const std::string& folder, LockKind kind) {
    if (std::error_code error = disk_.lock_folder(folder_or_here(folder), kind, lock_)) {
        return cannot(lock_action(error), folder_or_here(folder), error.message());
    }
    return {};
}

RunFailure FolderRun::enter(const std::string& folder, const std::string& reads,
                            Listener& listener) {
    if (!lock_) {
        if (RunFailure failed = lock(folder)) {
            return failed;
        }
    }
    SweepResult sweep = sweep_leftovers(folder_or_here(folder), reads, disk_, steps_);
    listener.swept(sweep);
    if (sweep.error == changed_since()) {
        RunFailure failed = cannot("recover", folder_or_here(folder),
                                   sweep.error_file + " " + sweep.error.message());
        failed.note = "Move " + sweep.error_file +
                      " elsewhere and run again: every earlier file is put back, and then the "
                      "moved file can come back";
        return failed;
    }
    if (sweep.unread) {
        return cannot("recover", folder_or_here(folder),
                      cannot_read(sweep.error_file, folder_or_here(folder), sweep.error));
    }
    if (sweep.error) {
        return cannot("recover", folder_or_here(folder),
                      sweep.error_file + ": " + sweep.error.message());
    }
    return {};
}

RunFailure FolderRun::make_and_enter(const std::string& folder, const std::string& reads,
                                     Listener& listener) {
    // Leaves the lock held on success, so `enter` goes straight to the sweep.
    if (RunFailure failed = make_and_lock(folder)) {
        return failed;
    }
    return enter(folder, reads, listener);
}

// A failing run may remove the folder between making it and locking it,
// having made it itself: then both again.
RunFailure FolderRun::make_and_lock(const std::string& folder) {
    for (int attempt = 0;; ++attempt) {
        std::size_t known = made_.size();
        std::error_code error = disk_.make_directories(folder, made_);
        for (std::size_t i = known; i < made_.size() && !error; ++i) {
            if (!track_folder(made_[i])) {
                error = std::make_error_code(std::errc::filename_too_long);
            }
        }
        const char* action = "create";
        if (!error) {
            locking_ = true;
            error = disk_.lock_folder(folder, LockKind::write, lock_);
            action = lock_action(error);
        }
        if (!error) {
            return {};
        }
        if (error != std::errc::no_such_file_or_directory || attempt == 10) {
            return cannot(action, folder, error.message());
        }
    }
}

RunFailure FolderRun::commit(const std::string& folder, const std::vector<OutputFile*>& outputs,
                             std::string& note) {
    std::vector<CommitPair> pairs;
    pairs.reserve(outputs.size());
    for (const OutputFile* output : outputs) {
        pairs.push_back({output->temporary_path(), output->final_path()});
    }
    CommitResult result = commit_files(pairs, folder_or_here(folder), steps_);
    for (OutputFile* output : outputs) {
        output->release();
    }
    // Once the files are in, so is each folder the run made for them.
    kept_ = !result.error || result.committed != Committed::no;
    std::error_code made_error;
    std::string made_failed;
    for (std::size_t i = 0; kept_ && i < made_.size(); ++i) {
        if (std::error_code error = disk_.sync_parent_folder(made_[i]); error && !made_error) {
            made_error = error;
            made_failed = made_[i];
        }
    }
    if (result.error) {
        const char* action = result.step == CommitStep::sync     ? "sync"
                             : result.step == CommitStep::record ? "write"
                                                                 : "replace";
        RunFailure failed = cannot(action, result.file, result.error.message());
        failed.note = after_commit_point(result, folder_or_here(folder));
        if (result.undo_error) {
            failed.undo_file = result.undo_file;
            failed.undo_reason = result.undo_error.message();
            failed.states = result.states;
        }
        return failed;
    }
    if (made_error) {
        return cannot("sync", made_failed, made_error.message());
    }
    note = cleanup_left(result, folder_or_here(folder));
    return {};
}

}  // namespace pim2nb0
