#pragma once

#include <cstdint>
#include <string>
#include <system_error>

// One run per folder. A run takes the lock on the folder it writes in before
// it touches anything there, and holds it until it ends, however it ends:
// the system lets go of it with the process.
namespace pim2nb0 {

// The error of a folder that another run holds, "another pim2nb0 is working there".
std::error_code folder_busy();

class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    // Fails at once, with folder_busy() where another run holds the folder,
    // or where the folder went between its opening and its lock (removed by
    // a run that failed and held it until then).
    // POSIX: an exclusive flock on the open folder. Windows: the file
    // pim2nb0.lock in it, open without sharing and removed when closed.
    std::error_code acquire(const std::string& folder);
    bool held() const { return held_ != -1; }
    // Lets go of the folder before the end of the run.
    void release();

private:
    std::intptr_t held_ = -1;  // the descriptor or handle, or -1
};

}  // namespace pim2nb0
