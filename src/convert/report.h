#pragma once

#include <cstdint>
#include <system_error>

#include "convert/commit.h"
#include "convert/transfer.h"

namespace pim2nb0 {

// Failure lines go to standard output like the listing, one line each,
// naming the file, the action and the reason.
void report_failure(const char* action, const char* name, const char* reason);
void report_failure(const char* action, const char* name, const std::error_code& error);

// Ends a listing line that a failed transfer left open, then reports the failure.
void report_transfer_failure(const TransferResult& result, const char* source_name,
                             const char* sink_name, std::uint32_t size);

// The failed step, and where undoing failed too, the file by file state.
void report_commit_failure(const CommitResult& result);

// One line for what was removed, one for each file put back; nothing when
// the folder was clean.
void report_sweep(const SweepResult& sweep);

}  // namespace pim2nb0
