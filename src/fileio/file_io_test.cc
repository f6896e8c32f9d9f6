#include "fileio/file_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace pim2nb0 {
namespace {

std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * seed + i / 997);
    }
    return bytes;
}

struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() { std::remove(path.c_str()); }
};

// A run opens one stream of each direction at a time; two open at once must
// still keep their bytes apart, through many refills of every buffer.
TEST(FileIo, StreamsOpenAtOnceKeepTheirOwnBytes) {
    constexpr std::size_t SIZE = 1234567;
    constexpr std::size_t CHUNK = 1000;
    const RemovedAtEnd files[2] = {{testing::TempDir() + "pim2nb0_file_io_test_1"},
                                   {testing::TempDir() + "pim2nb0_file_io_test_2"}};
    const std::vector<std::uint8_t> contents[2] = {pattern(SIZE, 7), pattern(SIZE, 13)};

    OutputFile outputs[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_FALSE(outputs[i].create(files[i].path.c_str())) << files[i].path;
    }
    for (std::size_t offset = 0; offset < SIZE; offset += CHUNK) {
        for (int i = 0; i < 2; ++i) {
            ByteView chunk = ByteView{contents[i].data() + offset, SIZE - offset}.first(CHUNK);
            ASSERT_FALSE(outputs[i].write(chunk));
        }
    }
    for (OutputFile& output : outputs) {
        ASSERT_FALSE(output.finish());
        ASSERT_FALSE(output.commit());
    }

    InputFile inputs[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_FALSE(inputs[i].open(files[i].path.c_str())) << files[i].path;
    }
    std::vector<std::uint8_t> read_back[2];
    std::uint8_t buffer[CHUNK];
    for (bool more = true; more;) {
        more = false;
        for (int i = 0; i < 2; ++i) {
            std::error_code error;
            std::size_t got = inputs[i].read(buffer, error);
            ASSERT_FALSE(error);
            read_back[i].insert(read_back[i].end(), buffer, buffer + got);
            more = more || got == CHUNK;
        }
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(read_back[i] == contents[i]) << files[i].path;
    }
}

}  // namespace
}  // namespace pim2nb0
