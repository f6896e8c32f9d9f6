#pragma once

#include <system_error>

// Windows error codes as the program reports them.
namespace pim2nb0 {

// The usual codes as the C runtime's errno values, so that reports read as
// they do on POSIX; a file another program holds open has a message of its
// own ("the file is open in another program"), and the rest Windows' text.
std::error_code windows_error(unsigned long code);

// The calling thread's last error, as windows_error gives it.
std::error_code last_windows_error();

}  // namespace pim2nb0
