#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

// Paths for Windows' wide file functions. Given as they are, those take at
// most MAX_PATH (260) characters; in the \\?\ form some 32767, but every
// character literally: no "/" for "\", no "." or "..", no relative paths.
namespace pim2nb0 {

// From this length on a full path takes the \\?\ form: CreateDirectoryW
// takes no more than MAX_PATH less 12, the room of an 8.3 name.
inline constexpr std::size_t LONG_PATH_LENGTH = 248;

// The path to hand a wide file function for `given`, whose full form
// GetFullPathNameW gave as `full`: `given` itself where `full` is shorter
// than LONG_PATH_LENGTH, or `given` is already in the \\?\ or \\.\ form;
// otherwise the \\?\ form of `full`: "\\?\C:\x" for "C:\x",
// "\\?\UNC\server\share\x" for "\\server\share\x" (and `full` as it is if
// it is neither, which GetFullPathNameW does not give).
std::wstring windows_path_form(std::wstring_view given, std::wstring_view full);

// UTF-8 to UTF-16, failing with illegal_byte_sequence on bytes that are not
// UTF-8. A path whose full form (resolved against the working directory,
// with "." and ".." resolved and "/" as "\") is LONG_PATH_LENGTH or longer
// becomes the \\?\ form of that full path; a shorter one stays as given.
std::error_code windows_path(const std::string& utf8, std::wstring& wide);

}  // namespace pim2nb0
