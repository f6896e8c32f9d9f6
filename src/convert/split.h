#pragma once

#include "convert/request.h"

namespace pim2nb0 {

class Disk;
class CommitSteps;

// Writes the image's parts (those chosen, all by default) to their part
// files in the request's folder, all of them or none.
[[nodiscard]] Report split_image(const Request& request, Disk& disk, CommitSteps& steps,
                                 Listener& listener);

}  // namespace pim2nb0
