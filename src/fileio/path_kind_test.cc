/*
 * Builds a small temporary tree with non-ASCII names and checks path_kind on paths inside it,
 * beside it and beneath a file.
 */
#include "fileio/path_kind.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace pim2nb0 {
namespace {

namespace fs = std::filesystem;

TEST(PathKind, FileFolderOrMissing) {
    // The random number keeps runs at the same time out of each other's folders.
    fs::path folder = fs::temp_directory_path() /
                      fs::u8path("pim2nb0-kind-папка-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder / "sub");
    std::ofstream(folder / fs::u8path("固件.pim")) << "image";
    // A path beneath a plain file fails for another reason than an absent name, yet must give
    // missing too.
    const std::pair<fs::path, PathKind> cases[] = {
        {folder, PathKind::folder},
        {folder / "sub", PathKind::folder},
        {folder / fs::u8path("固件.pim"), PathKind::file},
        {folder / "gone.pim", PathKind::missing},
        {folder / "gone" / "x.pim", PathKind::missing},
        {folder / fs::u8path("固件.pim") / "x", PathKind::missing},
        {"", PathKind::missing},
    };
    for (const auto& [path, kind] : cases) {
        EXPECT_EQ(path_kind(path.u8string()), kind) << path.u8string();
    }
    // Bytes that are not valid UTF-8 must end as missing, not as an exception.
    EXPECT_EQ(path_kind("\xff\xfe.pim"), PathKind::missing);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace pim2nb0
