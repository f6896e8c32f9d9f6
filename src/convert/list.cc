#include "convert/list.h"

#include <algorithm>

#include "convert/image_source.h"
#include "convert/sha256.h"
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

    DiscardingSink nowhere;
    std::uint64_t total = 0;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        total += bytes_read_for(image, slot, report.chosen[slot], 0);
    }
    PartProgress progress(listener, total);
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        ListedPart& part = report.parts[slot];
        part.size = image.sizes[slot];
        part.offset = part_offset(image.sizes, slot);
        if (part.size == 0) {
            if (report.chosen[slot]) {
                listener.part_listed(slot, part);
            }
            continue;
        }
        progress.begin(slot, report.chosen[slot], &part.type);
        if (!report.chosen[slot]) {
            if ((report.failure = pass_over_part(image, slot, 0, progress))) {
                return report;
            }
            continue;
        }
        TransferResult result = transfer_part(*image.file, nowhere, part.size, TransferOrder::split,
                                              run_buffer(part.offset, part.offset), progress);
        if (result.stop != TransferResult::Stop::none) {
            report.failure = image_transfer_failure(image, slot, result, image.path);
            return report;
        }
        part.sha256 = progress.digest();
        listener.part_listed(slot, part);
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
