#pragma once

#include "convert/request.h"

namespace pim2nb0 {

class Disk;
class CommitSteps;

// Compares the part files in the request's folder with the image's parts
// and writes nothing. It holds the folder's lock while it reads, so that it
// never sees a run's commit half done.
[[nodiscard]] VerifyReport verify_image(const Request& request, Disk& disk, CommitSteps& steps,
                                        Listener& listener);

}  // namespace pim2nb0
