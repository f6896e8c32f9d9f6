#pragma once

#include "convert/request.h"

namespace pim2nb0 {

class Disk;
class CommitSteps;

// Builds the output image in the request's folder from the part files there;
// a missing part file leaves its slot empty, and a folder without any part
// file builds nothing.
[[nodiscard]] Report build_image(const Request& request, Disk& disk, CommitSteps& steps,
                                 Listener& listener);

}  // namespace pim2nb0
