/*
 * Classifies a path by its attributes alone, without opening the file; a path that windows_path
 * can't convert is missing before the system is asked.
 */
#include <windows.h>

#include "fileio/path_kind.h"
#include "fileio/windows_path.h"

namespace pim2nb0 {

PathKind path_kind(const std::string& path) {
    std::wstring wide;
    if (windows_path(path, wide)) {
        return PathKind::missing;
    }
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder : PathKind::file;
}

}  // namespace pim2nb0
