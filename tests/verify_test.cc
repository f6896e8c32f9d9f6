// --verify run as a user would: each slot's part file against the image,
// with --parts and --dir, its failures, and its JSON, with nothing written.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "harness.h"
#include "image/image_format.h"

namespace pim2nb0::testing_support {
namespace {

namespace fs = std::filesystem;

// --- Verify ----------------------------------------------------------------------------

const std::array<std::string, PART_SLOT_COUNT> KNOWN_VERIFIED_ROWS = {
    "Part 1 (EBOOT?): part1.nb0 matches\n", "Part 2 (IPL?): part2.nb0 matches\n",
    "Part 3 (IMGFS): part3.nb0 matches\n",  "Part 4 (GSM): empty\n",
    "Part 5 (ExtROM): part5.nb0 matches\n",
};

std::string verified_listing(const std::string& image, const std::string& rows) {
    return BANNER + "Input file (PIM): " + image + "\n" + rows;
}

TEST(Verify, TellsEachSlotsPartFileAndWritesNothing) {
    struct Case {
        const char* what;
        std::function<void(const ScratchDirectory&)> change;  // after a fresh split
        std::map<std::size_t, std::string> rows;              // 1-based, instead of a match
        int status;
    };
    auto changed_byte = [](const ScratchDirectory& d, std::size_t slot, std::size_t offset) {
        Bytes part = known_part(slot);
        part[offset] ^= 0x40;
        d.write(part_file_names[slot], part);
    };
    const Case cases[] = {
        {"a fresh split", [](const ScratchDirectory&) {}, {}, 0},
        {"one byte of part 3 changed",
         [&](const ScratchDirectory& d) { changed_byte(d, 2, 654321); },
         {{3,
           "Part 3 (IMGFS): part3.nb0 differs at 0x9fbf1 (file size: 0xf4240, part size: "
           "0xf4240)\n"}},
         1},
        {"the first byte and the last changed",
         [&](const ScratchDirectory& d) {
             changed_byte(d, 0, 0);
             changed_byte(d, 4, 3);
         },
         {{1, "Part 1 (EBOOT?): part1.nb0 differs at 0x0 (file size: 0x9, part size: 0x9)\n"},
          {5, "Part 5 (ExtROM): part5.nb0 differs at 0x3 (file size: 0x4, part size: 0x4)\n"}},
         1},
        {"a left-over part file for the empty slot",
         [](const ScratchDirectory& d) { d.write("part4.nb0", bytes_of("an older image's")); },
         {{4,
           "Part 4 (GSM): part4.nb0 is left over: the slot is empty in this image, and a build "
           "here takes it in\n"}},
         1},
        {"an empty part file for the empty slot, which a build takes as none",
         [](const ScratchDirectory& d) { d.write("part4.nb0", {}); },
         {{4, "Part 4 (GSM): part4.nb0 matches\n"}},
         0},
        {"a part file missing",
         [](const ScratchDirectory& d) { fs::remove(d / "part2.nb0"); },
         {{2, "Part 2 (IPL?): part2.nb0 is missing\n"}},
         1},
        {"a part file a byte longer",
         [](const ScratchDirectory& d) {
             Bytes part = known_part(4);
             part.push_back(0);
             d.write("part5.nb0", part);
         },
         {{5, "Part 5 (ExtROM): part5.nb0 differs at 0x4 (file size: 0x5, part size: 0x4)\n"}},
         1},
        {"a part file cut short",
         [](const ScratchDirectory& d) {
             Bytes part = known_part(2);
             part.resize(300000);
             d.write("part3.nb0", part);
         },
         {{3,
           "Part 3 (IMGFS): part3.nb0 differs at 0x493e0 (file size: 0x493e0, part size: "
           "0xf4240)\n"}},
         1},
        {"an empty part file for a part",
         [](const ScratchDirectory& d) { d.write("part1.nb0", {}); },
         {{1, "Part 1 (EBOOT?): part1.nb0 differs at 0x0 (file size: 0x0, part size: 0x9)\n"}},
         1},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        dir.write("image.pim", known_image());
        split_known_parts(dir);
        c.change(dir);
        std::map<std::string, Bytes> before = dir.snapshot();
        std::string rows;
        std::string problems;
        for (std::size_t slot = 1; slot <= PART_SLOT_COUNT; ++slot) {
            auto row = c.rows.find(slot);
            rows += row == c.rows.end() ? KNOWN_VERIFIED_ROWS[slot - 1] : row->second;
            if (row != c.rows.end() && c.status != 0) {
                problems += row->second;
            }
        }
        RunResult r = run_program(dir.path(), {"--verify", "image.pim"});
        EXPECT_EQ(r.exit_status, c.status) << c.what;
        EXPECT_EQ(r.out, verified_listing("image.pim", rows)) << c.what;
        EXPECT_EQ(r.err, "") << c.what;

        // The same from a stream, and quietly: only what does not pass.
        r = run_program(dir.path(), {"--verify", "-"}, fed(known_image(), 3000));
        EXPECT_EQ(r.exit_status, c.status) << c.what;
        EXPECT_EQ(r.out, verified_listing("-", rows)) << c.what;
        r = run_program(dir.path(), {"-q", "--verify", "image.pim"});
        EXPECT_EQ(r.exit_status, c.status) << c.what;
        EXPECT_EQ(r.out, problems) << c.what;
        EXPECT_EQ(dir.snapshot(), before) << c.what;
    }
}

TEST(Verify, PartsAndFolder) {
    ScratchDirectory dir;
    dir.write("image.pim", known_image());
    fs::create_directory(dir / "out");
    split_known_parts(dir, "out/");
    dir.write("out/part4.nb0", bytes_of("left over"));
    const std::string part4 = in_folder("out", "part4.nb0");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string rows;
    };
    const Case cases[] = {
        {{"--dir", "out", "-p", "3,5"},
         0,
         "Part 3 (IMGFS): " + in_folder("out", "part3.nb0") +
             " matches\nPart 5 (ExtROM): " + in_folder("out", "part5.nb0") + " matches\n"},
        {{"-d", "out", "--parts=4"},
         1,
         "Part 4 (GSM): " + part4 +
             " is left over: the slot is empty in this image, and a build here takes it in\n"},
        {{"-p", "1"}, 1, "Part 1 (EBOOT?): part1.nb0 is missing\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--verify"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back("image.pim");
        RunResult r = run_program(dir.path(), arguments);
        EXPECT_EQ(r.exit_status, c.status) << c.rows;
        EXPECT_EQ(r.out, BANNER + "Input file (PIM): image.pim\n" + c.rows);
    }
    EXPECT_EQ(tree(dir).size(), 7u) << "nothing written";
}

TEST(Verify, FailuresEndWithTheirLine) {
    struct Case {
        const char* what;
        std::function<void(const ScratchDirectory&)> setup;  // after a fresh split
        std::vector<std::string> arguments;
        std::string listing;  // after the banner
        std::string alone;    // the failure's line where no listing names the image
    };
    const std::string input = "Input file (PIM): image.pim\n";
    const Case cases[] = {
        {"a truncated image",
         [](const ScratchDirectory& d) {
             Bytes image = known_image();
             image.resize(5000);
             d.write("image.pim", image);
         },
         {"image.pim"},
         input +
             "Cannot verify image.pim: image is truncated: part 3 (IMGFS) ends at byte 1004161, "
             "the file has 5000 bytes\n",
         "Cannot verify image.pim: image is truncated: part 3 (IMGFS) ends at byte 1004161, "
         "the file has 5000 bytes\n"},
        {"a stream that ends early",
         [](const ScratchDirectory&) {},
         {"-"},
         "Input file (PIM): -\n" + KNOWN_VERIFIED_ROWS[0] + KNOWN_VERIFIED_ROWS[1] +
             "Cannot verify -: image is truncated: part 3 (IMGFS) ends at byte 1004161, the "
             "file has 5000 bytes\n",
         "Cannot verify -: image is truncated: part 3 (IMGFS) ends at byte 1004161, the file "
         "has 5000 bytes\n"},
        {"no image",
         [](const ScratchDirectory&) {},
         {"nothing.pim"},
         "Input file (PIM): nothing.pim\n",
         "Cannot open nothing.pim: No such file or directory\n"},
        {"a folder where a part file belongs",
         [](const ScratchDirectory& d) {
             fs::remove(d / "part3.nb0");
             fs::create_directory(d / "part3.nb0");
         },
         {"image.pim"},
         input + KNOWN_VERIFIED_ROWS[0] + KNOWN_VERIFIED_ROWS[1] +
             "Cannot read part3.nb0: not a regular file\n",
         "Cannot read part3.nb0: not a regular file\n"},
        {"a folder that is not there",
         [](const ScratchDirectory&) {},
         {"--dir", "none", "image.pim"},
         input + "Cannot use folder none: No such file or directory\n",
         "Cannot use folder none: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        dir.write("image.pim", known_image());
        split_known_parts(dir);
        c.setup(dir);
        std::map<std::string, Bytes> before = tree(dir);
        Bytes cut = known_image();
        cut.resize(5000);
        std::vector<std::string> arguments = {"--verify"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        RunResult r = run_program(dir.path(), arguments, fed(cut, 1000));
        EXPECT_EQ(r.exit_status, 2) << c.what;
        // The rows checked before the failure, and the failure on standard error.
        EXPECT_EQ(r.out, BANNER + failure_apart(c.listing).out) << c.what;
        EXPECT_EQ(r.err, on_standard_error(c.alone)) << c.what;

        arguments.insert(arguments.begin(), "--json");
        r = run_program(dir.path(), arguments, fed(cut, 1000));
        EXPECT_EQ(r.exit_status, 2) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, on_standard_error(c.alone)) << c.what;
        arguments[0] = "--quiet";
        r = run_program(dir.path(), arguments, fed(cut, 1000));
        EXPECT_EQ(r.exit_status, 2) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, on_standard_error(c.alone)) << c.what;
        EXPECT_EQ(tree(dir), before) << c.what;
    }
}

TEST(Verify, JsonTellsEachSlotsVerdictOffsetsAndDigests) {
    ScratchDirectory dir;
    dir.write("image.pim", known_image());
    split_known_parts(dir);
    Bytes changed = known_part(2);
    changed[1000] ^= 1;
    dir.write("part3.nb0", changed);
    fs::remove(dir / "part2.nb0");
    dir.write("part4.nb0", bytes_of("left"));
    RunResult r = run_program(dir.path(), {"--verify", "--json", "image.pim"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "");
    Json document = parsed(r.out);
    const char* const labels[] = {"EBOOT?", "IPL?", "IMGFS", "GSM", "ExtROM"};
    const char* const verdicts[] = {"matches", "missing", "differs", "left_over", "matches"};
    Json parts = Json::array();
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        const KnownPart& part = known_parts()[slot];
        Json row = {{"slot", slot + 1},
                    {"label", labels[slot]},
                    {"file", part_file_names[slot]},
                    {"size", part.plain.size()},
                    {"offset", nullptr},
                    {"type", nullptr},
                    {"sha256", nullptr},
                    {"verdict", verdicts[slot]},
                    {"file_size", nullptr},
                    {"file_sha256", nullptr},
                    {"first_difference", nullptr}};
        if (!part.plain.empty()) {
            row["offset"] = part.offset;
            row["type"] = part.type;
            row["sha256"] = part.sha256;
        }
        std::optional<Bytes> file = dir.read(part_file_names[slot]);
        if (file) {
            row["file_size"] = file->size();
            row["file_sha256"] = file_digest(*file);
        }
        parts.push_back(row);
    }
    parts[2]["first_difference"] = 1000;
    EXPECT_EQ(parts[0]["file_sha256"], known_parts()[0].sha256) << "the digests agree";
    Json expected = {{"format", 1},
                     {"image", "image.pim"},
                     {"folder", "."},
                     {"matches", false},
                     {"parts", parts}};
    EXPECT_EQ(document, expected);

    dir.write("part3.nb0", known_part(2));
    dir.write("part2.nb0", known_part(1));
    fs::remove(dir / "part4.nb0");
    r = run_program(dir.path(), {"--json", "--verify", "--parts", "2,4", "image.pim"});
    EXPECT_EQ(r.exit_status, 0);
    document = parsed(r.out);
    EXPECT_EQ(document["matches"], true);
    ASSERT_EQ(document["parts"].size(), 2u);
    EXPECT_EQ(document["parts"][0]["verdict"], "matches");
    EXPECT_EQ(document["parts"][0]["file_sha256"], known_parts()[1].sha256);
    EXPECT_EQ(document["parts"][1]["verdict"], "empty");
}

}  // namespace
}  // namespace pim2nb0::testing_support
