#pragma once

#include <cstdint>
#include <string>

#include "convert/request.h"
#include "convert/transfer.h"

// What the operations share beyond the transfer itself.
namespace pim2nb0 {

// "part 3 (IMGFS)", for messages.
std::string slot_title(std::size_t slot);

// Tells the listener a part's type and the bytes moved of all the run moves.
class PartProgress final : public TransferWatcher {
public:
    PartProgress(Listener& listener, std::uint64_t total) : listener_(listener), total_(total) {}

    void begin(std::size_t slot) { slot_ = slot; }
    void typed(PartType type) override { listener_.part_typed(slot_, type); }
    void moved(ByteView plain) override {
        done_ += plain.size;
        listener_.moved(done_, total_);
    }

private:
    Listener& listener_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    std::size_t slot_ = 0;
};

// A failed transfer of a part of `size` bytes, as the line that reports it.
Failure transfer_failure(const TransferResult& result, const std::string& source,
                         const std::string& sink, std::uint32_t size);

}  // namespace pim2nb0
