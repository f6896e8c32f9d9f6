#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "fileio/console.h"
#include "fileio/windows_support.h"

namespace pim2nb0 {

void hold_standard_streams() {}

bool started_without_standard_input() {
    return false;
}

namespace {

bool console_write_failed = false;

HANDLE console_of(std::FILE* stream) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace

// Bytes that are not UTF-8 show as U+FFFD. A failed console write is
// reported at the end of the run, as a failed write to a file would be.
void write_text(std::FILE* stream, std::string_view text) {
    HANDLE console = console_of(stream);
    if (!console) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    std::fflush(stream);
    int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    DWORD written = 0;
    if (!wide.empty() &&
        !WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
        console_write_failed = true;
    }
}

// The C runtime reads a pipe closed at its other end as EINVAL; the failed
// write's own code tells it: ERROR_NO_DATA, or under wine ERROR_PIPE_NOT_CONNECTED.
namespace {

std::error_code flush_failure() {
    DWORD code = GetLastError();
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_PIPE &&
        (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED)) {
        return std::make_error_code(std::errc::broken_pipe);
    }
    return errno ? std::error_code{errno, std::generic_category()}
                 : std::make_error_code(std::errc::io_error);
}

}  // namespace

std::error_code flush_standard_output() {
    static std::error_code first;
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && !first) {
        first = flush_failure();
    }
    if (first) {
        return first;
    }
    return console_write_failed ? std::make_error_code(std::errc::io_error) : std::error_code{};
}

bool standard_error_is_terminal() {
    return console_of(stderr) != nullptr;
}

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

std::string argument_from_wide(const wchar_t* argument) {
    return utf8_from_wide(argument);
}

void use_binary_standard_streams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace pim2nb0
