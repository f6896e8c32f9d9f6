#include "convert/image_source.h"

#include <limits>
#include <optional>

namespace pim2nb0 {

namespace {

RunFailure truncation_failure(const std::string& path, const char* action,
                              const Truncation& truncation, std::uint64_t length) {
    // Says which piece is cut off; `truncation.slot` counts only when that piece is a part.
    std::string where = truncation.region == Truncation::Region::index_block
                            ? std::string("index block")
                            : slot_title(truncation.slot);
    return cannot(action, path,
                  "image is truncated: " + where + " ends at byte " +
                      std::to_string(truncation.needed) + ", the file has " +
                      std::to_string(length) + " bytes");
}

// Standard input that can't give an image, or else none: a terminal would
// wait for a user who never means to type one.
RunFailure check_standard_input(const std::string& path, const FileStatus& status) {
    if (status.kind == FileKind::missing) {
        return cannot("read", path, "standard input is closed");
    }
    if (status.kind == FileKind::terminal) {
        return cannot("read", path, "standard input is a terminal");
    }
    return {};
}

}  // namespace

RunFailure open_image(Disk& disk, const std::string& path, const char* action, ImageSource& image) {
    image.path = path;
    image.action = action;
    const bool standard_input = path == STANDARD_INPUT_NAME;
    std::error_code error = standard_input ? disk.open_standard_input(image.file, image.status)
                                           : disk.open_to_read(path, image.file, image.status);
    const FileKind kind = image.status.kind;
    if (!error && standard_input) {
        if (RunFailure failed = check_standard_input(path, image.status)) {
            return failed;
        }
    }
    if (error || kind == FileKind::missing || (kind == FileKind::directory && !standard_input)) {
        if (!error) {
            error = std::make_error_code(kind == FileKind::missing
                                             ? std::errc::no_such_file_or_directory
                                             : std::errc::is_a_directory);
        }
        RunFailure failed = cannot("open", path, error.message());
        failed.cause = RunFailure::Cause::image_not_opened;
        return failed;
    }
    // A FIFO is read as standard input is, from its start to its end.
    image.streamed = standard_input || kind == FileKind::pipe;
    if (!image.streamed && kind != FileKind::regular) {
        return not_a_regular_file(action, path);
    }
    std::size_t got = image.file->read({image.index.data(), image.index.size()}, error);
    if (error) {
        return cannot("read", path, error.message());
    }
    if (!image.streamed && got < INDEX_BLOCK_SIZE && image.status.size >= INDEX_BLOCK_SIZE) {
        return cannot("read", path, "file ended early");
    }
    if (got == INDEX_BLOCK_SIZE) {
        image.sizes = decode_slot_sizes(image.index);
    }
    std::uint64_t length = image.status.size;
    if (image.streamed) {
        length = got < INDEX_BLOCK_SIZE ? got : std::numeric_limits<std::uint64_t>::max();
    }
    if (std::optional<Truncation> truncation = find_truncation(image.sizes, length)) {
        return truncation_failure(path, action, *truncation, length);
    }
    return {};
}

RunFailure open_chosen_parts(Disk& disk, const Request& request, const char* action,
                             ImageSource& image) {
    if (RunFailure failed = open_image(disk, request.image, action, image)) {
        return failed;
    }
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        image.chosen[slot] = request.takes(slot);
        if (request.parts && image.chosen[slot] && image.sizes[slot] == 0) {
            return cannot(action, request.image, slot_title(slot) + " is empty in this image");
        }
    }
    return {};
}

RunFailure image_read_failure(const ImageSource& image, std::size_t slot,
                              const TransferResult& result) {
    if (image.streamed && result.stop == TransferResult::Stop::source_ended) {
        std::uint64_t end = part_end_offset(image.sizes, slot);
        Truncation truncation{Truncation::Region::part, slot, end};
        return truncation_failure(image.path, image.action, truncation,
                                  part_offset(image.sizes, slot) + result.bytes_read);
    }
    return transfer_failure(result, image.path, image.path, image.sizes[slot]);
}

}  // namespace pim2nb0
