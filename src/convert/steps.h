#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/commit.h"
#include "convert/recovery.h"
#include "convert/request.h"
#include "convert/sha256.h"
#include "convert/transfer.h"
#include "fileio/file.h"
#include "fileio/folder_lock.h"
#include "fileio/output_file.h"
#include "image/image_format.h"

// What the operations share beyond the transfer itself.
namespace pim2nb0 {

// "part 3 (IMGFS)", for messages.
std::string slot_title(std::size_t slot);

// Tells the listener a part's type and the bytes moved of all the run moves;
// with `digests`, hashes each part's plain bytes too.
class PartProgress final : public TransferWatcher {
public:
    PartProgress(Listener& listener, std::uint64_t total, bool digests = false)
        : listener_(listener), total_(total), digests_(digests) {}

    void begin(std::size_t slot) { slot_ = slot; }
    void typed(PartType type) override { listener_.part_typed(slot_, type); }
    void moved(ByteView plain) override {
        if (digests_) {
            sha256_.update(plain);
        }
        done_ += plain.size;
        listener_.moved(done_, total_);
    }
    // Of the plain bytes moved since the last one.
    Sha256Digest digest() { return sha256_.finish(); }

private:
    Listener& listener_;
    std::uint64_t total_;
    bool digests_;
    std::uint64_t done_ = 0;
    std::size_t slot_ = 0;
    Sha256 sha256_;
};

// An image read from its start: a file, or a stream (standard input, a
// FIFO) whose length is known only as far as it has been read.
struct ImageSource {
    File file;
    FileStatus status;
    bool streamed = false;
    IndexBlock index{};
    SlotSizes sizes{};
};

// Opens the image named `path` (STANDARD_INPUT_NAME: standard input, which
// must be neither closed nor a terminal) and reads its index block; an image
// shorter than the parts it lists is refused here, before anything is
// written, unless it is a stream. `action` names the operation in a failure.
RunFailure open_image(const std::string& path, const char* action, ImageSource& image);

// The slots the request chose, all unless it named some; naming an empty
// slot fails.
RunFailure choose_parts(const Request& request, const SlotSizes& sizes, const char* action,
                        SlotChoice& chosen);

// A transfer out of the image that failed in `slot`: a stream that ended is
// a truncated image, found after the fact.
RunFailure image_transfer_failure(const ImageSource& image, const std::string& path,
                                  const char* action, std::size_t slot,
                                  const TransferResult& result, const std::string& sink);

// Moves over the part in `slot`, which the run does not take: a stream's
// bytes are read and dropped, a file's are sought past, all but the first
// `read_first`, which are read and told to `watcher` as a transfer's are.
RunFailure pass_over_part(ImageSource& image, const std::string& path, const char* action,
                          std::size_t slot, std::uint32_t read_first, TransferWatcher& watcher);

// The bytes that moving a part reads: all of a part taken, or read from a
// stream, or else the first `read_first`.
std::uint64_t bytes_read_for(const ImageSource& image, std::size_t slot, bool taken,
                             std::uint32_t read_first);

// Takes the lock on `folder`, the working directory where it is empty. A
// folder that isn't there or can't be opened is "Cannot use folder", and
// only one that another run holds "Cannot lock".
RunFailure lock_folder(const std::string& folder, FolderLock& lock);

// Takes the lock on the folder a run writes in, the request's folder (unless
// `lock` holds it already), then
// recovers and removes what runs killed outright left there, never `reads`
// (the file the run reads, or ""), and tells the listener. A recovery that
// can't complete stops the run.
RunFailure enter_folder(const std::string& folder, const std::string& reads, FolderLock& lock,
                        Listener& listener);

// Moves the finished outputs in, all of them or none (convert/commit.h);
// either way they are left with nothing to remove.
RunFailure commit_outputs(const std::string& folder, const std::vector<OutputFile*>& outputs);

// A failed transfer of a part of `size` bytes, as the line that reports it.
RunFailure transfer_failure(const TransferResult& result, const std::string& source,
                            const std::string& sink, std::uint32_t size);

}  // namespace pim2nb0
