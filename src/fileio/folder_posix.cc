#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "fileio/disk.h"
#include "fileio/file.h"
#include "fileio/folder.h"

namespace pim2nb0 {

namespace {

std::error_code result_of(int status) {
    return status == 0 ? std::error_code{} : last_error();
}

class Folder {
public:
    explicit Folder(const std::string& path) : folder_(::opendir(path.c_str())) {}
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        if (folder_) {
            ::closedir(folder_);
        }
    }
    DIR* get() const { return folder_; }

private:
    DIR* folder_;
};

}  // namespace

std::string working_folder(const std::string& folder) {
    return folder;
}

std::string full_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        return path;
    }
    std::string full(resolved);
    std::free(resolved);
    return full;
}

std::error_code make_directories(const std::string& folder, std::vector<std::string>& made) {
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        std::string prefix = folder.substr(0, end);
        if (::mkdir(prefix.c_str(), 0777) == 0) {
            made.push_back(prefix);
        } else if (errno != EEXIST) {
            return last_error();
        }
        if (end == std::string::npos) {
            break;
        }
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return last_error();
    }
    return S_ISDIR(info.st_mode) ? std::error_code{}
                                 : std::make_error_code(std::errc::not_a_directory);
}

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

bool is_folder_lock_name(const std::string& /*name*/) {
    return false;
}

bool held_by_another_program(const std::error_code& /*error*/) {
    return false;
}

// In a sticky folder only the owner of a file, or of the folder, may remove
// or replace it. A link to another user's file there could never be removed
// again, so it is refused, as replacing the file would be.
std::error_code SystemDisk::link(const std::string& from, const std::string& to) {
    std::size_t slash = from.rfind('/');
    std::string folder = slash == std::string::npos ? "." : from.substr(0, slash + 1);
    struct stat file {};
    struct stat parent {};
    uid_t user = ::geteuid();
    if (::lstat(from.c_str(), &file) == 0 && ::stat(folder.c_str(), &parent) == 0 &&
        (parent.st_mode & S_ISVTX) != 0 && user != 0 && file.st_uid != user &&
        parent.st_uid != user) {
        return std::make_error_code(std::errc::operation_not_permitted);
    }
    return result_of(::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0));
}

std::error_code SystemDisk::rename(const std::string& from, const std::string& to) {
    return result_of(std::rename(from.c_str(), to.c_str()));
}

std::error_code SystemDisk::remove(const std::string& path) {
    return result_of(::unlink(path.c_str()));
}

// Where the two modes differ in any of their twelve bits, `to` is given the
// permission bits of `from` and none of set-user-ID, set-group-ID and
// sticky, which have no business on a data file. Nothing is changed where
// the modes agree already, nor where either is not a regular file: a
// link's target is no file of ours.
std::error_code SystemDisk::copy_permissions(const std::string& from, const std::string& to) {
    struct stat kept {};
    struct stat target {};
    if (::lstat(from.c_str(), &kept) != 0 || ::lstat(to.c_str(), &target) != 0) {
        return last_error();
    }
    if (!S_ISREG(kept.st_mode) || !S_ISREG(target.st_mode) ||
        (kept.st_mode & 07777) == (target.st_mode & 07777)) {
        return {};
    }
    return result_of(::chmod(to.c_str(), kept.st_mode & 0777));
}

std::error_code SystemDisk::permissions(const std::string& path, unsigned& bits) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return last_error();
    }
    bits = static_cast<unsigned>(info.st_mode & 07777);
    return {};
}

std::error_code SystemDisk::set_permissions(const std::string& path, unsigned bits) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return last_error();
    }
    if (!S_ISREG(info.st_mode) || (info.st_mode & 07777) == bits) {
        return {};
    }
    return result_of(::chmod(path.c_str(), static_cast<mode_t>(bits & 07777)));
}

std::error_code SystemDisk::show(const std::string& /*path*/, unsigned /*bits*/) {
    return {};
}

std::error_code SystemDisk::hide(const std::string& /*path*/) {
    return {};
}

namespace {

// The file systems known to keep a file's inode number across a rename and
// a remount. FAT and exFAT number a file by where its entry lies, and a FUSE
// file system may number its files afresh at each mount.
bool keeps_inode_numbers(const std::string& path) {
#ifdef __linux__
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC: return true;
        default: return false;
    }
#else
    (void)path;
    return false;
#endif
}

}  // namespace

std::error_code SystemDisk::identify(const std::string& path, FileIdentity& file) {
    file = FileIdentity{};
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return last_error();
    }
    file.regular = S_ISREG(info.st_mode);
    file.link = S_ISLNK(info.st_mode);
    file.size = static_cast<std::uint64_t>(info.st_size);
    file.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                    static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    file.id = {static_cast<std::uint64_t>(info.st_dev), 0, static_cast<std::uint64_t>(info.st_ino)};
    file.id_kept = (file.regular || file.link) && keeps_inode_numbers(path);
    return {};
}

std::error_code SystemDisk::sync_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return last_error();
    }
    std::error_code error = ::fsync(fd) == 0 ? std::error_code{} : last_error();
    ::close(fd);
    return error;
}

std::error_code SystemDisk::write_record(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return last_error();
    }
    std::error_code error;
    std::size_t done = 0;
    while (!error && done < text.size()) {
        ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
        } else if (wrote == 0) {
            error = std::make_error_code(std::errc::io_error);  // as File::write takes it
        } else if (errno != EINTR) {
            error = last_error();
        }
    }
    if (!error && ::fsync(fd) != 0) {
        error = last_error();
    }
    if (::close(fd) != 0 && !error) {
        error = last_error();
    }
    if (error) {
        ::unlink(path.c_str());
    }
    return error;
}

std::error_code sync_parent_folder(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    std::size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    SystemDisk steps;
    return steps.sync_folder(parent);
}

std::error_code SystemDisk::sync_folder(const std::string& folder) {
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

std::error_code SystemDisk::list_folder(const std::string& folder,
                                        std::vector<std::string>& names) {
    names.clear();
    Folder listing(folder);
    if (!listing.get()) {
        return last_error();
    }
    errno = 0;
    // readdir_r is deprecated; one thread reads this listing.
    // cppcheck-suppress readdirCalled
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
        errno = 0;
    }
    return errno ? last_error() : std::error_code{};
}

}  // namespace pim2nb0
