#pragma once

#include <cstdio>
#include <string_view>
#include <system_error>

namespace pim2nb0 {

// Writes UTF-8 text to standard output or standard error. On a Windows
// console it goes through the console's wide-character call, which shows
// every character whatever the console's code page; anywhere else the bytes
// go out as they are, with "\n" line ends.
void write_text(std::FILE* stream, std::string_view text);

// Standard output's own failure, checked once at the end of a run.
std::error_code flush_standard_output();

// Whether standard error is a terminal (a console on Windows), where a
// progress line can be drawn and erased.
bool standard_error_is_terminal();

}  // namespace pim2nb0
