// --list run as a user would: where each part lies and its digest, what a
// build would not carry over, --parts, JSON, failures, and a truncated image
// at every length, each with its exit status and the text on both streams.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "command_line.h"
#include "harness.h"
#include "image/image_format.h"

namespace pim2nb0::testing_support {
namespace {

// --- Listing ---------------------------------------------------------------------

constexpr std::uint64_t KNOWN_PARTS_END = 0xf5285;  // where part 5 ends

Json known_json(const std::string& image, const Slots& shown, Leftovers leftovers) {
    const char* const labels[] = {"EBOOT?", "IPL?", "IMGFS", "GSM", "ExtROM"};
    Json parts = Json::array();
    for (std::size_t slot : shown) {
        const KnownPart& part = known_parts()[slot - 1];
        Json row = {{"slot", slot},
                    {"label", labels[slot - 1]},
                    {"file", "part" + std::to_string(slot) + ".nb0"},
                    {"size", part.plain.size()},
                    {"offset", nullptr},
                    {"type", nullptr},
                    {"sha256", nullptr}};
        if (!part.plain.empty()) {
            row["offset"] = part.offset;
            row["type"] = part.type;
            row["sha256"] = part.sha256;
        }
        parts.push_back(row);
    }
    return {{"format", 1},
            {"image", image},
            {"image_size", KNOWN_PARTS_END + leftovers.trailer},
            {"parts", parts},
            {"index_tail_nonzero_bytes", leftovers.index_tail_nonzero},
            {"trailer", {{"offset", KNOWN_PARTS_END}, {"size", leftovers.trailer}}}};
}

struct DirtyCase {
    std::vector<std::size_t> tail;
    std::size_t trailer;
};

std::vector<DirtyCase> dirty_cases() {
    std::vector<std::size_t> whole_tail;
    for (std::size_t offset = SLOT_SIZES_LENGTH; offset < INDEX_BLOCK_SIZE; ++offset) {
        whole_tail.push_back(offset);
    }
    return {{{}, 0}, {{SLOT_SIZES_LENGTH}, 1}, {{20, 100, 4095}, 70000}, {whole_tail, 3}};
}

TEST(List, ShowsWhereEachPartLiesWithItsDigestAndWritesNothing) {
    for (const DirtyCase& c : dirty_cases()) {
        Leftovers leftovers{c.tail.size(), c.trailer};
        std::string what =
            std::to_string(c.tail.size()) + " tail bytes, trailer " + std::to_string(c.trailer);
        ScratchDirectory dir;
        write_earlier_parts(dir);
        Bytes image = dirty_known_image(c.tail, c.trailer);
        dir.write("image.pim", image);
        std::map<std::string, Bytes> before = dir.snapshot();
        for (const char* spelling : {"--list", "-l", "/l", "/L"}) {
            RunResult r = run_program(dir.path(), {spelling, "image.pim"});
            EXPECT_EQ(r.exit_status, 0) << what << ", " << spelling;
            EXPECT_EQ(r.out, known_listing("image.pim", ALL_SLOTS, leftovers))
                << what << ", " << spelling;
            EXPECT_EQ(r.err, "") << what << ", " << spelling;
        }
        RunResult r = run_program(dir.path(), {"--list", "--json", "image.pim"});
        EXPECT_EQ(r.exit_status, 0) << what;
        EXPECT_EQ(parsed(r.out), known_json("image.pim", ALL_SLOTS, leftovers)) << what;
        EXPECT_EQ(r.err, "") << what;

        // The end of a stream is known only once it has been read.
        r = run_program(dir.path(), {"--list", "-"}, fed(image, 1000));
        EXPECT_EQ(r.exit_status, 0) << what;
        EXPECT_EQ(r.out, known_listing("-", ALL_SLOTS, leftovers)) << what;
        r = run_program(dir.path(), {"--json", "--list", "-"}, fed(image, 4097));
        EXPECT_EQ(r.exit_status, 0) << what;
        EXPECT_EQ(parsed(r.out), known_json("-", ALL_SLOTS, leftovers)) << what;
        EXPECT_EQ(dir.snapshot(), before) << what;
    }
}

TEST(List, PartsShowsOnlyTheirRows) {
    ScratchDirectory dir;
    dir.write("image.pim", known_image());
    const std::pair<std::vector<std::string>, Slots> cases[] = {
        {{"--parts", "3,5"}, {3, 5}},
        {{"-p", "5", "-p", "1"}, {1, 5}},
        {{"--parts=2"}, {2}},
    };
    for (const auto& [options, shown] : cases) {
        std::vector<std::string> arguments = {"--list"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back("image.pim");
        RunResult r = run_program(dir.path(), arguments);
        EXPECT_EQ(r.exit_status, 0) << options[0];
        EXPECT_EQ(r.out, known_listing("image.pim", shown, {})) << options[0];
        arguments.insert(arguments.begin() + 1, "--json");
        r = run_program(dir.path(), arguments);
        EXPECT_EQ(r.exit_status, 0) << options[0];
        EXPECT_EQ(parsed(r.out), known_json("image.pim", shown, {})) << options[0];
    }
    EXPECT_EQ(dir.snapshot().size(), 1u);
}

// JSON strings are UTF-8: a name that is not shows U+FFFD for its stray byte.
TEST(List, JsonImageNameIsUtf8) {
    struct Case {
        std::string name;
        std::string in_json;
    };
    const Case cases[] = {
        {"прошивка-固件.pim", "прошивка-固件.pim"},
        {"image\xFF.pim", "image\xEF\xBF\xBD.pim"},
    };
    for (const Case& c : cases) {
        if (c.name != c.in_json && is_windows_program()) {
            continue;  // Windows names are UTF-16: never bytes that are not UTF-8
        }
        ScratchDirectory dir;
        dir.write(c.name, known_image());
        RunResult r = run_program(dir.path(), {"--list", "--json", c.name});
        EXPECT_EQ(r.exit_status, 0) << c.in_json;
        EXPECT_EQ(parsed(r.out), known_json(c.in_json, ALL_SLOTS, {})) << c.in_json;
    }
}

TEST(List, FailuresGoToStandardErrorWithJson) {
    ScratchDirectory dir;
    dir.write("image.pim", known_image());
    struct Case {
        std::vector<std::string> arguments;
        std::string failure;       // the line the original forms would show
        std::string json_failure;  // on its own, where no listing names the image; or as failure
    };
    const std::string no_such_file = "No such file or directory";
    const Case cases[] = {
        {{"nothing.pim"},
         "Failed opening input file!\n",
         "Cannot open nothing.pim: " + no_such_file + "\n"},
        {{"--parts", "4", "image.pim"},
         "Cannot list image.pim: part 4 (GSM) is empty in this image\n",
         ""},
        {{"-p", "1,4", "-"}, "Cannot list -: part 4 (GSM) is empty in this image\n", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--list"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        RunResult r = run_program(dir.path(), arguments, fed(known_image()));
        EXPECT_EQ(r.exit_status, 1) << c.failure;
        // With an option the failure goes to standard error alone, an image
        // not opened too.
        const std::string told =
            on_standard_error(c.json_failure.empty() ? c.failure : c.json_failure);
        std::string input = "Input file (PIM): " + c.arguments.back() + "\n";
        EXPECT_EQ(r.out, BANNER + input);
        EXPECT_EQ(r.err, told);

        arguments.insert(arguments.begin(), "--json");
        r = run_program(dir.path(), arguments, fed(known_image()));
        EXPECT_EQ(r.exit_status, 1) << c.failure;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, told);
    }
    EXPECT_EQ(dir.snapshot().size(), 1u);
}

// Slot sizes 3, 0, 1001, 7, 2: a cut in the index block or in each part.
Bytes small_image() {
    return make_image({pattern_bytes(3, 1),
                       {},
                       pattern_bytes(1001, 3),
                       pattern_bytes(7, 4),
                       pattern_bytes(2, 5)});
}

// Why the first `length` bytes of small_image() are not an image.
std::string small_image_truncation(std::size_t length) {
    std::string where = "index block ends at byte 4096";
    const std::pair<std::size_t, const char*> part_ends[] = {{5109, "part 5 (ExtROM)"},
                                                             {5107, "part 4 (GSM)"},
                                                             {5100, "part 3 (IMGFS)"},
                                                             {4099, "part 1 (EBOOT?)"}};
    for (const auto& [end, part] : part_ends) {
        if (length >= INDEX_BLOCK_SIZE && length < end) {
            where = std::string(part) + " ends at byte " + std::to_string(end);
        }
    }
    return "image is truncated: " + where + ", the file has " + std::to_string(length) + " bytes";
}

// Every length in the parts; in the index block, which is checked as one,
// those around the sizes, every 512th and those at its end.
TEST(List, TruncatedImageIsRefusedAtEveryLength) {
    Bytes image = small_image();
    const std::set<std::size_t> edges = {0,    1,    19,   20,   4095, 4096, 4098,
                                         4099, 5099, 5100, 5106, 5107, 5108};
    ScratchDirectory dir;
    write_earlier_parts(dir);
    for (std::size_t length = 0; length < image.size(); ++length) {
        bool at_an_edge = edges.count(length) != 0;
        bool in_the_index = length < INDEX_BLOCK_SIZE;
        bool sampled = in_the_index ? length <= 24 || length % 512 == 0 || length >= 4090
                                    : length % sweep_stride() == 0;
        if (!at_an_edge && !sampled) {
            continue;
        }
        Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
        dir.write("image.pim", cut);
        std::map<std::string, Bytes> before = dir.snapshot();
        RunResult r = run_program(dir.path(), {"--list", "image.pim"});
        ASSERT_EQ(r.exit_status, 1) << "length " << length;
        // The rows read before the cut come first, as the listing streams.
        ASSERT_EQ(r.out.rfind(BANNER + "Input file (PIM): image.pim\n", 0), 0u) << r.out;
        ASSERT_EQ(r.err,
                  "pim2nb0: cannot list image.pim: " + small_image_truncation(length) + "\n");
        if (at_an_edge) {
            // In JSON, and from a stream, whose end is found as it is read.
            r = run_program(dir.path(), {"--list", "--json", "image.pim"});
            EXPECT_EQ(r.exit_status, 1) << "length " << length;
            EXPECT_EQ(r.out, "") << "length " << length;
            EXPECT_EQ(r.err,
                      "pim2nb0: cannot list image.pim: " + small_image_truncation(length) + "\n");
            r = run_program(dir.path(), {"--list", "--json", "-"}, fed(cut, 999));
            EXPECT_EQ(r.exit_status, 1) << "length " << length;
            EXPECT_EQ(r.out, "") << "length " << length;
            EXPECT_EQ(r.err, "pim2nb0: cannot list -: " + small_image_truncation(length) + "\n");
        }
        ASSERT_EQ(dir.snapshot(), before) << "length " << length;
    }
}

}  // namespace
}  // namespace pim2nb0::testing_support

namespace pim2nb0::testing_support {
namespace {

// A listing shows each part once its bytes are read: from a stream held
// after part 2, the rows of parts 1 and 2 are there while it waits.
TEST(List, StreamsEachRowAsItsBytesAreRead) {
    ScratchDirectory dir;
    const Bytes image = known_image();
    const std::size_t after_part_2 = INDEX_BLOCK_SIZE + 9 + 56;
    RunOptions held;
    held.standard_input_from_test = true;
    std::unique_ptr<RunningProgram> program = start_program(dir.path(), {"--list", "-"}, held);
    program->give_input(Bytes(image.begin(), image.begin() + after_part_2));
    const std::string first_rows =
        BANNER + "Input file (PIM): -\n" + KNOWN_LIST_ROWS[0] + KNOWN_LIST_ROWS[1];
    const auto deadline = std::chrono::steady_clock::now() + HANG_LIMIT;
    while (program->out_so_far() != first_rows && program->running() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(program->out_so_far(), first_rows);
    EXPECT_TRUE(program->running()) << "it waits for part 3";
    program->give_input(Bytes(image.begin() + after_part_2, image.end()));
    program->end_input();
    RunResult r = program->wait();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, known_listing("-", ALL_SLOTS, {}));
}

}  // namespace
}  // namespace pim2nb0::testing_support
