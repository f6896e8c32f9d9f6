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

// Not the console window's visibility: wine reports it hidden on a terminal,
// and under Windows Terminal the console window is a hidden stand-in.
bool console_can_be_answered() {
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    if (!GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags,
                                   &needed)) {
        return true;
    }
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

bool key_ends_wait(const KeyEvent& key) {
    if (!key.down) {
        return false;
    }
    switch (key.virtual_key) {
        case VK_RETURN:
        case VK_ESCAPE:
        case VK_SPACE: return true;
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_CAPITAL: return false;
        default: return key.typed != 0;
    }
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
        if (got == 1 && record.EventType == KEY_EVENT) {
            const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
            if (key_ends_wait({key.bKeyDown != 0, key.wVirtualKeyCode, key.uChar.UnicodeChar})) {
                return;
            }
        }
    }
}

}  // namespace pim2nb0
