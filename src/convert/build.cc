#include "convert/build.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "convert/folder_run.h"
#include "convert/transfer.h"
#include "fileio/disk.h"
#include "fileio/output_file.h"
#include "fileio/own_names.h"
#include "image/image_format.h"

namespace pim2nb0 {

namespace {

// Opens the slot's part file, which stays open for the write pass, so that
// each part file is looked at once. A missing one leaves its slot empty; one
// that exists but can't be taken in whole stops the build.
RunFailure survey_part_file(Disk& disk, const std::string& file, std::unique_ptr<OpenFile>& part,
                            FileStatus& status, std::uint32_t& size) {
    if (std::error_code error = disk.open_to_read(file, part, status)) {
        return cannot("open", file, error.message());
    }
    if (status.kind == FileKind::missing) {
        return {};
    }
    if (status.kind != FileKind::regular) {
        return not_a_regular_file("read", file);
    }
    if (status.size > MAX_PART_SIZE) {
        return cannot("build from", file,
                      std::to_string(status.size) + " bytes, more than the " +
                          std::to_string(MAX_PART_SIZE) + " a part can hold");
    }
    size = static_cast<std::uint32_t>(status.size);
    return {};
}

// The part must end where it was measured: a byte more means it grew.
RunFailure check_part_ended(const std::string& file, OpenFile& part, std::uint32_t size) {
    std::uint8_t extra = 0;
    std::error_code error;
    if (part.read({&extra, 1}, error) != 0 || error) {
        return cannot(
            "read", file,
            error ? error.message()
                  : "file grew after it was measured at " + std::to_string(size) + " bytes");
    }
    return {};
}

// The image's bytes on their way to its file, hashed where the run asks.
class ImageSink {
public:
    // The output file is held by reference, so it must outlive the sink.
    ImageSink(OutputFile& file, bool digests) : file_(file), digests_(digests) {}

    std::error_code write(ByteView bytes) {
        // Hashed before the write's outcome is known: a failed write ends the build, and the
        // digest is then never asked for.
        if (digests_) {
            sha256_.update(bytes);
        }
        return file_.write(bytes);
    }
    // Finishes the hash, so it is called once, after the last write.
    Sha256Digest digest() { return sha256_.finish(); }

private:
    OutputFile& file_;
    bool digests_;
    Sha256 sha256_;
};

// The part files a build found in its folder, each open from the survey to
// the write pass: a slot without one is empty.
struct PartFiles {
    std::array<std::unique_ptr<OpenFile>, PART_SLOT_COUNT> open;
    std::array<FileStatus, PART_SLOT_COUNT> statuses;
    std::array<std::string, PART_SLOT_COUNT> paths;
};

// Measures each slot's part file in `folder`, telling the listener; a folder
// without any is no image to build.
RunFailure survey_part_files(Disk& disk, const std::string& folder, Listener& listener,
                             PartFiles& parts, SlotSizes& sizes) {
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        parts.paths[slot] = path_in(folder, part_file_names[slot]);
        if (RunFailure failed = survey_part_file(disk, parts.paths[slot], parts.open[slot],
                                                 parts.statuses[slot], sizes[slot])) {
            return failed;
        }
        if (parts.open[slot]) {
            listener.part_measured(slot, sizes[slot], parts.paths[slot]);
        }
    }
    // An image of five empty slots is never what was meant: the folder is
    // the wrong one, and an earlier image stays as it is.
    if (std::none_of(parts.open.begin(), parts.open.end(),
                     [](const std::unique_ptr<OpenFile>& part) { return part != nullptr; })) {
        RunFailure failed;
        failed.cause = RunFailure::Cause::no_part_files;
        failed.file = folder_or_here(folder);
        return failed;
    }
    return {};
}

// An image named on the command line is written only to a file that is
// neither a folder nor one of the part files read; in a folder other than the
// part files', whose lock is then taken too.
RunFailure check_output(Disk& disk, const std::string& path, const std::string& part_folder,
                        const PartFiles& parts, bool& other_folder) {
    const std::string folder = parent_folder(path);
    const std::string name = path.substr(folder.size());
    if (name != "." && name != ".." && !name.empty() && entry_name(name).empty()) {
        return cannot("write", path, "a name of dots and blanks alone names no file");
    }
    if (names_a_stream(path)) {
        return cannot("build", path, "a name with ':' names a stream of a file, not a file");
    }
    if (is_folder_lock_name(name)) {
        return cannot("build", path, "it is the lock of its folder, which this run holds");
    }
    FileStatus target;
    if (RunFailure failed = look_at_output(disk, path, target)) {
        return failed;
    }
    if (is_own_name(entry_name(name))) {
        return cannot("build", path,
                      "the next run there would take it for a file of its own and remove it");
    }
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (target.kind == FileKind::regular && parts.open[slot] &&
            parts.statuses[slot].id == target.id) {
            return cannot("build", path, "it is " + parts.paths[slot] + ", which the build reads");
        }
    }
    FileStatus here;
    FileStatus there;
    if (std::error_code error = disk.path_status(folder_or_here(part_folder), here)) {
        return cannot("read", folder_or_here(part_folder), error.message());
    }
    if (std::error_code error = disk.path_status(folder_or_here(folder), there)) {
        return cannot("write", folder_or_here(folder), error.message());
    }
    other_folder = there.kind == FileKind::missing || !(here.id == there.id);
    if (!other_folder) {
        for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
            if (same_entry_name(name, part_file_names[slot])) {
                return cannot("build", path, "the next build would take it as " + slot_title(slot));
            }
        }
    }
    return {};
}

