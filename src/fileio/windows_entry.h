#pragma once

#include "fileio/windows_text.h"

// For the Windows entry point alone: the command line arrives as UTF-16, and
// the standard streams are text streams unless told otherwise.
namespace pim2nb0 {

// Standard output and error pass bytes through unchanged, with no "\r\n"
// for "\n"; text for a console goes through write_text.
void use_binary_standard_streams();

}  // namespace pim2nb0
