#include "convert/transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace pim2nb0 {
namespace {

struct MemorySource {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    std::size_t fail_at = SIZE_MAX;  // a read reaching this offset fails

    std::size_t read(MutableByteView into, std::error_code& error) {
        std::size_t n = std::min(into.size, bytes.size() - position);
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

    std::error_code write(ByteView chunk) {
        if (writes.size() == fail_on_write) {
            return std::make_error_code(std::errc::no_space_on_device);
        }
        writes.push_back(chunk.size);
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        return {};
    }
};

std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
    }
    return bytes;
}

std::vector<std::uint8_t> transformed(std::vector<std::uint8_t> bytes) {
    for (std::uint8_t& b : bytes) {
        b = transform_part_byte(b);
    }
    return bytes;
}

TransferResult run_transfer(MemorySource& source, MemorySink& sink, std::uint32_t size,
                            TransferOrder order, std::string* console = nullptr) {
    testing::internal::CaptureStdout();
    TransferResult result = transfer_part(source, sink, size, order);
    std::string printed = testing::internal::GetCapturedStdout();
    if (console) {
        *console = printed;
    }
    return result;
}

TEST(Transfer, MovesWholeChunksThenTheRest) {
    struct Case {
        std::uint32_t size;
        std::vector<std::size_t> writes;
    };
    const Case cases[] = {
        {1, {1}}, {999, {999}}, {1000, {1000}}, {1001, {1000, 1}}, {2500, {1000, 1000, 500}},
    };
    for (const Case& c : cases) {
        MemorySource source{pattern(c.size + 10)};
        MemorySink sink;
        TransferResult result = run_transfer(source, sink, c.size, TransferOrder::split);
        EXPECT_EQ(result.failure, TransferResult::Failure::none) << c.size;
        EXPECT_EQ(sink.writes, c.writes) << c.size;
        std::vector<std::uint8_t> expected(source.bytes.begin(), source.bytes.begin() + c.size);
        EXPECT_EQ(sink.bytes, transformed(expected)) << c.size;
        EXPECT_EQ(source.position, c.size) << "reads past the part, size " << c.size;
    }
}

TEST(Transfer, ProbeSeesPlainBytesInBothOrders) {
    std::vector<std::uint8_t> plain(1500, 0);
    std::memcpy(plain.data(), "Ffs#", 4);

    MemorySource stored{transformed(plain)};
    MemorySink split_sink;
    std::string console;
    run_transfer(stored, split_sink, 1500, TransferOrder::split, &console);
    EXPECT_EQ(console, "TrueFFS\n");
    EXPECT_EQ(split_sink.bytes, plain);

    MemorySource part{plain};
    MemorySink build_sink;
    run_transfer(part, build_sink, 1500, TransferOrder::build, &console);
    EXPECT_EQ(console, "TrueFFS\n");
    EXPECT_EQ(build_sink.bytes, transformed(plain));
}

TEST(Transfer, SourceEndingEarlyWritesNoPartialChunk) {
    for (std::size_t available : {0u, 1u, 999u, 1000u, 1500u}) {
        MemorySource source{pattern(available)};
        MemorySink sink;
        std::string console;
        TransferResult result = run_transfer(source, sink, 2500, TransferOrder::build, &console);
        EXPECT_EQ(result.failure, TransferResult::Failure::source_ended) << available;
        EXPECT_FALSE(result.error) << available;
        EXPECT_EQ(result.bytes_read, available);
        EXPECT_EQ(sink.bytes.size(), available / 1000 * 1000) << available;
        EXPECT_EQ(result.type_printed, available >= 1000) << available;
        EXPECT_EQ(console.empty(), available < 1000) << available;
    }
}

TEST(Transfer, ReadErrorIsReported) {
    MemorySource source{pattern(3000)};
    source.fail_at = 1200;
    MemorySink sink;
    TransferResult result = run_transfer(source, sink, 3000, TransferOrder::split);
    EXPECT_EQ(result.failure, TransferResult::Failure::read_failed);
    EXPECT_EQ(result.error, std::errc::io_error);
    EXPECT_EQ(sink.writes, std::vector<std::size_t>{1000});
}

TEST(Transfer, WriteErrorStopsTheTransfer) {
    MemorySource source{pattern(3000)};
    MemorySink sink;
    sink.fail_on_write = 1;
    TransferResult result = run_transfer(source, sink, 3000, TransferOrder::split);
    EXPECT_EQ(result.failure, TransferResult::Failure::write_failed);
    EXPECT_EQ(result.error, std::errc::no_space_on_device);
    EXPECT_EQ(source.position, 2000u);
}

TEST(Transfer, EmptyPartMovesNothingAndProbesNothing) {
    MemorySource source{pattern(10)};
    MemorySink sink;
    std::string console;
    TransferResult result = run_transfer(source, sink, 0, TransferOrder::split, &console);
    EXPECT_EQ(result.failure, TransferResult::Failure::none);
    EXPECT_TRUE(console.empty());
    EXPECT_TRUE(sink.writes.empty());
}

}  // namespace
}  // namespace pim2nb0
