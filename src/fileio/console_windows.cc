#include <windows.h>

#include <cstdio>

#include "fileio/console.h"

namespace pim2nb0 {

// cmd, PowerShell or a script shares its console with the programs it starts,
// so the count is 2 or more; a console made for this process alone counts 1.
// Without a console at all (pipes, a service) it is 0.
bool owns_console_alone() {
    DWORD processes[2];
    DWORD mode = 0;
    return GetConsoleProcessList(processes, 2) == 1 &&
           GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
           GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
}

// Keys pressed while the program ran are dropped first, so that only a
// press made after the prompt closes the window.
void wait_for_key() {
    std::fflush(stdout);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode)) {
        return;
    }
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!ReadConsoleInputW(input, &record, 1, &got)) {
            return;
        }
        if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            return;
        }
    }
}

}  // namespace pim2nb0
