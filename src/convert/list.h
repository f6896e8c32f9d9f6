#pragma once

#include "convert/request.h"

namespace pim2nb0 {

class Disk;

// Reads the image and writes nothing: where each part lies, its type and
// the SHA-256 of its plain bytes, and what a build from the parts would not
// carry over. The listener is told the bytes read of the parts.
[[nodiscard]] ListReport list_image(const Request& request, Disk& disk, Listener& listener);

}  // namespace pim2nb0
