#pragma once

#include <cstdio>
#include <string>

#include "cli/render_text.h"
#include "convert/request.h"

namespace pim2nb0 {

// The comparison on `out`, and its failure, in the form asked for: with JSON
// the failure alone, on standard error; with --quiet the lines of the slots
// that do not pass, then the failure.
void render_verify(std::FILE* out, ReportForm form, const std::string& image_name,
                   const std::string& folder, const VerifyReport& report);

}  // namespace pim2nb0
