#include "convert/slots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk_in_memory.h"
#include "image_in_memory.h"

namespace pim2nb0 {
namespace {

using testing_support::DiskInMemory;
using testing_support::image_of;
using testing_support::PartBytes;
using testing_support::sample_parts;

// Everything the loop tells a destination and a watcher, in order, one
// line a call; the bytes each destination took.
struct Trace {
    std::vector<std::string> calls;
    std::string bytes;
};

class Recorded final : public PartDestination {
public:
    Recorded(Trace& trace, std::size_t slot) : trace_(trace), slot_(std::to_string(slot + 1)) {}

    RunFailure open() override {
        trace_.calls.push_back("open " + slot_);
        return {};
    }
    std::error_code write(ByteView plain) override {
        trace_.bytes.append(reinterpret_cast<const char*>(plain.data), plain.size);
        return {};
    }
    RunFailure write_failure(const std::error_code& error) override {
        return cannot("write", slot_, error.message());
    }
    RunFailure close() override {
        trace_.calls.push_back("close " + slot_);
        return {};
    }

private:
    Trace& trace_;
    std::string slot_;
};

class Watched final : public SlotWatcher {
public:
    explicit Watched(Trace& trace) : trace_(trace) {}

    void begun(std::size_t slot) override { trace_.calls.push_back("begun " + number(slot)); }
    void part_typed(std::size_t slot, PartType /*type*/) override {
        trace_.calls.push_back("typed " + number(slot));
    }
    RunFailure ended(std::size_t slot, const Sha256Digest* digest) override {
        trace_.calls.push_back("ended " + number(slot) + (digest ? " hashed" : ""));
        return {};
    }

private:
    static std::string number(std::size_t slot) { return std::to_string(slot + 1); }
    Trace& trace_;
};

struct Moved final : Listener {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    void moved(std::uint64_t moved, std::uint64_t of) override {
        done = moved;
        total = of;
    }
};

// Slot 2 is taken and hashed; the others are passed over, reading what the
// probe needs of a file, all of a stream; slot 3 is empty.
TEST(MoveSlots, TakesThePartsChosenAndPassesOverTheRestInOrder) {
    const PartBytes parts = sample_parts();
    const std::string image = image_of(parts);
    for (bool streamed : {false, true}) {
        DiskInMemory disk({{"image.pim", {image}}}, true);
        disk.standard_input = image;
        ImageSource source;
        ASSERT_FALSE(
            open_image(disk, streamed ? STANDARD_INPUT_NAME : "image.pim", "list", source));
        Trace trace;
        Recorded second(trace, 1);
        SlotPlan plan;
        plan.destinations[1] = &second;
        plan.hashed[1] = true;
        plan.read_passed_over = static_cast<std::uint32_t>(TYPE_PROBE_WINDOW);
        Watched watched(trace);
        Moved moved;
        ASSERT_FALSE(move_slots(source, plan, watched, moved));
        EXPECT_EQ(trace.calls, (std::vector<std::string>{"begun 1", "typed 1", "ended 1",  //
                                                         "open 2", "begun 2", "typed 2", "close 2",
                                                         "ended 2 hashed",                 //
                                                         "begun 3", "ended 3",             //
                                                         "begun 4", "typed 4", "ended 4",  //
                                                         "begun 5", "typed 5", "ended 5"}))
            << streamed;
        EXPECT_EQ(trace.bytes, parts[1]) << streamed;
        std::uint64_t read = parts[1].size();
        for (std::size_t slot : {0, 3, 4}) {
            read += streamed ? parts[slot].size()
                             : std::min<std::uint64_t>(parts[slot].size(), TYPE_PROBE_WINDOW);
        }
        EXPECT_EQ(moved.total, read) << streamed;
        EXPECT_EQ(moved.done, read) << streamed;
    }
}

}  // namespace
}  // namespace pim2nb0
