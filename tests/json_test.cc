// --json of a split and a build: each part file written or read, the image
// built, and failures that leave standard output empty.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "harness.h"
#include "image/image_format.h"
#include "json_schema.h"

namespace pim2nb0::testing_support {
namespace {

namespace fs = std::filesystem;

// --- JSON of a split and a build --------------------------------------------------------

// A slot of a split's or a build's JSON, for the known parts: `file` the
// part file written or read, or null.
Json moved_row(std::size_t slot, const Json& file) {
    const char* const labels[] = {"EBOOT?", "IPL?", "IMGFS", "GSM", "ExtROM"};
    const KnownPart& part = known_parts()[slot];
    Json row = {{"slot", slot + 1},          {"label", labels[slot]}, {"file", file},
                {"size", part.plain.size()}, {"offset", nullptr},     {"type", nullptr},
                {"sha256", nullptr}};
    if (!part.plain.empty()) {
        row["offset"] = part.offset;
        row["type"] = part.type;
        row["sha256"] = part.sha256;
    }
    return row;
}

TEST(Json, SplitTellsEachPartFileItWrote) {
    struct Case {
        std::vector<std::string> options;
        std::string folder;  // as the JSON names it
        Slots written;
    };
    const Case cases[] = {
        {{}, ".", {1, 2, 3, 5}},
        {{"--dir", "out"}, "out", {1, 2, 3, 5}},
        {{"--parts", "2,3", "-d", "out/"}, "out/", {2, 3}},
    };
    for (const Case& c : cases) {
        for (const char* image : {"image.pim", "-"}) {
            ScratchDirectory dir;
            dir.write("image.pim", known_image());
            std::vector<std::string> arguments = c.options;
            arguments.insert(arguments.begin(), "--json");
            arguments.emplace_back(image);
            RunResult r = run_program(dir.path(), arguments, fed(known_image(), 5000));
            EXPECT_EQ(r.exit_status, 0) << c.folder << " " << image;
            EXPECT_EQ(r.err, "") << c.folder << " " << image;
            Json parts = Json::array();
            const std::string prefix = c.folder == "." ? "" : "out/";
            for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
                bool written = c.written.count(slot + 1) != 0;
                std::string file = prefix + part_file_names[slot];
                parts.push_back(moved_row(
                    slot,
                    written
                        ? Json(c.folder == "." ? file : in_folder(c.folder, part_file_names[slot]))
                        : Json(nullptr)));
                EXPECT_EQ(dir.read(file),
                          written ? std::optional<Bytes>(known_part(slot)) : std::nullopt)
                    << c.folder << " " << image << ": " << file;
            }
            Json expected = {{"format", 1},
                             {"image", image},
                             {"folder", c.folder},
                             {"parts", parts},
                             {"recovery", Json::array()},
                             {"left_over", Json::array()}};
            EXPECT_EQ(parsed(r.out), expected) << c.folder << " " << image;
        }
    }
}

TEST(Json, BuildTellsTheImageItWroteAndThePartFilesItRead) {
    struct Case {
        std::vector<std::string> options;
        std::string folder;  // of the part files, as the JSON names it
        std::string image;   // as the JSON names it, and where it is
    };
    const Case cases[] = {
        {{}, ".", "zm61_new.pim"},
        {{"--dir", "out"}, "out", "out/zm61_new.pim"},
        {{"-d", "out", "-o", "built/v.pim"}, "out", "built/v.pim"},
    };
    for (const Case& c : cases) {
        const std::string prefix = c.folder == "." ? "" : "out/";
        ScratchDirectory dir;
        fs::create_directory(dir / "out");
        fs::create_directory(dir / "built");
        split_known_parts(dir, prefix);
        dir.write(prefix + "part4.nb0", {});
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.begin(), "--json");
        arguments.emplace_back("/b");
        RunResult r = run_program(dir.path(), arguments);
        EXPECT_EQ(r.exit_status, 0) << c.image;
        EXPECT_EQ(r.err, "") << c.image;
        std::optional<Bytes> built = dir.read(c.image);
        ASSERT_TRUE(built) << c.image;
        EXPECT_TRUE(*built == known_image()) << c.image;
        Json parts = Json::array();
        for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
            parts.push_back(moved_row(slot, c.folder == "."
                                                ? std::string(part_file_names[slot])
                                                : in_folder(c.folder, part_file_names[slot])));
        }
        std::string image = c.image;
        if (c.options.size() == 2) {
            image = in_folder("out", "zm61_new.pim");
        }
        Json expected = {{"format", 1},
                         {"image", image},
                         {"image_size", built->size()},
                         {"image_sha256", file_digest(*built)},
                         {"folder", c.folder},
                         {"parts", parts},
                         {"recovery", Json::array()}};
        EXPECT_EQ(parsed(r.out), expected) << c.image;
    }

    // A part file missing is a slot with no file.
    ScratchDirectory dir;
    dir.write("part3.nb0", known_part(2));
    RunResult r = run_program(dir.path(), {"--json", "/b"});
    EXPECT_EQ(r.exit_status, 0);
    Json document = parsed(r.out);
    EXPECT_TRUE(document["parts"][0]["file"].is_null()) << r.out;
    EXPECT_EQ(document["parts"][2]["file"], "part3.nb0");
    EXPECT_EQ(document["parts"][2]["offset"], 4096);
    EXPECT_EQ(document["image_size"], 4096 + known_part(2).size());
}

