#include "cli/cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "disk_in_memory.h"
#include "image_in_memory.h"

namespace pim2nb0 {
namespace {

using testing_support::DiskInMemory;
using testing_support::Folder;
using testing_support::image_of;
using testing_support::sample_parts;

TEST(ProgramBaseName, CutsAtTheLastBackslashOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"pim2nb0", "pim2nb0"},
        {"C:\\tools\\pim2nb0.exe", "pim2nb0.exe"},
        {"..\\pim2nb0.exe", "pim2nb0.exe"},
        {"/usr/local/bin/pim2nb0", "/usr/local/bin/pim2nb0"},
        {"a/b\\c/d", "c/d"},
        {"trailing\\", ""},
        {"", ""},
    };
    for (auto [argument0, expected] : cases) {
        EXPECT_STREQ(program_base_name(argument0), expected) << argument0;
    }
}

// Every mode reaches the files through the disk it is handed: over a disk
// in memory, each command line does its work there, and the working
// directory the process is in is left as it was, empty.
TEST(RunCommand, EveryModeWorksOnTheDiskItIsHanded) {
    namespace fs = std::filesystem;
    const fs::path was = fs::current_path();
    const fs::path empty =
        fs::temp_directory_path() / ("pim2nb0-disk-" + std::to_string(std::random_device{}()));
    fs::create_directories(empty);
    fs::current_path(empty);

    const std::string image = image_of(sample_parts());
    const Folder alone = {{"image.pim", {image}}};
    Folder split = testing_support::part_files_of(sample_parts(), "out");
    split["image.pim"] = {image};
    Folder built = split;
    built["built.pim"] = {image};
    struct Case {
        std::vector<const char*> arguments;
        const Folder& before;
        ExitStatus status;
        const Folder& after;
    };
    const Case cases[] = {
        {{"-q", "--dir", "out", "image.pim"}, alone, ExitStatus::success, split},
        {{"-q", "--list", "image.pim"}, alone, ExitStatus::success, alone},
        {{"-q", "--verify", "--dir", "out", "image.pim"}, split, ExitStatus::success, split},
        {{"-q", "--dir", "out", "-o", "built.pim", "/b"}, split, ExitStatus::success, built},
        {{"-q", "--dir", "out", "/b"}, alone, ExitStatus::failure, alone},  // no part files
    };
    for (const Case& c : cases) {
        const std::string shown = c.arguments[1] + std::string(" ") + c.arguments.back();
        DiskInMemory disk(c.before, true);
        disk.folders = {"out"};
        std::vector<const char*> argv = {"pim2nb0"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::variant<Command, UsageError> parsed =
            parse_arguments(static_cast<int>(argv.size()), argv.data());
        ASSERT_TRUE(std::holds_alternative<Command>(parsed)) << shown;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_command(std::get<Command>(parsed), "pim2nb0", disk, disk), c.status) << shown;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(disk.files, c.after) << shown;
        EXPECT_TRUE(fs::is_empty(empty)) << shown;
    }
    fs::current_path(was);
    fs::remove_all(empty);
}

}  // namespace
}  // namespace pim2nb0
