#pragma once

#include <string>
#include <string_view>

namespace pim2nb0 {

// A name (of a file, a folder, the program, or an argument quoted in a
// message) as every line of text shows it: its control characters escaped,
// so that a name can't end a line, move the cursor or talk to the terminal.
// C0 and DEL as "\n", "\t", "\r" and the like or "\x1b"; C1 (U+0080 to
// U+009F) as the bytes that carry it, "\xc2\x9b" in UTF-8, and a byte 0x80
// to 0x9F that is no part of a UTF-8 character as "\x9b", which a terminal
// of one byte a character takes for C1. Every other byte as it is, so that a
// name without control characters shows exactly as given, bytes that are
// not UTF-8 included. A backslash is shown as "\\" where it is no folder
// separator, as `ls -b` shows it, so that no two names ever show the same;
// on Windows, whose paths are full of them, it stays a backslash.
//
// The original forms' standard output keeps every backslash as it is, as
// it always has (Backslash::kept).
enum class Backslash { escaped, kept };
std::string shown_name(std::string_view name, Backslash backslash = Backslash::escaped);

}  // namespace pim2nb0
