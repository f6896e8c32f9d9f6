#include "convert/split.h"

#include <array>
#include <limits>
#include <optional>
#include <string>

#include "convert/steps.h"
#include "convert/transfer.h"
#include "fileio/file.h"
#include "fileio/output_file.h"
#include "image/image_format.h"

namespace pim2nb0 {

namespace {

Failure truncation_failure(const std::string& image, const Truncation& truncation,
                           std::uint64_t length) {
    std::string where = truncation.region == Truncation::Region::index_block
                            ? std::string("index block")
                            : slot_title(truncation.slot);
    return failure("split", image,
                   "image is truncated: " + where + " ends at byte " +
                       std::to_string(truncation.needed) + ", the file has " +
                       std::to_string(length) + " bytes");
}

// Nothing is written unless every part file the split will write can be
// replaced, and none of them is the image itself.
Failure check_part_files(const Request& request, const FileStatus& image,
                         const PartChoice& writes) {
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (!writes[slot]) {
            continue;
        }
        std::string file = path_in(request.folder, part_file_names[slot]);
        FileStatus status;
        if (std::error_code error = path_status(file, status)) {
            return failure("write", file, error.message());
        }
        if (status.kind == FileKind::other) {
            return failure("write", file, "not a regular file");
        }
        if (status.kind == FileKind::regular && image.kind == FileKind::regular &&
            status.id == image.id) {
            return failure("split", request.image,
                           "it is " + file + ", which the split would overwrite");
        }
    }
    return {};
}

}  // namespace

Report split_image(const Request& request, Listener& listener) {
    Report report;
    const std::string& path = request.image;
    const bool streamed = path == STANDARD_INPUT_NAME;
    File image;
    FileStatus status;
    std::error_code error =
        streamed ? image.open_standard_input(status) : image.open_to_read(path, status);
    if (error || status.kind == FileKind::missing) {
        error = error ? error : std::make_error_code(std::errc::no_such_file_or_directory);
        report.failure = {Failure::Kind::image_not_opened, "open", path, error.message()};
        return report;
    }
    if (!streamed && status.kind != FileKind::regular) {
        report.failure = failure("split", path, "not a regular file");
        return report;
    }

    // A stream's length is known only as far as it has been read.
    IndexBlock block{};
    std::size_t got = image.read({block.data(), block.size()}, error);
    if (error) {
        report.failure = failure("read", path, error.message());
        return report;
    }
    if (!streamed && got < block.size() && status.size >= block.size()) {
        report.failure = failure("read", path, "file ended early");
        return report;
    }
    SlotSizes& sizes = report.sizes;
    sizes = got == block.size() ? decode_slot_sizes(block) : SlotSizes{};
    std::uint64_t known_length = status.size;
    if (streamed) {
        known_length = got < block.size() ? got : std::numeric_limits<std::uint64_t>::max();
    }
    if (std::optional<Truncation> truncation = find_truncation(sizes, known_length)) {
        report.failure = truncation_failure(path, *truncation, known_length);
        return report;
    }

    PartChoice writes{};
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        bool chosen = !request.parts || (*request.parts)[slot];
        if (chosen && request.parts && sizes[slot] == 0) {
            report.failure = failure("split", path, slot_title(slot) + " is empty in this image");
            return report;
        }
        writes[slot] = chosen && sizes[slot] != 0;
    }
    if (!request.folder.empty()) {
        if (std::error_code made = make_directories(request.folder)) {
            report.failure = failure("create", request.folder, made.message());
            return report;
        }
    }
    if ((report.failure = check_part_files(request, status, writes))) {
        return report;
    }

    std::array<OutputFile, PART_SLOT_COUNT> parts;
    std::array<std::string, PART_SLOT_COUNT> files;
    PartProgress progress(listener, part_end_offset(sizes, PART_SLOT_COUNT - 1) - INDEX_BLOCK_SIZE);
    MutableByteView buffer = transfer_buffer();
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        files[slot] = path_in(request.folder, part_file_names[slot]);
        if (writes[slot]) {
            if (std::error_code created = parts[slot].create(files[slot])) {
                report.failure = failure("create", files[slot], created.message());
                return report;
            }
        }
        listener.part_begun(slot, sizes[slot], files[slot]);
        if (sizes[slot] == 0) {
            continue;
        }
        progress.begin(slot);
        DiscardingSink unchosen;
        TransferResult result = writes[slot]
                                    ? transfer_part(image, parts[slot], sizes[slot],
                                                    TransferOrder::split, buffer, progress)
                                    : transfer_part(image, unchosen, sizes[slot],
                                                    TransferOrder::split, buffer, progress);
        if (result.failure == TransferResult::Failure::source_ended && streamed) {
            std::uint64_t length = part_end_offset(sizes, slot) - sizes[slot] + result.bytes_read;
            Truncation truncation{Truncation::Region::part, slot, part_end_offset(sizes, slot)};
            report.failure = truncation_failure(path, truncation, length);
            return report;
        }
        if (result.failure != TransferResult::Failure::none) {
            report.failure = transfer_failure(result, path, files[slot], sizes[slot]);
            return report;
        }
        if (writes[slot]) {
            if (std::error_code finished = parts[slot].finish()) {
                report.failure = failure("write", files[slot], finished.message());
                return report;
            }
        }
    }
    image.close();

    InterruptsHeld held;  // all the part files are replaced, or none
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (!writes[slot]) {
            continue;
        }
        if (std::error_code replaced = parts[slot].commit()) {
            report.failure = failure("replace", files[slot], replaced.message());
            return report;
        }
    }
    return report;
}

}  // namespace pim2nb0
