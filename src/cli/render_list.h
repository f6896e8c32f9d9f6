#pragma once

#include <cstdio>
#include <string>

#include "convert/list_report.h"

namespace pim2nb0 {

// "0x" and lower-case hexadecimal digits, as the listings show sizes and offsets.
std::string hex(std::uint64_t value);

// The text listing of an image, after the banner: a row for each slot shown,
// its digest on a line of its own, then what a build from these parts
// would not carry over.
std::string list_text(const std::string& image_name, const ListReport& report);
void print_list(std::FILE* out, const std::string& image_name, const ListReport& report);

}  // namespace pim2nb0
