#pragma once

// The console window that Windows opens for a program started from Explorer,
// a shortcut, the Run box or Task Scheduler, and closes as soon as the
// program ends.
namespace pim2nb0 {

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

}  // namespace pim2nb0
