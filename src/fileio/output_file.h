#pragma once

#include <string>
#include <system_error>

#include "fileio/file.h"
#include "fileio/interrupts.h"
#include "image/byte_view.h"

namespace pim2nb0 {

// The name of a file of the program's own for the file `final_name` (a name
// alone) beside it: "<identity>.<final name><suffix>", the identity being
// ".pim2nb0-<process>-<attempt>". Its short form, for a final name so long
// that the system refuses that, leaves out as many of the final name's last
// characters as the identity, the dot and the suffix add: no longer than
// the final name in bytes or in UTF-16, it fits wherever that fits. "" where
// the final name has too few characters for a short form.
std::string own_file_name(const std::string& identity, const std::string& final_name,
                          const std::string& suffix, bool short_form);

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

    std::error_code create(const std::string& final_path);
    std::error_code write(ByteView bytes) { return file_.write(bytes); }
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
    File file_;
    std::string temporary_path_;
    std::string final_path_;
};

}  // namespace pim2nb0
