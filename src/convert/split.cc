#include <array>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/report.h"
#include "convert/run_folder.h"
#include "convert/transfer.h"
#include "fileio/file_io.h"
#include "image/image_format.h"

namespace pim2nb0 {

namespace {

void report_truncation(const char* path, const Truncation& truncation, std::uint64_t length) {
    std::string where = truncation.region == Truncation::Region::index_block
                            ? std::string("index block")
                            : "part " + std::to_string(truncation.slot + 1) + " (" +
                                  part_slot_labels[truncation.slot] + ")";
    std::string reason = "image is truncated: " + where + " ends at byte " +
                         std::to_string(truncation.needed) + ", the file has " +
                         std::to_string(length) + " bytes";
    report_failure("split", path, reason.c_str());
}

// Nothing is written unless every part file the split will write can be
// replaced, and none of them is the image itself.
bool part_files_replaceable(const char* path, const FileId& image_id, const SlotSizes& sizes) {
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (sizes[slot] == 0) {
            continue;
        }
        const char* name = part_file_names[slot];
        FileStatus status;
        if (std::error_code error = path_status(name, status)) {
            report_failure("write", name, error);
            return false;
        }
        if (status.kind == FileKind::other) {
            report_failure("write", name, "not a regular file");
            return false;
        }
        if (status.kind == FileKind::regular && status.id == image_id) {
            std::string reason = "it is " + std::string(name) + ", which the split would overwrite";
            report_failure("split", path, reason.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

Outcome split_image(const char* path) {
    FolderLock lock;
    if (!enter_folder(".", lock)) {
        return Outcome::failed;
    }
    std::printf("Input file (PIM): %s\n", path);

    FileStatus status;
    if (path_status(path, status) || status.kind == FileKind::missing) {
        std::printf("Failed opening input file!\n");
        return Outcome::failed;
    }
    if (status.kind != FileKind::regular) {
        report_failure("split", path, "not a regular file");
        return Outcome::failed;
    }
    InputFile image;
    if (image.open(path)) {
        std::printf("Failed opening input file!\n");
        return Outcome::failed;
    }
    if (std::error_code error = image.status(status)) {
        report_failure("read", path, error);
        return Outcome::failed;
    }
    if (status.kind != FileKind::regular) {
        report_failure("split", path, "not a regular file");
        return Outcome::failed;
    }

    SlotSizes sizes{};
    if (status.size >= INDEX_BLOCK_SIZE) {
        IndexBlock block{};
        std::error_code error;
        if (image.read({block.data(), block.size()}, error) != block.size()) {
            report_failure("read", path, error ? error.message().c_str() : "file ended early");
            return Outcome::failed;
        }
        sizes = decode_slot_sizes(block);
    }
    if (std::optional<Truncation> truncation = find_truncation(sizes, status.size)) {
        report_truncation(path, *truncation, status.size);
        return Outcome::failed;
    }
    if (!part_files_replaceable(path, status.id, sizes)) {
        return Outcome::failed;
    }

    std::array<OutputFile, PART_SLOT_COUNT> parts;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        const char* name = part_file_names[slot];
        if (sizes[slot] != 0) {
            if (std::error_code error = parts[slot].create(name)) {
                report_failure("create", name, error);
                return Outcome::failed;
            }
        }
        std::printf("Part %zu (%s) size: 0x%" PRIx32 " Type: ", slot + 1, part_slot_labels[slot],
                    sizes[slot]);
        if (sizes[slot] == 0) {
            std::printf("N/A\n");
            continue;
        }
        TransferResult result =
            transfer_part(image, parts[slot], sizes[slot], TransferOrder::split);
        if (result.failure != TransferResult::Failure::none) {
            report_transfer_failure(result, path, name, sizes[slot]);
            return Outcome::failed;
        }
        if (std::error_code error = parts[slot].finish()) {
            report_failure("write", name, error);
            return Outcome::failed;
        }
    }
    image.close();

    std::vector<OutputFile*> written;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (sizes[slot] != 0) {
            written.push_back(&parts[slot]);
        }
    }
    return commit_outputs(".", written) ? Outcome::done : Outcome::failed;
}

}  // namespace pim2nb0
