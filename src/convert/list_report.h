#pragma once

#include <array>
#include <cstdint>

#include "convert/request.h"
#include "convert/sha256.h"
#include "image/image_format.h"

namespace pim2nb0 {

// What a listing finds in an image, which it reads without writing anything.
struct ListedPart {
    std::uint32_t size = 0;
    std::uint64_t offset = 0;           // of the part's bytes in the image
    PartType type = PartType::unknown;  // of an empty slot: none, whatever this says
    Sha256Digest sha256{};              // of the part's plain bytes
};

struct ListReport {
    RunFailure failure;
    std::uint64_t image_size = 0;  // bytes in the image
    std::array<ListedPart, PART_SLOT_COUNT> parts{};
    SlotChoice chosen{};  // all without --parts
    // What a build from the parts would not carry over: the bytes of the
    // index block after the slot sizes that are not zero, and whatever
    // follows part 5.
    std::uint64_t index_tail_nonzero = 0;
    std::uint64_t trailer_offset = 0;  // where part 5 ends
    std::uint64_t trailer_size = 0;    // bytes from there to the end of the image
};

}  // namespace pim2nb0
