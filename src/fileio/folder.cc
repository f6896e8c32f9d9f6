#include <string>

#include "fileio/folder.h"

namespace pim2nb0 {

namespace {

class FolderLockCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "folder lock"; }
    std::string message(int code) const override {
        return code == 1 ? "another pim2nb0 is working there"
                         : std::string(FOLDER_LOCK_FILE) +
                               " there is no lock a run made, and is left as it is; move it "
                               "elsewhere and run again";
    }
};

}  // namespace

std::error_code folder_busy() {
    // One static instance, since error codes keep a pointer to their category and compare equal
    // only when it is the same object.
    static const FolderLockCategory category;
    return {1, category};
}

std::error_code foreign_lock_file() {
    static const FolderLockCategory category;
    return {2, category};
}

}  // namespace pim2nb0
