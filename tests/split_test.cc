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

// --- One part to standard output ----------------------------------------------------

// Only the image is in the folder after a run that writes no file: no part
// file, no lock, no temporary.
std::map<std::string, Bytes> image_alone() {
    return {{"image.pim", known_image()}};
}

TEST(ToStandardOutput, OnePartIsTheBytesOfItsPartFileAndNoFileIsWritten) {
    ScratchDirectory split;
    split.write("image.pim", known_image());
    ASSERT_EQ(run_program(split.path(), {"-q", "image.pim"}).exit_status, 0);
    for (std::size_t slot : {1, 2, 3, 5}) {
        const std::string n = std::to_string(slot);
        for (bool from_standard_input : {false, true}) {
            ScratchDirectory dir;
            dir.write("image.pim", known_image());
            RunOptions options;
            if (from_standard_input) {
                options.standard_input = known_image();
            }
            const std::string image = from_standard_input ? "-" : "image.pim";
            RunResult r = run_program(dir.path(), {"--parts", n, "-o", "-", image}, options);
            EXPECT_EQ(r.exit_status, 0) << n << r.err;
            EXPECT_EQ(bytes_of(r.out), split.read(part_file_names[slot - 1])) << n;
            EXPECT_EQ(r.err, known_split_listing(image)) << "the listing on standard error";
            EXPECT_EQ(tree(dir), image_alone()) << n;
            r = run_program(dir.path(), {"-qp" + n, "--output=-", image}, options);
            EXPECT_EQ(r.exit_status, 0) << n;
            EXPECT_EQ(bytes_of(r.out), known_part(slot - 1)) << n;
            EXPECT_EQ(r.err, "") << n;
        }
    }
}

TEST(ToStandardOutput, AnEmptySlotOrAnOtherOutputWritesNothing) {
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"-p", "4", "-o", "-", "image.pim"}, 1},
        {{"-o", "-", "image.pim"}, 2},
        {{"-p", "1,3", "-o", "-", "image.pim"}, 2},
        {{"-p", "3", "-o", "part3.nb0", "image.pim"}, 2},
        {{"--json", "-p", "3", "-o", "-", "image.pim"}, 2},
    };
    for (const auto& [arguments, status] : cases) {
        ScratchDirectory dir;
        dir.write("image.pim", known_image());
        RunResult r = run_program(dir.path(), arguments);
        EXPECT_EQ(r.exit_status, status) << arguments[1];
        EXPECT_EQ(r.out, "") << arguments[1];
        EXPECT_EQ(tree(dir), image_alone()) << arguments[1];
    }
    ScratchDirectory dir;
    dir.write("image.pim", known_image());
    RunResult r = run_program(dir.path(), {"-q", "-p", "4", "-o", "-", "image.pim"});
    EXPECT_EQ(r.err, "pim2nb0: cannot split image.pim: part 4 (GSM) is empty in this image\n");
}

// A stream that ends within the part, after some of its blocks went out:
// the failure is told, and what was written is less than the part.
TEST(ToStandardOutput, AStreamThatEndsWithinThePartFails) {
    const Bytes image = known_image();
    const std::uint64_t cut = known_parts()[2].offset + 600'000;
    ScratchDirectory dir;
    RunOptions options;
    options.standard_input = Bytes(image.begin(), image.begin() + static_cast<long>(cut));
    RunResult r = run_program(dir.path(), {"-q", "-p", "3", "-o", "-", "-"}, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "pim2nb0: cannot split -: image is truncated: part 3 (IMGFS) ends at byte " +
                         std::to_string(known_parts()[2].offset + 1'000'000) + ", the file has " +
                         std::to_string(cut) + " bytes\n");
    const Bytes part = known_part(2);
    EXPECT_LT(r.out.size(), 600'000u);
    EXPECT_EQ(bytes_of(r.out), Bytes(part.begin(), part.begin() + static_cast<long>(r.out.size())));
    EXPECT_TRUE(tree(dir).empty());
}

TEST(ToStandardOutput, AFullOrClosedStandardOutputFails) {
    for (bool full : {true, false}) {
        if (full && is_windows_program()) {
            continue;  // /dev/full is left out under wine, as in the suite's other cases
        }
        ScratchDirectory dir;
        dir.write("image.pim", known_image());
        RunOptions options;
        (full ? options.stdout_to_dev_full : options.stdout_to_closed_pipe) = true;
        RunResult r = run_program(dir.path(), {"-q", "-p", "3", "-o", "-", "image.pim"}, options);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_status, 1);
        // Windows words a closed pipe as it sees fit.
        const std::string told = "pim2nb0: cannot write to standard output: ";
        EXPECT_EQ(r.err.substr(0, told.size()), told);
        if (!is_windows_program()) {
            EXPECT_EQ(r.err, told + (full ? "No space left on device" : "Broken pipe") + "\n");
        }
        EXPECT_EQ(tree(dir), image_alone());
    }
}

}  // namespace
}  // namespace pim2nb0::testing_support
