/*
 * Flushes standard output and also reports earlier failed writes, which ferror remembers, with
 * io_error where errno gives no reason.
 */
#include <cerrno>
#include <cstdio>

#include "fileio/file.h"
#include "fileio/file_platform.h"

namespace pim2nb0 {

std::error_code flush_standard_output() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return errno ? last_error() : std::make_error_code(std::errc::io_error);
    }
    return {};
}

}  // namespace pim2nb0
