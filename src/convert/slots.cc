#include "convert/slots.h"

namespace pim2nb0 {

namespace {

// Takes every block and keeps none, for a part that is read but not written.
struct DiscardingSink {
    static std::error_code write(ByteView /*block*/) { return {}; }
};

// The bytes that moving a part reads: all of a part taken, or read from a
// stream, or else the first `read_first`.
std::uint64_t bytes_read_for(const ImageSource& image, std::size_t slot, bool taken,
                             std::uint32_t read_first) {
    const std::uint32_t size = image.sizes[slot];
    return taken || image.streamed || size < read_first ? size : read_first;
}

// Moves over the part in `slot`, which the run does not take: a stream's
// bytes are read and dropped, a file's are sought past, all but the first
// `read_first`, which are read and told to `watcher` as a transfer's are.
RunFailure pass_over_part(ImageSource& image, std::size_t slot, std::uint32_t read_first,
                          TransferWatcher& watcher) {
    const std::uint32_t size = image.sizes[slot];
    const auto read = static_cast<std::uint32_t>(bytes_read_for(image, slot, false, read_first));
    const std::uint64_t offset = part_offset(image.sizes, slot);
    DiscardingSink nowhere;
    TransferResult result = transfer_part(*image.file, nowhere, read, TransferOrder::split,
                                          run_buffer(offset, offset), watcher);
    if (result.stop != TransferResult::Stop::none) {
        return image_read_failure(image, slot, result);
    }
    if (read < size) {
        if (std::error_code error = image.file->skip(size - read)) {
            return cannot("read", image.path, error.message());
        }
    }
    return {};
}

// Moves the part in `slot` into its destination.
RunFailure take_part(ImageSource& image, std::size_t slot, PartDestination& to,
                     PartProgress& progress) {
    const std::uint64_t offset = part_offset(image.sizes, slot);
    TransferResult result =
        transfer_part(*image.file, to, image.sizes[slot], TransferOrder::split,
                      run_buffer(offset, to.keeps_bytes() ? 0 : offset), progress);
    if (result.stop == TransferResult::Stop::write_failed) {
        return to.write_failure(result.error);
    }
    if (result.stop != TransferResult::Stop::none) {
        return image_read_failure(image, slot, result);
    }
    return {};
}

}  // namespace

RunFailure move_slots(ImageSource& image, const SlotPlan& plan, SlotWatcher& watcher,
                      Listener& listener) {
    std::uint64_t total = 0;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        total +=
            bytes_read_for(image, slot, plan.destinations[slot] != nullptr, plan.read_passed_over);
    }
    PartProgress progress(listener, total);
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        PartDestination* to = plan.destinations[slot];
        if (to) {
            if (RunFailure failed = to->open()) {
                return failed;
            }
        }
        watcher.begun(slot);
        const bool empty = image.sizes[slot] == 0;
        if (!empty) {
            progress.begin(slot, plan.hashed[slot], &watcher);
            RunFailure failed = to ? take_part(image, slot, *to, progress)
                                   : pass_over_part(image, slot, plan.read_passed_over, progress);
            if (failed) {
                return failed;
            }
        }
        if (to) {
            if (RunFailure failed = to->close()) {
                return failed;
            }
        }
        Sha256Digest digest{};
        const bool hashed = plan.hashed[slot] && !empty;
        if (hashed) {
            digest = progress.digest();
        }
        if (RunFailure failed = watcher.ended(slot, hashed ? &digest : nullptr)) {
            return failed;
        }
    }
    return {};
}

}  // namespace pim2nb0
