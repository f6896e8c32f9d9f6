#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "fileio/file_io.h"

namespace pim2nb0 {

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

FileStatus to_file_status(const struct stat& info) {
    FileStatus status;
    status.kind = S_ISREG(info.st_mode) ? FileKind::regular : FileKind::other;
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return status;
}

// stdio's own buffer is one file-system block, often 4 KiB: a system call for
// every few transfer chunks. A run has at most one input and one output stream
// open at a time, so each direction has one larger buffer, lent to the stream
// that opens while it is free; a stream opened while it is lent keeps stdio's.
constexpr std::size_t STREAM_BUFFER_SIZE = 128 * 1024;

struct StreamBuffer {
    char bytes[STREAM_BUFFER_SIZE];
    std::FILE* holder = nullptr;
};

StreamBuffer input_buffer;
StreamBuffer output_buffer;

void lend(StreamBuffer& buffer, std::FILE* file) {
    if (!buffer.holder && std::setvbuf(file, buffer.bytes, _IOFBF, sizeof buffer.bytes) == 0) {
        buffer.holder = file;
    }
}

int close_stream(std::FILE* file, StreamBuffer& buffer) {
    if (buffer.holder == file) {
        buffer.holder = nullptr;
    }
    return std::fclose(file);
}

}  // namespace

std::error_code path_status(const char* path, FileStatus& status) {
    struct stat info {};
    if (::stat(path, &info) != 0) {
        if (errno == ENOENT) {
            status = FileStatus{};
            return {};
        }
        return last_error();
    }
    status = to_file_status(info);
    return {};
}

InputFile::~InputFile() {
    close();
}

std::error_code InputFile::open(const char* path) {
    close();
    file_ = std::fopen(path, "rb");
    if (!file_) {
        return last_error();
    }
    lend(input_buffer, file_);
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

std::size_t InputFile::read(MutableByteView into, std::error_code& error) {
    std::size_t count = std::fread(into.data, 1, into.size, file_);
    if (count < into.size && std::ferror(file_)) {
        error = last_error();
    }
    return count;
}

void InputFile::close() {
    if (file_) {
        close_stream(file_, input_buffer);
        file_ = nullptr;
    }
}

OutputFile::~OutputFile() {
    discard();
}

std::error_code OutputFile::create(const char* final_path) {
    discard();
    final_path_ = final_path;
    for (unsigned attempt = 0;; ++attempt) {
        temporary_path_ =
            final_path_ + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        int fd = ::open(temporary_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            file_ = ::fdopen(fd, "wb");
            if (file_) {
                lend(output_buffer, file_);
                return {};
            }
            std::error_code error = last_error();
            ::close(fd);
            discard();
            return error;
        }
        if (errno != EEXIST || attempt == 100) {
            std::error_code error = last_error();
            temporary_path_.clear();
            return error;
        }
    }
}

std::error_code OutputFile::write(ByteView bytes) {
    // Under a file-size limit glibc's fwrite may count bytes it lost and set
    // only the error indicator, so both are checked.
    if (std::fwrite(bytes.data, 1, bytes.size, file_) != bytes.size || std::ferror(file_)) {
        return last_error();
    }
    return {};
}

std::error_code OutputFile::finish() {
    std::error_code error;
    if (std::fflush(file_) != 0 || std::ferror(file_)) {
        error = last_error();
    } else if (::fsync(::fileno(file_)) != 0) {
        error = last_error();
    }
    int closed = close_stream(file_, output_buffer);
    file_ = nullptr;
    if (!error && closed != 0) {
        error = last_error();
    }
    return error;
}

std::error_code OutputFile::commit() {
    if (std::rename(temporary_path_.c_str(), final_path_.c_str()) != 0) {
        return last_error();
    }
    temporary_path_.clear();
    return {};
}

void OutputFile::discard() {
    if (file_) {
        close_stream(file_, output_buffer);
        file_ = nullptr;
    }
    if (!temporary_path_.empty()) {
        std::remove(temporary_path_.c_str());
        temporary_path_.clear();
    }
}

std::error_code flush_standard_output() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return errno ? last_error() : std::make_error_code(std::errc::io_error);
    }
    return {};
}

}  // namespace pim2nb0
