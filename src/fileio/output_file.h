#pragma once

#include <memory>
#include <string>
#include <system_error>

#include "fileio/commit_steps.h"
#include "fileio/disk.h"
#include "image/byte_view.h"

namespace pim2nb0 {

// Written under a temporary name beside its final path, which a commit
// (convert/commit.h) moves over the final path; until then an earlier file of
// that name is untouched. Destroyed uncommitted, it removes the temporary.
// The temporary's name is own_file_name's with ".tmp", in its short form
// where the system refuses the full one, and the name its commit keeps an
// earlier file under, with ".bak", is free too.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Makes the temporary on `disk` and hides it with `steps`, which the file
    // keeps to the end to remove it.
    std::error_code create(Disk& disk, CommitSteps& steps, const std::string& final_path);
    // Both fail as a closed file does where nothing is open.
    std::error_code write(ByteView bytes) {
        return file_ ? file_->write(bytes) : std::make_error_code(std::errc::bad_file_descriptor);
    }
    // Syncs and closes; every byte is on disk once this succeeds.
    std::error_code finish();
    void discard();
    // The name the bytes are written under until they are moved in.
    const std::string& temporary_path() const { return temporary_path_; }
    const std::string& final_path() const { return final_path_; }
    // After a commit of several files (convert/commit.h) moved the temporary
    // in or removed it: forgets it, removing nothing.
    void release();

private:
    CommitSteps* steps_ = nullptr;
    std::unique_ptr<OpenFile> file_;
    std::string temporary_path_;
    std::string final_path_;
};

}  // namespace pim2nb0
