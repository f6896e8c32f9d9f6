/*
 * Carries out the steps around a transfer, from opening an image to committing its outputs, and
 * words what goes wrong in them. A step returns an empty Failure on success, and the caller must
 * test it before going on. The image is opened first, because choosing parts and explaining a
 * broken transfer both rely on the slot sizes decoded there. A folder is locked and swept before
 * outputs are made in it, and the commit comes last.
 */
#include "convert/steps.h"

#include <limits>
#include <optional>

namespace pim2nb0 {

std::string slot_title(std::size_t slot) {
    // Slots count from 0 in the code but from 1 in messages, so slot 2 is shown as "part 3".
    return "part " + std::to_string(slot + 1) + " (" + part_slot_labels[slot] + ")";
}

namespace {

Failure truncation_failure(const std::string& path, const char* action,
                           const Truncation& truncation, std::uint64_t length) {
    // The index block belongs to no slot, so the slot is read only when a part is what was cut
    // off.
    std::string where = truncation.region == Truncation::Region::index_block
                            ? std::string("index block")
                            : slot_title(truncation.slot);
    return failure(action, path,
                   "image is truncated: " + where + " ends at byte " +
                       std::to_string(truncation.needed) + ", the file has " +
                       std::to_string(length) + " bytes");
}

}  // namespace

Failure open_image(const std::string& path, const char* action, ImageSource& image) {
    image.streamed = path == STANDARD_INPUT_NAME;
    std::error_code error = image.streamed ? image.file.open_standard_input(image.status)
                                           : image.file.open_to_read(path, image.status);
    // A missing file can also come back as a status with no error, so it is given the error that a
    // failed open would have. Both cases are marked image_not_opened, which the later failures
    // here do not set.
    if (error || image.status.kind == FileKind::missing) {
        error = error ? error : std::make_error_code(std::errc::no_such_file_or_directory);
        Failure failed = failure("open", path, error.message());
        failed.kind = Failure::Kind::image_not_opened;
        return failed;
    }
    // Standard input may well be a pipe, so only an image opened by its path has to be a regular
    // file.
    if (!image.streamed && image.status.kind != FileKind::regular) {
        return failure(action, path, "not a regular file");
    }
    std::size_t got = image.file.read({image.index.data(), image.index.size()}, error);
    if (error) {
        return failure("read", path, error.message());
    }
    // The status promised a full index block but the read came up short, so the file changed in
    // between. That is a failed read, not a truncated image.
    if (!image.streamed && got < INDEX_BLOCK_SIZE && image.status.size >= INDEX_BLOCK_SIZE) {
        return failure("read", path, "file ended early");
    }
    // With less than a full block the sizes stay zero, and the check below has only the length to
    // go by.
    if (got == INDEX_BLOCK_SIZE) {
        image.sizes = decode_slot_sizes(image.index);
    }
    std::uint64_t length = image.status.size;
    if (image.streamed) {
        // A stream that ended inside the index block has shown its whole length. Otherwise the
        // length is unknown, and the largest value keeps the check from refusing it; a stream that
        // ends too soon is then found during the transfer.
        length = got < INDEX_BLOCK_SIZE ? got : std::numeric_limits<std::uint64_t>::max();
    }
    if (std::optional<Truncation> truncation = find_truncation(image.sizes, length)) {
        return truncation_failure(path, action, *truncation, length);
    }
    return {};
}

Failure choose_parts(const Request& request, const SlotSizes& sizes, const char* action,
                     PartChoice& chosen) {
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        // A request that names no parts chooses every slot, empty ones included. Only naming an
        // empty slot is an error.
        chosen[slot] = !request.parts || (*request.parts)[slot];
        if (request.parts && chosen[slot] && sizes[slot] == 0) {
            return failure(action, request.image, slot_title(slot) + " is empty in this image");
        }
    }
    return {};
}

Failure image_transfer_failure(const ImageSource& image, const std::string& path,
                               const char* action, std::size_t slot, const TransferResult& result,
                               const std::string& sink) {
    // A file's length was checked when it was opened, so an early end there stays a plain read
    // failure. Only a stream can first prove truncated here.
    if (image.streamed && result.failure == TransferResult::Failure::source_ended) {
        std::uint64_t end = part_end_offset(image.sizes, slot);
        Truncation truncation{Truncation::Region::part, slot, end};
        // The stream's length is where the part starts plus what was read of it. For a part of
        // 3000 bytes ending at 8000 that stopped after 1200, this gives 5000 + 1200 = 6200.
        return truncation_failure(path, action, truncation,
                                  end - image.sizes[slot] + result.bytes_read);
    }
    return transfer_failure(result, path, sink, image.sizes[slot]);
}

namespace {

const char* folder_or_here(const std::string& folder) {
    // The pointer may point into `folder`, so it is good only while that string lives unchanged.
    return folder.empty() ? "." : folder.c_str();
}

}  // namespace

Failure enter_folder(const std::string& folder, const std::string& reads, FolderLock& lock,
                     Listener& listener) {
    // A lock the caller already holds is kept. It has to be held before the sweep, which could
    // otherwise meet the files of a run still at work.
    if (!lock.held()) {
        if (std::error_code error = lock.acquire(folder_or_here(folder))) {
            return failure("lock", folder_or_here(folder), error.message());
        }
    }
    SystemFileSteps steps;
    SweepResult sweep = sweep_leftovers(folder_or_here(folder), reads, steps);
    // Told before the error is looked at, so the listener also learns of a sweep that stopped
    // partway.
    listener.swept(sweep);
    if (sweep.error) {
        return failure("recover", folder_or_here(folder),
                       sweep.error_file + ": " + sweep.error.message());
    }
    return {};
}

Failure commit_outputs(const std::string& folder, const std::vector<OutputFile*>& outputs) {
    std::vector<CommitPair> pairs;
    pairs.reserve(outputs.size());
    for (const OutputFile* output : outputs) {
        pairs.push_back({output->temporary_path(), output->final_path()});
    }
    SystemFileSteps steps;
    CommitResult result = commit_files(pairs, folder_or_here(folder), steps);
    for (OutputFile* output : outputs) {
        // Released before the result is looked at, so that after a failed commit, too, no output
        // still has a temporary file to remove.
        output->release();
    }
    if (!result.error) {
        return {};
    }
    // Any step other than sync and record is reported as "replace".
    const char* action = result.step == CommitStep::sync     ? "sync"
                         : result.step == CommitStep::record ? "write"
                                                             : "replace";
    Failure failed = failure(action, result.file, result.error.message());
    // Filled in only when undoing the commit failed as well; otherwise the first error tells the
    // whole story.
    if (result.undo_error) {
        failed.undo_file = result.undo_file;
        failed.undo_reason = result.undo_error.message();
        failed.states = result.states;
    }
    return failed;
}

Failure transfer_failure(const TransferResult& result, const std::string& source,
                         const std::string& sink, std::uint32_t size) {
    switch (result.failure) {
        case TransferResult::Failure::source_ended:
            return failure("read", source,
                           "file ended early, after " + std::to_string(result.bytes_read) + " of " +
                               std::to_string(size) + " part bytes");
        case TransferResult::Failure::read_failed:
            return failure("read", source, result.error.message());
        case TransferResult::Failure::write_failed:
            return failure("write", sink, result.error.message());
        // Leaves the switch for the empty failure, so a transfer that went well can be passed here
        // too.
        case TransferResult::Failure::none: break;
    }
    return {};
}

}  // namespace pim2nb0
