#include "convert/verify.h"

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
using testing_support::patterned;
using testing_support::sample_parts;

Request verify_of(const std::string& image) {
    Request request;
    request.image = image;
    return request;
}

Folder image_and_parts(const PartBytes& parts) {
    Folder folder = testing_support::part_files_of(parts);
    folder["image.pim"] = {image_of(parts)};
    return folder;
}

TEST(VerifyImage, TellsEachSlotHowItsPartFileStands) {
    const PartBytes parts = sample_parts();
    Folder folder = image_and_parts(parts);
    folder.at("part1.nb0").bytes[400'000] ^= 1;  // differs in its second block
    folder.at("part2.nb0").bytes += "more";      // longer than the part
    folder["part3.nb0"] = {"bytes"};             // for a slot empty in the image
    folder.erase("part4.nb0");                   // missing
    DiskInMemory disk(folder, true);
    Listener quiet;
    VerifyReport report = verify_image(verify_of("image.pim"), disk, disk, quiet);
    ASSERT_FALSE(report.failure) << report.failure.reason;
    const Verdict expected[] = {Verdict::differs, Verdict::differs, Verdict::left_over,
                                Verdict::missing, Verdict::matches};
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        EXPECT_TRUE(report.parts[slot].checked) << slot;
        EXPECT_EQ(report.parts[slot].verdict, expected[slot]) << slot;
    }
    EXPECT_EQ(report.parts[0].first_difference, 400'000u);
    EXPECT_EQ(report.parts[1].first_difference, 300u);
    EXPECT_EQ(report.parts[1].file_size, 304u);
    EXPECT_FALSE(report.all_match());
    EXPECT_EQ(disk.files, folder);
}

// A read that fails is no verdict: the run stops there, with the slots
// before it checked and none after.
TEST(VerifyImage, AReadThatFailsHalfwayThroughAPartFileStopsTheCheck) {
    const PartBytes parts = sample_parts();
    for (std::uint64_t offset : {0u, 262'144u, 300'000u, 600'000u}) {
        DiskInMemory disk(image_and_parts(parts), true);
        disk.read_fails_at["part4.nb0"] = offset % parts[3].size();
        disk.read_fails_at["part1.nb0"] = 700'000;  // past its end: never met
        Listener quiet;
        VerifyReport report = verify_image(verify_of("image.pim"), disk, disk, quiet);
        EXPECT_EQ(report.failure.action, "read") << offset;
        EXPECT_EQ(report.failure.file, "part4.nb0") << offset;
        EXPECT_EQ(report.failure.reason, std::make_error_code(std::errc::io_error).message());
        for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
            EXPECT_EQ(report.parts[slot].checked, slot < 3) << slot << " at " << offset;
        }
    }
}

TEST(VerifyImage, AReadOfTheImageThatFailsIsTheImagesFailure) {
    DiskInMemory disk(image_and_parts(sample_parts()), true);
    disk.read_fails_at["image.pim"] = INDEX_BLOCK_SIZE + 300'000;
    Listener quiet;
    VerifyReport report = verify_image(verify_of("image.pim"), disk, disk, quiet);
    EXPECT_EQ(report.failure.action, "read");
    EXPECT_EQ(report.failure.file, "image.pim");
    EXPECT_FALSE(report.parts[0].checked);
}

TEST(VerifyImage, AnUnfinishedCommitIsNotVerifiedNorTouched) {
    const PartBytes parts = sample_parts();
    Folder folder = image_and_parts(parts);
    folder[".pim2nb0-77-0.commit"] = {
        "pim2nb0 commit record\n"
        "part1.nb0\t.pim2nb0-77-0.part1.nb0.tmp\t.pim2nb0-77-0.part1.nb0.bak\t644\n"};
    folder[".pim2nb0-77-0.part1.nb0.bak"] = {"earlier 1"};
    DiskInMemory disk(folder, true);
    Listener quiet;
    VerifyReport report = verify_image(verify_of("image.pim"), disk, disk, quiet);
    EXPECT_EQ(report.failure.action, "verify");
    EXPECT_NE(report.failure.reason.find(".pim2nb0-77-0.commit"), std::string::npos)
        << report.failure.reason;
    EXPECT_EQ(disk.files, folder);
}

}  // namespace
}  // namespace pim2nb0
