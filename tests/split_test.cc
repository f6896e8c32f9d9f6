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
        std::string listing = BANNER;
        listing.append("Input file (PIM): ").append(image).append("\n");
        EXPECT_EQ(r.out, listing) << arguments[1];
        EXPECT_EQ(r.err,
                  "pim2nb0: cannot split " + image + ": part 4 (GSM) is empty in this image\n")
            << arguments[1];
        EXPECT_EQ(dir.snapshot(), before) << arguments[1];
    }
}

}  // namespace
}  // namespace pim2nb0::testing_support

namespace pim2nb0::testing_support {
namespace {

// A split leaves the part file of a slot its image leaves empty as it was,
// and a build there takes it in: it says so on standard error, in every
// form, the listing of the original form unchanged.
TEST(LeftOver, APartFileFromBeforeInAnEmptySlotIsToldOnStandardError) {
    const std::vector<std::string> forms[] = {{}, {"-q"}, {"--json"}, {"--dir", "out"}};
    for (const std::vector<std::string>& options : forms) {
        const std::string folder = options.size() == 2 ? "out" : "";
        const std::string part4 = folder.empty() ? "part4.nb0" : in_folder(folder, "part4.nb0");
        ScratchDirectory dir;
        dir.write("image.pim", known_image());
        fs::create_directory(dir / "out");
        dir.write((folder.empty() ? "" : folder + "/") + "part4.nb0", bytes_of("old"));
        std::vector<std::string> arguments = options;
        arguments.emplace_back("image.pim");
        RunResult r = run_program(dir.path(), arguments);
        const std::string shown = options.empty() ? "[]" : options[0];
        EXPECT_EQ(r.exit_status, 0) << shown;
        EXPECT_EQ(r.err, "pim2nb0: " + part4 +
                             " is from before and was left as it is; a build here takes it in\n")
            << shown;
        if (options.empty()) {
            EXPECT_EQ(r.out, known_split_listing("image.pim"));
        } else if (options[0] == "-q") {
            EXPECT_EQ(r.out, "");
        } else if (options[0] == "--json") {
            EXPECT_EQ(parsed(r.out)["left_over"], Json::array({part4})) << r.out;
        }
        // --verify says the same in its words.
        std::vector<std::string> verify = {"--verify", "--parts", "4"};
        if (!folder.empty()) {
            verify.insert(verify.end(), {"--dir", folder});
        }
        verify.emplace_back("image.pim");
        r = run_program(dir.path(), verify);
        EXPECT_EQ(r.exit_status, 1) << shown;
        EXPECT_NE(r.out.find("Part 4 (GSM): " + part4 +
                             " is left over: the slot is empty in this image, and a build here "
                             "takes it in\n"),
                  std::string::npos)
            << r.out;
    }
    // An empty part file is none to a build, and a split with none there is silent.
    ScratchDirectory dir;
    dir.write("image.pim", known_image());
    dir.write("part4.nb0", Bytes{});
    RunResult r = run_program(dir.path(), {"image.pim"});
    EXPECT_EQ(r.err, "");
    r = run_program(dir.path(), {"--json", "image.pim"});
    EXPECT_EQ(parsed(r.out)["left_over"], Json::array());
}

}  // namespace
}  // namespace pim2nb0::testing_support
