#pragma once

#include <cstdio>
#include <string>

#include "cli/render_text.h"
#include "convert/request.h"

namespace pim2nb0 {

// "0x" and lower-case hexadecimal digits, as the listings show sizes and offsets.
std::string hex(std::uint64_t value);

// The text listing of an image, after the banner: a row for each slot chosen,
// its digest on a line of its own, then what a build from these parts
// would not carry over.
std::string list_text(const std::string& image_name, const ListReport& report);
void print_list(std::FILE* out, const std::string& image_name, const ListReport& report);

// The listing as one JSON object, pretty-printed, ending in a line end.
// Bytes of the image name that are not UTF-8 come out as U+FFFD.
std::string list_json(const std::string& image_name, const ListReport& report);

// The listing, or its failure, in the form asked for: a failure goes to
// standard error beside JSON, to standard output otherwise.
void render_list(ReportForm form, const std::string& image_name, const ListReport& report);

}  // namespace pim2nb0
