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

std::string folder_of(const std::string& path) {
    std::string::size_type separator = path.find_last_of("\\/");
    if (separator != std::string::npos) {
        return path.substr(0, separator + 1);
    }
    bool on_a_drive = path.size() >= 2 && path[1] == ':' &&
                      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return on_a_drive ? path.substr(0, 2) : ".";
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
