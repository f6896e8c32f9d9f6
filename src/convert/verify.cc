#include "convert/verify.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "convert/folder_run.h"
#include "convert/image_source.h"
#include "convert/recovery.h"
#include "convert/slots.h"
#include "convert/transfer.h"
#include "fileio/disk.h"

namespace pim2nb0 {

namespace {

// Where the part file's bytes are read: a buffer of its own, beside the run's
// one buffer that holds the image's.
MutableByteView file_buffer() {
    // Static, so each call hands out the same bytes: a read overwrites what the one before it
    // brought.
    alignas(MEMORY_PAGE_SIZE) static std::uint8_t buffer[TRANSFER_BLOCK_SIZE];
    return {buffer, sizeof buffer};
}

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

// Takes the image's part in plain bytes, block by block, and reads as many
// bytes of the slot's part file, where there is one, to set against them;
// then the rest of the file, to learn its length and digest.
class PartComparison final : public PartDestination {
public:
    PartComparison(Disk& disk, VerifiedPart& part, bool digests)
        : disk_(disk), part_(part), digests_(digests) {}

    RunFailure open() override {
        if (RunFailure failed = open_part_file(disk_, part_, opened_)) {
            return failed;
        }
        file_ = part_.file_found ? opened_.get() : nullptr;
        return {};
    }

    std::error_code write(ByteView plain) override {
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

    RunFailure write_failure(const std::error_code& error) override {
        return cannot("read", part_.file, error.message());
    }

    // Closes the part file once it is read whole, before the next slot's opens.
    RunFailure close() override {
        if (std::error_code error = read_rest()) {
            return write_failure(error);
        }
        finish();
        opened_.reset();
        file_ = nullptr;
        return {};
    }

private:
    // What the file holds beyond the part.
    std::error_code read_rest() {
        if (!file_ || ended_) {
            return {};
        }
        MutableByteView buffer = file_buffer();
        std::error_code error;
        // A short read ends the loop. If the rest is an exact multiple of the buffer, one more
        // read returns 0.
        while (read_file(buffer, error) == buffer.size && !error) {
        }
        return error;
    }

    void finish() {
        if (!file_) {
            return;
        }
        part_.file_size = read_;
        // Reached when the bytes compared were equal but the file goes on: a part of 100 bytes
        // against a file of 130 differs at 100.
        if (!part_.first_difference && read_ != part_.size) {
            part_.first_difference = std::min<std::uint64_t>(read_, part_.size);
        }
        if (digests_) {
            part_.file_sha256 = sha256_.finish();
        }
    }

    // Every read of the part file goes through here, so that its length and its digest cover the
    // same bytes.
    std::size_t read_file(MutableByteView into, std::error_code& error) {
        std::size_t got = file_->read(into, error);
        read_ += got;
        if (digests_) {
            sha256_.update(into.first(got));
        }
        return got;
    }

    Disk& disk_;
    VerifiedPart& part_;
    std::unique_ptr<OpenFile> opened_;
    OpenFile* file_ = nullptr;
    bool digests_;
    // Set by the first short read; nothing is read from the file after it.
    bool ended_ = false;
    std::uint64_t compared_ = 0;
    std::uint64_t read_ = 0;
    Sha256 sha256_;
};

// Needs file_size and first_difference as finish leaves them. Empty parts are judged first,
// because a file with bytes in it gets a difference at 0 there and would otherwise count as
// differs, not left_over.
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

// Each slot's type kept in the report, and each slot chosen judged once
// its part and its part file are read.
class Judging final : public SlotWatcher {
public:
    explicit Judging(VerifyReport& report) : report_(report) {}

    void part_typed(std::size_t slot, PartType type) override { report_.parts[slot].type = type; }
    RunFailure ended(std::size_t slot, const Sha256Digest* digest) override {
        if (!report_.chosen[slot]) {
            return {};
        }
        VerifiedPart& part = report_.parts[slot];
        if (digest) {
            part.sha256 = *digest;
        }
        part.verdict = verdict_of(part);
        part.checked = true;
        return {};
    }

private:
    VerifyReport& report_;
};

// A reader may neither roll back nor finish another run's commit: it does
// not hold the folder alone, and may not be allowed to write there. A
// folder that a killed run left so is not checked.
RunFailure check_no_commit_left(CommitSteps& steps, const std::string& folder) {
    std::string record;
    if (std::error_code error = commit_to_roll_back(
            folder, {part_file_names.begin(), part_file_names.end()}, steps, record)) {
        return cannot("verify", folder, cannot_read(record, folder, error));
    }
    if (!record.empty()) {
        return cannot("verify", folder,
                      "a run killed there left its commit unfinished: the next split "
                      "or build there puts the earlier part files back (" +
                          record + ")");
    }
    return {};
}

}  // namespace

VerifyReport verify_image(const Request& request, Disk& disk, CommitSteps& steps,
                          Listener& listener) {
    VerifyReport report;
    FolderRun run(disk, steps);
    if ((report.failure = run.lock(request.folder, LockKind::read)) ||
        (report.failure = check_no_commit_left(steps, folder_or_here(request.folder)))) {
        return report;
    }
    ImageSource image;
    if ((report.failure = open_image(disk, request.image, "verify", image))) {
        return report;
    }
    std::array<std::optional<PartComparison>, PART_SLOT_COUNT> comparisons;
    SlotPlan plan;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        VerifiedPart& part = report.parts[slot];
        part.file = path_in(request.folder, part_file_names[slot]);
        part.size = image.sizes[slot];
        part.offset = part_offset(image.sizes, slot);
        report.chosen[slot] = request.takes(slot);
        if (report.chosen[slot]) {
            comparisons[slot].emplace(disk, part, request.digests);
            plan.destinations[slot] = &*comparisons[slot];
            plan.hashed[slot] = request.digests;
        }
    }
    Judging judging(report);
    report.failure = move_slots(image, plan, judging, listener);
    return report;
}

}  // namespace pim2nb0
