#include "fileio/names.h"

namespace pim2nb0 {

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// "\\?\" and its components but the "." and empty ones, each followed by "\".
std::string tidy_verbatim(const std::string& folder) {
    constexpr std::size_t PREFIX = sizeof "\\\\?\\" - 1;
    std::string tidy = folder.substr(0, PREFIX);
    for (std::size_t start = PREFIX; start < folder.size();) {
        std::size_t end = folder.find('\\', start);
        end = end == std::string::npos ? folder.size() : end;
        std::string component = folder.substr(start, end - start);
        if (!component.empty() && component != ".") {
            tidy += component + "\\";
        }
        start = end + 1;
    }
    return tidy;
}

}  // namespace

// The folder without the "." components that path_in drops, and without
// the dots and blanks that end its last component: Windows drops those of
// a path's last component, so that CreateDirectoryW("parts ") makes
// "parts", where "parts \part1.nb0" would name a folder that isn't there.
std::string tidy_folder(const std::string& folder) {
    if (folder.rfind("\\\\?\\", 0) == 0) {
        return tidy_verbatim(folder);
    }
    std::string tidy = folder;
    while (tidy.size() >= 2 && tidy.back() == '.' && is_separator(tidy[tidy.size() - 2])) {
        tidy.pop_back();
    }
    std::size_t start = tidy.find_last_of("\\/:") + 1;  // 0 where there is none
    std::string last = windows_entry_name(tidy.substr(start));
    return last.empty() ? tidy : tidy.substr(0, start) + last;
}

std::string path_in(const std::string& folder, const std::string& name) {
    std::string base = tidy_folder(folder);
    if (base.empty() || base == ".") {
        return name;
    }
    char last = base.back();
    return is_separator(last) || last == ':' ? base + name : base + "\\" + name;
}

std::string parent_folder(const std::string& path) {
    std::size_t last = path.find_last_of("\\/:");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string entry_name(const std::string& name) {
    return windows_entry_name(name);
}

bool names_a_stream(const std::string& path) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    // "\\?\" and "\\.\" come before the drive.
    std::size_t start = path.size() >= 4 && separator(path[0]) && separator(path[1]) &&
                                (path[2] == '?' || path[2] == '.') && separator(path[3])
                            ? 4
                            : 0;
    std::size_t colon = path.find(':', start);
    if (colon == start + 1) {
        colon = path.find(':', colon + 1);
    }
    return colon != std::string::npos;
}

}  // namespace pim2nb0
