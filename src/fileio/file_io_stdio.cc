// The parts of the file layer that the C library's streams make the same on
// every system.

#include <cerrno>
#include <cstdio>
#include <string>

#include "fileio/file_io.h"
#include "fileio/file_platform.h"

namespace pim2nb0 {

namespace {

// stdio's own buffer is one file-system block, often 4 KiB: a system call for
// every few transfer chunks. A run has at most one input and one output stream
// open at a time, so each direction has one larger buffer, lent to the stream
// that opens while it is free; a stream opened while it is lent keeps stdio's.
constexpr std::size_t STREAM_BUFFER_SIZE = std::size_t{128} * 1024;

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

std::error_code InputFile::open(const char* path) {
    close();
    std::error_code error;
    file_ = open_for_reading(path, error);
    if (file_) {
        lend(input_buffer, file_);
    }
    return error;
}

InputFile::~InputFile() {
    close();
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
        temporary_path_ = final_path_ + "." + std::to_string(process_id()) + "-" +
                          std::to_string(attempt) + ".tmp";
        std::error_code error;
        InterruptsHeld held;
        file_ = create_exclusive(temporary_path_, error);
        if (file_) {
            if (track_temporary(temporary_path_)) {
                lend(output_buffer, file_);
                return {};
            }
            discard();
            return std::make_error_code(std::errc::too_many_files_open);
        }
        temporary_path_.clear();
        if (error != std::errc::file_exists || attempt == 100) {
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
    } else {
        error = sync_to_disk(file_);
    }
    int closed = close_stream(file_, output_buffer);
    file_ = nullptr;
    if (!error && closed != 0) {
        error = last_error();
    }
    return error;
}

std::error_code OutputFile::commit() {
    if (std::error_code error = replace_file(temporary_path_, final_path_)) {
        return error;
    }
    untrack_temporary(temporary_path_);
    temporary_path_.clear();
    return {};
}

void OutputFile::release() {
    untrack_temporary(temporary_path_);
    temporary_path_.clear();
}

void OutputFile::discard() {
    if (file_) {
        close_stream(file_, output_buffer);
        file_ = nullptr;
    }
    if (!temporary_path_.empty()) {
        remove_file(temporary_path_);
        untrack_temporary(temporary_path_);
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
