#include "convert/slots.h"

namespace pim2nb0 {

namespace {

// Both sides of a move: a PartDestination as transfer_part's sink.
struct DestinationSink {
    PartDestination& to;
    std::error_code write(ByteView plain) { return to.write(plain); }
};

RunFailure take_part(ImageSource& image, std::size_t slot, PartDestination& to,
                     PartProgress& progress) {
    const std::uint64_t offset = part_offset(image.sizes, slot);
    DestinationSink sink{to};
    TransferResult result =
        transfer_part(*image.file, sink, image.sizes[slot], TransferOrder::split,
                      run_buffer(offset, to.keeps_bytes() ? 0 : offset), progress);
    if (result.stop == TransferResult::Stop::write_failed) {
        return to.write_failure(result.error);
    }
    if (result.stop != TransferResult::Stop::none) {
        return image_transfer_failure(image, slot, result, image.path);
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
