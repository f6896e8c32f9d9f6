#include <string>

#include "fileio/folder.h"

namespace pim2nb0 {

namespace {

class FolderLockCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "folder lock"; }
    std::string message(int /*code*/) const override { return "another pim2nb0 is working there"; }
};

}  // namespace

std::error_code folder_busy() {
    static const FolderLockCategory category;
    return {1, category};
}

}  // namespace pim2nb0
