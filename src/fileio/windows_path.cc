#include "fileio/windows_path.h"

#include <windows.h>

namespace pim2nb0 {

namespace {

std::error_code utf16_from_utf8(const std::string& utf8, std::wstring& wide) {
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
    if (std::error_code error = utf16_from_utf8(utf8, wide)) {
        return error;
    }
    // A path that has no full form is left for the file function to refuse.
    if (!wide.empty()) {
        wide = windows_path_form(wide, full_path_of(wide));
    }
    return {};
}

}  // namespace pim2nb0
