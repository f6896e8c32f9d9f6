/*
 * Checks the byte transform, the part type probe, the index block and the layout arithmetic of an
 * image in memory, without running the program. The transform is first held against a separate
 * arithmetic version, so the bulk and overlapping moves can then take transform_part_byte as their
 * reference. The probe runs over a table of signatures laid into zeroed chunks. The layout tests
 * work offsets out from hand-picked slot sizes and try each file length around one small image to
 * see which region find_truncation names.
 */
#include "image/image_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace pim2nb0 {
namespace {

// The transform as the format describes it, step by step.
std::uint8_t described_transform(std::uint8_t b) {
    // Adding or subtracting 0x20 by the state of bit 5 flips that bit without a carry. For 0x41
    // the steps give 0x61, then 0x60 with the low bits cleared, then 0x60 + 3 - 1 = 0x62.
    unsigned v = (b & 0x20) ? b - 0x20u : b + 0x20u;
    v &= 0xFCu;
    v += 3u - (b & 3u);
    return static_cast<std::uint8_t>(v);
}

TEST(PartTransform, MatchesDescriptionForEveryByte) {
    // The counter is wider than a byte because a std::uint8_t would wrap from 255 to 0 and never
    // end the loop.
    for (unsigned b = 0; b < 256; ++b) {
        auto byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(transform_part_byte(byte), described_transform(byte)) << "byte " << b;
        EXPECT_EQ(transform_part_byte(transform_part_byte(byte)), byte) << "byte " << b;
    }
}

TEST(PartTransform, KnownValues) {
    // Written-out pairs pin the mask itself, so a mistake shared by both versions above would
    // still show.
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {0x00, 0x23}, {0x23, 0x00}, {0x20, 0x03}, {0xFF, 0xDC}, {0x41, 0x62},
    };
    for (auto [plain, stored] : cases) {
        EXPECT_EQ(transform_part_byte(plain), stored) << int{plain};
    }
}

TEST(PartTransform, BulkMatchesBytewiseAtEveryLengthAndAlignment) {
    std::vector<std::uint8_t> source(300);
    for (std::size_t i = 0; i < source.size(); ++i) {
        // The factor 7 is odd, so the values repeat only after 256 bytes and a result shifted by a
        // few places can't pass for the right one.
        source[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    // Eight offsets give each alignment within an eight-byte word. Lengths in steps of 13 leave
    // changing remainders, which a loop working in blocks has to finish.
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t length = 0; offset + length <= source.size(); length += 13) {
            std::vector<std::uint8_t> bytes = source;
            transform_part_bytes({bytes.data() + offset, length});
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                bool inside = i >= offset && i < offset + length;
                ASSERT_EQ(bytes[i], inside ? transform_part_byte(source[i]) : source[i])
                    << "offset " << offset << " length " << length << " at " << i;
            }
        }
    }
}

