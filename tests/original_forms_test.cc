// The two original forms, `pim2nb0 <pim file>` and `pim2nb0 /b`, and the
// usage without arguments, run as a user would in scratch directories: their
// console text, exit status and every file byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "harness.h"
#include "image/image_format.h"

namespace pim2nb0::testing_support {
namespace {

namespace fs = std::filesystem;

// What a split of sample_parts() prints, shared by the tests that split that image. The sizes are
// hexadecimal, so 0x9c4 is 2500 bytes. An empty slot is still listed, with size 0x0 and type N/A.
// The split puts a space between the part number and the name, which the build's listing doesn't.
const std::string SAMPLE_SPLIT_LISTING =
    "Part 1 (EBOOT?) size: 0x9c4 Type: MSFLSH50\n"
    "Part 2 (IPL?) size: 0x0 Type: N/A\n"
    "Part 3 (IMGFS) size: 0x3e9 Type: FAT12\n"
    "Part 4 (GSM) size: 0x3e8 Type: TrueFFS\n"
    "Part 5 (ExtROM) size: 0x3e7 Type: ECEC\n";

// --- Usage -------------------------------------------------------------------

// The usage names the program by argument 0 as it was given, cut after its
// last backslash.
TEST(OriginalForms, UsageUnderFormsOfArgumentZero) {
    // A wrapper such as wine passes its own idea of argument 0 on, so the test is skipped there.
    if (!program_runs_natively()) {
        GTEST_SKIP() << "argument 0 can't be chosen through a wrapper";
    }
    ScratchDirectory dir;
    RunOptions options;
    options.argument0 = "C:\\Program Files\\Tools\\pim2nb0.exe";
    RunResult r = run_program(dir.path(), {}, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, BANNER + "Usage: \nSplit: pim2nb0.exe <pim file>\nBuild: pim2nb0.exe /b\n");
    EXPECT_EQ(r.err, "");
    // Showing the usage must not leave a file behind.
    EXPECT_TRUE(dir.snapshot().empty());
}

TEST(OriginalForms, UsageWithoutArguments) {
    ScratchDirectory dir;
    RunResult r = run_program(dir.path(), {});
    EXPECT_EQ(r.exit_status, 1);
    // rfind with position 0 can match only at the very start, so this checks a prefix. The program
    // name that follows is left open, because it depends on the command under test.
    EXPECT_EQ(r.out.rfind(BANNER + "Usage: \nSplit: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" <pim file>\nBuild: "), std::string::npos) << r.out;
}

TEST(OriginalForms, OnlyExactSwitchesBuild) {
    const char* const build_forms[] = {"/b", "/B"};
    for (const char* form : build_forms) {
        ScratchDirectory dir;
        // One empty part file is enough to give the build an input. It gets a listing line but no
        // "Writing from" line, and the image is then the 4096-byte index block alone, all zeros
        // since all five sizes are 0.
        dir.write("part4.nb0", {});
        RunResult r = run_program(dir.path(), {form, "ignored.pim"});
        EXPECT_EQ(r.exit_status, 0) << form;
        EXPECT_EQ(r.out, BANNER +
                             "Part 4(GSM) size: 0x0\n\nOutput file: zm61_new.pim\n"
                             "Writing indices...\n")
            << form;
        EXPECT_EQ(dir.read("zm61_new.pim"), Bytes(4096, 0)) << form;
    }
    // Near misses of the switch, down to a trailing space and the empty string. Each must be taken
    // as the name of an image to split, which doesn't exist here.
    const char* const split_forms[] = {"/b ", "/bb", "-b", "b", "/x", "B", "\\b", ""};
    for (const char* form : split_forms) {
        ScratchDirectory dir;
        // The second argument is a valid switch, which shows that the first argument alone chooses
        // between split and build.
        RunResult r = run_program(dir.path(), {form, "/b"});
        EXPECT_EQ(r.exit_status, 1) << "'" << form << "'";
        EXPECT_EQ(r.out, BANNER + "Input file (PIM): " + form + "\nFailed opening input file!\n")
            << "'" << form << "'";
        EXPECT_TRUE(dir.snapshot().empty()) << "'" << form << "'";
    }
}

// Argument 0 of a Windows program is its path with backslashes.
TEST(OriginalForms, WindowsUsageShowsTheFileName) {
    std::string name = program_file_name();
    // The length is checked first because size() - 4 is unsigned and would wrap for a shorter
    // name, making compare throw.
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
    // Arguments after the image name are ignored, even "/b": the run stays a split.
    RunResult r = run_program(dir.path(), {"image.pim", "extra", "/b"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, BANNER + "Input file (PIM): image.pim\n" + SAMPLE_SPLIT_LISTING);
    EXPECT_EQ(r.err, "");
    expect_parts(dir, parts);
    EXPECT_EQ(dir.snapshot().size(), 5u) << "image and four parts, no temporary files";
}

TEST(Split, ChunkBoundaries) {
    // Lengths at the small end and on both sides of 1000 and at 2500. The second part is one byte
    // longer and starts right where the first ends, so with 999 it lies at 4096 + 999 = 5095, and
    // a miscounted first part would spoil it as well.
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
    // Parts 1 and 3 are signatures cut one byte short, and parts 2 and 4 are just long enough to
    // be recognised. As parts lie back to back, a probe that read past the end of part 1 would see
    // bytes of part 2. Part 4 is a byte list because a string literal given to bytes_of would end
    // at its 0x00.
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

// A split neither writes nor deletes the file of an empty slot, so a part2.nb0 from before
// survives and the next build takes it in.
TEST(Split, EmptySlotLeavesStalePartFileForTheNextBuild) {
    ScratchDirectory dir;
    std::vector<Bytes> parts = sample_parts();
    Bytes stale = bytes_of("left over from an earlier split");
    dir.write("part2.nb0", stale);
    dir.write("image.pim", make_image(parts));
    ASSERT_EQ(run_program(dir.path(), {"image.pim"}).exit_status, 0);
    EXPECT_EQ(dir.read("part2.nb0"), stale);

    RunResult r = run_program(dir.path(), {"/b"});
    EXPECT_EQ(r.exit_status, 0);
    // 0x1f is 31, the length of the stale text.
    EXPECT_NE(r.out.find("Part 2(IPL?) size: 0x1f\n"), std::string::npos) << r.out;
    // The image expected from the build is the sample with the stale bytes in slot 2.
    parts[1] = stale;
    EXPECT_EQ(dir.read("zm61_new.pim"), make_image(parts));
}

TEST(Split, IgnoresIndexTailAndTrailingBytesAndBuildRestoresTheRest) {
    ScratchDirectory dir;
    std::vector<Bytes> parts = sample_parts();
    Bytes image = make_image(parts);
    // The five 4-byte sizes fill bytes 0 to 19, so the tail starts at 20. Each tail byte gets the
    // low byte of its offset: 20 stores 0x14, and 256 stores 0 again.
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
    // The rebuilt image has neither the tail bytes nor the trailer, since the part files carry
    // nothing of them. make_image is called afresh because `image` was changed above.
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
    // The image is named relative to its folder, so the part files and the rebuilt image must land
    // in that folder too.
    RunResult r = run_program(dir / folder, {image_name});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, BANNER + "Input file (PIM): " + image_name + "\n" + SAMPLE_SPLIT_LISTING);
    EXPECT_EQ(dir.read(folder + "/part1.nb0"), parts[0]);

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
    // `out` is the text as the terminal shows it, without control sequences and with plain
    // newlines, so the same listing as for a redirected run can be expected.
    EXPECT_EQ(r.out, BANNER + "Input file (PIM): " + image_name + "\n" + SAMPLE_SPLIT_LISTING);
}

// --- Build -------------------------------------------------------------------

TEST(Build, ListsFoundPartsAndStoresThemBackToBack) {
    ScratchDirectory dir;
    // Slots 2 and 4 are both empty in the image but differ on disk: slot 2 has no file and is left
    // out of the listing, while slot 4 has an empty file and is listed with size 0x0. Neither gets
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
    // The earlier image is longer than the new one, 9000 bytes against 4096 + 10 = 4106, so old
    // bytes left at the end would fail the comparison.
    dir.write("zm61_new.pim", pattern_bytes(9000, 9));
    dir.write("part4.nb0", pattern_bytes(10, 4));
    ASSERT_EQ(run_program(dir.path(), {"/b"}).exit_status, 0);
    EXPECT_EQ(dir.read("zm61_new.pim"), make_image({{}, {}, {}, pattern_bytes(10, 4)}));
    // The part file and the new image: no temporary or backup of the replaced image may remain.
    EXPECT_EQ(dir.snapshot().size(), 2u);
}

TEST(RoundTrip, SplitThenBuildGivesTheImageBack) {
    // Parts move in blocks of 256 KiB: the second image's parts run through
    // many blocks, the third's end one byte before, at and one byte after a
    // block's edge, and start off one.
    constexpr std::size_t BLOCK = std::size_t{256} * 1024;
    // In the second set, 1048589 is four blocks of 262144 bytes plus 13, so the last block is a
    // short one. The sample set adds an empty slot.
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
        ScratchDirectory dir;
        Bytes image = make_image(parts);
        dir.write("image.pim", image);
        ASSERT_EQ(run_program(dir.path(), {"image.pim"}).exit_status, 0);
        expect_parts(dir, parts);
        ASSERT_EQ(run_program(dir.path(), {"/b"}).exit_status, 0);
        // read gives an optional, and one without a value is unequal to any Bytes, so a missing
        // image fails here too.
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
        // The part files are removed so that expect_parts can find only what the split below has
        // written.
        fs::remove(dir / ("part" + std::to_string(slot + 1) + ".nb0"));
    }
    ASSERT_EQ(run_program(dir.path(), {"zm61_new.pim"}).exit_status, 0);
    expect_parts(dir, parts);
}

// A part past 2 GiB, where a signed 32-bit offset would have wrapped. The
// part file is sparse, with marks where a wrong offset would show.
TEST(RoundTrip, PartOfThreeGib) {
    // This is 0xC0000000, which fits an unsigned 32-bit size but not a signed one. The shift is
    // done in 64 bits because it would overflow an int.
    constexpr std::uint64_t size = std::uint64_t{3} << 30;
    // The first mark is the signature that gives the type MSFLSH50. The second is 12 bytes long
    // and starts 5 before 2 GiB, so 7 of them lie beyond it. The third has 7 bytes and stops one
    // short of the end.
    const std::pair<std::uint64_t, std::string> marks[] = {
        {0, "\xE9\xFD\xFF"},
        {(std::uint64_t{1} << 31) - 5, "across 2 GiB"},
        {size - 8, "the end"},
    };
    ScratchDirectory dir;
    {
        // The inner scope closes the stream, and so flushes the marks, before the file is resized
        // and the program reads it.
        std::ofstream part(dir / "part1.nb0", std::ios::binary);
        for (const auto& [offset, text] : marks) {
            part.seekp(static_cast<std::streamoff>(offset));
            part.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
    }
    // The last mark ends at size - 1, so this adds the final byte, a zero.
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
    for (const auto& [offset, text] : marks) {
        Bytes stored(text.size());
        // Part 1 starts right after the index block, so an offset in the part is moved on by that
        // block's size.
        image.seekg(static_cast<std::streamoff>(INDEX_BLOCK_SIZE + offset));
        image.read(reinterpret_cast<char*>(stored.data()),
                   static_cast<std::streamsize>(stored.size()));
        // The image holds the transformed bytes. Transforming the mark by itself gives the
        // expected value only as long as the transform doesn't depend on a byte's position.
        EXPECT_EQ(stored, transformed(bytes_of(text))) << "at " << offset;
    }
    image.close();

    // Moving the input away keeps it for the comparison and makes the split create part1.nb0 anew.
    // Left in place, it would match even if the split wrote nothing.
    fs::rename(dir / "part1.nb0", dir / "original.nb0");
    r = run_program(dir.path(), {"zm61_new.pim"});
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_NE(r.out.find("Part 1 (EBOOT?) size: 0xc0000000 Type: MSFLSH50\n"), std::string::npos)
        << r.out;
    EXPECT_TRUE(same_contents(dir / "part1.nb0", dir / "original.nb0"));
}

}  // namespace
}  // namespace pim2nb0::testing_support
