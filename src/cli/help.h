#pragma once

#include <string>

#include "cli/options.h"

namespace pim2nb0 {

// What --help prints: every form of the command line and every option.
std::string help_text();

// What --version prints: "pim2nb0 1.4.0\n".
std::string version_text();

// A usage error as printed, pointing to --help.
std::string usage_error_text(const UsageError& error);

}  // namespace pim2nb0