TEST(Json, FailuresLeaveStandardOutputEmpty) {
    struct Case {
        const char* what;
        std::function<void(const ScratchDirectory&)> setup;
        std::vector<std::string> arguments;
        std::string err;
    };
    const Case cases[] = {
        {"no image",
         [](const ScratchDirectory&) {},
         {"nothing.pim"},
         "Cannot open nothing.pim: No such file or directory\n"},
        {"an empty slot named",
         [](const ScratchDirectory& d) { d.write("image.pim", known_image()); },
         {"-p", "4", "image.pim"},
         "Cannot split image.pim: part 4 (GSM) is empty in this image\n"},
        {"a folder where a part file to read belongs",
         [](const ScratchDirectory& d) {
             d.write("part1.nb0", known_part(0));
             fs::create_directory(d / "part2.nb0");
         },
         {"/b"},
         "Cannot read part2.nb0: not a regular file\n"},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        c.setup(dir);
        std::map<std::string, Bytes> before = tree(dir);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "--json");
        RunResult r = run_program(dir.path(), arguments);
        EXPECT_EQ(r.exit_status, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, on_standard_error(c.err)) << c.what;
        EXPECT_EQ(tree(dir), before) << c.what;
    }
}

}  // namespace
}  // namespace pim2nb0::testing_support

namespace pim2nb0::testing_support {
namespace {

// --- Every mode's object against the schema shipped ------------------------------

Json shipped_schema() {
    std::ifstream file(PIM2NB0_SCHEMA);
    return Json::parse(file);
}

// What `document` breaks of the schema of its mode, and of the whole.
std::string violations(const Json& document, const std::string& mode) {
    const Json schema = shipped_schema();
    return schema_violations(document, schema["$defs"][mode], schema) +
           schema_violations(document, schema, schema);
}

TEST(Json, EveryModesObjectKeepsToTheSchemaShipped) {
    struct Case {
        const char* mode;
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {"list", {"--list", "image.pim"}, 0},
        {"list", {"--list", "--parts", "3,5", "-"}, 0},
        {"list", {"--list", "dirty.pim"}, 0},
        {"split", {"image.pim"}, 0},
        {"split", {"--dir", "out", "--parts", "1,3", "-"}, 0},
        {"build", {"/b"}, 0},
        {"build", {"--dir", "out", "-o", "other.pim", "/b"}, 0},
        {"verify", {"--verify", "--parts", "1,2,3,5", "image.pim"}, 0},
        {"verify", {"--verify", "image.pim"}, 1},
        {"verify", {"--verify", "--dir", "out", "image.pim"}, 1},
        {"verify", {"--verify", "--dir", "stale", "image.pim"}, 1},
    };
    ScratchDirectory dir;
    dir.write("image.pim", known_image());
    Bytes dirty = known_image();
    dirty[100] = 1;
    dirty.push_back(7);
    dir.write("dirty.pim", dirty);
    // A slot the image leaves empty, with a file from before; another with
    // other bytes; a temporary of a killed run for the recovery to remove.
    dir.write("part4.nb0", bytes_of("old"));
    dir.write(".pim2nb0-999-0.part1.nb0.tmp", bytes_of("left by a killed run"));
    fs::create_directory(dir / "stale");
    dir.write("stale/part4.nb0", bytes_of("old"));
    dir.write("stale/part1.nb0", bytes_of("changed"));
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "--json");
        RunResult r = run_program(dir.path(), arguments, fed(known_image()));
        std::string shown;
        for (const std::string& argument : arguments) {
            shown += " " + argument;
        }
        ASSERT_EQ(r.exit_status, c.status) << shown << ": " << r.err;
        const Json document = parsed(r.out);
        EXPECT_EQ(document["format"], 1) << shown;
        EXPECT_EQ(violations(document, c.mode), "") << shown << "\n" << r.out;
    }
}

// The check finds what a change that forgot the schema, or the format, would bring.
TEST(Json, TheSchemaCheckFindsWhatBreaksIt) {
    ScratchDirectory dir;
    dir.write("image.pim", known_image());
    const Json listing = parsed(run_program(dir.path(), {"--json", "--list", "image.pim"}).out);
    ASSERT_EQ(violations(listing, "list"), "");
    const std::vector<std::function<void(Json&)>> changes = {
        [](Json& d) { d["new_key"] = 1; },
        [](Json& d) { d.erase("trailer"); },
        [](Json& d) { d["format"] = 2; },
        [](Json& d) { d["image_size"] = "big"; },
        [](Json& d) { d["parts"][0]["sha256"] = "ABC"; },
        [](Json& d) { d["parts"][0]["slot"] = 6; },
        [](Json& d) { d["parts"][3]["type"] = "NTFS"; },
        [](Json& d) { d["parts"][1]["extra"] = nullptr; },
        [](Json& d) { d["parts"] = Json::array(); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Json changed = listing;
        changes[i](changed);
        EXPECT_NE(violations(changed, "list"), "") << "change " << i << ": " << changed.dump();
    }
}

}  // namespace
}  // namespace pim2nb0::testing_support
