#include "fileio/output_file.h"

#include "fileio/file.h"
#include "fileio/folder.h"
#include "fileio/interrupts.h"

namespace pim2nb0 {

OutputFile::~OutputFile() {
    discard();
}

namespace {

// ".pim2nb0-<process>-<attempt>.<final name>.tmp" beside the final path: a
// name of the program's own, which the sweep knows (convert/recovery.h).
// With ".bak" for ".tmp", the name its commit keeps the earlier file under.
std::string own_name(const std::string& final_path, unsigned attempt, const char* suffix) {
    std::size_t slash = final_path.find_last_of(FOLDER_SEPARATORS);
    std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    return final_path.substr(0, name) + ".pim2nb0-" + std::to_string(process_id()) + "-" +
           std::to_string(attempt) + "." + final_path.substr(name) + suffix;
}

}  // namespace

std::error_code OutputFile::create(const std::string& final_path) {
    discard();
    final_path_ = final_path;
    for (unsigned attempt = 0;; ++attempt) {
        temporary_path_ = own_name(final_path_, attempt, ".tmp");
        // A name taken for the backup too is skipped, as one taken for the temporary.
        FileStatus backup;
        std::error_code error =
            path_status(own_name(final_path_, attempt, ".bak"), backup, Links::stop);
        bool backup_taken = backup.kind != FileKind::missing;
        InterruptsHeld held;
        if (!error) {
            error = backup_taken ? std::make_error_code(std::errc::file_exists)
                                 : file_.create_new(temporary_path_);
        }
        if (!error) {
            hide_file(temporary_path_);
            if (track_temporary(temporary_path_)) {
                return {};
            }
            discard();
            return std::make_error_code(std::errc::too_many_files_open);
        }
        temporary_path_.clear();
        if (error != std::errc::file_exists || attempt == 100) {
            return error;
        }
    }
}

std::error_code OutputFile::finish() {
    std::error_code error = file_.sync();
    std::error_code closed = file_.close();
    return error ? error : closed;
}

void OutputFile::release() {
    untrack_temporary(temporary_path_);
    temporary_path_.clear();
}

void OutputFile::discard() {
    file_.close();
    if (!temporary_path_.empty()) {
        remove_file(temporary_path_);
        untrack_temporary(temporary_path_);
        temporary_path_.clear();
    }
}

}  // namespace pim2nb0
