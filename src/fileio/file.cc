/*
 * Moves a native handle between File objects so that only one of them holds it.
 */
#include "fileio/file.h"

namespace pim2nb0 {

File::File(File&& other) noexcept : native_(other.native_), owned_(other.owned_) {
    other.native_ = NONE;
}

File& File::operator=(File&& other) noexcept {
    // Without this check, moving a File onto itself would release its handle and then lose it.
    if (this != &other) {
        release();
        native_ = other.native_;
        owned_ = other.owned_;
        other.native_ = NONE;
    }
    return *this;
}

File::~File() {
    release();
}

bool File::is_open() const {
    return native_ != NONE;
}

}  // namespace pim2nb0
