#pragma once

// Part files and the image made of them, as bytes in memory, for the tests
// of the modes over a disk in memory (disk_in_memory.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/sha256.h"
#include "disk_in_memory.h"
#include "fileio/names.h"
#include "image/image_format.h"

namespace pim2nb0::testing_support {

using PartBytes = std::array<std::string, PART_SLOT_COUNT>;

// `size` bytes that differ from block to block and from `seed` to seed.
inline std::string patterned(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = 2463534242u + seed;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

// Parts of every kind of length: one of several transfer blocks and an odd
// tail, a short one, an empty slot, one of a few pages, one shorter than the
// type probe's window.
inline PartBytes sample_parts() {
    return {patterned(600'001, 1), patterned(300, 2), "", patterned(20'000, 4), patterned(999, 5)};
}

inline SlotSizes sizes_of(const PartBytes& parts) {
    SlotSizes sizes{};
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        sizes[slot] = static_cast<std::uint32_t>(parts[slot].size());
    }
    return sizes;
}

// The index block, then each part stored transformed.
inline std::string image_of(const PartBytes& parts) {
    const IndexBlock index = encode_index_block(sizes_of(parts));
    std::string image(index.begin(), index.end());
    for (const std::string& part : parts) {
        for (char byte : part) {
            image += static_cast<char>(transform_part_byte(static_cast<std::uint8_t>(byte)));
        }
    }
    return image;
}

// The part files of the slots that are not empty, in `folder`.
inline Folder part_files_of(const PartBytes& parts, const std::string& folder = "") {
    Folder files;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (!parts[slot].empty()) {
            files[path_in(folder, part_file_names[slot])] = {parts[slot]};
        }
    }
    return files;
}

inline Sha256Digest sha256_of(const std::string& bytes) {
    Sha256 hash;
    hash.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return hash.finish();
}

}  // namespace pim2nb0::testing_support
