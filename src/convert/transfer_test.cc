#include "convert/transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace pim2nb0 {
namespace {

// Reads as a file does: each call fills what it is given unless the bytes end.
struct MemorySource {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    std::size_t fail_at = SIZE_MAX;  // a read reaching this offset fails

    std::size_t read(MutableByteView into, std::error_code& error) {
        std::size_t n = std::min(into.size, bytes.size() - position);
        // A failing read still hands over the bytes before fail_at, along with the error. With
        // fail_at at 4296, a read of 4096 bytes from position 4096 returns 200. A read that ends
        // exactly at fail_at succeeds.
        if (position + n > fail_at) {
            n = fail_at - position;
            error = std::make_error_code(std::errc::io_error);
        }
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position), n, into.data);
        position += n;
        return n;
    }
};

struct MemorySink {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> writes;
    std::size_t fail_on_write = SIZE_MAX;

    std::error_code write(ByteView block) {
        // Only writes that succeed are recorded, so fail_on_write counts from 0: a value of 1 lets
        // the first write through and fails the second.
        if (writes.size() == fail_on_write) {
            return std::make_error_code(std::errc::no_space_on_device);
        }
        writes.push_back(block.size);
        bytes.insert(bytes.end(), block.begin(), block.end());
        return {};
    }
};

struct Watcher final : TransferWatcher {
    std::vector<PartType> types;
    std::vector<std::uint8_t> plain;

    void typed(PartType type) override { types.push_back(type); }
    // Copies the bytes, because the view points into the transfer's buffer, which the next block
    // overwrites.
    void moved(ByteView bytes) override { plain.insert(plain.end(), bytes.begin(), bytes.end()); }
};

std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        // i * 31 alone would repeat every 256 bytes, and blocks that changed places would look the
        // same. The second term sets them apart: byte 0 is 0, byte 256 is 1 and byte 4096 is 16.
        bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
    }
    return bytes;
}

// Takes a copy, so the caller keeps the original bytes to compare with.
std::vector<std::uint8_t> transformed(std::vector<std::uint8_t> bytes) {
    for (std::uint8_t& b : bytes) {
        b = transform_part_byte(b);
    }
    return bytes;
}

// A small block, so that parts cross many block edges; the run's own buffer
// is much larger, and the edges behave the same.
constexpr std::size_t BLOCK = 4096;

struct Moved {
    TransferResult result;
    Watcher watcher;
};

Moved run_transfer(MemorySource& source, MemorySink& sink, std::uint32_t size, TransferOrder order,
                   std::size_t block = BLOCK, std::size_t source_phase = 0,
                   std::size_t sink_phase = 0) {
    // One page longer than the block, so that any phase below 4096 leaves room for a whole block.
    std::vector<std::uint8_t> buffer(block + MEMORY_PAGE_SIZE, 0xEE);
    Moved run;
    BlockPlan plan{{buffer.data(), buffer.size()}, block, source_phase, sink_phase};
    run.result = transfer_part(source, sink, size, order, plan, run.watcher);
    return run;
}

TEST(Transfer, MovesWholeBlocksThenTheRest) {
    struct Case {
        std::uint32_t size;
        std::vector<std::size_t> writes;
    };
    // The sizes lie on both sides of the 1000-byte window and of the block's edge. The last one, 2
    // * 4096 + 500 = 8692 bytes, has to leave as writes of 4096, 4096 and 500.
    const Case cases[] = {
        {1, {1}},
        {999, {999}},
        {1000, {1000}},
        {BLOCK - 1, {BLOCK - 1}},
        {BLOCK, {BLOCK}},
        {BLOCK + 1, {BLOCK, 1}},
        {2 * BLOCK + 500, {BLOCK, BLOCK, 500}},
    };
    for (const Case& c : cases) {
        for (TransferOrder order : {TransferOrder::split, TransferOrder::build}) {
            // Ten more bytes follow the part, so a transfer that read beyond its size would show
            // in source.position.
            MemorySource source{pattern(c.size + 10)};
            MemorySink sink;
            Moved run = run_transfer(source, sink, c.size, order);
            EXPECT_EQ(run.result.stop, TransferResult::Stop::none) << c.size;
            EXPECT_EQ(sink.writes, c.writes) << c.size;
            std::vector<std::uint8_t> moved(source.bytes.begin(), source.bytes.begin() + c.size);
            EXPECT_EQ(sink.bytes, transformed(moved)) << c.size;
            // A Split's plain bytes are the ones it writes, a Build's the ones it reads.
            EXPECT_EQ(run.watcher.plain, order == TransferOrder::split ? transformed(moved) : moved)
                << "the watcher sees plain bytes, size " << c.size;
            EXPECT_EQ(source.position, c.size) << "reads past the part, size " << c.size;
            // Typed exactly once, however many blocks follow. A part shorter than 1000 bytes is
            // typed too, since the window shrinks to its size.
            EXPECT_EQ(run.watcher.types.size(), 1u) << c.size;
        }
    }
}

