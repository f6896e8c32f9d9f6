#pragma once

// The console window that Windows opens for a program started from Explorer,
// a shortcut or the Run box, and closes as soon as the program ends.
namespace pim2nb0 {

// True when the program's console serves this process alone and standard
// input and output are that console: started from Explorer and the like,
// not from cmd, PowerShell or a script, nothing redirected. Always false on
// POSIX. Ask before a ConsoleText is made, which puts a pipe in standard
// output's place.
bool owns_console_alone();

// Waits for one key press on the console of standard input, after flushing
// standard output; prints nothing. Returns at once where standard input is
// no console, and on POSIX.
void wait_for_key();

}  // namespace pim2nb0
