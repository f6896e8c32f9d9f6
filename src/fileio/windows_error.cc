/*
 * Turns Windows error codes into std::error_code, so that callers can compare them with std::errc
 * on either platform. Codes with a close errno counterpart become generic ones; the rest keep
 * their number in a category of their own, which takes its message from the system.
 * last_windows_error reads the thread's last error, so it has to be called before another system
 * call can change it.
 */
#include "fileio/windows_error.h"

#include <windows.h>

#include <cerrno>
#include <string>

#include "fileio/windows_text.h"

namespace pim2nb0 {

namespace {

// Windows' own text for the error codes that have no errno counterpart. A
// file held open by another program compares equal to permission_denied,
// as the C runtime would have it, but says what is in the way.
class WindowsCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }

    std::error_condition default_error_condition(int code) const noexcept override {
        if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
            return std::errc::permission_denied;
        }
        return {code, *this};
    }

    std::string message(int code) const override {
        if (code == ERROR_SHARING_VIOLATION) {
            return "the file is open in another program";
        }
        if (code == ERROR_LOCK_VIOLATION) {
            return "the file is locked by another program";
        }
        wchar_t* text = nullptr;
        // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
        // pointer, hence the cast and the LocalFree. IGNORE_INSERTS leaves placeholders such as %1
        // alone, as there are no arguments to fill them.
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
        // Also covers a code the system has no text for: 59999, if unknown, would read "Windows
        // error 59999".
        return message.empty() ? "Windows error " + std::to_string(code) : message;
    }
};

}  // namespace

std::error_code windows_error(unsigned long code) {
    switch (code) {
        // A bad drive, an unreachable share and an overlong name all count as "no such file" from
        // here on.
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_FILENAME_EXCED_RANGE: return {ENOENT, std::generic_category()};
        case ERROR_ACCESS_DENIED: return {EACCES, std::generic_category()};
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return {EEXIST, std::generic_category()};
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return {ENOSPC, std::generic_category()};
        case ERROR_NOT_SAME_DEVICE: return {EXDEV, std::generic_category()};
        case ERROR_WRITE_PROTECT: return {EROFS, std::generic_category()};
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return {ENOMEM, std::generic_category()};
        default: {
            // Error categories are compared by address, so each code must refer to this one object
            // for two equal codes to match. Being static, it also outlives the codes that point to
            // it.
            static const WindowsCategory category;
            return {static_cast<int>(code), category};
        }
    }
}

std::error_code last_windows_error() {
    return windows_error(GetLastError());
}

}  // namespace pim2nb0
