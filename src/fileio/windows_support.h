#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

// What the file layer's Windows side shares: UTF-16 text for Windows' wide
// functions, Windows error codes as the program reports them, and paths in
// the form those functions take. For fileio's own Windows files; the path
// forms alone are plain text work, built and tested on every system.
namespace pim2nb0 {

// Windows' wide file functions take UTF-16; the program's paths are UTF-8.
// Fails with illegal_byte_sequence where `utf8` is not UTF-8.
std::error_code widen(const std::string& utf8, std::wstring& wide);

std::string utf8_from_wide(const wchar_t* wide);

// The usual codes as the C runtime's errno values, so that reports read as
// they do on POSIX; a file another program holds open has a message of its
// own ("the file is open in another program"), and the rest Windows' text.
std::error_code windows_error(unsigned long code);

// The calling thread's last error, as windows_error gives it.
std::error_code last_windows_error();

// Paths for Windows' wide file functions. Given as they are, those take at
// most MAX_PATH (260) characters; in the \\?\ form some 32767, but every
// character literally: no "/" for "\", no "." or "..", no relative paths.
//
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

// The error of a path whose last component Windows keeps for a device
// (is_windows_device_name in fileio/names.h): "Windows keeps that name for a
// device", whether or not a device is there.
std::error_code device_name_error();

// UTF-8 to UTF-16, failing with illegal_byte_sequence on bytes that are not
// UTF-8, and with device_name_error() on a device's name, which no file
// function is given: such a name is never a file of the program's. A path whose full form (resolved
// against the working directory, with "." and ".." resolved and "/" as "\") is LONG_PATH_LENGTH or
// longer becomes the \\?\ form of that full path; a shorter one stays as given.
std::error_code windows_path(const std::string& utf8, std::wstring& wide);

// Whether the file open as `file` (a HANDLE) is the one `path` names, not
// the target of a link: wine shows a POSIX symbolic link as the file it
// leads to, attributes and all, and only the name that an open of it ends
// at tells them apart. Where the name can't be had (wine past MAX_PATH),
// the attributes tell, and this is true. Windows only.
bool opened_under_its_name(void* file, const std::wstring& path);

}  // namespace pim2nb0
