// Runs the program as a user would, in scratch directories, and compares its
// console text, exit status and every file byte for byte.
// Usage: end_to_end_tests [gtest flags] -- <command that runs pim2nb0>...

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "harness.h"
#include "image/image_format.h"

namespace pim2nb0::testing_support {
namespace {

namespace fs = std::filesystem;

// Overwrites bytes in place and keeps the part's length. The copy isn't bounds-checked, so the
// part must hold at least offset plus signature.size() bytes: "TFAT12" at 566 needs 572, and the
// sample part has 1001.
Bytes with_signature(Bytes part, std::size_t offset, const std::string& signature) {
    std::memcpy(part.data() + offset, signature.data(), signature.size());
    return part;
}

// Five parts of several types and awkward lengths, slot 2 empty.
std::vector<Bytes> sample_parts() {
    // The last signature passes its length of 4 explicitly, because the string constructor would
    // otherwise stop at the zero byte and keep only two bytes.
    return {
        with_signature(pattern_bytes(2500, 1), 0, "\xE9\xFD\xFF"),
        {},
        with_signature(pattern_bytes(1001, 3), 566, "TFAT12"),
        with_signature(pattern_bytes(1000, 4), 0, "Ffs#"),
        with_signature(pattern_bytes(999, 5), 0, std::string("\xFE\x03\x00\xEA", 4)),
    };
}

// What a split of sample_parts() prints after the input line. Sizes are in hex, so 2500 bytes show
// as 0x9c4, and the empty slot is still listed, with type N/A. Change it together with
// sample_parts().
const std::string SAMPLE_SPLIT_LISTING =
    "Part 1 (EBOOT?) size: 0x9c4 Type: MSFLSH50\n"
    "Part 2 (IPL?) size: 0x0 Type: N/A\n"
    "Part 3 (IMGFS) size: 0x3e9 Type: FAT12\n"
    "Part 4 (GSM) size: 0x3e8 Type: TrueFFS\n"
    "Part 5 (ExtROM) size: 0x3e7 Type: ECEC\n";

// Checks the part files against the slots, where index 0 is part1.nb0. An empty slot demands that
// the file be absent, not merely empty. The ASSERT leaves only this function, so the calling test
// carries on after a missing file. Contents are compared inside EXPECT_TRUE so that a mismatch
// doesn't print whole parts.
void expect_parts(const ScratchDirectory& dir, const std::vector<Bytes>& parts) {
    for (std::size_t slot = 0; slot < parts.size(); ++slot) {
        std::string name = "part" + std::to_string(slot + 1) + ".nb0";
        std::optional<Bytes> found = dir.read(name);
        if (parts[slot].empty()) {
            EXPECT_FALSE(found) << name << " should not exist";
        } else {
            ASSERT_TRUE(found) << name << " missing";
            EXPECT_TRUE(*found == parts[slot]) << name << " differs";
        }
    }
}

// --- Command line ------------------------------------------------------------

TEST(CommandLine, UsageUnderFormsOfArgumentZero) {
    if (!program_runs_natively()) {
        GTEST_SKIP() << "argument 0 can't be chosen through a wrapper";
    }
    // Each pair holds argument 0 and the name the usage text should show. Only backslashes cut the
    // path: what follows the last one is shown, while a path with forward slashes appears whole.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Program Files\\Tools\\pim2nb0.exe", "pim2nb0.exe"},
        {"..\\pim2nb0.exe", "pim2nb0.exe"},
        {"/usr/local/bin/pim2nb0", "/usr/local/bin/pim2nb0"},
        {"pim2nb0", "pim2nb0"},
    };
    ScratchDirectory dir;
    for (auto [argument0, shown] : cases) {
        RunOptions options;
        options.argument0 = argument0;
        RunResult r = run_program(dir.path(), {}, options);
        EXPECT_EQ(r.exit_status, 1) << argument0;
        EXPECT_EQ(r.out,
                  BANNER + "Usage: \nSplit: " + shown + " <pim file>\nBuild: " + shown + " /b\n")
            << argument0;
        EXPECT_EQ(r.err, "");
    }
    // Showing the usage must leave the directory empty.
    EXPECT_TRUE(dir.snapshot().empty());
}

TEST(CommandLine, UsageWithoutArguments) {
    ScratchDirectory dir;
    RunResult r = run_program(dir.path(), {});
    EXPECT_EQ(r.exit_status, 1);
    // rfind with position 0 matches only at the start, so this is a prefix test. The name after
    // "Split: " depends on how the program was started and isn't compared here.
    EXPECT_EQ(r.out.rfind(BANNER + "Usage: \nSplit: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" <pim file>\nBuild: "), std::string::npos) << r.out;
}

TEST(CommandLine, OnlyExactSwitchesBuild) {
    const char* const build_forms[] = {"/b", "/B"};
    for (const char* form : build_forms) {
        ScratchDirectory dir;
        // The argument after the switch has no effect. With no part files present the build still
        // succeeds, and its image is just the index block: 4096 zero bytes.
        RunResult r = run_program(dir.path(), {form, "ignored.pim"});
        EXPECT_EQ(r.exit_status, 0) << form;
        EXPECT_EQ(r.out, BANNER + "\nOutput file: zm61_new.pim\nWriting indices...\n") << form;
        EXPECT_EQ(dir.read("zm61_new.pim"), Bytes(4096, 0)) << form;
    }
    // Near misses of the switch, the empty string among them, are taken as the name of an image to
    // split. The "/b" in second place shows that only the first argument chooses the mode.
    const char* const split_forms[] = {"/b ", "/bb", "-b", "b", "/x", "B", "\\b", ""};
    for (const char* form : split_forms) {
        ScratchDirectory dir;
        RunResult r = run_program(dir.path(), {form, "/b"});
        EXPECT_EQ(r.exit_status, 1) << "'" << form << "'";
        EXPECT_EQ(r.out, BANNER + "Input file (PIM): " + form + "\nFailed opening input file!\n")
            << "'" << form << "'";
        EXPECT_TRUE(dir.snapshot().empty()) << "'" << form << "'";
    }
}

// Argument 0 of a Windows program is its path with backslashes.
TEST(CommandLine, WindowsUsageShowsTheFileName) {
    std::string name = program_file_name();
    // The length test must come first: for a name under four characters the subtraction would wrap
    // round and compare would throw.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".exe") != 0) {
        GTEST_SKIP() << "not a Windows program";
    }
    ScratchDirectory dir;
    RunResult r = run_program(dir.path(), {});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, BANNER + "Usage: \nSplit: " + name + " <pim file>\nBuild: " + name + " /b\n");
}

// --- Split -------------------------------------------------------------------

TEST(Split, ListsPartsAndWritesPlainBytes) {
    ScratchDirectory dir;
    std::vector<Bytes> parts = sample_parts();
    dir.write("image.pim", make_image(parts));
    // Arguments after the image name are ignored, even "/b", which would start a build if it came
    // first.
    RunResult r = run_program(dir.path(), {"image.pim", "extra", "/b"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, BANNER + "Input file (PIM): image.pim\n" + SAMPLE_SPLIT_LISTING);
    EXPECT_EQ(r.err, "");
    expect_parts(dir, parts);
    EXPECT_EQ(dir.snapshot().size(), 5u) << "image and four parts, no temporary files";
}

TEST(Split, ChunkBoundaries) {
    // The lengths lie at and around multiples of 1000 and at the smallest sizes. The second part
    // is one byte longer and starts right after the first, so 999 gives parts of 999 and 1000
    // bytes, the second starting at byte 5095 of the image.
    for (std::size_t length : {1u, 2u, 3u, 999u, 1000u, 1001u, 2500u}) {
        ScratchDirectory dir;
        std::vector<Bytes> parts = {pattern_bytes(length, 7), pattern_bytes(length + 1, 8)};
        dir.write("image.pim", make_image(parts));
        RunResult r = run_program(dir.path(), {"image.pim"});
        EXPECT_EQ(r.exit_status, 0) << length;
        expect_parts(dir, parts);
    }
}

TEST(Split, ShortPartsAreProbedOnTheirOwnBytes) {
    ScratchDirectory dir;
    // Part 1 holds two of the three signature bytes and part 3 three of four, so both must come
    // out as Unknown. Parts 2 and 4 consist of exactly their signature and must be recognized. The
    // list has four entries, and the fifth slot counts as empty.
    dir.write("image.pim", make_image({bytes_of("\xE9\xFD"), bytes_of("\xE9\xFD\xFF"),
                                       bytes_of("Ffs"), Bytes{0xFE, 0x03, 0x00, 0xEA}}));
    RunResult r = run_program(dir.path(), {"image.pim"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, BANNER +
                         "Input file (PIM): image.pim\n"
                         "Part 1 (EBOOT?) size: 0x2 Type: Unknown\n"
                         "Part 2 (IPL?) size: 0x3 Type: MSFLSH50\n"
                         "Part 3 (IMGFS) size: 0x3 Type: Unknown\n"
                         "Part 4 (GSM) size: 0x4 Type: ECEC\n"
                         "Part 5 (ExtROM) size: 0x0 Type: N/A\n");
}

TEST(Split, EmptySlotLeavesStalePartFileForTheNextBuild) {
    ScratchDirectory dir;
    std::vector<Bytes> parts = sample_parts();
    // This text is 31 bytes long, which the build's listing below shows as 0x1f.
    Bytes stale = bytes_of("left over from an earlier split");
    dir.write("part2.nb0", stale);
    dir.write("image.pim", make_image(parts));
    ASSERT_EQ(run_program(dir.path(), {"image.pim"}).exit_status, 0);
    EXPECT_EQ(dir.read("part2.nb0"), stale);

    RunResult r = run_program(dir.path(), {"/b"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.out.find("Part 2(IPL?) size: 0x1f\n"), std::string::npos) << r.out;
    // The build can't tell the stale file from a fresh one, so the expected image now has it in
    // slot 2, and the parts after it move up by 31 bytes.
    parts[1] = stale;
    EXPECT_EQ(dir.read("zm61_new.pim"), make_image(parts));
}

TEST(Split, IgnoresIndexTailAndTrailingBytesAndBuildRestoresTheRest) {
    ScratchDirectory dir;
    std::vector<Bytes> parts = sample_parts();
    Bytes image = make_image(parts);
    // The five sizes take four bytes each, so bytes 20 to 4095 of the index block carry no sizes.
    // Filling them with nonzero values shows that the split doesn't depend on them.
    for (std::size_t i = 20; i < 4096; ++i) {
        image[i] = static_cast<std::uint8_t>(i);
    }
    Bytes trailer = bytes_of("trailing bytes after part 5");
    Bytes dirty = image;
    dirty.insert(dirty.end(), trailer.begin(), trailer.end());
    dir.write("image.pim", dirty);
    ASSERT_EQ(run_program(dir.path(), {"image.pim"}).exit_status, 0);
    expect_parts(dir, parts);
    ASSERT_EQ(run_program(dir.path(), {"/b"}).exit_status, 0);
    // The expected image is made afresh, since the one above was altered. The build writes zeros
    // after the sizes and nothing after part 5, so neither the filler nor the trailer comes back.
    EXPECT_EQ(dir.read("zm61_new.pim"), make_image(parts));
}

TEST(Split, MissingInput) {
    ScratchDirectory dir;
    RunResult r = run_program(dir.path(), {"nothing.pim"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, BANNER + "Input file (PIM): nothing.pim\nFailed opening input file!\n");
}

// Cyrillic and Chinese: no ANSI code page of Windows holds both, so only
// wide file functions open these names there.
TEST(Split, NamesOutsideTheAnsiCodePage) {
    const std::string folder = "папка-目录";
    const std::string image_name = "прошивка-固件.pim";
    ScratchDirectory dir;
    fs::create_directory(dir / folder);
    std::vector<Bytes> parts = sample_parts();
    Bytes image = make_image(parts);
    dir.write(folder + "/" + image_name, image);
    // The program runs inside the folder and gets the bare image name, so both its working
    // directory and its argument hold such characters.
    RunResult r = run_program(dir / folder, {image_name});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, BANNER + "Input file (PIM): " + image_name + "\n" + SAMPLE_SPLIT_LISTING);
    EXPECT_EQ(dir.read(folder + "/part1.nb0"), parts[0]);

    // The build works on the part files that the split has just left in the same folder, so it
    // must give back the same image.
    r = run_program(dir / folder, {"/b"});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(dir.read(folder + "/zm61_new.pim"), image);
}

// The console must show such a name too, not question marks or stray bytes.
TEST(Split, NamesOutsideTheAnsiCodePageOnATerminal) {
    const std::string image_name = "прошивка-固件.pim";
    ScratchDirectory dir;
    dir.write(image_name, make_image(sample_parts()));
    RunOptions options;
    options.stdout_to_terminal = true;
    RunResult r = run_program(dir.path(), {image_name}, options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, BANNER + "Input file (PIM): " + image_name + "\n" + SAMPLE_SPLIT_LISTING);
}

// --- Build -------------------------------------------------------------------

TEST(Build, ListsFoundPartsAndStoresThemBackToBack) {
    ScratchDirectory dir;
    // Slots 2 and 4 are both empty in the image but differ on disk: part2.nb0 doesn't exist and
    // isn't listed, while part4.nb0 exists with no bytes and is listed with size 0x0. Neither gets
    // a "Writing from" line.
    std::vector<Bytes> parts = {with_signature(pattern_bytes(1000, 1), 0, "Ffs#"),
                                {},
                                pattern_bytes(2500, 3),
                                {},
                                with_signature(pattern_bytes(3, 5), 0, "\xE9\xFD\xFF")};
    dir.write("part1.nb0", parts[0]);
    dir.write("part3.nb0", parts[2]);
    dir.write("part4.nb0", {});
    dir.write("part5.nb0", parts[4]);
    RunResult r = run_program(dir.path(), {"/B"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, BANNER +
                         "Part 1(EBOOT?) size: 0x3e8\n"
                         "Part 3(IMGFS) size: 0x9c4\n"
                         "Part 4(GSM) size: 0x0\n"
                         "Part 5(ExtROM) size: 0x3\n"
                         "\nOutput file: zm61_new.pim\n"
                         "Writing indices...\n"
                         "Writing from part1.nb0, Type=TrueFFS\n"
                         "Writing from part3.nb0, Type=Unknown\n"
                         "Writing from part5.nb0, Type=MSFLSH50\n");
    EXPECT_EQ(dir.read("zm61_new.pim"), make_image(parts));
}

TEST(Build, ReplacesAnEarlierImage) {
    ScratchDirectory dir;
    // The earlier image is longer than the new one, 9000 bytes against 4096 + 10 = 4106, so any
    // old bytes left at the end would show in the comparison.
    dir.write("zm61_new.pim", pattern_bytes(9000, 9));
    dir.write("part4.nb0", pattern_bytes(10, 4));
    ASSERT_EQ(run_program(dir.path(), {"/b"}).exit_status, 0);
    EXPECT_EQ(dir.read("zm61_new.pim"), make_image({{}, {}, {}, pattern_bytes(10, 4)}));
    // Just the part file and the image may remain, so a leftover temporary file would fail here.
    EXPECT_EQ(dir.snapshot().size(), 2u);
}

TEST(RoundTrip, SplitThenBuildGivesTheImageBack) {
    // Parts move in blocks of 256 KiB: the second image's parts run through
    // many blocks, the third's end one byte before, at and one byte after a
    // block's edge, and start off one.
    constexpr std::size_t BLOCK = std::size_t{256} * 1024;
    // In the second set, 1048589 bytes are four whole blocks and 13 bytes more, and 300007 are one
    // block and a remainder. The 131072-byte part is half a block.
    const std::vector<Bytes> part_sets[] = {
        sample_parts(),
        {pattern_bytes(300007, 1),
         {},
         pattern_bytes(1048589, 3),
         pattern_bytes(131072, 4),
         pattern_bytes(5, 5)},
        {pattern_bytes(BLOCK - 1, 1), pattern_bytes(BLOCK, 2), pattern_bytes(BLOCK + 1, 3),
         pattern_bytes(2 * BLOCK + 7, 4), pattern_bytes(1, 5)},
    };
    for (const std::vector<Bytes>& parts : part_sets) {
        // Each set gets its own directory. Otherwise a part file of one set could fill a slot that
        // is empty in the next, and the build would take it in.
        ScratchDirectory dir;
        Bytes image = make_image(parts);
        dir.write("image.pim", image);
        // The split must succeed before anything after it means something, because the build reads
        // the part files it wrote.
        ASSERT_EQ(run_program(dir.path(), {"image.pim"}).exit_status, 0);
        expect_parts(dir, parts);
        ASSERT_EQ(run_program(dir.path(), {"/b"}).exit_status, 0);
        EXPECT_TRUE(dir.read("zm61_new.pim") == image) << image.size() << "-byte image";
    }
}

TEST(RoundTrip, BuildThenSplitGivesThePartsBack) {
    ScratchDirectory dir;
    std::vector<Bytes> parts = {pattern_bytes(1, 1), pattern_bytes(999, 2), pattern_bytes(1000, 3),
                                pattern_bytes(1001, 4), pattern_bytes(4321, 5)};
    for (std::size_t slot = 0; slot < parts.size(); ++slot) {
        dir.write("part" + std::to_string(slot + 1) + ".nb0", parts[slot]);
    }
    ASSERT_EQ(run_program(dir.path(), {"/b"}).exit_status, 0);
    for (std::size_t slot = 0; slot < parts.size(); ++slot) {
        // With the inputs removed, the part files compared at the end can come only from the
        // split.
        fs::remove(dir / ("part" + std::to_string(slot + 1) + ".nb0"));
    }
    ASSERT_EQ(run_program(dir.path(), {"zm61_new.pim"}).exit_status, 0);
    expect_parts(dir, parts);
}

// A part past 2 GiB, where a signed 32-bit offset would have wrapped. The
// part file is sparse, with marks where a wrong offset would show.
TEST(RoundTrip, PartOfThreeGib) {
    // 3 GiB is 0xC0000000: above the signed 32-bit maximum, yet within the unsigned 32-bit size
    // that the index holds.
    constexpr std::uint64_t size = std::uint64_t{3} << 30;
    // The first mark is also the signature that gives the part its type. The second is 12 bytes
    // long and starts 5 before 2 GiB, so 7 of them lie beyond it. The third has 7 bytes and starts
    // 8 before the end, which leaves the last byte a zero.
    const std::pair<std::uint64_t, std::string> marks[] = {
        {0, "\xE9\xFD\xFF"},
        {(std::uint64_t{1} << 31) - 5, "across 2 GiB"},
        {size - 8, "the end"},
    };
    ScratchDirectory dir;
    {
        // The stream lives in its own block so that it is flushed and closed before the file is
        // resized.
        std::ofstream part(dir / "part1.nb0", std::ios::binary);
        for (const auto& [offset, text] : marks) {
            part.seekp(static_cast<std::streamoff>(offset));
            part.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
    }
    // The last mark ends one byte short of the full size, so the file has to be extended to reach
    // it.
    fs::resize_file(dir / "part1.nb0", size);

    RunResult r = run_program(dir.path(), {"/b"});
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out, BANNER +
                         "Part 1(EBOOT?) size: 0xc0000000\n"
                         "\nOutput file: zm61_new.pim\n"
                         "Writing indices...\n"
                         "Writing from part1.nb0, Type=MSFLSH50\n");
    ASSERT_EQ(fs::file_size(dir / "zm61_new.pim"), INDEX_BLOCK_SIZE + size);
    std::ifstream image(dir / "zm61_new.pim", std::ios::binary);
    IndexBlock block{};
    image.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
    EXPECT_TRUE(block == encode_index_block({0xC0000000u, 0, 0, 0, 0}));
    // A mark at some offset in the part lies INDEX_BLOCK_SIZE bytes further on in the image, in
    // transformed form. Reading just these places avoids loading 3 GiB into memory.
    for (const auto& [offset, text] : marks) {
        Bytes stored(text.size());
        image.seekg(static_cast<std::streamoff>(INDEX_BLOCK_SIZE + offset));
        image.read(reinterpret_cast<char*>(stored.data()),
                   static_cast<std::streamsize>(stored.size()));
        EXPECT_EQ(stored, transformed(bytes_of(text))) << "at " << offset;
    }
    image.close();

    // The source moves aside so that the split has to create part1.nb0 anew, and the two files can
    // be compared afterwards.
    fs::rename(dir / "part1.nb0", dir / "original.nb0");
    r = run_program(dir.path(), {"zm61_new.pim"});
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_NE(r.out.find("Part 1 (EBOOT?) size: 0xc0000000 Type: MSFLSH50\n"), std::string::npos)
        << r.out;
    EXPECT_TRUE(same_contents(dir / "part1.nb0", dir / "original.nb0"));
}

// --- Faults --------------------------------------------------------------------

TEST(Faults, TruncatedImageIsNeverSplit) {
    // Slot sizes 3, 0, 1001, 7, 2: the cut falls in the index block or in each part.
    std::vector<Bytes> parts = {
        pattern_bytes(3, 1), {}, pattern_bytes(1001, 3), pattern_bytes(7, 4), pattern_bytes(2, 5)};
    Bytes image = make_image(parts);
    std::vector<std::size_t> lengths;
    // Covers every cut inside the five sizes, which fill bytes 0 to 19, and a few just past them.
    for (std::size_t n = 0; n <= 24; ++n) {
        lengths.push_back(n);
    }
    for (std::size_t n : {1000u, 2048u, 4000u, 4094u, 4095u}) {
        lengths.push_back(n);
    }
    // Running ends of the nonempty parts: 4096 + 3 = 4099, then + 1001 = 5100, + 7 = 5107 and + 2
    // = 5109. The messages expected below use the same numbers, so a changed part size must be
    // carried into both.
    const std::size_t part_ends[] = {4099, 5100, 5107, 5109};
    // The whole image is left out, since it would split without error. Lengths from two bytes
    // before a part's end up to the end itself are always tried, such as 5098, 5099 and 5100; the
    // others are thinned out by sweep_stride().
    for (std::size_t n = 4096; n < image.size(); ++n) {
        bool at_an_edge = n < 4098;
        for (std::size_t end : part_ends) {
            at_an_edge = at_an_edge || (n + 2 >= end && n <= end);
        }
        if (at_an_edge || n % sweep_stride() == 0) {
            lengths.push_back(n);
        }
    }

    ScratchDirectory dir;
    // Part files already in place make it visible if a refused split replaces or removes one.
    write_earlier_parts(dir);
    std::map<std::string, Bytes> before;
    for (std::size_t length : lengths) {
        dir.write("image.pim",
                  Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length)));
        // The snapshot is taken once, before the first run, and later only the image's entry is
        // renewed. All runs share the directory, so a change made by one of them can't slip into
        // the expected state.
        if (before.empty()) {
            before = dir.snapshot();
        }
        before["image.pim"] = *dir.read("image.pim");
        RunResult r = run_program(dir.path(), {"image.pim"});
        ASSERT_EQ(r.exit_status, 1) << "length " << length;
        std::string expected =
            BANNER + "Input file (PIM): image.pim\nCannot split image.pim: image is truncated: ";
        // The message names the first part that doesn't fit. At length 4099 part 1 is complete, so
        // part 3 is named: part 2 is empty and can't be cut short.
        expected += length < 4096   ? "index block ends at byte 4096"
                    : length < 4099 ? "part 1 (EBOOT?) ends at byte 4099"
                    : length < 5100 ? "part 3 (IMGFS) ends at byte 5100"
                    : length < 5107 ? "part 4 (GSM) ends at byte 5107"
                                    : "part 5 (ExtROM) ends at byte 5109";
        expected += ", the file has " + std::to_string(length) + " bytes\n";
        ASSERT_EQ(r.out, expected);
        ASSERT_EQ(dir.snapshot(), before) << "length " << length;
    }
}

TEST(Faults, SplitRefusesToOverwriteItsOwnInput) {
    ScratchDirectory dir;
    Bytes image = make_image(sample_parts());
    // Slot 3 of the sample isn't empty, so the split would write to the very file it reads.
    dir.write("part3.nb0", image);
    RunResult r = run_program(dir.path(), {"part3.nb0"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out,
              BANNER +
                  "Input file (PIM): part3.nb0\n"
                  "Cannot split part3.nb0: it is part3.nb0, which the split would overwrite\n");
    // One file means that part 1, which comes before the clash, wasn't written either.
    EXPECT_EQ(dir.snapshot().size(), 1u);
    EXPECT_EQ(dir.read("part3.nb0"), image);

    // Both links reach the same file under another name, so comparing names isn't enough to notice
    // the clash. The symbolic link's target is relative and resolves from the directory that holds
    // the link.
    fs::create_symlink("part3.nb0", dir / "link.pim");
    fs::create_hard_link(dir / "part3.nb0", dir / "hard.pim");
    for (const char* name : {"link.pim", "hard.pim"}) {
        r = run_program(dir.path(), {name});
        EXPECT_EQ(r.exit_status, 1) << name;
        EXPECT_NE(r.out.find("it is part3.nb0, which the split would overwrite"), std::string::npos)
            << name;
        EXPECT_EQ(dir.read("part3.nb0"), image) << name;
        EXPECT_FALSE(dir.read("part1.nb0")) << name;
    }
}

TEST(Faults, SplitOfAnEmptySlotsFileIsAllowed) {
    // The image is named after slot 2's part file, which the split never writes.
    ScratchDirectory dir;
    std::vector<Bytes> parts = sample_parts();
    dir.write("part2.nb0", make_image(parts));
    EXPECT_EQ(run_program(dir.path(), {"part2.nb0"}).exit_status, 0);
    // Since part2.nb0 is the image itself and must stay as it was, slot 2 is expected to hold the
    // whole image.
    parts[1] = make_image(sample_parts());
    expect_parts(dir, parts);
}

TEST(Faults, DirectoryWhereAFileBelongs) {
    {
        // Each block has a directory of its own, so the obstacle set up in one case can't affect
        // the next.
        ScratchDirectory dir;
        dir.write("image.pim", make_image(sample_parts()));
        fs::create_directory(dir / "part3.nb0");
        RunResult r = run_program(dir.path(), {"image.pim"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(
            r.out,
            BANNER + "Input file (PIM): image.pim\nCannot write part3.nb0: not a regular file\n");
        EXPECT_FALSE(dir.read("part1.nb0")) << "nothing is written before the check";
        EXPECT_EQ(dir.snapshot().size(), 2u);
    }
    {
        ScratchDirectory dir;
        fs::create_directory(dir / "image.pim");
        RunResult r = run_program(dir.path(), {"image.pim"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, BANNER + "Input file (PIM): image.pim\nFailed opening input file!\n");
        // Standard output carries the general message, while the system's reason goes to standard
        // error.
        EXPECT_EQ(r.err, "pim2nb0: cannot open image.pim: Is a directory\n");
    }
    {
        ScratchDirectory dir;
        dir.write("part1.nb0", pattern_bytes(10, 1));
        fs::create_directory(dir / "part2.nb0");
        RunResult r = run_program(dir.path(), {"/b"});
        EXPECT_EQ(r.exit_status, 1);
        // Slots are looked at in order, so part 1 is listed with its 10 bytes before the directory
        // in slot 2 stops the build.
        EXPECT_EQ(r.out,
                  BANNER + "Part 1(EBOOT?) size: 0xa\nCannot read part2.nb0: not a regular file\n");
        EXPECT_FALSE(dir.read("zm61_new.pim"));
    }
    {
        ScratchDirectory dir;
        dir.write("part1.nb0", pattern_bytes(10, 1));
        fs::create_directory(dir / "zm61_new.pim");
        RunResult r = run_program(dir.path(), {"/b"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.out.find("Writing indices...\nCannot write zm61_new.pim: not a regular file\n"),
                  std::string::npos)
            << r.out;
        // The part file and the directory are all that may be left, with no temporary file beside
        // them.
        EXPECT_EQ(dir.snapshot().size(), 2u);
    }
}

// A part file whose link leads nowhere (a stick not mounted) is no empty
// slot: the build would leave the part out of the image.
TEST(Faults, DanglingLinkIsNoEmptySlot) {
    if (program_file_name() == "pim2nb0.exe") {
        GTEST_SKIP() << "wine shows a POSIX link whose target is missing as no file at all";
    }
    ScratchDirectory dir;
    dir.write("part1.nb0", pattern_bytes(5, 1));
    dir.write("part2.nb0", pattern_bytes(5, 2));
    // Two good parts come first, so the listing shows that the build got as far as slot 3 and
    // stopped there instead of skipping it.
    fs::create_symlink("/nowhere/imgfs.nb0", dir / "part3.nb0");
    std::map<std::string, Bytes> before = dir.snapshot();
    RunResult r = run_program(dir.path(), {"/b"});
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.out, BANNER +
                         "Part 1(EBOOT?) size: 0x5\nPart 2(IPL?) size: 0x5\n"
                         "Cannot open part3.nb0: No such file or directory\n");
    EXPECT_EQ(dir.snapshot(), before);
}

TEST(Faults, FileSizeLimitDuringSplit) {
    // The limit stops the first part, or a later one after earlier parts were written.
    struct Case {
        std::vector<Bytes> parts;
        // The output expected after the input line, ending with the error.
        std::string listing;
    };
    // Under the limit of 1500 bytes the first case fails at once on 2500 bytes. In the second,
    // parts of 1000 and 1400 bytes fit and the one of 3000 doesn't.
    const Case cases[] = {
        {sample_parts(),
         "Part 1 (EBOOT?) size: 0x9c4 Type: MSFLSH50\n"
         "Cannot write part1.nb0: File too large\n"},
        {{pattern_bytes(1000, 1), {}, pattern_bytes(1400, 3), pattern_bytes(3000, 4)},
         "Part 1 (EBOOT?) size: 0x3e8 Type: Unknown\n"
         "Part 2 (IPL?) size: 0x0 Type: N/A\n"
         "Part 3 (IMGFS) size: 0x578 Type: Unknown\n"
         "Part 4 (GSM) size: 0xbb8 Type: Unknown\n"
         "Cannot write part4.nb0: File too large\n"},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        write_earlier_parts(dir);
        dir.write("image.pim", make_image(c.parts));
        // Taken before the run and compared after it: the second case fails at part 4, and by then
        // parts 1 and 3 must not have replaced the earlier files.
        std::map<std::string, Bytes> before = dir.snapshot();
        RunOptions options;
        options.file_size_limit = 1500;
        RunResult r = run_program(dir.path(), {"image.pim"}, options);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, BANNER + "Input file (PIM): image.pim\n" + c.listing);
        EXPECT_EQ(dir.snapshot(), before);
    }
}

TEST(Faults, FileSizeLimitDuringBuild) {
    ScratchDirectory dir;
    dir.write("part1.nb0", pattern_bytes(3000, 1));
    dir.write("part2.nb0", pattern_bytes(3000, 2));
    dir.write("zm61_new.pim", bytes_of("earlier image"));
    std::map<std::string, Bytes> before = dir.snapshot();
    RunOptions options;
    // The image needs 4096 + 3000 + 3000 = 10096 bytes. Part 1 ends at 7096 and still fits, so the
    // write fails within part 2, and the earlier image must survive that.
    options.file_size_limit = 8192;
    RunResult r = run_program(dir.path(), {"/b"}, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.out.find("Cannot write zm61_new.pim: File too large\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(dir.snapshot(), before);
}

TEST(Faults, PartFileTooLargeForTheIndex) {
    // The largest part an index word holds is taken, a byte more is not;
    // both sparse, and refused before anything is written.
    ScratchDirectory dir;
    // The file is created empty and then extended, so it gets its size without the test writing 4
    // GiB of data.
    dir.write("part1.nb0", {});
    fs::resize_file(dir / "part1.nb0", MAX_PART_SIZE);
    dir.write("part3.nb0", {});
    // Widening before the addition matters: in 32 bits, 4294967295 + 1 would wrap to 0 and part 3
    // would be an empty file.
    fs::resize_file(dir / "part3.nb0", std::uint64_t{MAX_PART_SIZE} + 1);
    RunResult r = run_program(dir.path(), {"/b"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, BANNER +
                         "Part 1(EBOOT?) size: 0xffffffff\n"
                         "Cannot build from part3.nb0: 4294967296 bytes, more than the "
                         "4294967295 a part can hold\n");
    EXPECT_FALSE(dir.read("zm61_new.pim"));
}

TEST(Faults, StandardOutputOnAFullDevice) {
    ScratchDirectory dir;
    std::vector<Bytes> parts = sample_parts();
    dir.write("image.pim", make_image(parts));
    RunOptions options;
    // /dev/full can be opened, but every write to it fails with "No space left on device".
    options.stdout_to_dev_full = true;
    RunResult r = run_program(dir.path(), {"image.pim"}, options);
    // The lost listing makes the run a failure, yet the part files must still be written in full.
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "pim2nb0: cannot write to standard output: No space left on device\n");
    expect_parts(dir, parts);

    options.argument0 = std::nullopt;
    r = run_program(dir.path(), {}, options);
    EXPECT_EQ(r.exit_status, 1);
}

}  // namespace
}  // namespace pim2nb0::testing_support

int main(int argc, char** argv) {
    // Must run before the loop below, as it takes the flags that belong to GoogleTest out of argv.
    testing::InitGoogleTest(&argc, argv);
    std::vector<std::string> command;
    bool after_separator = false;
    for (int i = 1; i < argc; ++i) {
        // This test comes before the search for the separator, so a second "--" is passed on as
        // part of the command. Leftover arguments before the first one are ignored.
        if (after_separator) {
            command.emplace_back(argv[i]);
        } else if (std::strcmp(argv[i], "--") == 0) {
            after_separator = true;
        }
    }
    // Listing the tests runs none of them, so it needs no command. GoogleTest has already parsed
    // that flag by now.
    if (command.empty() && !GTEST_FLAG_GET(list_tests)) {
        std::fprintf(stderr, "usage: %s [gtest flags] -- <command that runs pim2nb0>...\n",
                     argv[0]);
        return 2;
    }
    // Has to be set before the tests start, because run_program gets just a directory, arguments
    // and options from them.
    pim2nb0::testing_support::set_program_command(std::move(command));
    return RUN_ALL_TESTS();
}
