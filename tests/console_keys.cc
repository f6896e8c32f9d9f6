// For the end-to-end suite under wine: presses keys on the console of the
// running program named <exe name>, as a keyboard would, keys that a
// terminal has no way to send: "shift" and "ctrl" alone, pressed and let go.

#include <windows.h>

// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

// Finds a process by executable name, ignoring case. The loop doesn't stop at a match, so with
// several matches the last one listed wins. It returns 0 when nothing matches, which wmain treats
// as no process.
DWORD process_named(const wchar_t* name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is filled in first.
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, name) == 0) {
            found = entry.th32ProcessID;
        }
    }
    CloseHandle(snapshot);
    return found;
}

// Appends two records, the press and then the release, so each key named on the command line is
// let go before the next goes down.
void add_key(std::vector<INPUT_RECORD>& records, WORD key, DWORD state) {
    for (bool down : {true, false}) {
        INPUT_RECORD record{};
        record.EventType = KEY_EVENT;
        record.Event.KeyEvent.bKeyDown = down;
        record.Event.KeyEvent.wRepeatCount = 1;
        record.Event.KeyEvent.wVirtualKeyCode = key;
        record.Event.KeyEvent.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(key, 0));
        // The modifier's own flag is set while it is down and cleared in the release record.
        record.Event.KeyEvent.dwControlKeyState = down ? state : 0;
        records.push_back(record);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: console_keys <exe name> shift|ctrl...\n", stderr);
        return 2;
    }
    // The records are built before any console is touched, so an unknown key name ends the program
    // with nothing pressed.
    std::vector<INPUT_RECORD> records;
    for (int i = 2; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"shift") == 0) {
            add_key(records, VK_SHIFT, SHIFT_PRESSED);
        } else if (std::wcscmp(argv[i], L"ctrl") == 0) {
            add_key(records, VK_CONTROL, LEFT_CTRL_PRESSED);
        } else {
            std::fputs("console_keys: unknown key\n", stderr);
            return 2;
        }
    }
    DWORD process = process_named(argv[1]);
    // A process can be attached to only one console, so AttachConsole would fail while this
    // program still held its own.
    FreeConsole();
    if (process == 0 || !AttachConsole(process)) {
        std::fprintf(stderr, "console_keys: cannot attach to the console (error %lu)\n",
                     GetLastError());
        return 1;
    }
    // CONIN$ names the input buffer of the console just attached, even when standard input is
    // redirected.
    HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD written = 0;
    // Fewer records written than asked for counts as a failure too, since a press could be left
    // without its release.
    if (input == INVALID_HANDLE_VALUE ||
        !WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written) ||
        written != records.size()) {
        std::fprintf(stderr, "console_keys: cannot press the keys (error %lu)\n", GetLastError());
        return 1;
    }
    return 0;
}
