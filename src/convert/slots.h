#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <system_error>

#include "convert/image_source.h"
#include "convert/request.h"
#include "convert/sha256.h"
#include "convert/transfer.h"
#include "image/byte_view.h"

// The one loop over an image's slots that a split, a listing and a verify
// go through: the bytes it reads in all, the progress, and each part handed
// to where it goes.
namespace pim2nb0 {

// Where a part taken out of the image goes, block by block, in plain bytes:
// a part file, a comparison with one, standard output, or nowhere (where
// only its digest is asked for).
class PartDestination {
public:
    // Before the slot's part is read, an empty one's too.
    virtual RunFailure open() { return {}; }
    // Writes all of `plain` or fails; a failure stops the loop.
    virtual std::error_code write(ByteView plain) = 0;
    // A failed write, as the line that reports it.
    virtual RunFailure write_failure(const std::error_code& error) = 0;
    // After the part's last byte.
    virtual RunFailure close() { return {}; }
    // Whether the bytes go anywhere: where not, they stay in the buffer
    // where they were read.
    virtual bool keeps_bytes() const { return true; }

protected:
    ~PartDestination() = default;
};

// What a mode makes of each slot as the loop reaches it: begun before its
// part is read, typed once its first bytes are, ended after the last, with
// the digest of its plain bytes where it was hashed and not empty.
class SlotWatcher : public TypeReceiver {
public:
    virtual void begun(std::size_t /*slot*/) {}
    virtual RunFailure ended(std::size_t /*slot*/, const Sha256Digest* /*digest*/) { return {}; }

protected:
    ~SlotWatcher() = default;
};

// Each slot's destination, where its part is taken; a slot without one is
// passed over: sought over in a file, read past in a stream, all but its
// first `read_passed_over` bytes (what the probe needs to type it, or all
// of it to hash it), which are read and typed as a part taken is.
struct SlotPlan {
    std::array<PartDestination*, PART_SLOT_COUNT> destinations{};
    SlotChoice hashed{};
    std::uint32_t read_passed_over = 0;
};

// Reads the image's parts, slot after slot, as `plan` says, telling the
// listener the bytes moved of all the loop reads; stops at the first
// failure.
RunFailure move_slots(ImageSource& image, const SlotPlan& plan, SlotWatcher& watcher,
                      Listener& listener);

}  // namespace pim2nb0
