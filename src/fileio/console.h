#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

// The standard streams and the console: text out, and the console window
// that Windows opens for a program started from Explorer, a shortcut, the
// Run box or Task Scheduler, and closes as soon as the program ends.
namespace pim2nb0 {

// Puts the null device on each of the descriptors 0, 1 and 2 that the
// process started without, so that no file it opens later takes one of
// their places; standard input is then told as missing. To be called before
// anything is opened. Nothing to do on Windows, whose handles are never reused so.
void hold_standard_streams();

// Whether hold_standard_streams found the process without a standard input.
// Never on Windows.
bool started_without_standard_input();

// Writes UTF-8 text to standard output or standard error. On a Windows
// console it goes through the console's wide-character call, which shows
// every character whatever the console's code page; anywhere else the bytes
// go out as they are, with "\n" line ends.
void write_text(std::FILE* stream, std::string_view text);

// Standard output flushed, and its first failure in the run: a flush as
// the run goes (a listing that streams) keeps the reason for the end.
std::error_code flush_standard_output();

// Whether standard error is a terminal (a console on Windows), where a
// progress line can be drawn and erased.
bool standard_error_is_terminal();

// True when the program's console serves this process alone and standard
// input and output are that console: started from Explorer and the like,
// not from cmd, PowerShell or a script, nothing redirected. Always false on
// POSIX.
bool owns_console_alone();

// True when someone can see the console and answer it: the process's window
// station is the interactive one. A service, or a scheduled task run whether
// or not the user is logged on, has one that nobody sees. Always true on POSIX.
bool console_can_be_answered();

// A key as the Windows console tells it.
struct KeyEvent {
    bool down = false;
    unsigned short virtual_key = 0;
    wchar_t typed = 0;  // the character it types, or 0
};

// Whether the key ends the wait: pressed, and typing a character, or Enter,
// Esc or Space; never Shift, Ctrl, Alt, a Windows key or Caps Lock alone, so
// that the first key of Ctrl+C or Alt+Tab leaves the window open.
bool key_ends_wait(const KeyEvent& key);

// Waits for a key that ends the wait on the console of standard input,
// after flushing standard output; prints nothing. Keys pressed before are
// dropped. Returns at once where standard input is no console, and on POSIX.
void wait_for_key();

#ifdef _WIN32
// For the Windows entry point alone: the command line arrives as UTF-16, and
// the standard streams are text streams unless told otherwise.

// An argument of the wide command line, as UTF-8.
std::string argument_from_wide(const wchar_t* argument);

// Standard output and error pass bytes through unchanged, with no "\r\n"
// for "\n"; text for a console goes through write_text.
void use_binary_standard_streams();
#endif

}  // namespace pim2nb0
