// Writes the fuzzers' seed corpus: split/ holds images, valid and damaged,
// round_trip/ holds part sets in the round-trip fuzzer's encoding.
// Usage: make_fuzz_corpus <directory>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "image/image_format.h"

namespace {

using namespace pim2nb0;
using pim2nb0::fuzzing::Bytes;
namespace fs = std::filesystem;

// Deterministic for a seed, so that every run writes the same corpus. The state wraps at 32 bits,
// and bits 16 to 23 are used because the lower ones repeat sooner.
Bytes pattern(std::size_t length, unsigned seed) {
    Bytes bytes(length);
    std::uint32_t state = seed;
    for (std::uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

// Lays down as much of the signature as fits: a 2-byte part takes two bytes of a 3-byte signature.
// offset must not exceed length, or the unsigned length - offset would wrap and memcpy would run
// past the part.
Bytes signed_part(std::size_t length, unsigned seed, std::size_t offset,
                  const std::string& signature) {
    Bytes part = pattern(length, seed);
    std::memcpy(part.data() + offset, signature.data(),
                std::min(signature.size(), length - offset));
    return part;
}

const std::string MSFLSH50("\xE9\xFD\xFF", 3);
const std::string TRUEFFS("Ffs#");
const std::string FAT12("TFAT12");
// The third byte is zero, so the length is given; without it the string would end after two bytes.
const std::string ECEC("\xFE\x03\x00\xEA", 4);

Bytes index_of(const SlotSizes& sizes) {
    IndexBlock block = encode_index_block(sizes);
    return {block.begin(), block.end()};
}

// parts may hold fewer entries than there are slots, and the remaining sizes stay 0, but never
// more, since each entry indexes sizes. The index holds the plain lengths, which the transform
// leaves as they are.
Bytes image_of(const std::vector<Bytes>& parts) {
    SlotSizes sizes{};
    for (std::size_t slot = 0; slot < parts.size(); ++slot) {
        sizes[slot] = static_cast<std::uint32_t>(parts[slot].size());
    }
    Bytes image = index_of(sizes);
    // Each part is copied, as the transform changes it in place.
    for (Bytes part : parts) {
        transform_part_bytes({part.data(), part.size()});
        image.insert(image.end(), part.begin(), part.end());
    }
    return image;
}

// The minimum keeps resize from padding with zeros when length is past the end.
Bytes cut(Bytes bytes, std::size_t length) {
    bytes.resize(std::min(length, bytes.size()));
    return bytes;
}

Bytes joined(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

bool write_seed(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_corpus <directory>\n");
        return 2;
    }
    // Needs an entry for every slot, as typed_set is filled from it by slot number. The FAT12
    // signature ends at 566 + 6 = 572, well inside its 999 bytes, and the last part has no
    // signature at all.
    const std::vector<Bytes> typed = {
        signed_part(1000, 1, 0, MSFLSH50),
        signed_part(1001, 2, 0, TRUEFFS),
        signed_part(999, 3, 566, FAT12),
        signed_part(572, 4, 0, ECEC),
        pattern(3, 5),
    };
    const Bytes valid = image_of(typed);
    Bytes dirty_index = valid;
    // Only the bytes after the sizes change, so the index still describes the same parts.
    for (std::size_t i = SLOT_SIZES_LENGTH; i < INDEX_BLOCK_SIZE; ++i) {
        dirty_index[i] = static_cast<std::uint8_t>(i);
    }
    // middle_part_cut ends 500 bytes into the second part, which is 1001 long. In
    // signatures_cut_short, the 571-byte part lacks the last signature byte and the 572-byte one
    // just holds it. The oversized images catch 32-bit sums: 0x80000000 + 0x80000000 + 0x10 would
    // wrap to 16, which the 100 bytes that follow would seem to cover, and 10 + 0xFFFFFFFF would
    // wrap to 9.
    const std::pair<const char*, Bytes> images[] = {
        {"empty", {}},
        {"index_cut_at_sizes", cut(valid, SLOT_SIZES_LENGTH)},
        {"index_cut_one_short", cut(valid, INDEX_BLOCK_SIZE - 1)},
        {"all_slots_empty", index_of({})},
        {"every_type", valid},
        {"every_type_dirty_index_and_trailer", joined(dirty_index, pattern(17, 6))},
        {"last_part_cut", cut(valid, valid.size() - 1)},
        {"middle_part_cut", cut(valid, INDEX_BLOCK_SIZE + 1000 + 500)},
        {"chunk_edges", image_of({pattern(1000, 7), pattern(1001, 8), pattern(2000, 9),
                                  pattern(2001, 10), pattern(1, 11)})},
        {"signatures_cut_short",
         image_of({signed_part(2, 12, 0, MSFLSH50), signed_part(3, 13, 0, TRUEFFS),
                   signed_part(571, 14, 566, FAT12), signed_part(3, 15, 0, ECEC),
                   signed_part(572, 16, 566, FAT12)})},
        {"first_slot_max", joined(index_of({0xFFFFFFFF}), pattern(100, 17))},
        {"last_slot_max", joined(index_of({10, 0, 0, 0, 0xFFFFFFFF}), pattern(100, 18))},
        {"every_slot_max",
         joined(index_of({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}),
                pattern(100, 19))},
        {"sizes_summing_past_32_bits",
         joined(index_of({0x80000000, 0x80000000, 0x10}), pattern(100, 20))},
    };

    fuzzing::PartSet typed_set;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        typed_set[slot] = typed[slot];
    }
    // A slot without a value has no part file, while Bytes{} is a file of length 0. They encode
    // differently: a lone tag byte 0 for the first, and the bytes 1, 0, 0 for the second.
    const std::pair<const char*, fuzzing::PartSet> part_sets[] = {
        {"no_part_files", {}},
        {"empty_part_files", {Bytes{}, Bytes{}, Bytes{}, Bytes{}, Bytes{}}},
        {"every_type", typed_set},
        {"gaps", {pattern(1001, 21), std::nullopt, Bytes{}, std::nullopt, pattern(999, 22)}},
        {"chunk_edges",
         {pattern(1000, 23), pattern(2000, 24), pattern(2001, 25), pattern(1, 26),
          pattern(4096, 27)}},
    };

    fs::path root = argv[1];
    bool ok = true;
    for (const char* kind : {"split", "round_trip"}) {
        // Clears seeds left by an earlier run, including those whose names are no longer in the
        // tables. Other entries of the root stay.
        fs::remove_all(root / kind);
        fs::create_directories(root / kind);
    }
    for (const auto& [name, image] : images) {
        // write_seed stands left of &&, so the remaining seeds are still written after one fails.
        ok = write_seed(root / "split" / name, image) && ok;
    }
    for (const auto& [name, parts] : part_sets) {
        ok = write_seed(root / "round_trip" / name, fuzzing::encode_part_set(parts)) && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "make_fuzz_corpus: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
