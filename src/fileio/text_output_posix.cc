/*
 * Passes text straight to the stream, whose failures show only when standard output is flushed at
 * the end.
 */
#include <unistd.h>

#include <cerrno>

#include "fileio/text_output.h"

namespace pim2nb0 {

void write_text(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

std::error_code flush_standard_output() {
    // Cleared so that an old errno is not taken for the reason; an earlier write's failure may
    // leave only ferror set.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return errno ? std::error_code{errno, std::generic_category()}
                     : std::make_error_code(std::errc::io_error);
    }
    return {};
}

bool standard_error_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace pim2nb0
