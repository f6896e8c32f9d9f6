#include "convert/transfer.h"

namespace pim2nb0 {

BlockPlan block_plan(std::uint64_t source_offset, std::uint64_t sink_offset) {
    alignas(MEMORY_PAGE_SIZE) static std::uint8_t buffer[TRANSFER_BLOCK_SIZE + MEMORY_PAGE_SIZE];
    return {buffer, TRANSFER_BLOCK_SIZE, static_cast<std::size_t>(source_offset % MEMORY_PAGE_SIZE),
            static_cast<std::size_t>(sink_offset % MEMORY_PAGE_SIZE)};
}

}  // namespace pim2nb0
