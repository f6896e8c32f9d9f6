/*
 * Reads and writes the index block of part sizes, works out from it where each part lies, and
 * transforms and identifies part bytes. Parts follow the index block in slot order without gaps,
 * so no offsets are stored: each is the sum of the sizes before it. The functions keep no state
 * between calls.
 */
#include "image/image_format.h"

#include <cstring>

namespace pim2nb0 {

SlotSizes decode_slot_sizes(const IndexBlock& block) {
    SlotSizes sizes{};
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        sizes[slot] = load_le32(block.data() + 4 * slot);
    }
    return sizes;
}

IndexBlock encode_index_block(const SlotSizes& sizes) {
    // Starts zeroed, so bytes past the last slot, if there are any, are written as zeros.
    IndexBlock block{};
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        store_le32(block.data() + 4 * slot, sizes[slot]);
    }
    return block;
}

std::uint64_t part_end_offset(const SlotSizes& sizes, std::size_t slot) {
    // Summed in 64 bits, as the 32-bit sizes together can pass 4 GiB. The loop includes `slot`
    // itself, which must be below PART_SLOT_COUNT.
    std::uint64_t end = INDEX_BLOCK_SIZE;
    for (std::size_t i = 0; i <= slot; ++i) {
        end += sizes[i];
    }
    return end;
}

std::uint64_t part_offset(const SlotSizes& sizes, std::size_t slot) {
    return part_end_offset(sizes, slot) - sizes[slot];
}

std::optional<Truncation> find_truncation(const SlotSizes& sizes, std::uint64_t image_length) {
    if (image_length < INDEX_BLOCK_SIZE) {
        return Truncation{Truncation::Region::index_block, 0, INDEX_BLOCK_SIZE};
    }
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        std::uint64_t end = part_end_offset(sizes, slot);
        // A part that ends exactly at the image's end is whole. The first slot to run over is
        // reported, with the length the image would need to hold it.
        if (end > image_length) {
            return Truncation{Truncation::Region::part, slot, end};
        }
    }
    return std::nullopt;
}

void transform_part_bytes(MutableByteView bytes) {
    for (std::uint8_t& byte : bytes) {
        byte = transform_part_byte(byte);
    }
}

// In pieces through a small local array, which the compilers keep in vector
// registers: each piece is read whole before it is written, and the pieces
// go in the order that never writes over bytes still to be read.
void move_transformed(std::uint8_t* to, ByteView from) {
    constexpr std::size_t PIECE = 64;
    std::uint8_t piece[PIECE] = {};
    auto move = [&](std::size_t offset, std::size_t length) {
        std::memcpy(piece, from.data + offset, length);
        // Runs over the whole array even for a shorter tail, to keep the loop count fixed; the
        // surplus bytes are never copied out.
        for (std::size_t i = 0; i < PIECE; ++i) {
            piece[i] = transform_part_byte(piece[i]);
        }
        std::memcpy(to + offset, piece, length);
    };
    if (to == from.data) {
        transform_part_bytes({to, from.size});
        return;
    }
    // For 150 bytes `whole` is 128, leaving a tail of 22; with no tail the extra move copies
    // nothing.
    const std::size_t whole = from.size / PIECE * PIECE;
    if (to < from.data) {
        for (std::size_t offset = 0; offset < whole; offset += PIECE) {
            move(offset, PIECE);
        }
        move(whole, from.size - whole);
    } else {
        // The target lies higher, so the end goes first: with `to` 10 bytes ahead, writing the
        // first piece first would overwrite source bytes 64 to 73 before they were read.
        move(whole, from.size - whole);
        for (std::size_t offset = whole; offset > 0; offset -= PIECE) {
            move(offset - PIECE, PIECE);
        }
    }
}

namespace {

bool has_bytes_at(ByteView chunk, std::size_t offset, const char* signature, std::size_t length) {
    // The size is tested first, so a chunk too short for the signature is no match and is not read
    // past its end.
    return chunk.size >= offset + length &&
           std::memcmp(chunk.data + offset, signature, length) == 0;
}

constexpr std::size_t FAT_TYPE_OFFSET = 512 + 54;  // file-system type of a FAT boot sector at 512
constexpr std::uint32_t ARM_BRANCH_PAST_INDEX = 0xEA0003FE;

}  // namespace

// The first match wins, and a chunk too short for every test comes out as unknown.
PartType probe_part_type(ByteView first_chunk) {
    if (has_bytes_at(first_chunk, 0, "\xE9\xFD\xFF", 3)) {
        return PartType::msflsh50;
    }
    if (has_bytes_at(first_chunk, 0, "Ffs#", 4)) {
        return PartType::trueffs;
    }
    if (has_bytes_at(first_chunk, FAT_TYPE_OFFSET, "TFAT12", 6)) {
        return PartType::fat12;
    }
    if (first_chunk.size >= 4 && load_le32(first_chunk.data) == ARM_BRANCH_PAST_INDEX) {
        return PartType::ecec;
    }
    return PartType::unknown;
}

const char* part_type_name(PartType type) {
    switch (type) {
        case PartType::msflsh50: return "MSFLSH50";
        case PartType::trueffs: return "TrueFFS";
        case PartType::fat12: return "FAT12";
        case PartType::ecec: return "ECEC";
        // Leaves the switch for the shared return, which also covers a value outside the
        // enumeration.
        case PartType::unknown: break;
    }
    return "Unknown";
}

}  // namespace pim2nb0
