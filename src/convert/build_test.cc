#include "convert/build.h"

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

// The part files of the non-empty slots, and an earlier image.
Folder before_build(const PartBytes& parts) {
    Folder folder = testing_support::part_files_of(parts);
    folder[OUTPUT_IMAGE_NAME] = {"earlier image"};
    return folder;
}

Folder after_build(const PartBytes& parts) {
    Folder folder = before_build(parts);
    folder[OUTPUT_IMAGE_NAME] = {image_of(parts)};
    return folder;
}

TEST(BuildImage, WritesTheIndexAndEachPartStored) {
    const PartBytes parts = sample_parts();
    DiskInMemory disk(before_build(parts), true);
    Request request;
    request.digests = true;
    Listener quiet;
    Report report = build_image(request, disk, disk, quiet);
    ASSERT_FALSE(report.failure) << report.failure.reason;
    EXPECT_EQ(disk.files, after_build(parts));
    EXPECT_EQ(report.image_size, image_of(parts).size());
    EXPECT_EQ(report.image_sha256, testing_support::sha256_of(image_of(parts)));
    EXPECT_EQ(report.sha256[0], testing_support::sha256_of(parts[0]));
}

// Where a read of a part file fails, at an offset into it.
struct FailedRead {
    std::size_t slot;
    std::uint64_t offset;
};

TEST(BuildImage, AReadThatFailsHalfwayThroughAPartFileKeepsTheEarlierImage) {
    const PartBytes parts = sample_parts();
    for (FailedRead failed : {FailedRead{0, 0}, FailedRead{0, 300'000}, FailedRead{0, 600'000},
                              FailedRead{3, 10'000}, FailedRead{4, 998}}) {
        const std::string file = part_file_names[failed.slot];
        DiskInMemory disk(before_build(parts), true);
        disk.read_fails_at[file] = failed.offset;
        Listener quiet;
        Report report = build_image(Request{}, disk, disk, quiet);
        EXPECT_EQ(report.failure.action, "read") << file << " at " << failed.offset;
        EXPECT_EQ(report.failure.file, file) << failed.offset;
        EXPECT_EQ(report.failure.reason, std::make_error_code(std::errc::io_error).message());
        EXPECT_EQ(disk.files, before_build(parts)) << file << " at " << failed.offset;
    }
}

TEST(BuildImage, AFullDiskKeepsTheEarlierImage) {
    const PartBytes parts = sample_parts();
    for (std::uint64_t room : {0u, 4096u, 300'000u, 620'000u}) {
        DiskInMemory disk(before_build(parts), true);
        disk.room = room;
        Listener quiet;
        Report report = build_image(Request{}, disk, disk, quiet);
        EXPECT_EQ(report.failure.action, "write") << room;
        EXPECT_EQ(report.failure.file, OUTPUT_IMAGE_NAME) << room;
        EXPECT_EQ(disk.files, before_build(parts)) << room;
    }
}

TEST(BuildImage, WithoutAnyPartFileWritesNothing) {
    DiskInMemory disk({{OUTPUT_IMAGE_NAME, {"earlier image"}}, {"part6.nb0", {"not a part"}}},
                      true);
    Listener quiet;
    Report report = build_image(Request{}, disk, disk, quiet);
    EXPECT_EQ(report.failure.cause, RunFailure::Cause::no_part_files);
    EXPECT_EQ(report.failure.file, ".");
    EXPECT_EQ(disk.files,
              (Folder{{OUTPUT_IMAGE_NAME, {"earlier image"}}, {"part6.nb0", {"not a part"}}}));
}

TEST(BuildImage, APartFileThatGrewAfterItWasMeasuredKeepsTheEarlierImage) {
    const PartBytes parts = sample_parts();
    DiskInMemory disk(before_build(parts), true);
    // Grown between the look at its length and its read: the disk keeps the
    // length the build measured, then finds a byte more at the end.
    class Growing final : public Listener {
    public:
        explicit Growing(DiskInMemory& disk) : disk_(disk) {}
        void image_begun(const std::string& /*file*/) override {
            disk_.files.at("part4.nb0").bytes += 'x';
        }

    private:
        DiskInMemory& disk_;
    } growing(disk);
    Report report = build_image(Request{}, disk, disk, growing);
    EXPECT_EQ(report.failure.action, "read");
    EXPECT_EQ(report.failure.file, "part4.nb0");
    EXPECT_EQ(report.failure.reason, "file grew after it was measured at 20000 bytes");
    Folder expected = before_build(parts);
    expected.at("part4.nb0").bytes += 'x';
    EXPECT_EQ(disk.files, expected);
}

TEST(BuildImage, AnImageNamedInAnotherFolderIsWrittenThere) {
    const PartBytes parts = sample_parts();
    DiskInMemory disk(before_build(parts), true);
    disk.folders = {"out"};
    Request request;
    request.output = "out/new.pim";
    Listener quiet;
    Report report = build_image(request, disk, disk, quiet);
    ASSERT_FALSE(report.failure) << report.failure.reason;
    Folder expected = before_build(parts);
    expected["out/new.pim"] = {image_of(parts)};
    EXPECT_EQ(disk.files, expected);
    EXPECT_NE(std::find(disk.log.begin(), disk.log.end(), "lock out/"), disk.log.end());
}

}  // namespace
}  // namespace pim2nb0
