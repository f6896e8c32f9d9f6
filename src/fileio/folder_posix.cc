#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "fileio/file.h"
#include "fileio/folder.h"
#include "fileio/names.h"

namespace pim2nb0 {

std::string working_folder(const std::string& folder) {
    return folder;
}

std::string full_path(const std::string& path) {
    // Given a null buffer, realpath allocates the result, freed below once copied. It fails for a
    // path that doesn't exist, which then comes back unresolved.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        return path;
    }
    std::string full(resolved);
    std::free(resolved);
    return full;
}

std::error_code make_directories(const std::string& folder, std::vector<std::string>& made) {
    // The search starts at 1 so that the root's slash makes no empty prefix: "/flash/a" tries
    // "/flash", then "/flash/a". For the last component end is npos, and substr takes the whole
    // path.
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        std::string prefix = folder.substr(0, end);
        if (::mkdir(prefix.c_str(), 0777) == 0) {
            made.push_back(prefix);
        } else if (errno != EEXIST) {
            // Folders made before the failure stay listed in made, so the caller can still remove
            // them.
            return last_error();
        }
        if (end == std::string::npos) {
            break;
        }
    }
    // mkdir gives EEXIST for a plain file too, so what stands there must still prove to be a
    // folder.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return last_error();
    }
    return S_ISDIR(info.st_mode) ? std::error_code{}
                                 : std::make_error_code(std::errc::not_a_directory);
}

// Goes from the last made to the first, since a parent can go only after its child. rmdir refuses
// a folder that holds anything. The result speaks of the last-made folder alone, and is false for
// an empty list.
bool remove_empty_directories(const std::vector<std::string>& made) {
    bool innermost_removed = false;
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
        bool removed = ::rmdir(folder->c_str()) == 0;
        innermost_removed = folder == made.rbegin() ? removed : innermost_removed;
    }
    return innermost_removed;
}

FolderLock::~FolderLock() {
    release();
}

// The -1 makes a second call, such as the destructor's after an early release, do nothing.
void FolderLock::release() {
    if (held_ >= 0) {
        ::close(static_cast<int>(held_));
        held_ = -1;
    }
}

std::error_code FolderLock::acquire(const std::string& folder, LockKind kind) {
    // A run that failed removes the folder it made as it lets go of it; the
    // lock then holds a folder that has no name, and the name is opened
    // again: it may be gone (for the caller to make again) or made anew.
    constexpr int ATTEMPTS = 10;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return last_error();
        }
        struct stat locked {};
        struct stat named {};
        std::error_code error;
        if (::flock(fd, (kind == LockKind::read ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
            error = errno == EWOULDBLOCK ? folder_busy() : last_error();
        } else if (::fstat(fd, &locked) != 0 || ::stat(folder.c_str(), &named) != 0) {
            error = last_error();
        } else if (locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            held_ = fd;
            return {};
        }
        ::close(fd);
        if (error) {
            return error;
        }
    }
    // Folders of that name made and removed as fast as they are locked:
    // other runs at work there.
    return folder_busy();
}

// The lock here is on the folder itself, so no file name is set aside for it.
bool is_folder_lock_name(const std::string& /*name*/) {
    return false;
}

std::error_code sync_parent_folder(const std::string& folder) {
    const std::string parent = parent_folder(without_trailing_separator(folder));
    return sync_folder(parent.empty() ? "." : without_trailing_separator(parent));
}

std::error_code sync_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return last_error();
    }
    std::error_code error;
    // EINVAL: a file system that has nothing to sync for a folder.
    if (::fsync(fd) != 0 && errno != EINVAL) {
        error = last_error();
    }
    ::close(fd);
    return error;
}

}  // namespace pim2nb0
