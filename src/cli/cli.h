#pragma once

namespace pim2nb0 {

enum class ExitStatus { success = 0, failure = 1 };

// The text of argument 0 after its last backslash, or all of it.
const char* program_base_name(const char* argument0);

// Arguments as narrow strings: bytes on POSIX, UTF-8 on Windows.
ExitStatus run(int argc, const char* const* argv);

}  // namespace pim2nb0
