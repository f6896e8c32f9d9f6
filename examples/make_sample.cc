// Writes the sample image that the README splits: five slots, one empty, with
// parts of each type the probe knows.

#include <cstdio>
#include <cstring>
#include <vector>

#include "image/image_format.h"

namespace {

using pim2nb0::IndexBlock;
using pim2nb0::SlotSizes;

// Each byte comes from a linear congruential generator, so a seed gives the same part on every
// run. The signature is then laid over the random bytes. The caller must keep offset +
// signature_length within length, as memcpy checks no bounds.
std::vector<std::uint8_t> part(std::size_t length, unsigned seed, std::size_t offset,
                               const char* signature, std::size_t signature_length) {
    std::vector<std::uint8_t> bytes(length);
    std::uint32_t state = seed;
    for (std::uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the low bits of such a generator repeat after short cycles.
        b = static_cast<std::uint8_t>(state >> 16);
    }
    std::memcpy(bytes.data() + offset, signature, signature_length);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample <output image>\n");
        return 2;
    }
    const std::vector<std::uint8_t> parts[pim2nb0::PART_SLOT_COUNT] = {
        part(2048, 1, 0, "\xE9\xFD\xFF", 3),  part(1536, 2, 0, "\xFE\x03\x00\xEA", 4),
        part(4096, 3, 512 + 54, "TFAT12", 6), {},
        part(1000, 5, 0, "Ffs#", 4),
    };
    SlotSizes sizes{};
    for (std::size_t slot = 0; slot < pim2nb0::PART_SLOT_COUNT; ++slot) {
        sizes[slot] = static_cast<std::uint32_t>(parts[slot].size());
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    IndexBlock block = pim2nb0::encode_index_block(sizes);
    bool ok = std::fwrite(block.data(), 1, block.size(), out) == block.size();
    for (const std::vector<std::uint8_t>& plain : parts) {
        std::vector<std::uint8_t> stored = plain;
        // The transform works in place, hence the copy of the const part.
        pim2nb0::transform_part_bytes({stored.data(), stored.size()});
        ok = ok && std::fwrite(stored.data(), 1, stored.size(), out) == stored.size();
    }
    // fclose comes first in the condition, so the file is closed even after a failed write. It
    // also flushes the last buffered bytes, so a full disk may show only here.
    if (std::fclose(out) != 0 || !ok) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
