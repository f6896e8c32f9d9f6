#pragma once

#include <string>

namespace pim2nb0 {

enum class PathKind { missing, file, folder };

// What stands at `path` (UTF-8 on Windows), following links. A path that
// can't be looked up at all counts as missing.
PathKind path_kind(const std::string& path);

}  // namespace pim2nb0
