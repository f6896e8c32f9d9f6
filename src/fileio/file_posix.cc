#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "fileio/console.h"
#include "fileio/file.h"

namespace pim2nb0 {

namespace {

int descriptor_of(std::intptr_t native) {
    return static_cast<int>(native);
}

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileKind::regular;
    }
    if (S_ISDIR(mode)) {
        return FileKind::directory;
    }
    return S_ISFIFO(mode) ? FileKind::pipe : FileKind::other;
}

FileStatus to_file_status(const struct stat& info) {
    FileStatus status;
    status.kind = kind_of(info.st_mode);
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.id = {static_cast<std::uint64_t>(info.st_dev), 0,
                 static_cast<std::uint64_t>(info.st_ino)};
    return status;
}

std::error_code descriptor_status(int fd, FileStatus& status) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return last_error();
    }
    status = to_file_status(info);
    return {};
}

// Whether anything at all, a dangling link too, has the name.
bool name_taken(const std::string& path) {
    FileStatus own;
    return !path_status(path, own, Links::stop) && own.kind != FileKind::missing;
}

}  // namespace

std::error_code path_status(const std::string& path, FileStatus& status, Links links) {
    struct stat info {};
    int looked =
        links == Links::follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (looked != 0) {
        if (errno == ENOENT) {
            status = FileStatus{};
            return {};
        }
        return last_error();
    }
    if (links == Links::follow) {
        status = to_file_status(info);
    } else {
        status = FileStatus{};
        status.kind = kind_of(info.st_mode);
    }
    return {};
}

void File::release() {
    if (native_ != NONE && owned_) {
        ::close(descriptor_of(native_));
    }
    native_ = NONE;
    owned_ = true;
}

// A FIFO opened for reading would wait for a writer, and a terminal could
// become the controlling one; O_NONBLOCK and O_NOCTTY keep the open from
// doing either, and fstat on what opened decides, so the name is looked at
// once. Once the FIFO is open a read waits for the bytes of a writer that
// has it open, and finds its end at once where none has.
std::error_code File::open_to_read(const std::string& path, FileStatus& status, Links links) {
    release();
    const int stop = links == Links::stop ? O_NOFOLLOW : 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | stop);
    if (fd < 0) {
        if (errno == ENOENT && !name_taken(path)) {
            status = FileStatus{};
            return {};
        }
        return last_error();
    }
    native_ = fd;
    if (std::error_code error = descriptor_status(descriptor_of(native_), status)) {
        release();
        return error;
    }
    if (status.kind != FileKind::regular && status.kind != FileKind::pipe) {
        release();
        return {};
    }
    int flags = ::fcntl(descriptor_of(native_), F_GETFL);
    if (flags < 0 || ::fcntl(descriptor_of(native_), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        std::error_code error = last_error();
        release();
        return error;
    }
    return {};
}

std::error_code File::open_standard_input(FileStatus& status) {
    release();
    status = FileStatus{};
    if (started_without_standard_input()) {
        return {};
    }
    native_ = STDIN_FILENO;
    owned_ = false;
    if (std::error_code error = descriptor_status(descriptor_of(native_), status)) {
        release();
        return error.value() == EBADF ? std::error_code{} : error;
    }
    if (::isatty(descriptor_of(native_)) == 1) {
        status.kind = FileKind::terminal;
    }
    return {};
}

void File::open_standard_output() {
    release();
    native_ = STDOUT_FILENO;
    owned_ = false;
}

std::error_code File::create_new(const std::string& path, NewFile kind) {
    release();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    kind == NewFile::own ? 0600 : 0666);
    if (fd < 0) {
        return last_error();
    }
    native_ = fd;
    return {};
}

namespace {

std::function<void(std::chrono::milliseconds)> read_wait_tick;
constexpr std::chrono::milliseconds READ_WAIT_TICK{250};

// Until the descriptor has a byte to read, or its end; a file has them at once.
void wait_for_bytes(int fd) {
    if (!read_wait_tick) {
        return;
    }
    std::chrono::milliseconds waited{0};
    pollfd watched{fd, POLLIN, 0};
    for (;;) {
        int ready = ::poll(&watched, 1, static_cast<int>(READ_WAIT_TICK.count()));
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            return;
        }
        if (ready == 0) {
            waited += READ_WAIT_TICK;
            read_wait_tick(waited);
        }
    }
}

}  // namespace

void call_while_reads_wait(std::function<void(std::chrono::milliseconds waited)> tick) {
    read_wait_tick = std::move(tick);
}

std::size_t File::read(MutableByteView into, std::error_code& error) {
    std::size_t done = 0;
    while (done < into.size) {
        wait_for_bytes(descriptor_of(native_));
        ssize_t got = ::read(descriptor_of(native_), into.data + done, into.size - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            error = last_error();
            break;
        }
    }
    return done;
}

std::error_code File::skip(std::uint64_t count) {
    if (count > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return std::make_error_code(std::errc::value_too_large);
    }
    if (::lseek(descriptor_of(native_), static_cast<off_t>(count), SEEK_CUR) < 0) {
        return last_error();
    }
    return {};
}

std::error_code File::write(ByteView bytes) {
    std::size_t done = 0;
    while (done < bytes.size) {
        ssize_t put = ::write(descriptor_of(native_), bytes.data + done, bytes.size - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else if (put == 0) {
            return std::make_error_code(std::errc::io_error);
        } else if (errno != EINTR) {
            return last_error();
        }
    }
    return {};
}

std::error_code File::sync() {
    return ::fsync(descriptor_of(native_)) == 0 ? std::error_code{} : last_error();
}

// After a failed close the descriptor is gone all the same (on Linux, and
// as POSIX 2024 says), so it is never closed twice.
std::error_code File::close() {
    if (native_ == NONE) {
        return {};
    }
    std::error_code error;
    if (owned_ && ::close(descriptor_of(native_)) != 0 && errno != EINTR) {
        error = last_error();
    }
    native_ = NONE;
    owned_ = true;
    return error;
}

unsigned long process_id() {
    return static_cast<unsigned long>(::getpid());
}

PathKind path_kind(const std::string& path) {
    FileStatus status;
    if (path_status(path, status) || status.kind == FileKind::missing) {
        return PathKind::missing;
    }
    return status.kind == FileKind::directory ? PathKind::folder : PathKind::file;
}

}  // namespace pim2nb0
