// A split with --parts, run as a user would: only the chosen part files are
// written, and an empty slot named fails before anything is.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "harness.h"
#include "image/image_format.h"

namespace pim2nb0::testing_support {
namespace {

namespace fs = std::filesystem;

// --- Chosen parts --------------------------------------------------------------------

TEST(Parts, OnlyTheChosenPartFilesAreWritten) {
    const std::pair<std::vector<std::string>, Slots> cases[] = {
        {{"--parts", "1,5"}, {1, 5}},
        {{"-p", "3", "--parts=2,3"}, {2, 3}},
        {{"--dir", "out", "-p", "5"}, {5}},
    };
    for (const auto& [options, written] : cases) {
        const std::string folder = options[0] == "--dir" ? "out/" : "";
        ScratchDirectory dir;
        fs::create_directory(dir / "out");
        for (const char* name : part_file_names) {
            dir.write(folder + name, bytes_of(std::string("earlier ") + name));
        }
        dir.write("image.pim", known_image());
        std::map<std::string, Bytes> expected = tree(dir);
        for (std::size_t slot : written) {
            expected[folder + part_file_names[slot - 1]] = known_part(slot - 1);
        }
        std::vector<std::string> arguments = options;
        arguments.push_back("image.pim");
        RunResult r = run_program(dir.path(), arguments);
        EXPECT_EQ(r.exit_status, 0) << options[1];
        EXPECT_EQ(r.out, known_split_listing("image.pim")) << "every slot is listed";
        EXPECT_EQ(tree(dir), expected) << options[1];
    }
}

TEST(Parts, NamingAnEmptySlotFailsBeforeAnythingIsWritten) {
    const std::vector<std::string> cases[] = {
        {"--parts", "4", "image.pim"},
        {"-p", "1,2,3,4,5", "image.pim"},
        {"-p", "1", "--parts", "4", "-"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        const std::string& image = arguments.back();
        ScratchDirectory dir;
        write_earlier_parts(dir);
        dir.write("image.pim", known_image());
        std::map<std::string, Bytes> before = dir.snapshot();
        RunResult r = run_program(dir.path(), arguments, fed(known_image()));
        EXPECT_EQ(r.exit_status, 1) << arguments[1];
        EXPECT_EQ(r.out, BANNER + "Input file (PIM): " + image + "\n") << arguments[1];
        EXPECT_EQ(r.err, "pim2nb0: cannot split " + image + ": part 4 (GSM) is empty in this image\n")
            << arguments[1];
        EXPECT_EQ(dir.snapshot(), before) << arguments[1];
    }
}

}  // namespace
}  // namespace pim2nb0::testing_support
