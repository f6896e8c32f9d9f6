/*
 * Brackets a run's work in its folder: enter_folder locks and sweeps it first, and commit_outputs
 * moves the finished files in last. The lock belongs to the caller.
 */
#include "convert/run_folder.h"

#include "convert/commit.h"
#include "convert/report.h"
#include "fileio/replace.h"

namespace pim2nb0 {

bool enter_folder(const std::string& folder, FolderLock& lock) {
    if (std::error_code error = lock.acquire(folder)) {
        report_failure("lock", folder.c_str(), error);
        return false;
    }
    // The sweep comes after the lock, since a run still working there has temporaries that look
    // like leftovers.
    SystemFileSteps steps;
    report_sweep(sweep_leftovers(folder, steps));
    return true;
}

bool commit_outputs(const std::string& folder, const std::vector<OutputFile*>& outputs) {
    std::vector<CommitPair> pairs;
    pairs.reserve(outputs.size());
    for (const OutputFile* output : outputs) {
        pairs.push_back({output->temporary_path(), output->final_path()});
    }
    SystemFileSteps steps;
    CommitResult result = commit_files(pairs, folder, steps);
    // Released only now, after the commit has used their paths.
    for (OutputFile* output : outputs) {
        output->release();
    }
    if (result.error) {
        report_commit_failure(result);
        return false;
    }
    return true;
}

}  // namespace pim2nb0
