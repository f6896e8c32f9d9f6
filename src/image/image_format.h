#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "image/byte_view.h"

namespace pim2nb0 {

// A PIM image: an index block holding five little-endian 32-bit slot sizes
// (the rest of the block zero), then the five parts back to back, every
// part byte stored transformed.
constexpr std::size_t INDEX_BLOCK_SIZE = 4096;
constexpr std::size_t PART_SLOT_COUNT = 5;
constexpr std::size_t SLOT_SIZES_LENGTH = 4 * PART_SLOT_COUNT;
constexpr std::uint64_t MAX_PART_SIZE = 0xFFFFFFFFu;

constexpr std::array<const char*, PART_SLOT_COUNT> part_slot_labels = {
    "EBOOT?", "IPL?", "IMGFS", "GSM", "ExtROM",
};
constexpr std::array<const char*, PART_SLOT_COUNT> part_file_names = {
    "part1.nb0", "part2.nb0", "part3.nb0", "part4.nb0", "part5.nb0",
};
constexpr const char* OUTPUT_IMAGE_NAME = "zm61_new.pim";

using SlotSizes = std::array<std::uint32_t, PART_SLOT_COUNT>;
// Some of the slots, by 0-based slot: the parts a run takes, the rows it shows.
using SlotChoice = std::array<bool, PART_SLOT_COUNT>;
using IndexBlock = std::array<std::uint8_t, INDEX_BLOCK_SIZE>;

constexpr std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

constexpr void store_le32(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

SlotSizes decode_slot_sizes(const IndexBlock& block);
IndexBlock encode_index_block(const SlotSizes& sizes);

// Offset of the first byte past part `slot` (0-based), summed in 64 bits.
std::uint64_t part_end_offset(const SlotSizes& sizes, std::size_t slot);
// Offset of the first byte of part `slot` (0-based).
std::uint64_t part_offset(const SlotSizes& sizes, std::size_t slot);

// Where an image of `image_length` bytes ends too early: the index block, or
// the first part that runs past the end of the file.
struct Truncation {
    enum class Region { index_block, part };
    Region region;
    std::size_t slot;  // 0-based, for Region::part
    std::uint64_t needed;
};
std::optional<Truncation> find_truncation(const SlotSizes& sizes, std::uint64_t image_length);

// Stored and plain part bytes differ in bits 0, 1 and 5; the transform is its own inverse.
constexpr std::uint8_t PART_TRANSFORM_MASK = 0x23;

constexpr std::uint8_t transform_part_byte(std::uint8_t byte) {
    return static_cast<std::uint8_t>(byte ^ PART_TRANSFORM_MASK);
}

void transform_part_bytes(MutableByteView bytes);

// Transforms `from` into the same number of bytes at `to`, which may overlap
// it either way, or be it.
void move_transformed(std::uint8_t* to, ByteView from);

enum class PartType { msflsh50, trueffs, fat12, ecec, unknown };

// Judges only the bytes of `first_chunk`: a signature that would lie beyond
// a short chunk does not match.
PartType probe_part_type(ByteView first_chunk);
const char* part_type_name(PartType type);

}  // namespace pim2nb0
