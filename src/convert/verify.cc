#include "convert/verify.h"

#include <algorithm>
#include <memory>

#include "convert/folder_run.h"
#include "convert/image_source.h"
#include "convert/recovery.h"
#include "convert/transfer.h"
#include "fileio/disk.h"

namespace pim2nb0 {

namespace {

// Where the part file's bytes are read: a buffer of its own, beside the run's
// one buffer that holds the image's.
MutableByteView file_buffer() {
    alignas(MEMORY_PAGE_SIZE) static std::uint8_t buffer[TRANSFER_BLOCK_SIZE];
    return {buffer, sizeof buffer};
}

// Takes the image's part in plain bytes, block by block, and reads as many
// bytes of the part file to set against them.
class PartComparison {
public:
    PartComparison(OpenFile* file, VerifiedPart& part, bool digests)
        : file_(file), part_(part), digests_(digests) {}

    std::error_code write(ByteView plain) {
        if (!file_ || ended_) {
            return {};
        }
        std::error_code error;
        MutableByteView buffer = file_buffer();
        std::size_t got = read_file({buffer.data, std::min(plain.size, buffer.size)}, error);
        if (error) {
            return error;
        }
        if (!part_.first_difference) {
            std::size_t same = static_cast<std::size_t>(
                std::mismatch(plain.begin(), plain.begin() + got, buffer.begin()).first -
                plain.begin());
            if (same < plain.size) {
                part_.first_difference = compared_ + same;
            }
        }
        compared_ += plain.size;
        ended_ = got < plain.size;
        return {};
    }

    // What the file holds beyond the part, read to learn its length and digest.
    std::error_code read_rest() {
        if (!file_ || ended_) {
            return {};
        }
        MutableByteView buffer = file_buffer();
        std::error_code error;
        while (read_file(buffer, error) == buffer.size && !error) {
        }
        return error;
    }

    void finish() {
        if (!file_) {
            return;
        }
        part_.file_size = read_;
        if (!part_.first_difference && read_ != part_.size) {
            part_.first_difference = std::min<std::uint64_t>(read_, part_.size);
        }
        if (digests_) {
            part_.file_sha256 = sha256_.finish();
        }
    }

private:
    std::size_t read_file(MutableByteView into, std::error_code& error) {
        std::size_t got = file_->read(into, error);
        read_ += got;
        if (digests_) {
            sha256_.update(into.first(got));
        }
        return got;
    }

    OpenFile* file_;
    VerifiedPart& part_;
    bool digests_;
    bool ended_ = false;
    std::uint64_t compared_ = 0;
    std::uint64_t read_ = 0;
    Sha256 sha256_;
};

// Opens the slot's part file, if there is one, to read it whole.
RunFailure open_part_file(Disk& disk, VerifiedPart& part, std::unique_ptr<OpenFile>& file) {
    FileStatus status;
    if (std::error_code error = disk.open_to_read(part.file, file, status)) {
        return cannot("open", part.file, error.message());
    }
    if (!regular_or_missing(status.kind)) {
        return not_a_regular_file("read", part.file);
    }
    part.file_found = status.kind == FileKind::regular;
    return {};
}

Verdict verdict_of(const VerifiedPart& part) {
    if (part.size == 0) {
        return !part.file_found      ? Verdict::empty
               : part.file_size == 0 ? Verdict::matches
                                     : Verdict::left_over;
    }
    if (!part.file_found) {
        return Verdict::missing;
    }
    return part.first_difference ? Verdict::differs : Verdict::matches;
}

}  // namespace

VerifyReport verify_image(const Request& request, Disk& disk, CommitSteps& steps,
                          Listener& listener) {
    VerifyReport report;
    FolderRun run(disk, steps);
    if ((report.failure = run.lock(request.folder, LockKind::read))) {
        return report;
    }
    // A reader may neither roll back nor finish another run's commit: it
    // does not hold the folder alone, and may not be allowed to write there.
    const std::string folder = folder_or_here(request.folder);
    std::string record;
    if (std::error_code error = commit_to_roll_back(
            folder, {part_file_names.begin(), part_file_names.end()}, steps, record)) {
        report.failure = cannot("verify", folder, cannot_read(record, folder, error));
        return report;
    }
    if (!record.empty()) {
        report.failure = cannot("verify", folder,
                                "a run killed there left its commit unfinished: the next split "
                                "or build there puts the earlier part files back (" +
                                    record + ")");
        return report;
    }
    const std::string& path = request.image;
    ImageSource image;
    if ((report.failure = open_image(disk, path, "verify", image))) {
        return report;
    }
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        report.chosen[slot] = request.takes(slot);
    }

    std::uint64_t total = 0;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        total += bytes_read_for(image, slot, report.chosen[slot], 0);
    }
    PartProgress progress(listener, total);
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        VerifiedPart& part = report.parts[slot];
        part.file = path_in(request.folder, part_file_names[slot]);
        part.size = image.sizes[slot];
        part.offset = part_offset(image.sizes, slot);
        if (!report.chosen[slot]) {
            // Sought over in a file, read past in a stream.
            progress.begin(slot, false, &part.type);
            if (part.size != 0 && (report.failure = pass_over_part(image, slot, 0, progress))) {
                return report;
            }
            continue;
        }
        std::unique_ptr<OpenFile> file;
        if ((report.failure = open_part_file(disk, part, file))) {
            return report;
        }
        PartComparison comparison(part.file_found ? file.get() : nullptr, part, request.digests);
        if (part.size != 0) {
            progress.begin(slot, request.digests, &part.type);
            TransferResult result =
                transfer_part(*image.file, comparison, part.size, TransferOrder::split,
                              run_buffer(part.offset, 0), progress);
            if (result.stop == TransferResult::Stop::write_failed) {
                report.failure = cannot("read", part.file, result.error.message());
                return report;
            }
            if (result.stop != TransferResult::Stop::none) {
                report.failure = image_transfer_failure(image, slot, result, part.file);
                return report;
            }
            if (request.digests) {
                part.sha256 = progress.digest();
            }
        }
        if (std::error_code error = comparison.read_rest()) {
            report.failure = cannot("read", part.file, error.message());
            return report;
        }
        comparison.finish();
        part.verdict = verdict_of(part);
        part.checked = true;
    }
    return report;
}

}  // namespace pim2nb0
