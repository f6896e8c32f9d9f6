#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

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

// The temporaries of uncommitted output files, for the interrupt handler:
// fixed storage only. A name is written while interrupts are held; clearing
// its flag, after the rename or removal, is a single store.
struct LiveTemporary {
    volatile std::sig_atomic_t live = 0;
    char path[PATH_MAX] = {};
};
LiveTemporary live_temporaries[8];

constexpr int INTERRUPT_SIGNALS[] = {SIGHUP, SIGINT, SIGTERM};

sigset_t interrupt_signal_set() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int signal_number : INTERRUPT_SIGNALS) {
        ::sigaddset(&set, signal_number);
    }
    return set;
}

int interrupts_held_depth = 0;
sigset_t mask_before_hold;

bool track_temporary(const std::string& path) {
    if (path.size() >= sizeof(LiveTemporary::path)) {
        return false;
    }
    for (LiveTemporary& temporary : live_temporaries) {
        if (!temporary.live) {
            std::memcpy(temporary.path, path.c_str(), path.size() + 1);
            temporary.live = 1;
            return true;
        }
    }
    return false;
}

void untrack_temporary(const std::string& path) {
    for (LiveTemporary& temporary : live_temporaries) {
        if (temporary.live && path == temporary.path) {
            temporary.live = 0;
            return;
        }
    }
}

// Only async-signal-safe calls. The other interrupts are blocked while it
// runs, and SA_RESETHAND has restored the default action, so the signal
// raised again ends the process as soon as it is unblocked: the parent sees
// a death by that signal, as it would have without the handler, and a shell
// script running the program stops instead of going on.
extern "C" void remove_temporaries_and_end(int signal_number) {
    for (const LiveTemporary& temporary : live_temporaries) {
        if (temporary.live) {
            ::unlink(temporary.path);
        }
    }
    ::raise(signal_number);  // returns: the signal is blocked while its handler runs
    // cppcheck-suppress unreachableCode
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void install_interrupt_cleanup() {
    struct sigaction cleanup {};
    cleanup.sa_handler = remove_temporaries_and_end;
    cleanup.sa_mask = interrupt_signal_set();
    cleanup.sa_flags = SA_RESETHAND;
    for (int signal_number : INTERRUPT_SIGNALS) {
        struct sigaction inherited {};
        if (::sigaction(signal_number, nullptr, &inherited) == 0 &&
            inherited.sa_handler != SIG_IGN) {
            ::sigaction(signal_number, &cleanup, nullptr);
        }
    }
    // Both would end the process with temporaries left behind; ignored, the
    // write fails with EPIPE or EFBIG and is reported like any other.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

InterruptsHeld::InterruptsHeld() {
    if (interrupts_held_depth++ == 0) {
        sigset_t set = interrupt_signal_set();
        ::sigprocmask(SIG_BLOCK, &set, &mask_before_hold);
    }
}

InterruptsHeld::~InterruptsHeld() {
    if (--interrupts_held_depth == 0) {
        ::sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
    }
}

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
        InterruptsHeld held;
        int fd = ::open(temporary_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (!track_temporary(temporary_path_)) {
                ::close(fd);
                ::unlink(temporary_path_.c_str());
                temporary_path_.clear();
                return std::make_error_code(std::errc::too_many_files_open);
            }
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
    if (std::fflush(file_) != 0 || std::ferror(file_) || ::fsync(::fileno(file_)) != 0) {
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
    untrack_temporary(temporary_path_);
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
