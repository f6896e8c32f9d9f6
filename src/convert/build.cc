#include "convert/build.h"

#include <array>
#include <string>

#include "convert/steps.h"
#include "convert/transfer.h"
#include "fileio/file.h"
#include "fileio/folder_lock.h"
#include "fileio/output_file.h"
#include "image/image_format.h"

namespace pim2nb0 {

namespace {

// Opens the slot's part file, which stays open for the write pass, so that
// each part file is looked at once. A missing one leaves its slot empty; one
// that exists but can't be taken in whole stops the build.
Failure survey_part_file(const std::string& file, File& part, std::uint32_t& size) {
    FileStatus status;
    if (std::error_code error = part.open_to_read(file, status)) {
        return failure("open", file, error.message());
    }
    if (status.kind == FileKind::missing) {
        return {};
    }
    if (status.kind != FileKind::regular) {
        return failure("read", file, "not a regular file");
    }
    if (status.size > MAX_PART_SIZE) {
        return failure("build from", file,
                       std::to_string(status.size) + " bytes, more than the " +
                           std::to_string(MAX_PART_SIZE) + " a part can hold");
    }
    size = static_cast<std::uint32_t>(status.size);
    return {};
}

// The part must end where it was measured: a byte more means it grew.
Failure check_part_ended(const std::string& file, File& part, std::uint32_t size) {
    std::uint8_t extra = 0;
    std::error_code error;
    if (part.read({&extra, 1}, error) != 0 || error) {
        return failure(
            "read", file,
            error ? error.message()
                  : "file grew after it was measured at " + std::to_string(size) + " bytes");
    }
    return {};
}

}  // namespace

Report build_image(const Request& request, Listener& listener) {
    Report report;
    FolderLock lock;
    if ((report.failure = enter_folder(request.folder, "", lock, listener))) {
        return report;
    }
    SlotSizes& sizes = report.sizes;
    std::array<File, PART_SLOT_COUNT> parts;
    std::array<std::string, PART_SLOT_COUNT> files;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        files[slot] = path_in(request.folder, part_file_names[slot]);
        if ((report.failure = survey_part_file(files[slot], parts[slot], sizes[slot]))) {
            return report;
        }
        if (parts[slot].is_open()) {
            listener.part_measured(slot, sizes[slot], files[slot]);
        }
    }

    const std::string path = path_in(request.folder, OUTPUT_IMAGE_NAME);
    listener.image_begun(path);
    FileStatus target;
    if (std::error_code error = path_status(path, target)) {
        report.failure = failure("write", path, error.message());
        return report;
    }
    if (target.kind == FileKind::other) {
        report.failure = failure("write", path, "not a regular file");
        return report;
    }
    OutputFile image;
    if (std::error_code error = image.create(path)) {
        report.failure = failure("create", path, error.message());
        return report;
    }
    IndexBlock block = encode_index_block(sizes);
    if (std::error_code error = image.write({block.data(), block.size()})) {
        report.failure = failure("write", path, error.message());
        return report;
    }
    PartProgress progress(listener, part_end_offset(sizes, PART_SLOT_COUNT - 1) - INDEX_BLOCK_SIZE);
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (sizes[slot] == 0) {
            continue;
        }
        listener.part_begun(slot, sizes[slot], files[slot]);
        progress.begin(slot);
        TransferResult result =
            transfer_part(parts[slot], image, sizes[slot], TransferOrder::build,
                          block_plan(0, part_end_offset(sizes, slot) - sizes[slot]), progress);
        if (result.failure != TransferResult::Failure::none) {
            report.failure = transfer_failure(result, files[slot], path, sizes[slot]);
            return report;
        }
        if ((report.failure = check_part_ended(files[slot], parts[slot], sizes[slot]))) {
            return report;
        }
        parts[slot].close();
    }
    if (std::error_code error = image.finish()) {
        report.failure = failure("write", path, error.message());
        return report;
    }
    report.failure = commit_outputs(request.folder, {&image});
    return report;
}

}  // namespace pim2nb0
