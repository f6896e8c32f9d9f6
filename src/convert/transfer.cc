/*
 * Hands out the one transfer buffer with each side's offset in a page, and words a stopped
 * transfer as a failure naming the source or the sink.
 */
#include "convert/transfer.h"

namespace pim2nb0 {

BlockPlan run_buffer(std::uint64_t source_offset, std::uint64_t sink_offset) {
    // Static, so every plan shares this memory and two transfers must not run at once. The extra
    // page leaves room for a whole block at the largest phase: 262144 + 4095 is within 266240.
    alignas(MEMORY_PAGE_SIZE) static std::uint8_t buffer[TRANSFER_BLOCK_SIZE + MEMORY_PAGE_SIZE];
    return {buffer, TRANSFER_BLOCK_SIZE, static_cast<std::size_t>(source_offset % MEMORY_PAGE_SIZE),
            static_cast<std::size_t>(sink_offset % MEMORY_PAGE_SIZE)};
}

RunFailure transfer_failure(const TransferResult& result, const std::string& source,
                            const std::string& sink, std::uint32_t size) {
    switch (result.stop) {
        case TransferResult::Stop::source_ended:
            return cannot("read", source,
                          "file ended early, after " + std::to_string(result.bytes_read) + " of " +
                              std::to_string(size) + " part bytes");
        case TransferResult::Stop::read_failed:
            return cannot("read", source, result.error.message());
        case TransferResult::Stop::write_failed:
            return cannot("write", sink, result.error.message());
        case TransferResult::Stop::none: break;
    }
    return {};
}

}  // namespace pim2nb0