// Moved by any distance either way, over itself or not, every byte arrives
// transformed, and nothing outside the destination changes.
TEST(PartTransform, MovedAcrossAnyOverlap) {
    constexpr std::size_t ROOM = 600;
    std::vector<std::uint8_t> original(ROOM);
    for (std::size_t i = 0; i < ROOM; ++i) {
        original[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    // Destinations step from 60 by 7 and so land on 200 itself, the move in place. The furthest
    // one ends at 340 + 255 = 595, inside the 600 bytes.
    constexpr std::size_t FROM = 200;
    for (std::size_t to = 60; to <= 340; to += 7) {
        for (std::size_t length : {0u, 1u, 63u, 64u, 65u, 130u, 255u}) {
            std::vector<std::uint8_t> bytes = original;
            move_transformed(bytes.data() + to, {bytes.data() + FROM, length});
            for (std::size_t i = 0; i < ROOM; ++i) {
                bool moved = i >= to && i < to + length;
                std::uint8_t expected =
                    moved ? transform_part_byte(original[FROM + i - to]) : original[i];
                if (!moved && i >= FROM && i < FROM + length) {
                    continue;  // the source's own bytes may be overwritten or not
                }
                ASSERT_EQ(bytes[i], expected) << "to " << to << " length " << length << " at " << i;
            }
        }
    }
}

struct Signature {
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
};

// Signatures are copied without a bounds check, so a row must keep offset plus length within
// chunk_length: 566 + 6 = 572 is the shortest chunk for a whole TFAT12.
struct ProbeCase {
    const char* name;
    std::size_t chunk_length;
    std::vector<Signature> signatures;
    PartType expected;
};

const std::vector<std::uint8_t> MSFLSH50 = {0xE9, 0xFD, 0xFF};
const std::vector<std::uint8_t> FFS = {'F', 'f', 's', '#'};
const std::vector<std::uint8_t> TFAT12 = {'T', 'F', 'A', 'T', '1', '2'};
// The word 0xEA0003FE in little-endian order. The same bytes reversed have a row of their own and
// must not match.
const std::vector<std::uint8_t> BRANCH = {0xFE, 0x03, 0x00, 0xEA};

// Rows with two signatures fix the precedence: msflsh50 and trueffs win over fat12, and fat12 wins
// over ecec.
const ProbeCase probe_cases[] = {
    {"zeros", 1000, {}, PartType::unknown},
    {"empty chunk", 0, {}, PartType::unknown},
    {"msflsh50", 1000, {{0, MSFLSH50}}, PartType::msflsh50},
    {"msflsh50 whatever the fourth byte",
     1000,
     {{0, {0xE9, 0xFD, 0xFF, 0x77}}},
     PartType::msflsh50},
    {"msflsh50 in exactly three bytes", 3, {{0, MSFLSH50}}, PartType::msflsh50},
    {"msflsh50 before fat12", 1000, {{0, MSFLSH50}, {566, TFAT12}}, PartType::msflsh50},
    {"near msflsh50 falls through to fat12",
     1000,
     {{0, {0xE9, 0xFD, 0xFE}}, {566, TFAT12}},
     PartType::fat12},
    {"trueffs", 1000, {{0, FFS}}, PartType::trueffs},
    {"trueffs before fat12", 1000, {{0, FFS}, {566, TFAT12}}, PartType::trueffs},
    {"trueffs in exactly four bytes", 4, {{0, FFS}}, PartType::trueffs},
    {"trueffs cut to three bytes", 3, {{0, {'F', 'f', 's'}}}, PartType::unknown},
    {"fat12", 1000, {{566, TFAT12}}, PartType::fat12},
    {"fat12 before ecec", 1000, {{0, BRANCH}, {566, TFAT12}}, PartType::fat12},
    {"fat12 in exactly 572 bytes", 572, {{566, TFAT12}}, PartType::fat12},
    {"fat12 cut at 571 bytes", 571, {{566, {'T', 'F', 'A', 'T', '1'}}}, PartType::unknown},
    {"fat12 one byte off", 1000, {{565, TFAT12}}, PartType::unknown},
    {"fat12 needs all six bytes", 1000, {{566, {'T', 'F', 'A', 'T', '1', '6'}}}, PartType::unknown},
    {"ecec", 1000, {{0, BRANCH}}, PartType::ecec},
    {"ecec in exactly four bytes", 4, {{0, BRANCH}}, PartType::ecec},
    {"ecec is little-endian", 1000, {{0, {0xEA, 0x00, 0x03, 0xFE}}}, PartType::unknown},
    {"two bytes", 2, {{0, {0xE9, 0xFD}}}, PartType::unknown},
};

TEST(PartTypeProbe, Table) {
    for (const ProbeCase& c : probe_cases) {
        std::vector<std::uint8_t> chunk(c.chunk_length, 0);
        for (const Signature& s : c.signatures) {
            std::memcpy(chunk.data() + s.offset, s.bytes.data(), s.bytes.size());
        }
        EXPECT_EQ(probe_part_type({chunk.data(), chunk.size()}), c.expected) << c.name;
    }
}

TEST(PartTypeProbe, IgnoresBytesBeyondTheChunk) {
    // The buffer holds whole signatures, but the chunk is shorter than each.
    std::uint8_t buffer[1000] = {};
    std::memcpy(buffer, FFS.data(), FFS.size());
    EXPECT_EQ(probe_part_type({buffer, 3}), PartType::unknown);
    std::memcpy(buffer, BRANCH.data(), BRANCH.size());
    EXPECT_EQ(probe_part_type({buffer, 3}), PartType::unknown);
    // The branch word left from the check before would make this chunk ecec, hiding whether the
    // cut TFAT12 was ignored.
    std::memset(buffer, 0, 4);
    std::memcpy(buffer + 566, TFAT12.data(), TFAT12.size());
    EXPECT_EQ(probe_part_type({buffer, 571}), PartType::unknown);
}

TEST(PartTypeProbe, Names) {
    EXPECT_STREQ(part_type_name(PartType::msflsh50), "MSFLSH50");
    EXPECT_STREQ(part_type_name(PartType::trueffs), "TrueFFS");
    EXPECT_STREQ(part_type_name(PartType::fat12), "FAT12");
    EXPECT_STREQ(part_type_name(PartType::ecec), "ECEC");
    EXPECT_STREQ(part_type_name(PartType::unknown), "Unknown");
}

TEST(IndexBlock, EncodesLittleEndianSizesThenZeros) {
    IndexBlock block = encode_index_block({0x3e8, 0, 0x12345678, 0xFFFFFFFF, 1});
    const std::uint8_t head[20] = {
        0xE8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x56,
        0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00,
    };
    EXPECT_EQ(std::memcmp(block.data(), head, sizeof head), 0);
    for (std::size_t i = 20; i < block.size(); ++i) {
        ASSERT_EQ(block[i], 0) << "byte " << i;
    }
}

TEST(IndexBlock, DecodeReadsOnlyTheFiveSizes) {
    IndexBlock block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        // Fills the tail with mostly nonzero bytes too, so decoding can't lean on zeros there. The
        // first four bytes are A5 A4 A7 A6, which read little-endian as 0xA6A7A4A5.
        block[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    }
    SlotSizes sizes = decode_slot_sizes(block);
    EXPECT_EQ(encode_index_block(sizes), [&] {
        IndexBlock expected{};
        std::memcpy(expected.data(), block.data(), SLOT_SIZES_LENGTH);
        return expected;
    }());
    EXPECT_EQ(sizes[0], 0xA6A7A4A5u);
}

TEST(ImageLength, PartsStartWhereTheSlotsBeforeThemEnd) {
    // Slot 1 is empty, so slots 1 and 2 start at the same offset.
    SlotSizes sizes = {0x800, 0, 0x1000, 7, 0};
    EXPECT_EQ(part_offset(sizes, 0), 4096u);
    EXPECT_EQ(part_offset(sizes, 1), 4096u + 0x800);
    EXPECT_EQ(part_offset(sizes, 2), 4096u + 0x800);
    EXPECT_EQ(part_offset(sizes, 3), 4096u + 0x1800);
    EXPECT_EQ(part_offset(sizes, 4), 4096u + 0x1807);
}

TEST(ImageLength, LayoutSumsInSixtyFourBits) {
    SlotSizes sizes = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(part_end_offset(sizes, 4), 4096 + 5 * std::uint64_t{0xFFFFFFFF});
    EXPECT_EQ(part_offset(sizes, 0), 4096u);
    EXPECT_EQ(part_offset(sizes, 4), 4096 + 4 * std::uint64_t{0xFFFFFFFF});
    // The file holds the index block and exactly the first part, so slot 1 is the first to run
    // past its end.
    std::optional<Truncation> t = find_truncation(sizes, 4096 + std::uint64_t{0xFFFFFFFF});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->region, Truncation::Region::part);
    EXPECT_EQ(t->slot, 1u);
    EXPECT_EQ(t->needed, 4096 + 2 * std::uint64_t{0xFFFFFFFF});
}

TEST(ImageLength, TruncationSweep) {
    const SlotSizes sizes = {3, 0, 1001, 7, 2};
    const std::uint64_t full = 4096 + 3 + 1001 + 7 + 2;
    // Going one byte past the full length shows that extra bytes after the last part are no
    // truncation.
    for (std::uint64_t length = 0; length <= full + 1; ++length) {
        std::optional<Truncation> t = find_truncation(sizes, length);
        if (length >= full) {
            EXPECT_FALSE(t) << length;
            continue;
        }
        ASSERT_TRUE(t) << length;
        if (length < 4096) {
            EXPECT_EQ(t->region, Truncation::Region::index_block) << length;
            EXPECT_EQ(t->needed, 4096u);
            continue;
        }
        EXPECT_EQ(t->region, Truncation::Region::part) << length;
        // The slots end at 4099, 4099, 5100, 5107 and 5109. Empty slot 1 ends where slot 0 does,
        // so it is never the first one cut.
        std::size_t expected_slot = length < 4099 ? 0 : length < 5100 ? 2 : length < 5107 ? 3 : 4;
        EXPECT_EQ(t->slot, expected_slot) << length;
        EXPECT_EQ(t->needed, part_end_offset(sizes, expected_slot)) << length;
    }
}

TEST(ImageLength, AllEmptyNeedsOnlyTheIndexBlock) {
    EXPECT_FALSE(find_truncation({}, 4096));
    EXPECT_TRUE(find_truncation({}, 4095));
}

}  // namespace
}  // namespace pim2nb0
