#include "convert/steps.h"

namespace pim2nb0 {

std::string slot_title(std::size_t slot) {
    return "part " + std::to_string(slot + 1) + " (" + part_slot_labels[slot] + ")";
}

Failure transfer_failure(const TransferResult& result, const std::string& source,
                         const std::string& sink, std::uint32_t size) {
    switch (result.failure) {
        case TransferResult::Failure::source_ended:
            return failure("read", source,
                           "file ended early, after " + std::to_string(result.bytes_read) + " of " +
                               std::to_string(size) + " part bytes");
        case TransferResult::Failure::read_failed:
            return failure("read", source, result.error.message());
        case TransferResult::Failure::write_failed:
            return failure("write", sink, result.error.message());
        case TransferResult::Failure::none: break;
    }
    return {};
}

}  // namespace pim2nb0
