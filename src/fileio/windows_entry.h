#pragma once

#include <string>

// For the Windows entry point alone: the command line arrives as UTF-16 and
// the console has a code page of its own.
namespace pim2nb0 {

std::string utf8_from_wide(const wchar_t* wide);

// Standard output and error pass bytes through unchanged, with no "\r\n"
// for "\n"; text for a console goes through write_text.
void use_binary_standard_streams();

}  // namespace pim2nb0
