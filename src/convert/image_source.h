#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "convert/request.h"
#include "convert/transfer.h"
#include "fileio/disk.h"
#include "image/image_format.h"

// The image a split, a listing or a verify reads, from its start to its end.
namespace pim2nb0 {

// An image read from its start: a file, or a stream (standard input, a
// FIFO) whose length is known only as far as it has been read. `action`
// names the operation in a failure.
struct ImageSource {
    std::string path;
    const char* action = "";
    std::unique_ptr<OpenFile> file;
    FileStatus status;
    bool streamed = false;
    IndexBlock index{};
    SlotSizes sizes{};
    SlotChoice chosen{};  // the slots the run takes
};

// Opens the image named `path` (STANDARD_INPUT_NAME: standard input, which
// must be neither closed nor a terminal) and reads its index block; an image
// shorter than the parts it lists is refused here, before anything is
// written, unless it is a stream.
RunFailure open_image(Disk& disk, const std::string& path, const char* action, ImageSource& image);

// Opens the request's image as open_image does, and chooses the slots the
// request named, all unless it named some; naming an empty slot fails.
RunFailure open_chosen_parts(Disk& disk, const Request& request, const char* action,
                             ImageSource& image);

// A read of the image that failed in `slot`: a stream that ended is a
// truncated image, found after the fact.
RunFailure image_read_failure(const ImageSource& image, std::size_t slot,
                              const TransferResult& result);

}  // namespace pim2nb0
