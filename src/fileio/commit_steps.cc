#include "fileio/commit_steps.h"

namespace pim2nb0 {

// A record is a few lines; anything larger is no record of the program's.
constexpr std::uint64_t MAX_RECORD_SIZE = 65536;

std::error_code SystemCommitSteps::read_record(const std::string& path, std::string& text) {
    text.clear();
    File file;
    FileStatus status;
    if (std::error_code error = file.open_to_read(path, status, Links::stop)) {
        return error;
    }
    if (status.kind == FileKind::missing) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (status.kind != FileKind::regular || status.size > MAX_RECORD_SIZE) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    std::uint8_t chunk[4096];
    std::error_code error;
    for (std::size_t got = sizeof chunk; got == sizeof chunk && !error;) {
        got = file.read({chunk, sizeof chunk}, error);
        text.append(reinterpret_cast<const char*>(chunk), got);
    }
    if (!error && text.size() > MAX_RECORD_SIZE) {
        error = std::make_error_code(std::errc::invalid_argument);
    }
    return error;
}

std::error_code SystemCommitSteps::exists(const std::string& path, bool& found) {
    FileStatus status;
    std::error_code error = pim2nb0::path_status(path, status, Links::stop);
    found = status.kind != FileKind::missing;
    return error;
}

// The record is the program's own file from its making on: hidden, for its
// owner alone (fileio/file.h's NewFile::own), removed again unless every
// byte of it is on disk.
std::error_code SystemCommitSteps::write_record(const std::string& path, const std::string& text) {
    File file;
    if (std::error_code error = file.create_new(path, NewFile::own)) {
        return error;
    }
    std::error_code error =
        file.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (!error) {
        error = file.sync();
    }
    std::error_code closed = file.close();
    error = error ? error : closed;
    if (error) {
        remove(path);
    }
    return error;
}

}  // namespace pim2nb0
