#include <windows.h>

#include <cerrno>
#include <string>

#include "fileio/names.h"
#include "fileio/windows_support.h"

namespace pim2nb0 {

std::error_code widen(const std::string& utf8, std::wstring& wide) {
    wide.clear();
    if (utf8.empty()) {
        return {};
    }
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                     static_cast<int>(utf8.size()), nullptr, 0);
    if (length == 0) {
        return std::make_error_code(std::errc::illegal_byte_sequence);
    }
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), length);
    return {};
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

std::error_code windows_error(unsigned long code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return {ENOENT, std::generic_category()};
        // A name longer than the file system takes is no missing file.
        case ERROR_FILENAME_EXCED_RANGE: return {ENAMETOOLONG, std::generic_category()};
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
            static const WindowsCategory category;
            return {static_cast<int>(code), category};
        }
    }
}

std::error_code last_windows_error() {
    return windows_error(GetLastError());
}

namespace {

class DeviceNameCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "device name"; }
    std::string message(int /*code*/) const override {
        return "Windows keeps that name for a device";
    }
};

}  // namespace

std::error_code device_name_error() {
    static const DeviceNameCategory category;
    return {1, category};
}

namespace {

// What GetFullPathNameW makes of `path`, or "" where it fails.
std::wstring full_path_of(const std::wstring& path) {
    DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return {};
    }
    std::wstring full(needed, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return {};  // the working directory changed between the two calls
    }
    full.resize(length);
    return full;
}

}  // namespace

std::error_code windows_path(const std::string& utf8, std::wstring& wide) {
    if (std::error_code error = widen(utf8, wide)) {
        return error;
    }
    // "CON\" names the device's name as a folder, which Windows makes as one.
    if (is_windows_device_name(utf8.substr(0, utf8.find_last_not_of("\\/") + 1))) {
        wide.clear();
        return device_name_error();
    }
    // A path that has no full form is left for the file function to refuse.
    if (!wide.empty()) {
        wide = windows_path_form(wide, full_path_of(wide));
    }
    return {};
}

bool opened_under_its_name(void* file, const std::wstring& path) {
    std::wstring final_path(32768, L'\0');
    DWORD length =
        GetFinalPathNameByHandleW(file, &final_path[0], static_cast<DWORD>(final_path.size()), 0);
    if (length == 0 || length >= final_path.size()) {
        return true;
    }
    final_path.resize(length);
    std::wstring asked = path.substr(path.find_last_of(L"\\/") + 1);
    std::wstring found = final_path.substr(final_path.find_last_of(L"\\/") + 1);
    return CompareStringOrdinal(asked.c_str(), static_cast<int>(asked.size()), found.c_str(),
                                static_cast<int>(found.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace pim2nb0
