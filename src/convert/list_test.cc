#include "convert/list.h"

#include <gtest/gtest.h>

#include <string>

#include "disk_in_memory.h"
#include "image_in_memory.h"

namespace pim2nb0 {
namespace {

using testing_support::DiskInMemory;
using testing_support::Folder;
using testing_support::image_of;
using testing_support::PartBytes;
using testing_support::sample_parts;
using testing_support::sha256_of;

Request list_of(const std::string& image) {
    Request request;
    request.image = image;
    return request;
}

TEST(ListImage, TellsWhereEachPartLiesItsDigestAndWhatFollowsTheParts) {
    const PartBytes parts = sample_parts();
    const std::string image = image_of(parts) + "trailer";
    for (bool streamed : {false, true}) {
        DiskInMemory disk({{"image.pim", {image}}}, true);
        if (streamed) {
            disk.standard_input = image;
        }
        Listener quiet;
        ListReport report =
            list_image(list_of(streamed ? STANDARD_INPUT_NAME : "image.pim"), disk, quiet);
        ASSERT_FALSE(report.failure) << report.failure.reason;
        std::uint64_t offset = INDEX_BLOCK_SIZE;
        for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
            EXPECT_EQ(report.parts[slot].size, parts[slot].size()) << slot;
            EXPECT_EQ(report.parts[slot].offset, offset) << slot;
            if (!parts[slot].empty()) {
                EXPECT_EQ(report.parts[slot].sha256, sha256_of(parts[slot])) << slot;
            }
            offset += parts[slot].size();
        }
        EXPECT_EQ(report.image_size, image.size()) << streamed;
        EXPECT_EQ(report.trailer_offset, offset) << streamed;
        EXPECT_EQ(report.trailer_size, 7u) << streamed;
        EXPECT_EQ(disk.files, (Folder{{"image.pim", {image}}})) << streamed;
    }
}

// A part left out is sought over in a file, so that a read that would fail
// there is never made; a stream has to be read through it.
TEST(ListImage, AReadThatFailsInAPartLeftOutFailsOnlyAStream) {
    const std::string image = image_of(sample_parts());
    const std::uint64_t in_part_1 = INDEX_BLOCK_SIZE + 300'000;
    Request request = list_of("image.pim");
    request.parts = SlotChoice{false, true, false, true, true};
    DiskInMemory file({{"image.pim", {image}}}, true);
    file.read_fails_at["image.pim"] = in_part_1;
    Listener quiet;
    ListReport listed = list_image(request, file, quiet);
    ASSERT_FALSE(listed.failure) << listed.failure.reason;
    EXPECT_EQ(listed.parts[3].sha256, sha256_of(sample_parts()[3]));

    DiskInMemory stream({}, true);
    stream.standard_input = image;
    stream.read_fails_at[DiskInMemory::STANDARD_INPUT] = in_part_1;
    request.image = STANDARD_INPUT_NAME;
    ListReport streamed = list_image(request, stream, quiet);
    EXPECT_EQ(streamed.failure.action, "read");
    EXPECT_EQ(streamed.failure.file, STANDARD_INPUT_NAME);
    EXPECT_EQ(streamed.failure.reason, std::make_error_code(std::errc::io_error).message());
}

TEST(ListImage, AReadThatFailsHalfwayThroughAPartTakenFails) {
    DiskInMemory disk({{"image.pim", {image_of(sample_parts())}}}, true);
    disk.read_fails_at["image.pim"] = INDEX_BLOCK_SIZE + 600'301 + 10'000;
    Listener quiet;
    ListReport report = list_image(list_of("image.pim"), disk, quiet);
    EXPECT_EQ(report.failure.action, "read");
    EXPECT_EQ(report.failure.file, "image.pim");
    EXPECT_EQ(report.failure.reason, std::make_error_code(std::errc::io_error).message());
}

}  // namespace
}  // namespace pim2nb0
