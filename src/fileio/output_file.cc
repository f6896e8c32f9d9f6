#include "fileio/output_file.h"

#include "fileio/file.h"
#include "fileio/interrupts.h"
#include "fileio/names.h"
#include "fileio/own_names.h"

namespace pim2nb0 {

OutputFile::~OutputFile() {
    discard();
}

namespace {

// The temporary for `final_path` of this attempt, in the folder of
// `final_path`, and the name of the backup that goes with it.
struct OwnNames {
    std::string temporary;
    std::string backup;
};

OwnNames own_names(const std::string& final_path, unsigned attempt, bool short_form) {
    const std::string folder = parent_folder(final_path);
    const std::string identity = own_identity(process_id(), attempt);
    const std::string temporary =
        own_file_name(identity, final_path.substr(folder.size()), TEMPORARY_SUFFIX, short_form);
    if (temporary.empty()) {
        return {};
    }
    return {folder + temporary, folder + backup_name_for(temporary)};
}

// Makes the temporary, tracked for an interrupt from the moment it exists.
// A name taken for the backup too is skipped, as one taken for the temporary.
std::error_code create_temporary(Disk& disk, CommitSteps& steps, std::unique_ptr<OpenFile>& file,
                                 const OwnNames& names) {
    FileStatus backup;
    std::error_code error = disk.path_status(names.backup, backup, Links::stop);
    if (!error && backup.kind != FileKind::missing) {
        error = std::make_error_code(std::errc::file_exists);
    }
    InterruptsHeld held;
    if (!error) {
        error = disk.create_new(names.temporary, file);
    }
    if (error) {
        return error;
    }
    steps.hide(names.temporary);
    if (!track_temporary(names.temporary)) {
        file->close();
        file.reset();
        steps.remove(names.temporary);
        return std::make_error_code(std::errc::too_many_files_open);
    }
    return {};
}

}  // namespace

std::error_code OutputFile::create(Disk& disk, CommitSteps& steps, const std::string& final_path) {
    discard();
    steps_ = &steps;
    final_path_ = final_path;
    for (unsigned attempt = 0;; ++attempt) {
        OwnNames names = own_names(final_path_, attempt, false);
        std::error_code error = create_temporary(disk, steps, file_, names);
        // Whatever the full form's trouble, the short one fits wherever the final name fits.
        if (error && error != std::errc::file_exists) {
            OwnNames short_names = own_names(final_path_, attempt, true);
            if (!short_names.temporary.empty()) {
                names = short_names;
                error = create_temporary(disk, steps, file_, names);
            }
        }
        if (!error) {
            temporary_path_ = names.temporary;
            return {};
        }
        if (error != std::errc::file_exists || attempt == 100) {
            return error;
        }
    }
}

std::error_code OutputFile::finish() {
    if (!file_) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    std::error_code error = file_->sync();
    std::error_code closed = file_->close();
    file_.reset();
    return error ? error : closed;
}

void OutputFile::release() {
    untrack_temporary(temporary_path_);
    temporary_path_.clear();
}

void OutputFile::discard() {
    if (file_) {
        file_->close();
        file_.reset();
    }
    if (!temporary_path_.empty()) {
        steps_->remove(temporary_path_);
        untrack_temporary(temporary_path_);
        temporary_path_.clear();
    }
}

}  // namespace pim2nb0
