#include "convert/request.h"

#include <algorithm>

namespace pim2nb0 {

RunFailure cannot(const char* action, const std::string& file, const std::string& reason) {
    RunFailure failed;
    failed.cause = RunFailure::Cause::other;
    failed.action = action;
    failed.file = file;
    failed.reason = reason;
    return failed;
}

RunFailure not_a_regular_file(const char* action, const std::string& file) {
    return cannot(action, file, "not a regular file");
}

// Slots count from 0 and titles from 1. `slot` also indexes the labels unchecked, so it must be a
// valid slot.
std::string slot_title(std::size_t slot) {
    return "part " + std::to_string(slot + 1) + " (" + part_slot_labels[slot] + ")";
}

bool VerifyReport::all_match() const {
    // A failure is tested first because slots it kept from being checked would otherwise pass like
    // unchosen ones.
    return !failure && std::all_of(parts.begin(), parts.end(), [](const VerifiedPart& part) {
        return !part.checked || part.verdict == Verdict::matches || part.verdict == Verdict::empty;
    });
}

void Listener::swept(const SweepResult& /*sweep*/) {}
void Listener::split_begun(const std::string& /*image*/) {}
void Listener::part_measured(std::size_t /*slot*/, std::uint32_t /*size*/,
                             const std::string& /*file*/) {}
void Listener::image_begun(const std::string& /*file*/) {}
void Listener::part_begun(std::size_t /*slot*/, std::uint32_t /*size*/,
                          const std::string& /*file*/) {}
void Listener::part_typed(std::size_t /*slot*/, PartType /*type*/) {}
void Listener::moved(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
void Listener::part_listed(std::size_t /*slot*/, const ListedPart& /*part*/) {}

}  // namespace pim2nb0
