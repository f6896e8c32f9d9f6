/*
 * Locks a folder with flock on a descriptor of its own, then checks that the path still leads to
 * the folder locked; closing the descriptor lets go.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/file_platform.h"
#include "fileio/folder_lock.h"

namespace pim2nb0 {

FolderLock::~FolderLock() {
    release();
}

void FolderLock::release() {
    if (held_ >= 0) {
        ::close(static_cast<int>(held_));
        held_ = -1;
    }
}

std::error_code FolderLock::acquire(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return last_error();
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::error_code error = errno == EWOULDBLOCK ? folder_busy() : last_error();
        ::close(fd);
        return error;
    }
    // A failing run may remove the folder between open and flock. The lock then sits on a folder
    // the path no longer reaches, so device and inode must match.
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd, &locked) != 0 || ::stat(folder.c_str(), &named) != 0 ||
        locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
        ::close(fd);
        return folder_busy();
    }
    held_ = fd;
    return {};
}

}  // namespace pim2nb0
