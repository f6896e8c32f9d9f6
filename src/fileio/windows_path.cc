#include "fileio/windows_path.h"

#include <windows.h>

#include "fileio/windows_text.h"

namespace pim2nb0 {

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
    // A path that has no full form is left for the file function to refuse.
    if (!wide.empty()) {
        wide = windows_path_form(wide, full_path_of(wide));
    }
    return {};
}

}  // namespace pim2nb0
