#include "fileio/names.h"

namespace pim2nb0 {

std::string path_in(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".") {
        return name;
    }
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string parent_folder(const std::string& path) {
    std::size_t last = path.rfind('/');
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string entry_name(const std::string& name) {
    return name;
}

bool names_a_stream(const std::string& /*path*/) {
    return false;
}

}  // namespace pim2nb0
