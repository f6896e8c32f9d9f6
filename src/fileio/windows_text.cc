/*
 * Converts between UTF-8 and UTF-16 by calling the system twice, once to measure and once to fill.
 */
#include "fileio/windows_text.h"

#include <windows.h>

namespace pim2nb0 {

std::error_code widen(const std::string& utf8, std::wstring& wide) {
    wide.clear();
    // Handled apart because MultiByteToWideChar fails on a length of 0, which would be reported as
    // bad UTF-8.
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
    // The -1 makes the count include the null: L"ab" gives 3, an empty text 1 and a failure 0.
    if (length <= 1) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(length - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

}  // namespace pim2nb0
