#pragma once

#include <cerrno>
#include <string>
#include <system_error>

// Within the file layer: the steps that each system does its own way.
namespace pim2nb0 {

// The C library's errno, as the error of the call that just failed.
inline std::error_code last_error() {
    return {errno, std::generic_category()};
}

unsigned long process_id();

// The temporaries an interrupt removes. Tracking fails when the fixed table
// is full or the name too long for it.
bool track_temporary(const std::string& path);
void untrack_temporary(const std::string& path);

// Moves `from` over `to` in one step, replacing a file of that name.
std::error_code replace_file(const std::string& from, const std::string& to);

void remove_file(const std::string& path);

#ifdef _WIN32
// GetLastError() as an error code: the usual codes as errno values, so that
// reports read as they do on POSIX, the rest with Windows' own text.
std::error_code last_windows_error();
#endif

}  // namespace pim2nb0