// Each side's block may lie anywhere in its page of the buffer: the bytes
// that arrive are the bytes that leave, transformed, whichever way they shift.
TEST(Transfer, PagePhasesOfEitherSideMoveTheSameBytes) {
    // Covers equal phases and shifts both ways. With {4000, 7} a block moves down by 3993 bytes,
    // less than its 4096, so the two places overlap; {7, 4000} overlaps the same way upwards. The
    // transform must not overwrite bytes it has yet to read in either direction.
    const std::pair<std::size_t, std::size_t> phases[] = {
        {0, 0}, {5, 0}, {0, 4095}, {4000, 7}, {7, 4000}, {100, 100},
    };
    const std::uint32_t size = 3 * BLOCK + 123;
    for (auto [source_phase, sink_phase] : phases) {
        for (TransferOrder order : {TransferOrder::split, TransferOrder::build}) {
            MemorySource source{pattern(size)};
            MemorySink sink;
            Moved run = run_transfer(source, sink, size, order, BLOCK, source_phase, sink_phase);
            EXPECT_EQ(run.result.stop, TransferResult::Stop::none);
            EXPECT_EQ(sink.bytes, transformed(source.bytes)) << source_phase << " " << sink_phase;
            // The phases change only where a block lies in the buffer, never how much is written
            // at a time.
            EXPECT_EQ(sink.writes, (std::vector<std::size_t>{BLOCK, BLOCK, BLOCK, 123}));
        }
    }
}

// The probe judges exactly the first TYPE_PROBE_WINDOW bytes: a signature
// just inside the window counts, one just past it does not, and a block
// smaller than the window changes nothing.
TEST(Transfer, ProbeSeesExactlyTheWindowInPlainBytes) {
    struct Case {
        std::size_t signature_at;
        std::size_t block;
        PartType expected;
    };
    // In the second case a block is exactly as long as the window, so the first read just fills
    // it. In the third the text lies wholly inside the window, at bytes 994 to 999, but a
    // signature counts only at its own offset.
    const Case cases[] = {
        {566, BLOCK, PartType::fat12},
        {566, 1000, PartType::fat12},
        {TYPE_PROBE_WINDOW - 6, BLOCK, PartType::unknown},  // "TFAT12" must be at 566
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> plain(3000, 0);
        std::memcpy(plain.data() + c.signature_at, "TFAT12", 6);
        for (TransferOrder order : {TransferOrder::split, TransferOrder::build}) {
            // The Split's source is made by transforming the plain bytes, and the Split must give
            // them back. This relies on the transform being its own inverse.
            MemorySource source{order == TransferOrder::split ? transformed(plain) : plain};
            MemorySink sink;
            Moved run = run_transfer(source, sink, 3000, order, c.block);
            EXPECT_EQ(run.watcher.types, std::vector<PartType>{c.expected}) << c.signature_at;
            EXPECT_EQ(sink.bytes, order == TransferOrder::split ? plain : transformed(plain));
        }
    }
    // A signature past the window but inside the first block is not seen.
    std::vector<std::uint8_t> late(3000, 0);
    std::memcpy(late.data() + 1500, "Ffs#", 4);
    MemorySource source{late};
    MemorySink sink;
    // A Build reads plain bytes, so the signature can go into the source as it is.
    EXPECT_EQ(run_transfer(source, sink, 3000, TransferOrder::build).watcher.types,
              std::vector<PartType>{PartType::unknown});
}

