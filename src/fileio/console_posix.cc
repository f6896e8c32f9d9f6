#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/console.h"

namespace pim2nb0 {

namespace {

bool standard_input_was_closed = false;

}  // namespace

// Opened the wrong way round, so that reading standard input or writing
// standard output fails as it would on the closed descriptor.
void hold_standard_streams() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
        standard_input_was_closed = standard_input_was_closed || fd == STDIN_FILENO;
    }
}

bool started_without_standard_input() {
    return standard_input_was_closed;
}

void write_text(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

std::error_code flush_standard_output() {
    static std::error_code first;
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && !first) {
        first = errno ? std::error_code{errno, std::generic_category()}
                      : std::make_error_code(std::errc::io_error);
    }
    return first;
}

bool standard_error_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

// A terminal window outlives the programs it runs: there is nothing to keep open.
bool owns_console_alone() {
    return false;
}

bool console_can_be_answered() {
    return true;
}

void wait_for_key() {}

}  // namespace pim2nb0
