/*
 * Turns the results of transfers, commits and sweeps into lines on standard output. The failure
 * lines all go through the first report_failure, so they share one wording; the other functions
 * choose the action, the file and the reason from the result they are given. The state lines of a
 * failed undo and the sweep's lines are printed directly.
 */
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
    // The listing line ends once the type is printed. Before that it is still open, and the
    // failure would run on from it.
    if (!result.type_printed) {
        std::printf("\n");
    }
    switch (result.failure) {
        // An early end has no error code, so the counts make the reason: "file ended early, after
        // 100 of 4096 part bytes".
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

void report_commit_failure(const CommitResult& result) {
    // Any step other than sync is reported as a replace.
    const char* action = result.step == CommitStep::sync ? "sync" : "replace";
    report_failure(action, result.file.c_str(), result.error);
    // The state of each file is told only when the undo failed as well.
    if (!result.undo_error) {
        return;
    }
    report_failure("put back", result.undo_file.c_str(), result.undo_error);
    for (const CommitFileState& file : result.states) {
        const char* state = file.state == FileState::new_file  ? "new"
                            : file.state == FileState::missing ? "missing"
                                                               : "as it was";
        std::printf("%s: %s", file.final_path.c_str(), state);
        if (!file.backup.empty()) {
            std::printf(", the earlier one is kept as %s", file.backup.c_str());
        }
        std::printf("\n");
    }
}

void report_sweep(const SweepResult& sweep) {
    if (!sweep.removed.empty()) {
        bool one = sweep.removed.size() == 1;
        std::printf("Removed %zu leftover temporary %s: ", sweep.removed.size(),
                    one ? "file of an interrupted run" : "files of interrupted runs");
        // The comma goes before each name but the first, as in "a, b".
        for (std::size_t i = 0; i < sweep.removed.size(); ++i) {
            std::printf("%s%s", i == 0 ? "" : ", ", sweep.removed[i].c_str());
        }
        std::printf("\n");
    }
    for (const std::string& name : sweep.restored) {
        std::printf("Restored %s from the backup an interrupted run left\n", name.c_str());
    }
}

}  // namespace pim2nb0