TEST(Transfer, SourceEndingEarlyWritesNoPartialBlock) {
    // The part claims 12288 bytes, more than any of these sources holds. With 4096 + 1500 = 5596
    // available, the first block is written, and the 1500 bytes of the second are counted as read
    // but not written.
    for (std::size_t available : {std::size_t{0}, std::size_t{1}, std::size_t{999},
                                  std::size_t{1000}, BLOCK, BLOCK + 1500}) {
        MemorySource source{pattern(available)};
        MemorySink sink;
        Moved run = run_transfer(source, sink, 3 * BLOCK, TransferOrder::build);
        EXPECT_EQ(run.result.stop, TransferResult::Stop::source_ended) << available;
        // The clear error is what tells a source that ended from a read that failed.
        EXPECT_FALSE(run.result.error) << available;
        EXPECT_EQ(run.result.bytes_read, available);
        EXPECT_EQ(sink.bytes.size(), available / BLOCK * BLOCK) << available;
        // With exactly 1000 bytes available the first block falls short but does fill the window.
        // The probe runs before the short block is noticed, so the part is still typed.
        EXPECT_EQ(run.watcher.types.size(), available >= 1000 ? 1u : 0u)
            << "typed once the window is read, size " << available;
    }
}

TEST(Transfer, ReadErrorIsReported) {
    MemorySource source{pattern(3 * BLOCK)};
    // The read fails 200 bytes into the second block. Those bytes arrive along with the error, and
    // the sink must see nothing of that block.
    source.fail_at = BLOCK + 200;
    MemorySink sink;
    Moved run = run_transfer(source, sink, 3 * BLOCK, TransferOrder::split);
    EXPECT_EQ(run.result.stop, TransferResult::Stop::read_failed);
    EXPECT_EQ(run.result.error, std::errc::io_error);
    EXPECT_EQ(sink.writes, std::vector<std::size_t>{BLOCK});
}

TEST(Transfer, WriteErrorStopsTheTransfer) {
    MemorySource source{pattern(3 * BLOCK)};
    MemorySink sink;
    sink.fail_on_write = 1;
    Moved run = run_transfer(source, sink, 3 * BLOCK, TransferOrder::split);
    EXPECT_EQ(run.result.stop, TransferResult::Stop::write_failed);
    EXPECT_EQ(run.result.error, std::errc::no_space_on_device);
    // The second block had been read by the time its write failed, so the source stands at 8192.
    // The third block is not read.
    EXPECT_EQ(source.position, 2 * BLOCK);
}

TEST(Transfer, EmptyPartMovesNothingAndProbesNothing) {
    // The source does hold bytes, so a position still at 0 shows that a size of zero reads
    // nothing.
    MemorySource source{pattern(10)};
    MemorySink sink;
    Moved run = run_transfer(source, sink, 0, TransferOrder::split);
    EXPECT_EQ(run.result.stop, TransferResult::Stop::none);
    EXPECT_TRUE(run.watcher.types.empty());
    EXPECT_TRUE(sink.writes.empty());
    EXPECT_EQ(source.position, 0u);
}

// Keeps what the listener is told, in order.
struct Told final : Listener {
    std::vector<std::pair<std::size_t, PartType>> types;
    std::vector<std::uint64_t> done;

    void part_typed(std::size_t slot, PartType type) override { types.emplace_back(slot, type); }
    void moved(std::uint64_t moved, std::uint64_t total) override {
        // Matches the total given to PartProgress below, three parts of 4000 bytes, and must stay
        // the same in every report.
        EXPECT_EQ(total, 12000u);
        done.push_back(moved);
    }
};

TEST(PartProgress, CountsAcrossPartsAndHashesOrKeepsAsEachPartIsBegun) {
    Told told;
    PartProgress progress(told, 12000);
    const std::vector<std::uint8_t> bytes(4000, 0x41);
    Sha256 expected;
    expected.update({bytes.data(), bytes.size()});
    const Sha256Digest of_bytes = expected.finish();

    progress.begin(2, true);
    progress.typed(PartType::fat12);
    progress.moved({bytes.data(), bytes.size()});
    EXPECT_EQ(progress.digest(), of_bytes);

    struct Kept final : TypeReceiver {
        PartType type = PartType::unknown;
        void part_typed(std::size_t /*slot*/, PartType told) override { type = told; }
    } kept;
    progress.begin(3, false, &kept);
    progress.typed(PartType::ecec);
    progress.moved({bytes.data(), bytes.size()});
    EXPECT_EQ(kept.type, PartType::ecec);
    EXPECT_EQ(progress.digest(), Sha256().finish());  // nothing hashed

    progress.begin(4, true, &kept);
    progress.moved({bytes.data(), bytes.size()});
    EXPECT_EQ(progress.digest(), of_bytes);

    EXPECT_EQ(told.types, (std::vector<std::pair<std::size_t, PartType>>{{2, PartType::fat12}}));
    EXPECT_EQ(told.done, (std::vector<std::uint64_t>{4000, 8000, 12000}));
}

}  // namespace
}  // namespace pim2nb0
