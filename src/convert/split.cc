#include "convert/split.h"

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "convert/steps.h"
#include "convert/transfer.h"
#include "fileio/file.h"
#include "fileio/folder_lock.h"
#include "fileio/interrupts.h"
#include "fileio/output_file.h"
#include "fileio/replace.h"
#include "image/image_format.h"

namespace pim2nb0 {

namespace {

// Nothing is written unless every part file the split will write can be
// replaced, and none of them is the image itself.
RunFailure check_part_files(const Request& request, const FileStatus& image,
                            const SlotChoice& writes) {
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (!writes[slot]) {
            continue;
        }
        std::string file = path_in(request.folder, part_file_names[slot]);
        FileStatus status;
        if (std::error_code error = path_status(file, status)) {
            return cannot("write", file, error.message());
        }
        if (status.kind != FileKind::regular && status.kind != FileKind::missing) {
            return cannot("write", file, "not a regular file");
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
RunFailure move_part(ImageSource& image, const std::string& path, std::size_t slot,
                     OutputFile* part, std::uint32_t read_unwritten, const std::string& file,
                     Listener& listener, PartProgress& progress) {
    const std::uint32_t size = image.sizes[slot];
    if (part) {
        if (std::error_code error = part->create(file)) {
            return cannot("create", file, error.message());
        }
    }
    listener.part_begun(slot, size, file);
    if (size == 0) {
        return {};
    }
    progress.begin(slot);
    if (!part) {
        return pass_over_part(image, path, "split", slot, read_unwritten, progress);
    }
    const std::uint64_t offset = part_end_offset(image.sizes, slot) - size;
    TransferResult result = transfer_part(image.file, *part, size, TransferOrder::split,
                                          block_plan(offset, 0), progress);
    if (result.stop != TransferResult::Stop::none) {
        return image_transfer_failure(image, path, "split", slot, result, file);
    }
    if (std::error_code error = part->finish()) {
        return cannot("write", file, error.message());
    }
    return {};
}

// The folders a split made for its part files, removed again if it fails
// (or an interrupt ends it before its commit) while it still holds the
// lock, never once another run has locked them; Windows keeps its lock in a
// file in the folder, which goes with it.
class MadeFolders {
public:
    explicit MadeFolders(FolderLock& lock) : lock_(lock) {}
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    ~MadeFolders() {
        if (kept_ || made_.empty() || (!lock_.held() && locking_)) {
            return;
        }
        // Only where the folder stayed: once it is gone, a folder of its
        // name is another run's, which may have made it again just now.
        if (!remove_empty_directories(made_)) {
            lock_.release();  // on Windows, the lock's file goes with it
            remove_empty_directories(made_);
        }
    }

    // Makes the folder and locks it. A failing run may remove the folder
    // between the two, having made it itself: then both again.
    RunFailure make_and_lock(const std::string& folder) {
        for (int attempt = 0;; ++attempt) {
            std::size_t known = made_.size();
            std::error_code error = make_directories(folder, made_);
            for (std::size_t i = known; i < made_.size() && !error; ++i) {
                if (!track_folder(made_[i])) {
                    error = std::make_error_code(std::errc::filename_too_long);
                }
            }
            const char* action = "create";
            if (!error) {
                locking_ = true;
                error = lock_.acquire(folder);
                // Only a folder held by another run is a matter of the lock.
                action = error == folder_busy() ? "lock" : "use folder";
            }
            if (!error) {
                return {};
            }
            if (error != std::errc::no_such_file_or_directory || attempt == 10) {
                return cannot(action, folder, error.message());
            }
        }
    }
    // Once the split has committed: each folder made is on disk.
    RunFailure keep() {
        kept_ = true;
        for (const std::string& made : made_) {
            if (std::error_code error = sync_parent_folder(made)) {
                return cannot("sync", made, error.message());
            }
        }
        return {};
    }

private:
    FolderLock& lock_;
    std::vector<std::string> made_;
    bool locking_ = false;
    bool kept_ = false;
};

}  // namespace

Report split_image(const Request& request, Listener& listener) {
    Report report;
    FolderLock lock;
    MadeFolders folders(lock);
    if (!request.folder.empty()) {
        if ((report.failure = folders.make_and_lock(request.folder))) {
            return report;
        }
    }
    const std::string& path = request.image;
    const std::string reads = path == STANDARD_INPUT_NAME ? "" : path;
    if ((report.failure = enter_folder(request.folder, reads, lock, listener))) {
        return report;
    }
    listener.split_begun(path);
    ImageSource image;
    if ((report.failure = open_image(path, "split", image))) {
        return report;
    }
    const SlotSizes& sizes = image.sizes;
    report.sizes = sizes;
    SlotChoice writes{};
    if ((report.failure = choose_parts(request, sizes, "split", writes))) {
        return report;
    }
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        writes[slot] = writes[slot] && sizes[slot] != 0;
    }
    if ((report.failure = check_part_files(request, image.status, writes))) {
        return report;
    }

    std::array<OutputFile, PART_SLOT_COUNT> parts;
    const std::uint32_t read_unwritten = request.digests
                                             ? std::numeric_limits<std::uint32_t>::max()
                                             : static_cast<std::uint32_t>(TRANSFER_CHUNK_SIZE);
    std::uint64_t total = 0;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        total += bytes_read_for(image, slot, writes[slot], read_unwritten);
    }
    PartProgress progress(listener, total, request.digests);
    std::vector<OutputFile*> written;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        std::string file = path_in(request.folder, part_file_names[slot]);
        if ((report.failure = move_part(image, path, slot, writes[slot] ? &parts[slot] : nullptr,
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
    image.file.close();
    if ((report.failure = commit_outputs(request.folder, written))) {
        return report;
    }
    report.failure = folders.keep();
    return report;
}

}  // namespace pim2nb0
