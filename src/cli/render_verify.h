#pragma once

#include <cstdio>
#include <string>

#include "cli/render_text.h"
#include "convert/request.h"

namespace pim2nb0 {

// The line of a slot that was checked, e.g. "Part 3 (IMGFS): part3.nb0 matches".
std::string verified_line(std::size_t slot, const VerifiedPart& part);

// After the banner: the input line, then a line for each slot checked.
void print_verify(std::FILE* out, const std::string& image_name, const VerifyReport& report);

// Only the lines of the slots that do not pass, for --quiet.
void print_verify_problems(std::FILE* out, const VerifyReport& report);

// The comparison as one JSON object, pretty-printed, ending in a line end.
std::string verify_json(const std::string& image_name, const std::string& folder,
                        const VerifyReport& report);

// The comparison on `out`, and its failure, in the form asked for: with JSON
// the failure alone, on standard error; with --quiet the lines of the slots
// that do not pass, then the failure.
void render_verify(std::FILE* out, ReportForm form, const std::string& image_name,
                   const std::string& folder, const VerifyReport& report);

}  // namespace pim2nb0
