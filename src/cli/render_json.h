#pragma once

#include <string>

#include "convert/list_report.h"

namespace pim2nb0 {

// The listing as one JSON object, pretty-printed, ending in a line end.
// Bytes of the image name that are not UTF-8 come out as U+FFFD.
std::string list_json(const std::string& image_name, const ListReport& report);

}  // namespace pim2nb0
