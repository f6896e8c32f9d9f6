#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "fileio/file.h"
#include "fileio/names.h"

// A folder a run works in: where it is, making it and putting it on disk,
// and the lock of one run per folder.
namespace pim2nb0 {

// The folder a run works in, to be named once at the start and handed to
// path_in: on Windows a folder relative to a drive's current folder ("C:",
// "C:parts") made full against it, so that the lock, the sweep and the
// files are in one place; any other folder as given.
std::string working_folder(const std::string& folder);

// The full path of `path`, "." and ".." resolved; as given where there is none.
std::string full_path(const std::string& path);

// Makes the folder and any parents it lacks, adding each it makes to
// `made`, outermost first; an existing folder is fine.
std::error_code make_directories(const std::string& folder, std::vector<std::string>& made);

// Removes the folders, innermost first, where they are empty; for a run that
// made them and then failed. Whether the innermost went.
bool remove_empty_directories(const std::vector<std::string>& made);

// Puts a folder the run made on disk: syncs the folder that holds it
// (nothing to do on Windows, whose folders are made writing through).
std::error_code sync_parent_folder(const std::string& folder);

// Puts the folder's entries, as the renames left them, on disk (nothing to
// do on Windows, whose moves are made writing through).
std::error_code sync_folder(const std::string& folder);

// One run per folder that writes there, or any number that only read there.
// A run takes the lock on its folder before it touches anything there, and
// holds it until it ends, however it ends: the system lets go of it with the
// process.

// The file that holds a folder's lock on Windows, in the folder itself;
// POSIX locks the folder and has none.
inline constexpr char FOLDER_LOCK_FILE[] = "pim2nb0.lock";

// Whether the name, within a folder that a run locks, opens that folder's
// lock file: a run can write no file of its own there (never on POSIX).
bool is_folder_lock_name(const std::string& name);

// The error of a folder that another run holds, "another pim2nb0 is working there".
std::error_code folder_busy();

// Windows: the error of a folder whose pim2nb0.lock is no run's lock, a
// file that a run would never touch; the message names it.
std::error_code foreign_lock_file();

// A run that writes in the folder has it alone; runs that only read share it
// with one another, never with a writer.
enum class LockKind { write, read };

class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    // Fails at once, with folder_busy() only where another run holds the
    // folder in a way that excludes this one; any other failure is the
    // system's error. Reading needs no more than read access to the folder.
    // POSIX: a flock on the open folder, exclusive to write, shared to read.
    // A folder that went between its opening and its lock (removed by a run
    // that failed and held it until then) is looked for again.
    // Windows: the file pim2nb0.lock in it, which a run makes hidden and
    // empty; a writer makes it anew, without sharing, and it goes when
    // closed; readers share reading alone, the last of them removing it. A
    // file of that name that is not the program's own (not empty, not
    // hidden, read-only or system, a folder or a link) is never opened to
    // write, emptied or removed: the lock fails with foreign_lock_file().
    // An empty hidden one that no run holds, as a reader that was killed
    // leaves, is the program's own. Where a reader may not make that file
    // (a folder read-only to it, a read-only medium) and no one holds it,
    // the reader goes on without a lock: no run of its user can write there.
    std::error_code acquire(const std::string& folder, LockKind kind = LockKind::write);
    bool held() const { return held_ != -1; }
    // Lets go of the folder before the end of the run.
    void release();

private:
    std::intptr_t held_ = -1;  // the descriptor or handle, or -1
    std::string shared_file_;  // Windows: a reader's lock file, to remove at the end
};

}  // namespace pim2nb0
