#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/file_platform.h"
#include "fileio/folder_lock.h"

namespace pim2nb0 {

FolderLock::~FolderLock() {
    if (held_ >= 0) {
        ::close(static_cast<int>(held_));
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
    held_ = fd;
    return {};
}

}  // namespace pim2nb0
