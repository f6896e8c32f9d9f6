/*
 * Classifies a path with stat, which follows links, so a dangling link is missing and a device
 * counts as a file.
 */
#include <sys/stat.h>

#include "fileio/path_kind.h"

namespace pim2nb0 {

PathKind path_kind(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return PathKind::missing;
    }
    return S_ISDIR(info.st_mode) ? PathKind::folder : PathKind::file;
}

}  // namespace pim2nb0
