// Choosing the \\?\ form is plain text work, built and tested on every system.

#include "fileio/windows_support.h"

namespace pim2nb0 {

namespace {

constexpr std::wstring_view VERBATIM = L"\\\\?\\";
constexpr std::wstring_view DEVICE = L"\\\\.\\";
constexpr std::wstring_view SERVER = L"\\\\";
constexpr std::wstring_view VERBATIM_SERVER = L"\\\\?\\UNC\\";

bool starts_with(std::wstring_view text, std::wstring_view start) {
    return text.substr(0, start.size()) == start;
}

// The backslash is required: "C:x" is relative to the working directory of drive C and could not
// be taken literally after \\?\.
bool is_drive_root(std::wstring_view path) {
    return path.size() >= 3 &&
           ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
           path[1] == L':' && path[2] == L'\\';
}

}  // namespace

std::wstring windows_path_form(std::wstring_view given, std::wstring_view full) {
    // A failed lookup gives an empty `full`, which counts as short, so `given` comes back
    // unchanged.
    if (full.size() < LONG_PATH_LENGTH || starts_with(given, VERBATIM) ||
        starts_with(given, DEVICE)) {
        return std::wstring(given);
    }
    // Tested before SERVER, since both prefixes also begin with its two backslashes: in the other
    // order a long "\\.\x" would become "\\?\UNC\.\x".
    if (starts_with(full, VERBATIM) || starts_with(full, DEVICE)) {
        return std::wstring(full);
    }
    if (starts_with(full, SERVER)) {
        return std::wstring(VERBATIM_SERVER).append(full.substr(SERVER.size()));
    }
    if (is_drive_root(full)) {
        return std::wstring(VERBATIM).append(full);
    }
    return std::wstring(full);
}

}  // namespace pim2nb0
