#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdio>

#include "fileio/commit_steps.h"
#include "fileio/file.h"
#include "fileio/folder.h"
#include "fileio/names.h"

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

bool held_by_another_program(const std::error_code& /*error*/) {
    return false;
}

// In a sticky folder only the owner of a file, or of the folder, may remove
// or replace it. A link to another user's file there could never be removed
// again, so it is refused, as replacing the file would be.
std::error_code SystemCommitSteps::link(const std::string& from, const std::string& to) {
    const std::string parent_path = parent_folder(from);
    const std::string folder = parent_path.empty() ? "." : parent_path;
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

std::error_code SystemCommitSteps::rename(const std::string& from, const std::string& to) {
    return result_of(std::rename(from.c_str(), to.c_str()));
}

std::error_code SystemCommitSteps::remove(const std::string& path) {
    return result_of(::unlink(path.c_str()));
}

// Where the two modes differ in any of their twelve bits, `to` is given the
// permission bits of `from` and none of set-user-ID, set-group-ID and
// sticky, which have no business on a data file. Nothing is changed where
// the modes agree already, nor where either is not a regular file: a
// link's target is no file of ours.
std::error_code SystemCommitSteps::copy_permissions(const std::string& from,
                                                    const std::string& to) {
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

std::error_code SystemCommitSteps::permissions(const std::string& path, unsigned& bits) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return last_error();
    }
    bits = static_cast<unsigned>(info.st_mode & 07777);
    return {};
}

std::error_code SystemCommitSteps::set_permissions(const std::string& path, unsigned bits) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return last_error();
    }
    if (!S_ISREG(info.st_mode) || (info.st_mode & 07777) == bits) {
        return {};
    }
    return result_of(::chmod(path.c_str(), static_cast<mode_t>(bits & 07777)));
}

std::error_code SystemCommitSteps::show(const std::string& /*path*/, unsigned /*bits*/) {
    return {};
}

std::error_code SystemCommitSteps::hide(const std::string& /*path*/) {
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

std::error_code SystemCommitSteps::identify(const std::string& path, FileIdentity& file) {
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

std::error_code SystemCommitSteps::sync_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return last_error();
    }
    std::error_code error = ::fsync(fd) == 0 ? std::error_code{} : last_error();
    ::close(fd);
    return error;
}

std::error_code SystemCommitSteps::sync_folder(const std::string& folder) {
    return pim2nb0::sync_folder(folder);
}

std::error_code SystemCommitSteps::list_folder(const std::string& folder,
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
