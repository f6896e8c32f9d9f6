/*
 * Fixes the text listing character by character, from the sample report and from a copy narrowed
 * to two slots with no leftover bytes.
 */
#include "cli/render_list.h"

#include <gtest/gtest.h>

#include "list_report_sample.h"

namespace pim2nb0 {
namespace {

using testing_support::sample_list_report;

// Parts lie end to end: 0x1000 + 0x800 = 0x1800, then + 0x600 = 0x1e00, then + 1 = 0x1e01. Part 4
// is empty and moves nothing, so part 5 starts there and ends at 0x1e01 + 0xffffffff =
// 0x100001e00, which needs more than 32 bits. Sizes of 1 check the singular "byte".
TEST(ListText, EveryShownSlotThenWhatABuildWouldNotCarryOver) {
    EXPECT_EQ(list_text("old.pim", sample_list_report()),
              "Input file (PIM): old.pim\n"
              "Part 1 (EBOOT?) at 0x1000 size: 0x800 (2048 bytes) Type: MSFLSH50\n"
              "    SHA-256: 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n"
              "Part 2 (IPL?) at 0x1800 size: 0x600 (1536 bytes) Type: ECEC\n"
              "    SHA-256: 101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f\n"
              "Part 3 (IMGFS) at 0x1e00 size: 0x1 (1 byte) Type: Unknown\n"
              "    SHA-256: 202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f\n"
              "Part 4 (GSM) size: 0x0 (0 bytes) Type: N/A\n"
              "Part 5 (ExtROM) at 0x1e01 size: 0xffffffff (4294967295 bytes) Type: TrueFFS\n"
              "    SHA-256: 404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f\n"
              "Index block: 4076 bytes not zero after the sizes, which a build writes as zeros\n"
              "After part 5: 1 byte from offset 0x100001e00, which a build leaves out\n");
}

// Flags 1 and 3, counted from 0, give parts 2 and 4, which keep their own numbers and offsets
// although part 1 isn't listed. The two closing lines stay with counts of 0, and the trailer still
// has its offset.
TEST(ListText, OnlyTheChosenSlotsAndACleanImage) {
    ListReport report = sample_list_report();
    report.chosen = {false, true, false, true, false};
    report.index_tail_nonzero = 0;
    report.trailer_size = 0;
    EXPECT_EQ(list_text("-", report),
              "Input file (PIM): -\n"
              "Part 2 (IPL?) at 0x1800 size: 0x600 (1536 bytes) Type: ECEC\n"
              "    SHA-256: 101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f\n"
              "Part 4 (GSM) size: 0x0 (0 bytes) Type: N/A\n"
              "Index block: 0 bytes not zero after the sizes, which a build writes as zeros\n"
              "After part 5: 0 bytes from offset 0x100001e00, which a build leaves out\n");
}

}  // namespace
}  // namespace pim2nb0
