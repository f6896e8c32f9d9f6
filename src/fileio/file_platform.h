#pragma once

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

// Within the file layer: the few steps that each system does its own way,
// under the code that the C library's streams make common.
namespace pim2nb0 {

// The C library's errno, as the error of the call that just failed.
inline std::error_code last_error() {
    return {errno, std::generic_category()};
}

unsigned long process_id();

// Opens a new file for writing in binary mode, failing with file_exists if
// the name is taken; on any failure no file of that name was made.
std::FILE* create_exclusive(const std::string& path, std::error_code& error);

std::FILE* open_for_reading(const char* path, std::error_code& error);

// Puts a flushed stream's bytes on disk before it returns.
std::error_code sync_to_disk(std::FILE* file);

// Moves `from` over `to` in one step, replacing a file of that name.
std::error_code replace_file(const std::string& from, const std::string& to);

void remove_file(const std::string& path);

}  // namespace pim2nb0
