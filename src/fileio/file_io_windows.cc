// Windows: paths arrive as UTF-8 and are widened for the wide file functions,
// since the narrow ones take the ANSI code page and lose every character it
// lacks. Streams are binary; sizes and file identities come from the handle,
// in 64 bits.

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "fileio/file_io.h"
#include "fileio/file_platform.h"
#include "fileio/windows_entry.h"
#include "fileio/windows_error.h"
#include "fileio/windows_text.h"

namespace pim2nb0 {

namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

std::error_code handle_status(HANDLE handle, FileStatus& status) {
    status = FileStatus{};
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        status.kind = FileKind::other;  // a console, pipe or device such as NUL
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        return last_windows_error();
    }
    status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::other
                                                                          : FileKind::regular;
    status.size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    status.id = {info.dwVolumeSerialNumber,
                 std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
    return {};
}

// Writes the UTF-8 text from `pipe_fd` to `console` until the pipe closes. A
// character split between two reads waits for the rest; bytes that are not
// UTF-8 show as U+FFFD.
void copy_to_console(int pipe_fd, HANDLE console) {
    char bytes[4096];
    wchar_t wide[4096];
    std::size_t kept = 0;
    for (;;) {
        int got = _read(pipe_fd, bytes + kept, static_cast<unsigned>(sizeof bytes - kept));
        if (got <= 0) {
            break;
        }
        std::size_t end = kept + static_cast<std::size_t>(got);
        std::size_t whole = end;
        for (std::size_t back = 1; back <= 3 && back <= end; ++back) {
            unsigned char byte = static_cast<unsigned char>(bytes[end - back]);
            if ((byte & 0xC0) != 0x80) {
                std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
                if (length > back) {
                    whole = end - back;
                }
                break;
            }
        }
        int count = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(whole), wide,
                                        static_cast<int>(std::size(wide)));
        DWORD written = 0;
        WriteConsoleW(console, wide, static_cast<DWORD>(count), &written, nullptr);
        kept = end - whole;
        std::memmove(bytes, bytes + whole, kept);
    }
}

}  // namespace

unsigned long process_id() {
    return GetCurrentProcessId();
}

// Shared for deletion, so that an interrupt can remove it while it is open.
std::FILE* create_exclusive(const std::string& path, std::error_code& error) {
    std::wstring wide;
    if ((error = widen(path, wide))) {
        return nullptr;
    }
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = last_windows_error();
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        error = last_error();
        CloseHandle(handle);
        DeleteFileW(wide.c_str());
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) {
        error = last_error();
        _close(fd);
        DeleteFileW(wide.c_str());
    }
    return file;
}

std::error_code sync_to_disk(std::FILE* file) {
    return _commit(_fileno(file)) == 0 ? std::error_code{} : last_error();
}

// C's rename fails on Windows when the final name exists; MoveFileExW
// replaces it in one step, and write-through returns once the move is on disk.
std::error_code replace_file(const std::string& from, const std::string& to) {
    std::wstring wide_from;
    std::wstring wide_to;
    if (std::error_code error = widen(from, wide_from)) {
        return error;
    }
    if (std::error_code error = widen(to, wide_to)) {
        return error;
    }
    if (!MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return last_windows_error();
    }
    return {};
}

void remove_file(const std::string& path) {
    std::wstring wide;
    if (!widen(path, wide)) {
        _wremove(wide.c_str());
    }
}

ConsoleText::ConsoleText() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    int fds[2];
    if (!GetConsoleMode(console, &mode) || _pipe(fds, 4096, _O_BINARY | _O_NOINHERIT) != 0) {
        return;
    }
    // Unbuffered, as into a console: the C runtime would buffer a pipe.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // _dup2 closes the handle it replaces: the thread writes to the copy.
    console_fd_ = _dup(_fileno(stdout));
    _dup2(fds[1], _fileno(stdout));
    _close(fds[1]);
    pipe_fd_ = fds[0];
    writer_ = std::thread(copy_to_console, pipe_fd_,
                          reinterpret_cast<HANDLE>(_get_osfhandle(console_fd_)));
}

ConsoleText::~ConsoleText() {
    if (!writer_.joinable()) {
        return;
    }
    // Putting the console back closes the pipe's last writing end, which
    // ends the thread once it has written everything.
    std::fflush(stdout);
    _dup2(console_fd_, _fileno(stdout));
    _close(console_fd_);
    writer_.join();
    _close(pipe_fd_);
}

// Opened for attributes alone, which follows links and needs no read access;
// backup semantics let it open a directory too.
std::error_code path_status(const char* path, FileStatus& status) {
    std::wstring wide;
    if (std::error_code error = widen(path, wide)) {
        return error;
    }
    Handle file(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            status = FileStatus{};
            return {};
        }
        return last_windows_error();
    }
    return handle_status(file.get(), status);
}

std::FILE* open_for_reading(const char* path, std::error_code& error) {
    std::wstring wide;
    if ((error = widen(path, wide))) {
        return nullptr;
    }
    std::FILE* file = _wfopen(wide.c_str(), L"rb");
    if (!file) {
        error = last_error();
    }
    return file;
}

std::error_code InputFile::status(FileStatus& status) const {
    return handle_status(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_))), status);
}

}  // namespace pim2nb0
