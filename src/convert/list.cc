#include "convert/list.h"

#include <algorithm>

#include "convert/image_source.h"
#include "convert/sha256.h"
#include "convert/slots.h"
#include "convert/transfer.h"

namespace pim2nb0 {

namespace {

std::uint64_t nonzero_bytes(ByteView bytes) {
    return static_cast<std::uint64_t>(
        std::count_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; }));
}

// What follows part 5 in a stream is known only once it has been read.
RunFailure read_to_end(ImageSource& image, std::uint64_t& length) {
    BlockPlan plan = run_buffer(0, 0);
    MutableByteView buffer{plan.buffer.data, plan.block};
    length = 0;
    for (;;) {
        std::error_code error;
        std::size_t got = image.file->read(buffer, error);
        length += got;
        if (error) {
            return cannot("read", image.path, error.message());
        }
        if (got < buffer.size) {
            return {};
        }
    }
}

// A part read whole for its digest alone.
class DigestOnly final : public PartDestination {
public:
    std::error_code write(ByteView /*plain*/) override { return {}; }
    RunFailure write_failure(const std::error_code& /*error*/) override { return {}; }
    bool keeps_bytes() const override { return false; }
};

// Each slot's type and digest kept in the listing, and each slot chosen
// told once its bytes are read.
class Listing final : public SlotWatcher {
public:
    Listing(ListReport& report, Listener& listener) : report_(report), listener_(listener) {}

    void part_typed(std::size_t slot, PartType type) override { report_.parts[slot].type = type; }
    RunFailure ended(std::size_t slot, const Sha256Digest* digest) override {
        ListedPart& part = report_.parts[slot];
        if (digest) {
            part.sha256 = *digest;
        }
        if (report_.chosen[slot]) {
            listener_.part_listed(slot, part);
        }
        return {};
    }

private:
    ListReport& report_;
    Listener& listener_;
};

}  // namespace

ListReport list_image(const Request& request, Disk& disk, Listener& listener) {
    ListReport report;
    ImageSource image;
    if ((report.failure = open_chosen_parts(disk, request, "list", image))) {
        return report;
    }
    report.chosen = image.chosen;
    report.index_tail_nonzero =
        nonzero_bytes(ByteView{image.index.data(), image.index.size()}.skip(SLOT_SIZES_LENGTH));

    DigestOnly digest;
    SlotPlan plan;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        ListedPart& part = report.parts[slot];
        part.size = image.sizes[slot];
        part.offset = part_offset(image.sizes, slot);
        if (report.chosen[slot]) {
            plan.destinations[slot] = &digest;
        }
        plan.hashed[slot] = report.chosen[slot];
    }
    Listing listing(report, listener);
    if ((report.failure = move_slots(image, plan, listing, listener))) {
        return report;
    }

    report.trailer_offset = part_end_offset(image.sizes, PART_SLOT_COUNT - 1);
    if (image.streamed) {
        if ((report.failure = read_to_end(image, report.trailer_size))) {
            return report;
        }
        report.image_size = report.trailer_offset + report.trailer_size;
    } else {
        report.image_size = image.status.size;
        report.trailer_size = image.status.size - report.trailer_offset;
    }
    return report;
}

}  // namespace pim2nb0
