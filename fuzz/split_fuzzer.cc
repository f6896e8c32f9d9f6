// Splits an arbitrary image in a scratch directory that holds part files of
// an earlier split. The split succeeds and replaces exactly the part files
// of the image's non-empty parts with their plain bytes, or it fails and
// leaves every file as it was.

#include <optional>

#include "convert/split.h"
#include "fileio/commit_steps.h"
#include "fileio/disk.h"
#include "fuzz_support.h"
#include "image/image_format.h"

namespace pim2nb0::fuzzing {
namespace {

Bytes earlier_part(std::size_t slot) {
    std::string text = "earlier part " + std::to_string(slot + 1);
    return {text.begin(), text.end()};
}

// Worked out from the layout alone: the files a split of `image` must
// leave, or nothing when the image ends before its index block or a part.
std::optional<std::map<std::string, Bytes>> expected_files(const std::uint8_t* image,
                                                           std::size_t size) {
    if (size < INDEX_BLOCK_SIZE) {
        return std::nullopt;
    }
    std::map<std::string, Bytes> files;
    std::uint64_t offset = INDEX_BLOCK_SIZE;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        std::uint32_t length = load_le32(image + 4 * slot);
        if (offset + length > size) {
            return std::nullopt;
        }
        files[part_file_names[slot]] =
            length == 0 ? earlier_part(slot)
                        : toggled(Bytes(image + offset, image + offset + length));
        offset += length;
    }
    files["image.pim"] = Bytes(image, image + size);
    return files;
}

void split_one(const std::uint8_t* data, std::size_t size) {
    static FuzzDirectory directory;
    directory.enter();
    std::map<std::string, Bytes> before = {{"image.pim", Bytes(data, data + size)}};
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        before[part_file_names[slot]] = earlier_part(slot);
    }
    for (const auto& [name, bytes] : before) {
        write_file(name, bytes.data(), bytes.size());
    }
    Request request;
    request.image = "image.pim";
    Listener quiet;
    SystemDisk disk;
    SystemCommitSteps steps;
    bool split = !split_image(request, disk, steps, quiet).failure;
    std::map<std::string, Bytes> after = directory.contents();
    directory.leave();

    std::optional<std::map<std::string, Bytes>> expected = expected_files(data, size);
    require(split == expected.has_value(),
            "a split succeeds exactly when the image holds all its parts");
    require(after == expected.value_or(before),
            "a split replaces the non-empty parts' files, a failed one changes nothing");
}

}  // namespace
}  // namespace pim2nb0::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pim2nb0::fuzzing::split_one(data, size);
    return 0;
}
