#include "convert/split.h"

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "convert/folder_run.h"
#include "convert/image_source.h"
#include "convert/transfer.h"
#include "fileio/disk.h"
#include "fileio/output_file.h"
#include "image/image_format.h"

namespace pim2nb0 {

namespace {

// Nothing is written unless every part file the split will write can be
// replaced, and none of them is the image itself.
RunFailure check_part_files(Disk& disk, const Request& request, const FileStatus& image,
                            const SlotChoice& writes) {
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (!writes[slot]) {
            continue;
        }
        std::string file = path_in(request.folder, part_file_names[slot]);
        FileStatus status;
        if (RunFailure failed = look_at_output(disk, file, status)) {
            return failed;
        }
        if (status.kind == FileKind::regular && image.kind == FileKind::regular &&
            status.id == image.id) {
            return cannot("split", request.image,
                          "it is " + file + ", which the split would overwrite");
        }
    }
    return {};
}

// Moves the part in `slot` out of the image into `part`, or over it when
// there is none, reading only its first `read_unwritten` bytes: what the
// probe needs to type it, or all where its digest is asked for.
RunFailure move_part(Disk& disk, CommitSteps& steps, ImageSource& image, std::size_t slot,
                     OutputFile* part, std::uint32_t read_unwritten, const std::string& file,
                     Listener& listener, PartProgress& progress) {
    const std::uint32_t size = image.sizes[slot];
    if (part) {
        if (std::error_code error = part->create(disk, steps, file)) {
            return cannot("create", file, error.message());
        }
    }
    listener.part_begun(slot, size, file);
    if (size == 0) {
        return {};
    }
    if (!part) {
        return pass_over_part(image, slot, read_unwritten, progress);
    }
    const std::uint64_t offset = part_offset(image.sizes, slot);
    TransferResult result = transfer_part(*image.file, *part, size, TransferOrder::split,
                                          run_buffer(offset, 0), progress);
    if (result.stop != TransferResult::Stop::none) {
        return image_transfer_failure(image, slot, result, file);
    }
    if (std::error_code error = part->finish()) {
        return cannot("write", file, error.message());
    }
    return {};
}

// An empty slot touches no part file: one there from before stays, and the
// next build takes it in. Where it can't be looked at, a build would fail on
// it, and nothing is told.
std::vector<std::string> part_files_left_over(Disk& disk, const std::string& folder,
                                              const SlotSizes& sizes) {
    std::vector<std::string> left_over;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (sizes[slot] != 0) {
            continue;
        }
        std::string file = path_in(folder, part_file_names[slot]);
        FileStatus status;
        if (!disk.path_status(file, status) && status.kind == FileKind::regular &&
            status.size != 0) {
            left_over.push_back(std::move(file));
        }
    }
    return left_over;
}

}  // namespace

Report split_image(const Request& request, Disk& disk, CommitSteps& steps, Listener& listener) {
    Report report;
    FolderRun run(disk, steps);
    const std::string& reads = request.image;
    report.failure = request.folder.empty() ? run.enter(request.folder, reads, listener)
                                            : run.make_and_enter(request.folder, reads, listener);
    if (report.failure) {
        return report;
    }
    listener.split_begun(request.image);
    ImageSource image;
    if ((report.failure = open_chosen_parts(disk, request, "split", image))) {
        return report;
    }
    const SlotSizes& sizes = image.sizes;
    report.sizes = sizes;
    SlotChoice writes{};
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        writes[slot] = image.chosen[slot] && sizes[slot] != 0;
    }
    if ((report.failure = check_part_files(disk, request, image.status, writes))) {
        return report;
    }

    std::array<OutputFile, PART_SLOT_COUNT> parts;
    const std::uint32_t read_unwritten = request.digests
                                             ? std::numeric_limits<std::uint32_t>::max()
                                             : static_cast<std::uint32_t>(TYPE_PROBE_WINDOW);
    std::uint64_t total = 0;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        total += bytes_read_for(image, slot, writes[slot], read_unwritten);
    }
    PartProgress progress(listener, total);
    std::vector<OutputFile*> written;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        std::string file = path_in(request.folder, part_file_names[slot]);
        progress.begin(slot, request.digests);
        if ((report.failure =
                 move_part(disk, steps, image, slot, writes[slot] ? &parts[slot] : nullptr,
                           read_unwritten, file, listener, progress))) {
            return report;
        }
        if (request.digests && sizes[slot] != 0) {
            report.sha256[slot] = progress.digest();
        }
        if (writes[slot]) {
            written.push_back(&parts[slot]);
        }
    }
    image.file->close();
    if (!(report.failure = run.commit(request.folder, written, report.note))) {
        report.left_over = part_files_left_over(disk, request.folder, sizes);
    }
    return report;
}

}  // namespace pim2nb0
