// Builds an image from arbitrary part files and splits it again in a
// scratch directory. The build writes the image the layout prescribes, and
// the split gives back every non-empty part file byte for byte; without any
// part file the build writes nothing.

#include <algorithm>
#include <filesystem>

#include "convert/build.h"
#include "convert/split.h"
#include "fileio/commit_steps.h"
#include "fileio/disk.h"
#include "fuzz_support.h"
#include "image/image_format.h"

namespace pim2nb0::fuzzing {
namespace {

// Worked out from the layout alone: the index block, then every part's
// bytes with bits 0, 1 and 5 inverted.
Bytes expected_image(const PartSet& parts) {
    Bytes image(INDEX_BLOCK_SIZE, 0);
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        std::uint32_t length = parts[slot] ? static_cast<std::uint32_t>(parts[slot]->size()) : 0;
        store_le32(image.data() + 4 * slot, length);
    }
    for (const std::optional<Bytes>& part : parts) {
        if (part) {
            Bytes stored = toggled(*part);
            image.insert(image.end(), stored.begin(), stored.end());
        }
    }
    return image;
}

void round_trip_one(const std::uint8_t* data, std::size_t size) {
    static FuzzDirectory directory;
    PartSet parts = decode_part_set(data, size);
    Bytes image = expected_image(parts);

    directory.enter();
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (parts[slot]) {
            write_file(part_file_names[slot], parts[slot]->data(), parts[slot]->size());
        }
    }
    Listener quiet;
    SystemDisk disk;
    SystemCommitSteps steps;
    if (std::none_of(parts.begin(), parts.end(),
                     [](const auto& part) { return part.has_value(); })) {
        require(build_image(Request{}, disk, steps, quiet).failure.cause ==
                    RunFailure::Cause::no_part_files,
                "a build without part files fails");
        require(directory.contents().empty(), "a build without part files writes nothing");
        directory.leave();
        return;
    }
    require(!build_image(Request{}, disk, steps, quiet).failure, "a build of part files succeeds");
    std::map<std::string, Bytes> built = directory.contents();
    for (const char* name : part_file_names) {
        std::filesystem::remove(name);
    }
    Request built_image;
    built_image.image = OUTPUT_IMAGE_NAME;
    require(!split_image(built_image, disk, steps, quiet).failure,
            "a split of a built image succeeds");
    std::map<std::string, Bytes> split = directory.contents();
    directory.leave();

    std::map<std::string, Bytes> expected_built = {{OUTPUT_IMAGE_NAME, image}};
    std::map<std::string, Bytes> expected_split = {{OUTPUT_IMAGE_NAME, image}};
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (parts[slot]) {
            expected_built[part_file_names[slot]] = *parts[slot];
        }
        if (parts[slot] && !parts[slot]->empty()) {
            expected_split[part_file_names[slot]] = *parts[slot];
        }
    }
    require(built == expected_built, "the build writes the image of its parts, and nothing else");
    require(split == expected_split, "the split gives back every non-empty part, and nothing else");
}

}  // namespace
}  // namespace pim2nb0::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pim2nb0::fuzzing::round_trip_one(data, size);
    return 0;
}
