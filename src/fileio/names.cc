#include "fileio/names.h"

#include <algorithm>

namespace pim2nb0 {

std::string windows_entry_name(const std::string& name) {
    std::size_t end = name.find_last_not_of(". ");
    return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}

bool same_entry_name(const std::string& a, const std::string& b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const std::string x = windows_entry_name(a);
    const std::string y = windows_entry_name(b);
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(),
                                              [&](char p, char q) { return lower(p) == lower(q); });
}

bool is_windows_device_name(const std::string& path) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 4 && separator(path[0]) && separator(path[1]) &&
        (path[2] == '?' || path[2] == '.') && separator(path[3])) {
        return false;
    }
    std::size_t start = path.find_last_of("\\/");
    start = start != std::string::npos ? start + 1 : begins_with_drive(path) ? 2 : 0;
    std::string stem = path.substr(start, path.find_first_of(".:", start) - start);
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    for (char& c : stem) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
        if (stem == device) {
            return true;
        }
    }
    if (stem.compare(0, 3, "com") != 0 && stem.compare(0, 3, "lpt") != 0) {
        return false;
    }
    const std::string digit = stem.substr(std::min<std::size_t>(3, stem.size()));
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xc2\xb9" ||
           digit == "\xc2\xb2" || digit == "\xc2\xb3";
}

bool begins_with_drive(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string folder_of(const std::string& path) {
    std::string::size_type separator = path.find_last_of("\\/");
    if (separator != std::string::npos) {
        return path.substr(0, separator + 1);
    }
    return begins_with_drive(path) ? path.substr(0, 2) : ".";
}

std::string without_trailing_separator(std::string folder) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (folder.size() >= 2 && separator(folder.back()) && folder[folder.size() - 2] != ':' &&
        !separator(folder[folder.size() - 2])) {
        folder.pop_back();
    }
    return folder;
}

}  // namespace pim2nb0
