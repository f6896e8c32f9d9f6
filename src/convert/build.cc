#include <cinttypes>
#include <cstdio>
#include <string>

#include "convert/convert.h"
#include "convert/report.h"
#include "convert/run_folder.h"
#include "convert/transfer.h"
#include "fileio/file_io.h"
#include "image/image_format.h"

namespace pim2nb0 {

namespace {

// A missing part file leaves its slot empty; one that exists but can't be
// taken in whole stops the build.
bool survey_part_file(std::size_t slot, std::uint32_t& size) {
    const char* name = part_file_names[slot];
    FileStatus status;
    if (std::error_code error = path_status(name, status)) {
        report_failure("read", name, error);
        return false;
    }
    if (status.kind == FileKind::missing) {
        return true;
    }
    if (status.kind != FileKind::regular) {
        report_failure("read", name, "not a regular file");
        return false;
    }
    InputFile part;
    if (std::error_code error = part.open(name)) {
        if (error == std::errc::no_such_file_or_directory) {
            return true;
        }
        report_failure("open", name, error);
        return false;
    }
    if (std::error_code error = part.status(status)) {
        report_failure("read", name, error);
        return false;
    }
    if (status.size > MAX_PART_SIZE) {
        std::string reason = std::to_string(status.size) + " bytes, more than the " +
                             std::to_string(MAX_PART_SIZE) + " a part can hold";
        report_failure("build from", name, reason.c_str());
        return false;
    }
    size = static_cast<std::uint32_t>(status.size);
    std::printf("Part %zu(%s) size: 0x%" PRIx32 "\n", slot + 1, part_slot_labels[slot], size);
    return true;
}

bool write_part(std::size_t slot, std::uint32_t size, OutputFile& image) {
    const char* name = part_file_names[slot];
    InputFile part;
    if (std::error_code error = part.open(name)) {
        report_failure("open", name, error);
        return false;
    }
    std::printf("Writing from %s, Type=", name);
    TransferResult result = transfer_part(part, image, size, TransferOrder::build);
    if (result.failure != TransferResult::Failure::none) {
        report_transfer_failure(result, name, OUTPUT_IMAGE_NAME, size);
        return false;
    }
    std::uint8_t extra = 0;
    std::error_code error;
    if (part.read({&extra, 1}, error) != 0 || error) {
        std::string reason =
            error ? error.message()
                  : "file grew after it was measured at " + std::to_string(size) + " bytes";
        report_failure("read", name, reason.c_str());
        return false;
    }
    return true;
}

}  // namespace

Outcome build_image() {
    FolderLock lock;
    if (!enter_folder(".", lock)) {
        return Outcome::failed;
    }
    SlotSizes sizes{};
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (!survey_part_file(slot, sizes[slot])) {
            return Outcome::failed;
        }
    }

    std::printf("\nOutput file: %s\n", OUTPUT_IMAGE_NAME);
    std::printf("Writing indices...\n");

    FileStatus target;
    if (std::error_code error = path_status(OUTPUT_IMAGE_NAME, target)) {
        report_failure("write", OUTPUT_IMAGE_NAME, error);
        return Outcome::failed;
    }
    if (target.kind == FileKind::other) {
        report_failure("write", OUTPUT_IMAGE_NAME, "not a regular file");
        return Outcome::failed;
    }
    OutputFile image;
    if (std::error_code error = image.create(OUTPUT_IMAGE_NAME)) {
        report_failure("create", OUTPUT_IMAGE_NAME, error);
        return Outcome::failed;
    }
    IndexBlock block = encode_index_block(sizes);
    if (std::error_code error = image.write({block.data(), block.size()})) {
        report_failure("write", OUTPUT_IMAGE_NAME, error);
        return Outcome::failed;
    }
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (sizes[slot] != 0 && !write_part(slot, sizes[slot], image)) {
            return Outcome::failed;
        }
    }
    if (std::error_code error = image.finish()) {
        report_failure("write", OUTPUT_IMAGE_NAME, error);
        return Outcome::failed;
    }
    return commit_outputs(".", {&image}) ? Outcome::done : Outcome::failed;
}

}  // namespace pim2nb0
