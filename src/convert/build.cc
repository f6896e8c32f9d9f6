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
    ImageSink(OutputFile& file, bool digests) : file_(file), digests_(digests) {}

    std::error_code write(ByteView bytes) {
        if (digests_) {
            sha256_.update(bytes);
        }
        return file_.write(bytes);
    }
    Sha256Digest digest() { return sha256_.finish(); }

private:
    OutputFile& file_;
    bool digests_;
    Sha256 sha256_;
};

// An image named on the command line is written only to a file that is
// neither a folder nor one of the part files read; in a folder other than the
// part files', whose lock is then taken too.
RunFailure check_output(Disk& disk, const std::string& path, const std::string& part_folder,
                        const std::array<std::unique_ptr<OpenFile>, PART_SLOT_COUNT>& parts,
                        const std::array<FileStatus, PART_SLOT_COUNT>& statuses,
                        const std::array<std::string, PART_SLOT_COUNT>& files, bool& other_folder) {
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
        if (target.kind == FileKind::regular && parts[slot] && statuses[slot].id == target.id) {
            return cannot("build", path, "it is " + files[slot] + ", which the build reads");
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

}  // namespace

Report build_image(const Request& request, Disk& disk, CommitSteps& steps, Listener& listener) {
    Report report;
    FolderRun run(disk, steps);
    if ((report.failure = run.enter(request.folder, "", listener))) {
        return report;
    }
    SlotSizes& sizes = report.sizes;
    std::array<std::unique_ptr<OpenFile>, PART_SLOT_COUNT> parts;
    std::array<FileStatus, PART_SLOT_COUNT> statuses;
    std::array<std::string, PART_SLOT_COUNT> files;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        files[slot] = path_in(request.folder, part_file_names[slot]);
        if ((report.failure =
                 survey_part_file(disk, files[slot], parts[slot], statuses[slot], sizes[slot]))) {
            return report;
        }
        if (parts[slot]) {
            listener.part_measured(slot, sizes[slot], files[slot]);
        }
    }
    // An image of five empty slots is never what was meant: the folder is
    // the wrong one, and an earlier image stays as it is.
    if (std::none_of(parts.begin(), parts.end(),
                     [](const std::unique_ptr<OpenFile>& part) { return part != nullptr; })) {
        report.failure.cause = RunFailure::Cause::no_part_files;
        report.failure.file = folder_or_here(request.folder);
        return report;
    }

    const bool named = !request.output.empty();
    const std::string path = named ? request.output : path_in(request.folder, OUTPUT_IMAGE_NAME);
    const std::string folder = named ? parent_folder(path) : request.folder;
    bool other_folder = false;
    if (named) {
        if ((report.failure =
                 check_output(disk, path, request.folder, parts, statuses, files, other_folder))) {
            return report;
        }
    } else {
        FileStatus target;
        if ((report.failure = look_at_output(disk, path, target))) {
            return report;
        }
    }
    FolderRun other_run(disk, steps);  // of the image's folder, where the part files are not
    if (other_folder && (report.failure = other_run.enter(folder, "", listener))) {
        return report;
    }
    FolderRun& output_run = other_folder ? other_run : run;
    listener.image_begun(path);
    OutputFile image;
    if (std::error_code error = image.create(disk, steps, path)) {
        report.failure = cannot("create", path, error.message());
        return report;
    }
    ImageSink sink(image, request.digests);
    IndexBlock block = encode_index_block(sizes);
    if (std::error_code error = sink.write({block.data(), block.size()})) {
        report.failure = cannot("write", path, error.message());
        return report;
    }
    report.image_size = part_end_offset(sizes, PART_SLOT_COUNT - 1);
    PartProgress progress(listener, report.image_size - INDEX_BLOCK_SIZE);
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (sizes[slot] == 0) {
            continue;
        }
        listener.part_begun(slot, sizes[slot], files[slot]);
        progress.begin(slot, request.digests);
        TransferResult result = transfer_part(*parts[slot], sink, sizes[slot], TransferOrder::build,
                                              run_buffer(0, part_offset(sizes, slot)), progress);
        if (result.stop != TransferResult::Stop::none) {
            report.failure = transfer_failure(result, files[slot], path, sizes[slot]);
            return report;
        }
        if ((report.failure = check_part_ended(files[slot], *parts[slot], sizes[slot]))) {
            return report;
        }
        parts[slot]->close();
        if (request.digests) {
            report.sha256[slot] = progress.digest();
        }
    }
    if (request.digests) {
        report.image_sha256 = sink.digest();
    }
    if (std::error_code error = image.finish()) {
        report.failure = cannot("write", path, error.message());
        return report;
    }
    report.failure = output_run.commit(folder, {&image}, report.note);
    return report;
}

}  // namespace pim2nb0
