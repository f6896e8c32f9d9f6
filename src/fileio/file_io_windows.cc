// Windows: error texts, the console's text, interrupts, and the replacing
// rename. Paths arrive as UTF-8 and are widened for the wide file functions,
// since the narrow ones take the ANSI code page and lose every character it
// lacks.

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "fileio/file_platform.h"
#include "fileio/output_file.h"
#include "fileio/windows_entry.h"
#include "fileio/windows_path.h"

namespace pim2nb0 {

namespace {

// Windows' own text for the error codes that have no errno counterpart.
class WindowsCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }

    std::string message(int code) const override {
        wchar_t* text = nullptr;
        DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(code),
                                      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::string message = length ? utf8_from_wide(text) : "";
        LocalFree(text);
        // The system's texts end in ".\r\n", which would break a report line.
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                    message.back() == ' ' || message.back() == '.')) {
            message.pop_back();
        }
        return message.empty() ? "Windows error " + std::to_string(code) : message;
    }
};

}  // namespace

std::error_code last_windows_error() {
    DWORD code = GetLastError();
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_FILENAME_EXCED_RANGE: return {ENOENT, std::generic_category()};
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return {EACCES, std::generic_category()};
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return {EEXIST, std::generic_category()};
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return {ENOSPC, std::generic_category()};
        case ERROR_NOT_SAME_DEVICE: return {EXDEV, std::generic_category()};
        case ERROR_WRITE_PROTECT: return {EROFS, std::generic_category()};
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return {ENOMEM, std::generic_category()};
        default: {
            static const WindowsCategory category;
            return {static_cast<int>(code), category};
        }
    }
}

namespace {

// The temporaries of uncommitted output files. The console's control handler
// runs on a thread of its own, so the table is guarded by a lock, which an
// InterruptsHeld also takes: the handler waits until a group of commits is done.
struct Temporaries {
    Temporaries() { InitializeCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    std::string paths[8];
};

Temporaries& temporaries() {
    static Temporaries table;
    return table;
}

// Ctrl+C, Ctrl+Break, closing the console: remove every live temporary and
// end as the default handler would. The lock stays taken, so no commit follows.
BOOL WINAPI remove_temporaries_and_end(DWORD) {
    Temporaries& table = temporaries();
    EnterCriticalSection(&table.lock);
    for (const std::string& path : table.paths) {
        std::wstring wide;
        if (!path.empty() && !windows_path(path, wide)) {
            DeleteFileW(wide.c_str());
        }
    }
    return FALSE;
}

}  // namespace

void install_interrupt_cleanup() {
    temporaries();
    SetConsoleCtrlHandler(remove_temporaries_and_end, TRUE);
}

InterruptsHeld::InterruptsHeld() {
    EnterCriticalSection(&temporaries().lock);
}

InterruptsHeld::~InterruptsHeld() {
    LeaveCriticalSection(&temporaries().lock);
}

bool track_temporary(const std::string& path) {
    InterruptsHeld held;
    for (std::string& slot : temporaries().paths) {
        if (slot.empty()) {
            slot = path;
            return true;
        }
    }
    return false;
}

void untrack_temporary(const std::string& path) {
    InterruptsHeld held;
    for (std::string& slot : temporaries().paths) {
        if (slot == path) {
            slot.clear();
            return;
        }
    }
}

std::string utf8_from_wide(const wchar_t* wide) {
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(length - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

unsigned long process_id() {
    return GetCurrentProcessId();
}

// C's rename fails on Windows when the final name exists; MoveFileExW
// replaces it in one step, and write-through returns once the move is on disk.
std::error_code replace_file(const std::string& from, const std::string& to) {
    std::wstring wide_from;
    std::wstring wide_to;
    if (std::error_code error = windows_path(from, wide_from)) {
        return error;
    }
    if (std::error_code error = windows_path(to, wide_to)) {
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
    if (!windows_path(path, wide)) {
        _wremove(wide.c_str());
    }
}

void use_binary_standard_streams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace pim2nb0
