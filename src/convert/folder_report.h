#pragma once

#include <string>
#include <system_error>
#include <vector>

// What a run tells of the folder it writes in: what its recovery and sweep
// found there, and each file a commit left where undoing it failed.
namespace pim2nb0 {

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

enum class Recovery { finished, rolled_back };

struct SweepResult {
    std::vector<std::string> removed;  // paths of leftover temporaries, in order
    std::vector<Recovery> recoveries;  // one for each commit record found
    std::string folder;                // where they were
    // Where a recovery could not complete: the file and the error; the run
    // then stops, and the files stay for the next try.
    std::error_code error;
    std::string error_file;
    bool unread = false;  // the error is the folder's listing's, or a record's that can't be read
};

}  // namespace pim2nb0
