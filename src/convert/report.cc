#include "convert/report.h"

#include <cstdio>
#include <string>

namespace pim2nb0 {

void report_failure(const char* action, const char* name, const char* reason) {
    std::printf("Cannot %s %s: %s\n", action, name, reason);
}

void report_failure(const char* action, const char* name, const std::error_code& error) {
    report_failure(action, name, error.message().c_str());
}

void report_transfer_failure(const TransferResult& result, const char* source_name,
                             const char* sink_name, std::uint32_t size) {
    if (!result.type_printed) {
        std::printf("\n");
    }
    switch (result.failure) {
        case TransferResult::Failure::source_ended: {
            std::string reason = "file ended early, after " + std::to_string(result.bytes_read) +
                                 " of " + std::to_string(size) + " part bytes";
            report_failure("read", source_name, reason.c_str());
            break;
        }
        case TransferResult::Failure::read_failed:
            report_failure("read", source_name, result.error);
            break;
        case TransferResult::Failure::write_failed:
            report_failure("write", sink_name, result.error);
            break;
        case TransferResult::Failure::none: break;
    }
}

}  // namespace pim2nb0
