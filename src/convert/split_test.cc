#include "convert/split.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert/transfer.h"
#include "disk_in_memory.h"
#include "fileio/names.h"
#include "image_in_memory.h"

namespace pim2nb0 {
namespace {

using testing_support::Folder;
using testing_support::image_of;
using testing_support::PartBytes;
using testing_support::patterned;
using testing_support::sample_parts;

Request split_of(const std::string& image, const std::string& folder = "") {
    Request request;
    request.image = image;
    request.folder = folder;
    return request;
}

// The image, and earlier part files in every slot, none of them the image's.
Folder before_split(const std::string& image) {
    Folder folder = {{"image.pim", {image}}};
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        folder[part_file_names[slot]] = {"earlier " + std::to_string(slot + 1)};
    }
    return folder;
}

// The part files the split writes, over the earlier ones; an empty slot's
// earlier file is left as it was.
Folder after_split(const std::string& image, const PartBytes& parts) {
    Folder folder = before_split(image);
    for (const auto& [path, file] : testing_support::part_files_of(parts)) {
        folder[path] = file;
    }
    return folder;
}

TEST(SplitImage, WritesEachPartsPlainBytesAndNothingElse) {
    const PartBytes parts = sample_parts();
    const std::string image = image_of(parts);
    testing_support::DiskInMemory disk(before_split(image), true);
    Listener quiet;
    Report report = split_image(split_of("image.pim"), disk, disk, quiet);
    ASSERT_FALSE(report.failure) << report.failure.reason;
    EXPECT_EQ(disk.files, after_split(image, parts));
    EXPECT_EQ(report.sizes, testing_support::sizes_of(parts));
}

TEST(SplitImage, FromStandardInputIntoAFolderItMakes) {
    const PartBytes parts = sample_parts();
    testing_support::DiskInMemory disk({}, true);
    disk.standard_input = image_of(parts);
    Listener quiet;
    Report report = split_image(split_of(STANDARD_INPUT_NAME, "out/deep"), disk, disk, quiet);
    ASSERT_FALSE(report.failure) << report.failure.reason;
    EXPECT_EQ(disk.files, testing_support::part_files_of(parts, "out/deep"));
    EXPECT_EQ(disk.folders, (std::set<std::string>{"out", "out/deep"}));
}

// Where a read of the image fails, at an offset into it.
struct FailedRead {
    const char* where;
    std::uint64_t offset;
};

const FailedRead failed_reads[] = {
    {"in the index block", 100},
    {"halfway through part 1, in its second block", INDEX_BLOCK_SIZE + 300'000},
    {"at the first byte of part 2", INDEX_BLOCK_SIZE + 600'001},
    {"halfway through part 4, the last but one", INDEX_BLOCK_SIZE + 600'301 + 10'000},
    {"in the last byte of part 5", INDEX_BLOCK_SIZE + 600'301 + 20'000 + 998},
};

TEST(SplitImage, AReadThatFailsAnywhereKeepsEveryEarlierPartFile) {
    const std::string image = image_of(sample_parts());
    for (const FailedRead& failed : failed_reads) {
        testing_support::DiskInMemory disk(before_split(image), true);
        disk.read_fails_at["image.pim"] = failed.offset;
        Listener quiet;
        Report report = split_image(split_of("image.pim"), disk, disk, quiet);
        EXPECT_EQ(report.failure.action, "read") << failed.where;
        EXPECT_EQ(report.failure.file, "image.pim") << failed.where;
        EXPECT_EQ(report.failure.reason, std::make_error_code(std::errc::io_error).message())
            << failed.where;
        EXPECT_EQ(disk.files, before_split(image)) << failed.where;
    }
}

TEST(SplitImage, AReadThatFailsInAFolderItMadeRemovesTheFolder) {
    testing_support::DiskInMemory disk({{"image.pim", {image_of(sample_parts())}}}, true);
    disk.read_fails_at["image.pim"] = INDEX_BLOCK_SIZE + 300'000;
    Listener quiet;
    Report report = split_image(split_of("image.pim", "out/deep"), disk, disk, quiet);
    EXPECT_EQ(report.failure.action, "read");
    EXPECT_EQ(disk.files, (Folder{{"image.pim", {image_of(sample_parts())}}}));
    EXPECT_TRUE(disk.folders.empty());
}

TEST(SplitImage, AFullDiskKeepsEveryEarlierPartFile) {
    const std::string image = image_of(sample_parts());
    for (std::uint64_t room : {0u, 1000u, 600'001u, 600'301u + 19'000u}) {
        testing_support::DiskInMemory disk(before_split(image), true);
        disk.room = room;
        Listener quiet;
        Report report = split_image(split_of("image.pim"), disk, disk, quiet);
        EXPECT_EQ(report.failure.action, "write") << room;
        EXPECT_EQ(report.failure.reason,
                  std::make_error_code(std::errc::no_space_on_device).message())
            << room;
        EXPECT_EQ(disk.files, before_split(image)) << room;
    }
}

TEST(SplitImage, AFolderAnotherRunHoldsIsNotTouched) {
    const std::string image = image_of(sample_parts());
    testing_support::DiskInMemory disk(before_split(image), true);
    disk.locked_by_another_run = true;
    Listener quiet;
    Report report = split_image(split_of("image.pim"), disk, disk, quiet);
    EXPECT_EQ(report.failure.action, "lock");
    EXPECT_EQ(report.failure.file, ".");
    EXPECT_EQ(disk.files, before_split(image));
    EXPECT_EQ(disk.log, std::vector<std::string>{"lock ."});
}

// An error as the folder is locked is no other run's: the folder is not
// used, and the reason is the error's.
TEST(SplitImage, AnErrorAtTheLockIsToldAsItself) {
    const std::string image = image_of(sample_parts());
    testing_support::DiskInMemory disk(before_split(image), true);
    disk.failing = {1};
    Listener quiet;
    Report report = split_image(split_of("image.pim"), disk, disk, quiet);
    EXPECT_EQ(report.failure.action, "use folder");
    EXPECT_EQ(report.failure.file, ".");
    EXPECT_EQ(report.failure.reason, std::make_error_code(std::errc::io_error).message());
    EXPECT_EQ(disk.files, before_split(image));
    EXPECT_EQ(disk.log, std::vector<std::string>{"lock ."});
}

TEST(SplitImage, AStreamThatEndsEarlyIsATruncatedImage) {
    const std::string image = image_of(sample_parts());
    testing_support::DiskInMemory disk(before_split(image), true);
    disk.standard_input = image.substr(0, INDEX_BLOCK_SIZE + 610'000);
    Listener quiet;
    Report report = split_image(split_of(STANDARD_INPUT_NAME), disk, disk, quiet);
    EXPECT_EQ(report.failure.action, "split");
    EXPECT_EQ(report.failure.reason, "image is truncated: part 4 (GSM) ends at byte " +
                                         std::to_string(INDEX_BLOCK_SIZE + 600'301 + 20'000) +
                                         ", the file has " +
                                         std::to_string(INDEX_BLOCK_SIZE + 610'000) + " bytes");
    EXPECT_EQ(disk.files, before_split(image));
}

}  // namespace
}  // namespace pim2nb0

namespace pim2nb0 {
namespace {

// An empty slot touches no part file, and a build there takes in one from
// before: the split tells each that has bytes, whether its slot was chosen
// or not, once it has committed.
TEST(SplitImage, TellsThePartFilesFromBeforeThatABuildTakesIn) {
    PartBytes parts = testing_support::sample_parts();  // slot 3 empty
    parts[4] = "";
    const std::string image = image_of(parts);
    struct Case {
        const char* what;
        Folder folder;
        std::optional<SlotChoice> chosen;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"earlier files in both empty slots",
         before_split(image),
         std::nullopt,
         {"part3.nb0", "part5.nb0"}},
        {"with only other slots chosen",
         before_split(image),
         SlotChoice{true, false, false, false, false},
         {"part3.nb0", "part5.nb0"}},
        {"an empty file, which a build takes for none",
         {{"image.pim", {image}}, {"part3.nb0", {""}}},
         std::nullopt,
         {}},
        {"none there", {{"image.pim", {image}}}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        testing_support::DiskInMemory disk(c.folder, true);
        Listener quiet;
        Request request = split_of("image.pim");
        request.parts = c.chosen;
        Report report = split_image(request, disk, disk, quiet);
        ASSERT_FALSE(report.failure) << c.what << ": " << report.failure.reason;
        EXPECT_EQ(report.left_over, c.told) << c.what;
    }
    // In a folder, by its path; and nothing where the split failed.
    testing_support::DiskInMemory disk(
        {{"image.pim", {image}}, {path_in("out", "part5.nb0"), {"x"}}}, true);
    disk.folders.insert("out");
    Listener quiet;
    EXPECT_EQ(split_image(split_of("image.pim", "out"), disk, disk, quiet).left_over,
              std::vector<std::string>{path_in("out", "part5.nb0")});
    Request empty_chosen = split_of("image.pim", "out");
    empty_chosen.parts = SlotChoice{false, false, false, false, true};
    Report failed = split_image(empty_chosen, disk, disk, quiet);
    EXPECT_TRUE(failed.failure);
    EXPECT_TRUE(failed.left_over.empty());
}

// Standard output as the caller hands it to a split of one slot: it keeps
// what is written to it, and has room for `room` bytes.
struct StreamInMemory final : OpenFile {
    std::string bytes;
    std::size_t room = SIZE_MAX;

    std::size_t read(MutableByteView /*into*/, std::error_code& error) override {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return 0;
    }
    std::error_code skip(std::uint64_t /*count*/) override { return {}; }
    std::error_code write(ByteView block) override {
        if (block.size > room - bytes.size()) {
            return std::make_error_code(std::errc::broken_pipe);
        }
        bytes.append(reinterpret_cast<const char*>(block.data), block.size);
        return {};
    }
    std::error_code sync() override { return {}; }
    std::error_code close() override { return {}; }
};

Request to_stream(std::size_t slot, StreamInMemory& stream) {
    Request request = split_of("image.pim");
    request.parts = SlotChoice{};
    (*request.parts)[slot] = true;
    request.output = STANDARD_OUTPUT_NAME;
    request.output_stream = &stream;
    return request;
}

TEST(SplitImage, OneSlotToAStreamOpensTheImageAloneAndWritesNoFile) {
    const PartBytes parts = sample_parts();
    const std::string image = image_of(parts);
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (parts[slot].empty()) {
            continue;
        }
        testing_support::DiskInMemory disk(before_split(image), true);
        StreamInMemory stream;
        Listener quiet;
        Report report = split_image(to_stream(slot, stream), disk, disk, quiet);
        ASSERT_FALSE(report.failure) << report.failure.reason;
        EXPECT_EQ(stream.bytes, parts[slot]) << slot;
        EXPECT_EQ(disk.files, before_split(image));
        EXPECT_EQ(disk.log, std::vector<std::string>{"open image.pim"}) << "no lock, no sweep";
    }
}

TEST(SplitImage, AStreamThatTakesNoMoreStopsTheSplitThere) {
    const PartBytes parts = sample_parts();
    testing_support::DiskInMemory disk(before_split(image_of(parts)), true);
    StreamInMemory stream;
    stream.room = 300'000;
    Listener quiet;
    Report report = split_image(to_stream(0, stream), disk, disk, quiet);
    EXPECT_EQ(report.failure.action, "write to");
    EXPECT_EQ(report.failure.file, "standard output");
    EXPECT_EQ(report.failure.reason, std::make_error_code(std::errc::broken_pipe).message());
    EXPECT_EQ(stream.bytes, parts[0].substr(0, TRANSFER_BLOCK_SIZE)) << "the blocks before";
}

}  // namespace
}  // namespace pim2nb0
