/*
 * Does the file work on POSIX: status, exclusive creation, opening, syncing, renaming and removal.
 * Where a call reports failure, last_error is read right after it, before another call can change
 * errno.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "fileio/file_io.h"
#include "fileio/file_platform.h"

namespace pim2nb0 {

namespace {

FileStatus to_file_status(const struct stat& info) {
    FileStatus status;
    // Directories, pipes and devices all become other.
    status.kind = S_ISREG(info.st_mode) ? FileKind::regular : FileKind::other;
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return status;
}

}  // namespace

unsigned long process_id() {
    return static_cast<unsigned long>(::getpid());
}

std::FILE* create_exclusive(const std::string& path, std::error_code& error) {
    // O_EXCL makes the call fail if the name is taken, even by a dangling link, so no existing
    // file is opened or cut short.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = last_error();
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        // Taken before the close and the removal, which may set errno themselves.
        error = last_error();
        ::close(fd);
        std::remove(path.c_str());
    }
    return file;
}

std::FILE* open_for_reading(const char* path, std::error_code& error) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        error = last_error();
    }
    return file;
}

std::error_code sync_to_disk(std::FILE* file) {
    // fsync reaches only what has left the stream's own buffer, so the caller must flush first.
    return ::fsync(::fileno(file)) == 0 ? std::error_code{} : last_error();
}

std::error_code replace_file(const std::string& from, const std::string& to) {
    // rename replaces an existing target in one step, but fails across file systems.
    return std::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : last_error();
}

void remove_file(const std::string& path) {
    std::remove(path.c_str());
}

std::error_code path_status(const char* path, FileStatus& status) {
    struct stat info {};
    if (::stat(path, &info) != 0) {
        // stat follows links, so a dangling one ends here as missing too.
        if (errno == ENOENT) {
            status = FileStatus{};
            return {};
        }
        return last_error();
    }
    status = to_file_status(info);
    return {};
}

std::error_code InputFile::status(FileStatus& status) const {
    struct stat info {};
    if (::fstat(::fileno(file_), &info) != 0) {
        return last_error();
    }
    status = to_file_status(info);
    return {};
}

}  // namespace pim2nb0
