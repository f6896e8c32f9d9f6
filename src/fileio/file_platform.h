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

// What ends a folder's name in a path.
#ifdef _WIN32
constexpr const char FOLDER_SEPARATORS[] = "/\\";
#else
constexpr const char FOLDER_SEPARATORS[] = "/";
#endif

void remove_file(const std::string& path);

// Gives a file the program made for itself the hidden attribute on Windows;
// on POSIX its leading dot hides it.
void hide_file(const std::string& path);

}  // namespace pim2nb0
