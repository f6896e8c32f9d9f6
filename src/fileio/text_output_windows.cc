#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "fileio/text_output.h"

namespace pim2nb0 {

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
std::error_code flush_standard_output() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        DWORD code = GetLastError();
        HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
        if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_PIPE &&
            (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE ||
             code == ERROR_PIPE_NOT_CONNECTED)) {
            return std::make_error_code(std::errc::broken_pipe);
        }
        return errno ? std::error_code{errno, std::generic_category()}
                     : std::make_error_code(std::errc::io_error);
    }
    return console_write_failed ? std::make_error_code(std::errc::io_error) : std::error_code{};
}

bool standard_error_is_terminal() {
    return console_of(stderr) != nullptr;
}

}  // namespace pim2nb0
