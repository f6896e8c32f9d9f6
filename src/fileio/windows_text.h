#pragma once

#include <string>
#include <system_error>

// Windows' wide file functions take UTF-16; the program's paths are UTF-8.
namespace pim2nb0 {

// Fails with illegal_byte_sequence where `utf8` is not UTF-8.
std::error_code widen(const std::string& utf8, std::wstring& wide);

std::string utf8_from_wide(const wchar_t* wide);

}  // namespace pim2nb0
