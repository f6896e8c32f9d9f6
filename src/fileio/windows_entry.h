#pragma once

#include <string>

// For the Windows entry point alone: the command line arrives as UTF-16 and
// the console has a code page of its own.
namespace pim2nb0 {

std::string utf8_from_wide(const wchar_t* wide);

// While it lives, standard output and error pass bytes through unchanged
// (no "\r\n" for "\n") and a console shows them as UTF-8; the console's
// earlier code page comes back when it goes.
class ConsoleText {
public:
    ConsoleText();
    ~ConsoleText();
    ConsoleText(const ConsoleText&) = delete;
    ConsoleText& operator=(const ConsoleText&) = delete;

private:
    unsigned earlier_code_page_ = 0;
};

}  // namespace pim2nb0
