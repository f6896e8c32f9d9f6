#include "convert/split.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "convert/folder_run.h"
#include "convert/image_source.h"
#include "convert/slots.h"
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

// A part file of the folder's commit, written under its temporary name.
class PartFile final : public PartDestination {
public:
    PartFile(Disk& disk, CommitSteps& steps, std::string path)
        : disk_(disk), steps_(steps), path_(std::move(path)) {}

    RunFailure open() override {
        if (std::error_code error = file_.create(disk_, steps_, path_)) {
            return cannot("create", path_, error.message());
        }
        return {};
    }
    std::error_code write(ByteView plain) override { return file_.write(plain); }
    RunFailure write_failure(const std::error_code& error) override {
        return cannot("write", path_, error.message());
    }
    RunFailure close() override {
        if (std::error_code error = file_.finish()) {
            return write_failure(error);
        }
        return {};
    }

    OutputFile& output() { return file_; }

private:
    Disk& disk_;
    CommitSteps& steps_;
    std::string path_;
    OutputFile file_;
};

// The one part a split writes to standard output, as its bytes are read.
class StandardOutputPart final : public PartDestination {
public:
    explicit StandardOutputPart(OpenFile& stream) : stream_(stream) {}

    std::error_code write(ByteView plain) override { return stream_.write(plain); }
    RunFailure write_failure(const std::error_code& error) override {
        return cannot("write to", "standard output", error.message());
    }

private:
    OpenFile& stream_;
};

// Each slot of a split begun and typed in the listing as the loop reaches
// it, and its digest kept where the run asks for digests.
class SplitListing final : public SlotWatcher {
public:
    SplitListing(const Request& request, Report& report, Listener& listener, std::string file)
        : request_(request), report_(report), listener_(listener), file_(std::move(file)) {}

    void begun(std::size_t slot) override {
        listener_.part_begun(
            slot, report_.sizes[slot],
            file_.empty() ? path_in(request_.folder, part_file_names[slot]) : file_);
    }
    void part_typed(std::size_t slot, PartType type) override { listener_.part_typed(slot, type); }
    RunFailure ended(std::size_t slot, const Sha256Digest* digest) override {
        if (digest) {
            report_.sha256[slot] = *digest;
        }
        return {};
    }

private:
    const Request& request_;
    Report& report_;
    Listener& listener_;
    std::string file_;  // where every part goes, or empty: each to its part file
};

// A split reads all of a part it passes over where it hashes it, or else
// what the probe needs to type it.
SlotPlan split_plan(const Request& request) {
    SlotPlan plan;
    plan.read_passed_over = request.digests ? std::numeric_limits<std::uint32_t>::max()
                                            : static_cast<std::uint32_t>(TYPE_PROBE_WINDOW);
    plan.hashed.fill(request.digests);
    return plan;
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

// The one slot chosen, to standard output: no folder is entered and no file
// written.
Report split_to_standard_output(const Request& request, Disk& disk, Listener& listener) {
    Report report;
    listener.split_begun(request.image);
    ImageSource image;
    if ((report.failure = open_chosen_parts(disk, request, "split", image))) {
        return report;
    }
    report.sizes = image.sizes;
    if (!request.output_stream || std::count(image.chosen.begin(), image.chosen.end(), true) != 1) {
        report.failure = cannot("split", request.image, "standard output takes one part alone");
        return report;
    }
    SlotPlan plan = split_plan(request);
    StandardOutputPart out(*request.output_stream);
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (image.chosen[slot]) {
            plan.destinations[slot] = &out;
        }
    }
    SplitListing listing(request, report, listener, STANDARD_OUTPUT_NAME);
    report.failure = move_slots(image, plan, listing, listener);
    return report;
}

}  // namespace

Report split_image(const Request& request, Disk& disk, CommitSteps& steps, Listener& listener) {
    if (request.output == STANDARD_OUTPUT_NAME) {
        return split_to_standard_output(request, disk, listener);
    }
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

    std::array<std::optional<PartFile>, PART_SLOT_COUNT> parts;
    std::vector<OutputFile*> written;
    SlotPlan plan = split_plan(request);
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (writes[slot]) {
            parts[slot].emplace(disk, steps, path_in(request.folder, part_file_names[slot]));
            PartFile& part = *parts[slot];
            plan.destinations[slot] = &part;
            written.push_back(&part.output());
        }
    }
    SplitListing listing(request, report, listener, "");
    if ((report.failure = move_slots(image, plan, listing, listener))) {
        return report;
    }
    image.file->close();
    if (!(report.failure = run.commit(request.folder, written, report.note))) {
        report.left_over = part_files_left_over(disk, request.folder, sizes);
    }
    return report;
}

}  // namespace pim2nb0
