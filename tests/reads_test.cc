// What a run reads of an image file: the parts that --parts leaves out are
// sought over (counted under strace), also to a part far past 4 GiB.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "fault_support.h"
#include "harness.h"
#include "image/image_format.h"

namespace pim2nb0::testing_support {
namespace {

namespace fs = std::filesystem;

// --- Reads ---------------------------------------------------------------------------

// The program run under strace: the bytes all its reads returned.
std::uint64_t bytes_read_by(const ScratchDirectory& dir, const std::vector<std::string>& arguments,
                            RunResult& result) {
    const std::string log = dir / "reads.log";
    RunOptions options;
    options.wrapper = under_strace({"-e", "trace=read,readv,pread64,preadv", "-o", log});
    result = run_program(dir.path(), arguments, options);
    std::ifstream lines(log);
    std::uint64_t total = 0;
    for (std::string line; std::getline(lines, line);) {
        std::size_t equals = line.rfind(" = ");
        if (equals != std::string::npos && line[equals + 3] != '-') {
            total += std::stoull(line.substr(equals + 3));
        }
    }
    fs::remove(log);
    return total;
}

// An image file is sought over where --parts leaves parts out: a split reads
// only the first bytes of each, to type it, and a listing nothing of them.
TEST(Reads, PartsLeftOutOfAFileAreSoughtOver) {
    if (!program_runs_natively()) {
        GTEST_SKIP() << "strace counts the reads of the program alone";
    }
    if (const char* reason = skip_unless_strace()) {
        GTEST_SKIP() << reason;
    }
    const std::uint32_t large = 48u << 20;
    Bytes last = pattern_bytes(1u << 20, 5);
    SlotSizes sizes = {large, 0, 0, 0, static_cast<std::uint32_t>(last.size())};
    IndexBlock block = encode_index_block(sizes);
    ScratchDirectory dir;
    Bytes head(block.begin(), block.end());
    dir.write("image.pim", head);
    fs::resize_file(dir / "image.pim", INDEX_BLOCK_SIZE + large);  // part 1 stored sparse
    {
        std::ofstream out(dir / "image.pim", std::ios::binary | std::ios::app);
        Bytes stored = transformed(last);
        out.write(reinterpret_cast<const char*>(stored.data()),
                  static_cast<std::streamsize>(stored.size()));
    }
    RunResult whole;
    std::uint64_t listed_all = bytes_read_by(dir, {"--list", "image.pim"}, whole);
    ASSERT_EQ(whole.exit_status, 0) << whole.out;
    EXPECT_GT(listed_all, std::uint64_t{large}) << "a listing of every part reads them all";
    const std::string part5_rows = whole.out.substr(whole.out.find("Part 5"));

    const std::uint64_t limit = 4u << 20;
    RunResult r;
    std::uint64_t read = bytes_read_by(dir, {"--parts", "5", "image.pim"}, r);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_LT(read, limit) << "split --parts 5";
    EXPECT_NE(r.out.find("Part 1 (EBOOT?) size: 0x3000000 Type: "), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("part5.nb0"), last);
    EXPECT_FALSE(dir.read("part1.nb0"));

    read = bytes_read_by(dir, {"--list", "--parts", "5", "image.pim"}, r);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_LT(read, limit) << "list --parts 5";
    EXPECT_EQ(r.out, BANNER + "Input file (PIM): image.pim\n" + part5_rows);

    // A verify too, and a chosen empty slot is still checked for a part file.
    dir.write("part4.nb0", bytes_of("left"));
    read = bytes_read_by(dir, {"--verify", "--parts", "4,5", "image.pim"}, r);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_LT(read, limit) << "verify --parts 4,5";
    EXPECT_EQ(r.out, BANNER +
                         "Input file (PIM): image.pim\n"
                         "Part 4 (GSM): part4.nb0 is left over: the slot is empty in this image, "
                         "and a build here takes it in\n"
                         "Part 5 (ExtROM): part5.nb0 matches\n");
}

// A part that lies past 8 GiB of the image, behind two parts of the largest
// size, is read where it lies: a distance sought over held in 32 bits (a
// long, on Windows; a size_t, on 32-bit systems) would read it from
// elsewhere or fail. The image is sparse; only its last part is written.
TEST(Reads, APartPastEightGibIsReadWhereItLies) {
    Bytes last = pattern_bytes(64u << 10, 7);
    const auto most = static_cast<std::uint32_t>(MAX_PART_SIZE);
    SlotSizes sizes = {most, most, 0, 0, static_cast<std::uint32_t>(last.size())};
    IndexBlock block = encode_index_block(sizes);
    ScratchDirectory dir;
    dir.write("image.pim", Bytes(block.begin(), block.end()));
    const std::uint64_t last_offset = INDEX_BLOCK_SIZE + 2 * std::uint64_t{MAX_PART_SIZE};
    fs::resize_file(dir / "image.pim", last_offset);
    {
        std::ofstream out(dir / "image.pim", std::ios::binary | std::ios::app);
        Bytes stored = transformed(last);
        out.write(reinterpret_cast<const char*>(stored.data()),
                  static_cast<std::streamsize>(stored.size()));
    }
    ASSERT_EQ(fs::file_size(dir / "image.pim"), last_offset + last.size());

    RunResult r = run_program(dir.path(), {"--parts", "5", "image.pim"});
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_NE(r.out.find("Part 2 (IPL?) size: 0xffffffff Type: "), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("part5.nb0"), last);

    r = run_program(dir.path(), {"--verify", "--parts", "5", "image.pim"});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_NE(r.out.find("Part 5 (ExtROM): part5.nb0 matches\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace pim2nb0::testing_support
