#pragma once

#include "convert/request.h"

namespace pim2nb0::testing_support {

// A report with parts of every kind: two ordinary ones, a part of one byte,
// an empty slot, a part of the largest size ending past 4 GiB, then a
// one-byte trailer and a full index block.
inline ListReport sample_list_report() {
    ListReport report;
    const std::uint32_t sizes[] = {0x800, 0x600, 1, 0, 0xffffffffu};
    const PartType types[] = {PartType::msflsh50, PartType::ecec, PartType::unknown,
                              PartType::unknown, PartType::trueffs};
    std::uint64_t offset = 4096;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        ListedPart& part = report.parts[slot];
        part.size = sizes[slot];
        if (part.size != 0) {
            part.offset = offset;
            part.type = types[slot];
            for (std::size_t i = 0; i < part.sha256.size(); ++i) {
                part.sha256[i] = static_cast<std::uint8_t>(16 * slot + i);
            }
        }
        offset += part.size;
        report.chosen[slot] = true;
    }
    report.index_tail_nonzero = 4076;
    report.trailer_offset = offset;
    report.trailer_size = 1;
    report.image_size = offset + 1;
    return report;
}

}  // namespace pim2nb0::testing_support