// Where the image goes: the file named on the command line, or
// zm61_new.pim in the part files' folder; `other_folder` where that is
// another folder, whose lock the run takes too.
RunFailure choose_output(Disk& disk, const Request& request, const PartFiles& parts,
                         std::string& path, std::string& folder, bool& other_folder) {
    other_folder = false;
    if (request.output.empty()) {
        path = path_in(request.folder, OUTPUT_IMAGE_NAME);
        folder = request.folder;
        FileStatus target;
        return look_at_output(disk, path, target);
    }
    path = request.output;
    folder = parent_folder(path);
    return check_output(disk, path, request.folder, parts, other_folder);
}

// Writes the index block, then each part file's bytes in its slot's place,
// each checked to end where it was measured.
RunFailure write_image(OutputFile& image, const std::string& path, PartFiles& parts,
                       const Request& request, Listener& listener, Report& report) {
    const SlotSizes& sizes = report.sizes;
    ImageSink sink(image, request.digests);
    IndexBlock block = encode_index_block(sizes);
    if (std::error_code error = sink.write({block.data(), block.size()})) {
        return cannot("write", path, error.message());
    }
    report.image_size = part_end_offset(sizes, PART_SLOT_COUNT - 1);
    PartProgress progress(listener, report.image_size - INDEX_BLOCK_SIZE);
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (sizes[slot] == 0) {
            continue;
        }
        const std::string& file = parts.paths[slot];
        listener.part_begun(slot, sizes[slot], file);
        progress.begin(slot, request.digests);
        TransferResult result =
            transfer_part(*parts.open[slot], sink, sizes[slot], TransferOrder::build,
                          run_buffer(0, part_offset(sizes, slot)), progress);
        if (result.stop != TransferResult::Stop::none) {
            return transfer_failure(result, file, path, sizes[slot]);
        }
        if (RunFailure failed = check_part_ended(file, *parts.open[slot], sizes[slot])) {
            return failed;
        }
        parts.open[slot]->close();
        if (request.digests) {
            report.sha256[slot] = progress.digest();
        }
    }
    if (request.digests) {
        report.image_sha256 = sink.digest();
    }
    if (std::error_code error = image.finish()) {
        return cannot("write", path, error.message());
    }
    return {};
}

}  // namespace

Report build_image(const Request& request, Disk& disk, CommitSteps& steps, Listener& listener) {
    Report report;
    FolderRun run(disk, steps);
    PartFiles parts;
    if ((report.failure = run.enter(request.folder, "", listener)) ||
        (report.failure = survey_part_files(disk, request.folder, listener, parts, report.sizes))) {
        return report;
    }
    std::string path;
    std::string folder;
    bool other_folder = false;
    if ((report.failure = choose_output(disk, request, parts, path, folder, other_folder))) {
        return report;
    }
    FolderRun other_run(disk, steps);  // of the image's folder, where the part files are not
    if (other_folder && (report.failure = other_run.enter(folder, "", listener))) {
        return report;
    }
    listener.image_begun(path);
    OutputFile image;
    if (std::error_code error = image.create(disk, steps, path)) {
        report.failure = cannot("create", path, error.message());
        return report;
    }
    if ((report.failure = write_image(image, path, parts, request, listener, report))) {
        return report;
    }
    report.failure = (other_folder ? other_run : run).commit(folder, {&image}, report.note);
    return report;
}

}  // namespace pim2nb0
