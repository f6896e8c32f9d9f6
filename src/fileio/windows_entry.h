#pragma once

#include <string>
#include <thread>

#include "fileio/windows_text.h"

// For the Windows entry point alone: the command line arrives as UTF-16 and
// the console has a code page of its own.
namespace pim2nb0 {

// While it lives, standard output and error pass bytes through unchanged
// (no "\r\n" for "\n"). Where standard output is a console, the UTF-8 text
// goes to it through a pipe and a thread that writes it as UTF-16, which
// shows every character whatever the console's code page.
class ConsoleText {
public:
    ConsoleText();
    ~ConsoleText();
    ConsoleText(const ConsoleText&) = delete;
    ConsoleText& operator=(const ConsoleText&) = delete;

private:
    int console_fd_ = -1;  // standard output's own descriptor, while a pipe stands in for it
    int pipe_fd_ = -1;     // the pipe's reading end
    std::thread writer_;
};

}  // namespace pim2nb0
