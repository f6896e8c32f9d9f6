// The forms of the command line with options, run as a user would: usage
// errors, help and version, listings as text and as JSON, --dir, --parts,
// an image on standard input and the progress line, each with its exit
// status, the text on both streams and the files it leaves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "cli/help.h"
#include "fault_support.h"
#include "harness.h"
#include "image/image_format.h"

namespace pim2nb0::testing_support {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The second line of each usage error. usage_error() appends it, so a changed wording has to be
// changed in this one place.
const std::string TRY_HELP = "Try 'pim2nb0 --help'.\n";

// The tests run as a POSIX program even when they start a Windows one under wine, so no platform
// macro could tell the two apart, and the file name decides. The length is checked first because
// size() - 4 would wrap for a shorter name.
bool is_windows_program() {
    std::string name = program_file_name();
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".exe") == 0;
}

// `name` in `folder` as the program spells it: Windows joins with a backslash.
std::string in_folder(const std::string& folder, const std::string& name) {
    // `folder` must not be empty, as back() needs a character. A separator the user typed is kept:
    // "out/" gives "out/part1.nb0" for a Windows program too, while "out" gives "out\part1.nb0"
    // there.
    char last = folder.back();
    if (last == '/' || last == '\\') {
        return folder + name;
    }
    return folder + (is_windows_program() ? "\\" : "/") + name;
}

// Every entry below the directory by its path there, with its bytes; a
// directory as "<dir>".
std::map<std::string, Bytes> tree(const ScratchDirectory& dir) {
    // Tests take this map before and after a run and compare the two, so a file added, removed or
    // changed at any depth shows. generic_string() keeps forward slashes in the keys. An entry
    // that is no directory must be readable, because the result of read() is dereferenced
    // directly.
    std::map<std::string, Bytes> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path())) {
        std::string name = fs::relative(entry.path(), dir.path()).generic_string();
        entries[name] = entry.is_directory() ? bytes_of("<dir>") : *dir.read(name);
    }
    return entries;
}

// --- A sample whose digests are known ------------------------------------------

// Two of the standard SHA-256 test messages (the million 'a's span several
// transfer blocks) and two short parts with the signatures of their types;
// slot 4 is empty. The digests were computed apart from this program.
struct KnownPart {
    // The part as its part file holds it, before the transform. An empty string marks an empty
    // slot, for which the type and digest are null and the offset is not used.
    std::string plain;
    const char* type;
    std::uint64_t offset;
    const char* sha256;
};

// The offsets follow from the sizes: 0x1000 + 9 = 0x1009, + 56 = 0x1041, + 1000000 = 0xf5281. A
// part that changes length moves each later offset and the byte counts in the truncation messages
// below. The blank after \xFF in the first part matters, since the E that follows is a hex digit
// and would otherwise join the escape.
const std::array<KnownPart, PART_SLOT_COUNT>& known_parts() {
    static const std::array<KnownPart, PART_SLOT_COUNT> parts = {{
        {"\xE9\xFD\xFF EBOOT", "MSFLSH50", 0x1000,
         "2c7ee60a0d1bc268c1e3278d0dd6914b4ac894c2ea1a5ce3ecd590059123015f"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "Unknown", 0x1009,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "Unknown", 0x1041,
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"", nullptr, 0, nullptr},
        {"Ffs#", "TrueFFS", 0xf5281,
         "1262850f16b54b90d7469ad597e569d093c3d1ae516ad8cc58704098557ff80d"},
    }};
    return parts;
}

// In decimal 1004165. Part 3 ends four bytes earlier, at 1004161, the number that many truncation
// messages below name.
constexpr std::uint64_t KNOWN_PARTS_END = 0xf5285;  // where part 5 ends

Bytes known_part(std::size_t slot) {
    return bytes_of(known_parts()[slot].plain);
}

// The parts go in plain, and make_image() lays them out as a stored image. Its index tail is zero
// and nothing follows part 5, which is why a build from the same parts can be compared with it
// byte for byte.
Bytes known_image() {
    std::vector<Bytes> parts;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        parts.push_back(known_part(slot));
    }
    return make_image(parts);
}

// The rows of a split's listing, one a slot.
const std::array<std::string, PART_SLOT_COUNT> KNOWN_SPLIT_ROWS = {
    "Part 1 (EBOOT?) size: 0x9 Type: MSFLSH50\n",   "Part 2 (IPL?) size: 0x38 Type: Unknown\n",
    "Part 3 (IMGFS) size: 0xf4240 Type: Unknown\n", "Part 4 (GSM) size: 0x0 Type: N/A\n",
    "Part 5 (ExtROM) size: 0x4 Type: TrueFFS\n",
};

// All five rows are here whatever --parts chose, because a split lists each slot of the image and
// writes only the chosen files.
std::string known_split_listing(const std::string& image) {
    std::string text = BANNER + "Input file (PIM): " + image + "\n";
    for (const std::string& row : KNOWN_SPLIT_ROWS) {
        text += row;
    }
    return text;
}

// The rows of a listing with --list, one a slot.
const std::array<std::string, PART_SLOT_COUNT> KNOWN_LIST_ROWS = {
    "Part 1 (EBOOT?) at 0x1000 size: 0x9 (9 bytes) Type: MSFLSH50\n"
    "    SHA-256: 2c7ee60a0d1bc268c1e3278d0dd6914b4ac894c2ea1a5ce3ecd590059123015f\n",
    "Part 2 (IPL?) at 0x1009 size: 0x38 (56 bytes) Type: Unknown\n"
    "    SHA-256: 248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1\n",
    "Part 3 (IMGFS) at 0x1041 size: 0xf4240 (1000000 bytes) Type: Unknown\n"
    "    SHA-256: cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0\n",
    "Part 4 (GSM) size: 0x0 (0 bytes) Type: N/A\n",
    "Part 5 (ExtROM) at 0xf5281 size: 0x4 (4 bytes) Type: TrueFFS\n"
    "    SHA-256: 1262850f16b54b90d7469ad597e569d093c3d1ae516ad8cc58704098557ff80d\n",
};

using Slots = std::set<std::size_t>;  // 1-based, as on the command line
// The numbers count from 1, so each use as an array index subtracts one. A set also sorts them,
// which matches a program that shows rows in slot order however the options name them: "-p 5 -p 1"
// shows slot 1 first.
const Slots ALL_SLOTS = {1, 2, 3, 4, 5};

// What a build would not carry over from an image.
struct Leftovers {
    // The number of nonzero bytes in the index block after the 20 bytes of sizes, not the length
    // of that tail, which is fixed at 4076.
    std::uint64_t index_tail_nonzero = 0;
    std::uint64_t trailer = 0;
};

// The listing uses the singular for exactly one byte, so zero reads "0 bytes". The dirty images
// below include a count of one to reach that form.
std::string byte_count(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// The two closing lines stand whichever slots are shown, and also when both counts are zero. The
// offset in the last one is fixed text, because dirt in the index tail and bytes after part 5 do
// not move the parts.
std::string known_listing(const std::string& image, const Slots& shown, Leftovers leftovers) {
    std::string text = BANNER + "Input file (PIM): " + image + "\n";
    for (std::size_t slot : shown) {
        text += KNOWN_LIST_ROWS[slot - 1];
    }
    return text + "Index block: " + byte_count(leftovers.index_tail_nonzero) +
           " not zero after the sizes, which a build writes as zeros\n" +
           "After part 5: " + byte_count(leftovers.trailer) +
           " from offset 0xf5285, which a build leaves out\n";
}

// What --list --json must give for the known image. An empty slot keeps its label, file name and
// size 0, while offset, type and digest stay null. The labels are written out here, not taken from
// part_slot_labels, so a change to those makes the comparison fail.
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
    // image_size counts the trailer in: with 70000 bytes after part 5 it is 1004165 + 70000 =
    // 1074165. The trailer's own offset stays at the end of the parts even where its size is 0.
    return {{"image", image},
            {"image_size", KNOWN_PARTS_END + leftovers.trailer},
            {"parts", parts},
            {"index_tail_nonzero_bytes", leftovers.index_tail_nonzero},
            {"trailer", {{"offset", KNOWN_PARTS_END}, {"size", leftovers.trailer}}}};
}

// The whole of standard output as one JSON document, or a note of why it is not.
Json parsed(const std::string& out) {
    // With exceptions turned off, a failed parse returns a discarded value, which is turned into a
    // JSON string holding the output. Comparing that with the expected document fails and prints
    // the text. Anything after the document, such as a stray listing line, also makes the parse
    // fail.
    Json document = Json::parse(out, nullptr, false);
    return document.is_discarded() ? Json("not one JSON document: " + out) : document;
}

// The image from standard input, fed in pieces of `piece` bytes.
RunOptions fed(const Bytes& image, std::size_t piece = 4096) {
    // `piece` is how much the harness writes at a time. Callers vary it so that reads end in the
    // middle of the index block, of a part or of a transfer block, which a regular file would
    // seldom show.
    RunOptions options;
    options.standard_input = image;
    options.standard_input_piece = piece;
    return options;
}

// --- Forms and usage errors ------------------------------------------------------

std::string usage_error(const std::string& problem) {
    return "pim2nb0: " + problem + "\n" + TRY_HELP;
}

// Each row runs in a fresh directory that holds the same image under two names, one of them
// starting with a dash. Status 0 is a finished run, 1 a run that failed and 2 a command line that
// was refused. What the run adds is compared with `made`, and files that are still there must keep
// their bytes.
TEST(Forms, StatusTextAndFilesOfEachCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
        std::set<std::string> made;  // entries the run adds
    };
    // part4.nb0 is absent because slot 4 of the known image is empty, and a split makes no file
    // for an empty slot.
    const std::set<std::string> parts_here = {"part1.nb0", "part2.nb0", "part3.nb0", "part5.nb0"};
    const std::set<std::string> parts_in_out = {"out", "out/part1.nb0", "out/part2.nb0",
                                                "out/part3.nb0", "out/part5.nb0"};
    const std::string not_opened = "\nFailed opening input file!\n";
    const std::string no_such_file = "No such file or directory";
    const std::string slot_list = " (numbers 1 to 5, separated by commas)";
    const std::string version = std::string("pim2nb0 ") + PIM2NB0_TEST_VERSION + "\n";
    // Position decides what a word means. "--frob" as the sole argument is taken as the image's
    // name, but after --list it is an unknown option. A bare "--" ends the options, so "-odd.pim"
    // after it is a file, while the same word after the image without it is refused. "-" alone
    // reads standard input, which is empty here and so ends at byte 0.
    const Case cases[] = {
        // A first argument that is no option is an image, and the rest is ignored.
        {{"-odd.pim"}, 0, known_split_listing("-odd.pim"), "", parts_here},
        {{"image.pim", "notes", "-", "/b"}, 0, known_split_listing("image.pim"), "", parts_here},
        {{"image.pim", "--", "--list"}, 0, known_split_listing("image.pim"), "", parts_here},
        {{"image.pim", "--", "--verfy"}, 0, known_split_listing("image.pim"), "", parts_here},
        {{"--frob"},
         1,
         BANNER + "Input file (PIM): --frob" + not_opened,
         "pim2nb0: cannot open --frob: " + no_such_file + "\n",
         {}},
        {{"--dir", "out", "--", "-odd.pim"}, 0, known_split_listing("-odd.pim"), "", parts_in_out},
        {{"--", "/b"},
         1,
         BANNER + "Input file (PIM): /b" + not_opened,
         "pim2nb0: cannot open /b: " + no_such_file + "\n",
         {}},
        {{"-"},
         1,
         BANNER + "Input file (PIM): -\nCannot split -: image is truncated: index block ends at "
                  "byte 4096, the file has 0 bytes\n",
         "",
         {}},
        {{"--version"}, 0, version, "", {}},

        // Usage errors: one line on standard error, nothing else.
        {{"--list", "--frob", "image.pim"}, 2, "", usage_error("unknown option '--frob'"), {}},
        // ... and a typo of an option after the image or /b is never ignored.
        {{"image.pim", "--frob", "b.pim"}, 2, "", usage_error("unknown option '--frob'"), {}},
        {{"image.pim", "--verfy"}, 2, "", usage_error("unknown option '--verfy'"), {}},
        {{"image.pim", "-p3"}, 2, "", usage_error("unknown option '-p3'"), {}},
        {{"/b", "--lsit"}, 2, "", usage_error("unknown option '--lsit'"), {}},
        {{"--dir", "out", "-x", "image.pim"}, 2, "", usage_error("unknown option '-x'"), {}},
        {{"--list", "-p"}, 2, "", usage_error("option '-p' needs a value"), {}},
        {{"-p", "1,,3", "image.pim"},
         2,
         "",
         usage_error("invalid slot list '1,,3' for '-p'" + slot_list),
         {}},
        {{"-o", "v.pim", "image.pim"},
         2,
         "",
         usage_error("--output applies only to a build (/b)"),
         {}},
        {{"--dir", "out", "image.pim", "-odd.pim"},
         2,
         "",
         usage_error("unknown option '-odd.pim'"),
         {}},

        // Quiet: nothing on standard output but a failure's line.
        {{"--quiet", "image.pim"}, 0, "", "", parts_here},
        {{"-q", "--list", "image.pim"}, 0, "", "", {}},
        {{"-q", "nothing.pim"}, 1, "Cannot open nothing.pim: No such file or directory\n", "", {}},
        {{"-q", "--parts", "4", "image.pim"},
         1,
         "Cannot split image.pim: part 4 (GSM) is empty in this image\n",
         "",
         {}},
        {{"-q", "--list", "nothing.pim"},
         1,
         "Cannot open nothing.pim: No such file or directory\n",
         "",
         {}},
        {{"-q", "/b"}, 1, "No part files in .; nothing was built.\n", "", {}},
        {{"--json", "/b"}, 1, "", "No part files in .; nothing was built.\n", {}},

        // An option after the pim file, '-' or /b is never ignored.
        {{"image.pim", "--list"}, 2, "", usage_error("--list must come before the pim file"), {}},
        {{"image.pim", "notes", "--parts=3"},
         2,
         "",
         usage_error("--parts must come before the pim file"),
         {}},
        {{"/b", "--dir", "out"}, 2, "", usage_error("--dir must come before /b"), {}},
        {{"/B", "-l"}, 2, "", usage_error("-l must come before /b"), {}},
        {{"--dir", "out", "/b", "--version"},
         2,
         "",
         usage_error("--version must come before /b"),
         {}},
    };
    for (const Case& c : cases) {
        // The arguments in brackets label each failure message, so that a blank or an empty
        // argument can still be seen in it.
        std::string shown;
        for (const std::string& argument : c.arguments) {
            shown += " [" + argument + "]";
        }
        ScratchDirectory dir;
        dir.write("image.pim", known_image());
        dir.write("-odd.pim", known_image());
        std::map<std::string, Bytes> before = tree(dir);
        RunResult r = run_program(dir.path(), c.arguments);
        EXPECT_EQ(r.exit_status, c.status) << shown;
        EXPECT_EQ(r.out, c.out) << shown;
        EXPECT_EQ(r.err, c.err) << shown;
        std::map<std::string, Bytes> after = tree(dir);
        std::set<std::string> made;
        for (const auto& [name, bytes] : after) {
            if (before.count(name) == 0) {
                made.insert(name);
            } else {
                EXPECT_TRUE(bytes == before[name]) << shown << ": " << name << " changed";
            }
        }
        EXPECT_EQ(made, c.made) << shown;
        for (const std::string& name : made) {
            // Part files are recognised by file name alone, so the same check serves those written
            // here and those under out/. The directory entry "out" matches no part name and is
            // passed over.
            for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
                if (fs::path(name).filename() == part_file_names[slot]) {
                    EXPECT_TRUE(after[name] == known_part(slot)) << shown << ": " << name;
                }
            }
        }
    }
}

// --- Names that hold control characters ---------------------------------------------

// Every line of text shows a name's control characters escaped, so that a
// name never forges a line, nor reaches the terminal; a name without them
// shows as always, and JSON has them as JSON does.
TEST(Names, ControlCharactersAreShownEscapedNeverObeyed) {
    // Three kinds of text are covered: names in listings, words echoed in usage errors, and paths
    // in the lines of verify and build. The first two need no such file to exist, so they run for
    // a Windows program as well.
    ScratchDirectory dir;
    // What a user can't have in a Windows name: the arguments alone.
    RunResult r = run_program(dir.path(), {"no\nsuch\x1b[2J.pim"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out,
              BANNER + "Input file (PIM): no\\nsuch\\x1b[2J.pim\nFailed opening input file!\n");
    // rfind() with position 0 tests for a prefix. The rest of the line is the system's reason,
    // whose wording for so odd a name is left open.
    EXPECT_EQ(r.err.rfind("pim2nb0: cannot open no\\nsuch\\x1b[2J.pim: ", 0), 0u) << r.err;
    // The bytes C2 9B are the UTF-8 form of U+009B, a control character that some terminals take
    // as the start of a command, like ESC followed by a bracket. They are shown as two escaped
    // bytes.
    r = run_program(dir.path(), {"a.pim", "--verfy\x1b[31m\xc2\x9b"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, usage_error("unknown option '--verfy\\x1b[31m\\xc2\\x9b'"));
    // From here on the names must exist on disk, and Windows does not allow control characters in
    // a file name.
    if (is_windows_program()) {
        return;
    }

    const std::string image = "evil\x1b[2J\r.pim";
    const std::string shown_image = "evil\\x1b[2J\\r.pim";
    // Printed as it is, this folder would add a line that looks like a passing row of a verify. It
    // also ends with a newline, so the separator in the shown path comes after the escaped \n.
    const std::string folder = "evil\nPart 2 (IPL?): fake matches\n";
    const std::string shown_folder = "evil\\nPart 2 (IPL?): fake matches\\n/";
    dir.write(image, known_image());
    r = run_program(dir.path(), {"--dir", folder, image});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out, known_split_listing(shown_image));

    // One bit flipped at offset 5 leaves the length at 0x38, so the row for part 2 must say
    // "differs at 0x5" while the folder's own text claims that the part matches.
    Bytes changed = known_part(1);
    changed[5] ^= 1;
    dir.write(folder + "/part2.nb0", changed);
    r = run_program(dir.path(), {"--verify", "--dir", folder, image});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, BANNER + "Input file (PIM): " + shown_image + "\n" + "Part 1 (EBOOT?): " +
                         shown_folder + "part1.nb0 matches\n" + "Part 2 (IPL?): " + shown_folder +
                         "part2.nb0 differs at 0x5 (file size: 0x38, part size: 0x38)\n" +
                         "Part 3 (IMGFS): " + shown_folder + "part3.nb0 matches\n" +
                         "Part 4 (GSM): empty\n" + "Part 5 (ExtROM): " + shown_folder +
                         "part5.nb0 matches\n");
    r = run_program(dir.path(), {"--verify", "--json", "--dir", folder, image});
    // JSON does its own escaping, so parsing must give the raw names back. A name already escaped
    // for the terminal would come out here with doubled backslashes.
    EXPECT_EQ(parsed(r.out)["folder"], folder);
    EXPECT_EQ(parsed(r.out)["image"], image);
    EXPECT_EQ(parsed(r.out)["parts"][1]["file"], folder + "/part2.nb0");

    // A build, its image named with C1 in UTF-8; and the sweep's line.
    dir.write(folder + "/.pim2nb0-999-0.part1.nb0.tmp", bytes_of("left by a killed run"));
    // The literal is split because a hex escape takes as many hex digits as follow it: written in
    // one piece, the 2 of "2J" would become part of \x9b.
    const std::string c1_image = std::string("v\xc2\x9b") + "2J.pim";
    r = run_program(dir.path(), {"--dir", folder, "-o", c1_image, "/b"});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    // A build spells its rows "Part 1(EBOOT?)" without a blank before the bracket. Everything
    // before the first of them is the banner and the line about the removed leftover, so that
    // start is compared whole.
    EXPECT_EQ(r.out.substr(0, r.out.find("Part 1(EBOOT?)")),
              BANNER + "Removed 1 leftover temporary file of an interrupted run: " + shown_folder +
                  ".pim2nb0-999-0.part1.nb0.tmp\n");
    EXPECT_NE(r.out.find("\nOutput file: v\\xc2\\x9b2J.pim\nWriting indices...\nWriting from " +
                         shown_folder + "part1.nb0, Type=MSFLSH50\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(dir.read(c1_image));
    // A failure's line names its file so too.
    r = run_program(dir.path(), {"-q", "--dir", folder, "-o", folder + "/part3.nb0", "/b"});
    // Naming a part file as the output is refused because the build would overwrite its own input.
    // With -q this failure line is all that reaches standard output, so it can be compared
    // exactly, with the folder escaped in both places.
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "Cannot build " + shown_folder + "part3.nb0: it is " + shown_folder +
                         "part3.nb0, which the build reads\n");
}

// The expected text comes from help_text(), the program's own function, so this checks that it is
// printed whole, on standard output and with status 0. Its wording is not judged here.
TEST(Forms, HelpShowsEveryForm) {
    ScratchDirectory dir;
    RunResult help = run_program(dir.path(), {"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out, help_text()) << "the help alone, no banner before it";
    // A Windows program is given "/?" as it was typed.
    RunResult r = run_program(dir.path(), {"/?"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, help.out);
    EXPECT_EQ(r.err, "");
    // Asking for help leaves the directory empty, with no lock or other file behind.
    EXPECT_TRUE(dir.snapshot().empty());
}

// --- Listing ---------------------------------------------------------------------

// An image with a dirty index tail (`tail` holds the offsets of the bytes
// set in it) and `trailer` bytes after part 5.
Bytes dirty_known_image(const std::vector<std::size_t>& tail, std::size_t trailer) {
    // The offsets in `tail` must be at least 20. A smaller one would change a slot size, and the
    // parts would no longer lie where the expected listings put them.
    Bytes image = known_image();
    for (std::size_t offset : tail) {
        // Setting the lowest bit keeps the byte nonzero, so each offset adds exactly one to the
        // count. Without it, offset 256 would be cut down to 0 and not be counted; with it, 257
        // becomes 1.
        image[offset] = static_cast<std::uint8_t>(offset | 1);
    }
    Bytes after = pattern_bytes(trailer, 9);
    image.insert(image.end(), after.begin(), after.end());
    return image;
}

struct DirtyCase {
    std::vector<std::size_t> tail;
    std::size_t trailer;
};

std::vector<DirtyCase> dirty_cases() {
    std::vector<std::size_t> whole_tail;
    // Collects the offsets 20 to 4095, the 4076 bytes after the sizes.
    for (std::size_t offset = SLOT_SIZES_LENGTH; offset < INDEX_BLOCK_SIZE; ++offset) {
        whole_tail.push_back(offset);
    }
    // The rows are a clean image, the first tail byte with a one-byte trailer (both counts in the
    // singular), a few bytes including the last one at 4095 with a long trailer, and a tail set
    // throughout.
    return {{{}, 0}, {{SLOT_SIZES_LENGTH}, 1}, {{20, 100, 4095}, 70000}, {whole_tail, 3}};
}

TEST(List, ShowsWhereEachPartLiesWithItsDigestAndWritesNothing) {
    for (const DirtyCase& c : dirty_cases()) {
        // The number of offsets serves as the expected count, which holds because the offsets in a
        // row are distinct and dirty_known_image() makes each of those bytes nonzero.
        Leftovers leftovers{c.tail.size(), c.trailer};
        std::string what =
            std::to_string(c.tail.size()) + " tail bytes, trailer " + std::to_string(c.trailer);
        ScratchDirectory dir;
        // Part files from an earlier run lie in the directory, so a listing that went on to split
        // would change them and fail the last comparison.
        write_earlier_parts(dir);
        Bytes image = dirty_known_image(c.tail, c.trailer);
        dir.write("image.pim", image);
        std::map<std::string, Bytes> before = dir.snapshot();
        // The four spellings must give identical output. The ones with a slash are options too,
        // not paths, and are taken in either case.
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
        // Pieces of 4097 bytes bring the whole index block and one byte of part 1 in the first
        // write, where the run before, with pieces of 1000, needs five to complete the block.
        r = run_program(dir.path(), {"--json", "--list", "-"}, fed(image, 4097));
        EXPECT_EQ(r.exit_status, 0) << what;
        EXPECT_EQ(parsed(r.out), known_json("-", ALL_SLOTS, leftovers)) << what;
        // One comparison after all six runs is enough, since none of them may leave a lock, a
        // temporary or a part file.
        EXPECT_EQ(dir.snapshot(), before) << what;
    }
}

TEST(List, PartsShowsOnlyTheirRows) {
    ScratchDirectory dir;
    dir.write("image.pim", known_image());
    // Besides the long form with a separate value, the rows cover a repeated option whose slots
    // add up, given out of order, and the form joined with "=".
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
        // The word goes in at position 1, after --list and before the options that choose the
        // parts, so --json is tried between other options as well as in front.
        arguments.insert(arguments.begin() + 1, "--json");
        r = run_program(dir.path(), arguments);
        EXPECT_EQ(r.exit_status, 0) << options[0];
        EXPECT_EQ(parsed(r.out), known_json("image.pim", shown, {})) << options[0];
    }
    // The one entry is image.pim itself.
    EXPECT_EQ(dir.snapshot().size(), 1u);
}

// JSON strings are UTF-8: a name that is not shows U+FFFD for its stray byte.
TEST(List, JsonImageNameIsUtf8) {
    // A name that is valid UTF-8 must pass through unchanged. In the other, the single byte FF is
    // replaced by the three bytes EF BF BD, so the document stays valid and can be parsed, though
    // the name in it is no longer the file's exact name.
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

// Each row runs twice. As text, the failure follows the banner and the input line on standard
// output. As JSON, standard output must stay empty, so that a reader of it gets a whole document
// or nothing, and the failure goes to standard error.
TEST(List, FailuresGoToStandardErrorWithJson) {
    ScratchDirectory dir;
    dir.write("image.pim", known_image());
    struct Case {
        std::vector<std::string> arguments;
        std::string failure;
        std::string json_failure;  // on its own, where no listing names the image; or as failure
        std::string reason;        // on standard error, after the failure as text
    };
    const std::string no_such_file = "No such file or directory";
    // An empty json_failure means that the text failure already names the image and can stand
    // alone. "Failed opening input file!" does not, so with --json another line takes its place.
    const Case cases[] = {
        {{"nothing.pim"},
         "Failed opening input file!\n",
         "Cannot open nothing.pim: " + no_such_file + "\n",
         "pim2nb0: cannot open nothing.pim: " + no_such_file + "\n"},
        {{"--parts", "4", "image.pim"},
         "Cannot list image.pim: part 4 (GSM) is empty in this image\n",
         "",
         ""},
        {{"-p", "1,4", "-"}, "Cannot list -: part 4 (GSM) is empty in this image\n", "", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--list"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // The image is fed on each run, though just the row with "-" takes it from there. The
        // other rows show that waiting input does not change how a named file is handled.
        RunResult r = run_program(dir.path(), arguments, fed(known_image()));
        EXPECT_EQ(r.exit_status, 1) << c.failure;
        // The image's name is the last argument in each row, which is what makes back() right
        // here.
        std::string input = "Input file (PIM): " + c.arguments.back() + "\n";
        EXPECT_EQ(r.out, BANNER + input + c.failure);
        EXPECT_EQ(r.err, c.reason);

        arguments.insert(arguments.begin(), "--json");
        r = run_program(dir.path(), arguments, fed(known_image()));
        EXPECT_EQ(r.exit_status, 1) << c.failure;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.json_failure.empty() ? c.failure : c.json_failure);
    }
    EXPECT_EQ(dir.snapshot().size(), 1u);
}

// Slot sizes 3, 0, 1001, 7, 2: a cut in the index block or in each part.
Bytes small_image() {
    // The parts end at 4096 + 3 = 4099, then 5100, 5107 and 5109, with slot 2 empty.
    // small_image_truncation() and the edge lengths of the sweep hold these numbers, so a changed
    // size has to be changed there too.
    return make_image({pattern_bytes(3, 1),
                       {},
                       pattern_bytes(1001, 3),
                       pattern_bytes(7, 4),
                       pattern_bytes(2, 5)});
}

// Why the first `length` bytes of small_image() are not an image.
std::string small_image_truncation(std::size_t length) {
    // The default answer covers each length below 4096, because the index block is checked before
    // any part. `length` must be less than 5109, since a whole image would also fall through to
    // this text.
    std::string where = "index block ends at byte 4096";
    const std::pair<std::size_t, const char*> part_ends[] = {{5109, "part 5 (ExtROM)"},
                                                             {5107, "part 4 (GSM)"},
                                                             {5100, "part 3 (IMGFS)"},
                                                             {4099, "part 1 (EBOOT?)"}};
    // The ends run from last to first and each match replaces the one before, so the earliest part
    // that is cut wins. At 4098 all four match and part 1 remains; at 5100 parts 4 and 5 match and
    // part 4 remains.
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
    // The lengths on both sides of each boundary: of the 20 bytes of sizes, of the index block and
    // of the end of each part. They run whatever the stride, and they get the JSON and stream
    // checks as well.
    const std::set<std::size_t> edges = {0,    1,    19,   20,   4095, 4096, 4098,
                                         4099, 5099, 5100, 5106, 5107, 5108};
    ScratchDirectory dir;
    write_earlier_parts(dir);
    for (std::size_t length = 0; length < image.size(); ++length) {
        bool at_an_edge = edges.count(length) != 0;
        bool in_the_index = length < INDEX_BLOCK_SIZE;
        // Each length starts the program at least once, so the sweep is thinned. The harness sets
        // the stride for the parts, and a stride of 1 would try each length there.
        bool sampled = in_the_index ? length <= 24 || length % 512 == 0 || length >= 4090
                                    : length % sweep_stride() == 0;
        if (!at_an_edge && !sampled) {
            continue;
        }
        // `length` stays below the image's size, so this is a proper prefix with at least one byte
        // missing. At 0 it is an empty file.
        Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
        dir.write("image.pim", cut);
        std::map<std::string, Bytes> before = dir.snapshot();
        RunResult r = run_program(dir.path(), {"--list", "image.pim"});
        // Assertions that end the test are used here because one fault would otherwise be reported
        // again for hundreds of lengths.
        ASSERT_EQ(r.exit_status, 1) << "length " << length;
        ASSERT_EQ(r.out, BANNER + "Input file (PIM): image.pim\nCannot list image.pim: " +
                             small_image_truncation(length) + "\n");
        if (at_an_edge) {
            // In JSON, and from a stream, whose end is found as it is read.
            r = run_program(dir.path(), {"--list", "--json", "image.pim"});
            EXPECT_EQ(r.exit_status, 1) << "length " << length;
            EXPECT_EQ(r.out, "") << "length " << length;
            EXPECT_EQ(r.err, "Cannot list image.pim: " + small_image_truncation(length) + "\n");
            r = run_program(dir.path(), {"--list", "--json", "-"}, fed(cut, 999));
            EXPECT_EQ(r.exit_status, 1) << "length " << length;
            EXPECT_EQ(r.out, "") << "length " << length;
            EXPECT_EQ(r.err, "Cannot list -: " + small_image_truncation(length) + "\n");
        }
        // The snapshot was taken after the cut image was written, so it must match exactly: the
        // part files from before are untouched and nothing is added.
        ASSERT_EQ(dir.snapshot(), before) << "length " << length;
    }
}

// --- Folders ---------------------------------------------------------------------

const char* const FOLDER_SPELLINGS[][2] = {
    {"--dir", "out/a/b"}, {"-d", "out/a/b/"}, {"--dir=out/a/b", nullptr}};

// A null second element marks a spelling that is one argument, "--dir=out/a/b". `last` is the
// image or /b, which has to come after the options.
std::vector<std::string> with_folder(const char* const spelling[2], const std::string& last) {
    std::vector<std::string> arguments = {spelling[0]};
    if (spelling[1]) {
        arguments.emplace_back(spelling[1]);
    }
    arguments.push_back(last);
    return arguments;
}

// Each spelling goes through a split and then a build in the same folder, so the build reads
// exactly the files the split wrote and must give back the image it came from.
TEST(Folder, SplitMakesItWithItsParentsAndBuildReadsAndWritesThere) {
    for (const auto& spelling : FOLDER_SPELLINGS) {
        // The folder as typed, which the build's listing repeats. "out/a/b/" keeps its slash
        // there, and in_folder() then adds no second separator.
        const std::string folder = spelling[1] ? spelling[1] : "out/a/b";
        ScratchDirectory dir;
        write_earlier_parts(dir);
        Bytes image = known_image();
        dir.write("image.pim", image);
        std::map<std::string, Bytes> here = dir.snapshot();

        RunResult r = run_program(dir.path(), with_folder(spelling, "image.pim"));
        EXPECT_EQ(r.exit_status, 0) << folder;
        EXPECT_EQ(r.out, known_split_listing("image.pim")) << folder;
        EXPECT_EQ(r.err, "") << folder;
        // A folder appears in snapshot() as one entry whatever it holds, so this covers the new
        // "out" without naming the files inside, which are read one by one below.
        here["out"] = bytes_of("<dir>");
        EXPECT_EQ(dir.snapshot(), here) << folder << ": the part files here are left alone";
        for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
            EXPECT_EQ(dir.read("out/a/b/" + std::string(part_file_names[slot])),
                      slot == 3 ? std::nullopt : std::optional<Bytes>(known_part(slot)))
                << folder << ": " << part_file_names[slot];
        }

        r = run_program(dir.path(), with_folder(spelling, "/b"));
        EXPECT_EQ(r.exit_status, 0) << folder;
        // The build lists the slots that have a part file, so part 4 has no row here, where the
        // split showed it with size 0x0.
        std::string listing = BANNER +
                              "Part 1(EBOOT?) size: 0x9\n"
                              "Part 2(IPL?) size: 0x38\n"
                              "Part 3(IMGFS) size: 0xf4240\n"
                              "Part 5(ExtROM) size: 0x4\n"
                              "\nOutput file: ";
        listing += in_folder(folder, "zm61_new.pim") + "\nWriting indices...\n";
        const std::pair<const char*, const char*> written[] = {{"part1.nb0", "MSFLSH50"},
                                                               {"part2.nb0", "Unknown"},
                                                               {"part3.nb0", "Unknown"},
                                                               {"part5.nb0", "TrueFFS"}};
        for (const auto& [name, type] : written) {
            listing += "Writing from " + in_folder(folder, name) + ", Type=" + type + "\n";
        }
        EXPECT_EQ(r.out, listing) << folder;
        // The round trip is exact because the known image has a zero index tail and nothing after
        // part 5, the two things a build does not carry over.
        EXPECT_TRUE(dir.read("out/a/b/zm61_new.pim") == image) << folder;
        EXPECT_EQ(dir.snapshot(), here) << folder << ": nothing built here";
    }
}

// Each row sets up a scratch directory, runs one command that must fail with status 1 and compares
// the whole tree, folders included. A folder made and left behind would therefore fail a row just
// as a changed file would.
TEST(Folder, FaultsInsideItWriteNothing) {
    struct Case {
        const char* what;
        std::function<void(const ScratchDirectory&)> setup;
        std::vector<std::string> arguments;
        std::string listing;  // after the banner
    };
    // Fills a folder with files for all five slots, each holding its own name after "earlier ". A
    // file that was replaced, or swapped with another, can then be told from one left alone.
    auto earlier_in = [](const ScratchDirectory& dir, const std::string& folder) {
        fs::create_directories(dir / folder);
        for (const char* name : part_file_names) {
            dir.write(folder + "/" + name, bytes_of(std::string("earlier ") + name));
        }
    };
    auto image = [](const ScratchDirectory& dir, const std::string& name, const Bytes& bytes) {
        dir.write(name, bytes);
    };
    // 5000 bytes reach past parts 1 and 2, which end at 4105 and 4161, and stop inside part 3. The
    // first two parts are therefore whole in the cut image.
    const Bytes cut = [] {
        Bytes bytes = known_image();
        bytes.resize(5000);
        return bytes;
    }();
    const std::string out_part3 = in_folder("out", "part3.nb0");
    // The last row chooses parts 1 and 2, both whole in the cut image, and is still refused,
    // because a file's length is checked against all the parts and not just the chosen ones. In
    // the build that meets a directory, part 1 shows size 0x11, the 17 characters of "earlier
    // part1.nb0".
    const Case cases[] = {
        {"a truncated image makes no folder",
         [&](const ScratchDirectory& d) { image(d, "image.pim", cut); },
         {"--dir", "new/folder", "image.pim"},
         "Input file (PIM): image.pim\nCannot split image.pim: image is truncated: part 3 "
         "(IMGFS) ends at byte 1004161, the file has 5000 bytes\n"},
        {"a truncated image leaves the folder's part files",
         [&](const ScratchDirectory& d) {
             earlier_in(d, "out");
             image(d, "image.pim", cut);
         },
         {"--dir", "out", "image.pim"},
         "Input file (PIM): image.pim\nCannot split image.pim: image is truncated: part 3 "
         "(IMGFS) ends at byte 1004161, the file has 5000 bytes\n"},
        {"an empty slot named makes no folder",
         [&](const ScratchDirectory& d) { image(d, "image.pim", known_image()); },
         {"--dir", "new", "--parts", "4", "image.pim"},
         "Input file (PIM): image.pim\nCannot split image.pim: part 4 (GSM) is empty in this "
         "image\n"},
        {"the image is a part file in the folder",
         [&](const ScratchDirectory& d) {
             // The image itself lies under the name of a part file in the folder it is split to.
             // Writing part 3 would destroy the input while it is being read, so the split must
             // refuse before it opens an output.
             fs::create_directory(d / "out");
             image(d, "out/part3.nb0", known_image());
         },
         {"--dir", "out", "out/part3.nb0"},
         "Input file (PIM): out/part3.nb0\nCannot split out/part3.nb0: it is " + out_part3 +
             ", which the split would overwrite\n"},
        {"a directory where a part file belongs",
         [&](const ScratchDirectory& d) {
             earlier_in(d, "out");
             // The file gives way to a directory of the same name. The split has to notice this
             // before it replaces the other four part files, or the tree would no longer match.
             fs::remove(d / "out/part3.nb0");
             fs::create_directory(d / "out/part3.nb0");
             image(d, "image.pim", known_image());
         },
         {"--dir", "out", "image.pim"},
         "Input file (PIM): image.pim\nCannot write " + out_part3 + ": not a regular file\n"},
        {"a directory where a part file to read belongs",
         [&](const ScratchDirectory& d) {
             earlier_in(d, "out");
             fs::remove(d / "out/part2.nb0");
             fs::create_directory(d / "out/part2.nb0");
         },
         {"--dir", "out", "/b"},
         "Part 1(EBOOT?) size: 0x11\nCannot read " + in_folder("out", "part2.nb0") +
             ": not a regular file\n"},
        {"a build in a folder that isn't there",
         [](const ScratchDirectory&) {},
         {"--dir", "missing", "/b"},
         "Cannot use folder missing: No such file or directory\n"},
        {"a truncated image, with parts before the cut chosen",
         [&](const ScratchDirectory& d) {
             earlier_in(d, "out");
             image(d, "image.pim", cut);
         },
         {"--dir", "out", "--parts", "1,2", "image.pim"},
         "Input file (PIM): image.pim\nCannot split image.pim: image is truncated: part 3 "
         "(IMGFS) ends at byte 1004161, the file has 5000 bytes\n"},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        c.setup(dir);
        std::map<std::string, Bytes> before = tree(dir);
        RunResult r = run_program(dir.path(), c.arguments);
        EXPECT_EQ(r.exit_status, 1) << c.what;
        EXPECT_EQ(r.out, BANNER + c.listing) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(tree(dir), before) << c.what;
    }
}

// --- Folders of a Windows drive --------------------------------------------------

// pim2nb0.exe under wine, started from cmd in a folder of a drive of the
// test's own (a wine drive letter that leads to a scratch directory): every
// form a Windows user may give --dir, the drive's root among them, and a
// folder relative to the drive's current folder, whose lock must be the
// lock of the folder where the files go.

const std::vector<Bytes> PARTS = {pattern_bytes(2500, 1),
                                  {},
                                  pattern_bytes(1001, 3),
                                  pattern_bytes(1000, 4),
                                  pattern_bytes(999, 5)};

// The files a split of PARTS should leave. Slot 2 is the empty one here, unlike in the known
// image, so there is no part2.nb0.
std::map<std::string, Bytes> part_files() {
    std::map<std::string, Bytes> files;
    for (std::size_t slot = 0; slot < PARTS.size(); ++slot) {
        if (!PARTS[slot].empty()) {
            files["part" + std::to_string(slot + 1) + ".nb0"] = PARTS[slot];
        }
    }
    return files;
}

// The output of cmd's echo ends with a carriage return and a newline. Left on, they would become
// part of the wine prefix path built from it.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// SetUp claims a free wine drive letter by linking it to the scratch directory, and the tests then
// reach the same files in two ways: through dir_ as a Linux path and through drive_ as a Windows
// path. TearDown gives the letter back, which matters because the link lies in the user's wine
// prefix and would outlast the scratch directory.
class WindowsFolders : public testing::Test {
protected:
    void SetUp() override {
        const std::vector<std::string>& command = program_command_line();
        // The command must be two words, a runner and a name ending in ".exe". Otherwise the whole
        // fixture is skipped, as these folders mean nothing to a native program.
        if (command.size() != 2 || command.back().size() < 4 ||
            command.back().compare(command.back().size() - 4, 4, ".exe") != 0) {
            GTEST_SKIP() << "a Windows program under wine";
        }
        RunOptions cmd;
        cmd.program = "cmd";
        // cmd itself expands %WINEPREFIX%, so this gives the prefix that wine is really using. If
        // the variable were unset, cmd would print the text unchanged and the check for dosdevices
        // would stop the test.
        std::string prefix =
            trimmed(run_program(dir_.path(), {"/c", "echo", "%WINEPREFIX%"}, cmd).out);
        ASSERT_TRUE(fs::is_directory(prefix + "/dosdevices")) << prefix;
        // Creating a link fails if its name exists, so trying and claiming a letter are one step,
        // and two test runs at once can't take the same one. The error code version reports a
        // taken letter without throwing, and the loop goes on from p to at most y.
        for (char letter = 'p'; letter <= 'y' && drive_link_.empty(); ++letter) {
            std::string link = prefix + "/dosdevices/" + letter + ":";
            std::error_code taken;
            fs::create_symlink(dir_.path(), link, taken);
            if (!taken) {
                drive_link_ = link;
                drive_ = std::string(1, static_cast<char>(letter - 'a' + 'A')) + ":";
            }
        }
        ASSERT_FALSE(drive_.empty()) << "no drive letter free";
        fs::create_directory(dir_ / "work");
        dir_.write("work/zm61.pim", make_image(PARTS));
    }
    void TearDown() override {
        // TearDown also runs after a skip or a failed SetUp, when no letter may have been claimed.
        // remove() deletes the link and not the directory it leads to.
        if (!drive_link_.empty()) {
            fs::remove(drive_link_);
        }
    }

    // From cmd, working in `folder` of the test's drive ("" for its root).
    RunResult run_from_cmd(const std::string& folder, const std::vector<std::string>& arguments,
                           RunOptions options = {}) {
        // The program becomes cmd, which changes drive and folder with "cd /d" and then starts the
        // tested program. The program's path is made absolute because it is used after that
        // change. "&&" keeps the program from running in the wrong folder if the change fails.
        options.program = "cmd";
        std::vector<std::string> line = {"/c", "cd",
                                         "/d", drive_ + "\\" + folder,
                                         "&&", fs::absolute(program_command_line().back())};
        line.insert(line.end(), arguments.begin(), arguments.end());
        return run_program(dir_.path(), line, options);
    }

    ScratchDirectory dir_;
    std::string drive_;  // "P:"
    // The path of the link under dosdevices. It stays empty until a letter is claimed, which ends
    // the search in SetUp and tells TearDown whether there is anything to remove.
    std::string drive_link_;
};

// Every form of a folder a Windows user may give --dir, from cmd in the
// drive's folder "work": the split writes the part files there, making the
// folder where it isn't, the build reads them there and writes its image
// beside them, and nothing else is left. "/" alone is left out: wine takes a
// path that starts with "/" for a Linux path, so that it would name the
// Linux root, not the drive's. Windows drops the dots and blanks that end a
// path, as a name pasted with a blank after it has: the folder is made
// without them.
TEST_F(WindowsFolders, EveryFormOfTheFolder) {
    // `made` is relative to the drive's root and is empty where the files land in the root itself.
    // `top` names what to delete afterwards: for "new\out. ." that is work/new, the outer folder
    // the split had to make.
    struct Case {
        std::string folder;  // as given
        bool there;          // "out" is there before the split
        std::string made;    // the folder the files are in, within the drive
        std::string top;     // the outermost folder to remove after the case
    };
    const std::string out = drive_ + "\\out";
    // Relative forms start from "work", so "out " ends up as work/out. The rows where "out" is
    // made beforehand test that an existing folder is found through a verbatim prefix or a
    // trailing dot, and the last rows test making one.
    const Case cases[] = {
        // The root of the drive.
        {"\\", false, "", ""},
        {drive_ + "\\", false, "", ""},
        {drive_ + "/", false, "", ""},
        {"\\\\?\\" + drive_ + "\\", false, "", ""},
        // Verbatim and dot forms.
        {out + "\\", true, "out", "out"},
        {out + "\\.", true, "out", "out"},
        {"\\\\?\\" + out, true, "out", "out"},
        {"\\\\?\\" + out + "\\", true, "out", "out"},
        {"\\\\?\\" + out + "\\.", true, "out", "out"},
        {"\\\\?\\" + drive_ + "\\.\\out\\.\\", true, "out", "out"},
        // Dots and blanks at the end.
        {"out ", false, "work/out", "work/out"},
        {"new\\out. .", false, "work/new/out", "work/new"},
        {drive_ + "\\out..", false, "out", "out"},
    };
    // Taken once, before the first case. All cases share one drive, so each has to bring it back
    // to this state, which the checks at the end of the loop confirm.
    const std::map<std::string, Bytes> work = dir_.snapshot("work");
    for (const Case& c : cases) {
        if (c.there) {
            fs::create_directory(dir_ / "out");
        }
        RunResult r = run_from_cmd("work", {"--dir", c.folder, "zm61.pim"});
        EXPECT_EQ(r.exit_status, 0) << c.folder << ": " << r.out << r.err;
        std::map<std::string, Bytes> expected = part_files();
        // In the root the part files lie beside the test's own folder "work", which then belongs
        // in the expected listing.
        if (c.made.empty()) {
            expected["work"] = bytes_of("<dir>");
        }
        EXPECT_EQ(dir_.snapshot(c.made), expected) << c.folder;

        r = run_from_cmd("work", {"--dir", c.folder, "/b"});
        EXPECT_EQ(r.exit_status, 0) << c.folder << ": " << r.out << r.err;
        const std::string made = c.made.empty() ? "" : c.made + "/";
        EXPECT_EQ(dir_.read(made + "zm61_new.pim"), make_image(PARTS)) << c.folder;
        // The files are removed by name where the root was used, since the root also holds "work".
        // remove() does nothing for a file that isn't there, so the checks below still get to run
        // after a failed case.
        for (const auto& [name, bytes] : part_files()) {
            fs::remove(dir_ / (made + name));
        }
        fs::remove(dir_ / (made + "zm61_new.pim"));
        if (!c.top.empty()) {
            fs::remove_all(dir_ / c.top);
        }
        EXPECT_EQ(dir_.snapshot("work"), work) << c.folder << ": a folder left";
        // The single entry left in the root is "work". A folder made under a name with its dots or
        // blanks still on would be counted here.
        EXPECT_EQ(dir_.snapshot().size(), 1u) << c.folder << ": a folder left";
    }
}

// "P:" is the drive's current folder, the one cmd works in: the files, the
// lock and the sweep are all there, so that a run already working there
// holds off a second one.
TEST_F(WindowsFolders, DriveRelativeFolderIsTheDrivesCurrentFolder) {
    // drive_ is "P:" with no backslash after it, which on Windows means the current folder of that
    // drive and not its root.
    RunResult r = run_from_cmd("work", {"--dir", drive_, "zm61.pim"});
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    std::map<std::string, Bytes> expected = part_files();
    expected["zm61.pim"] = make_image(PARTS);
    EXPECT_EQ(dir_.snapshot("work"), expected);
    // A file here would mean that "P:" was taken for the root of the drive.
    EXPECT_EQ(dir_.read("part1.nb0"), std::nullopt);

    // A split of standard input, a pipe whose writer has yet to write,
    // holds the lock of the folder it works in while it waits for its image.
    // (A console nobody types on is refused at once.)
    RunOptions console;
    // Empty input on a pipe that stays open: the first run sees neither bytes nor an end, so it
    // waits for as long as the test needs it to.
    console.standard_input = Bytes{};
    console.standard_input_stays_open = true;
    console.program = "cmd";
    std::unique_ptr<RunningProgram> first =
        start_program(dir_.path(),
                      {"/c", "cd", "/d", drive_ + "\\work", "&&",
                       fs::absolute(program_command_line().back()), "-"},
                      console);
    // The second run must not start before the lock exists, or it could take the lock itself.
    // wait_until() is given the first program and the condition, and the test stops if the lock
    // does not appear.
    ASSERT_TRUE(wait_until(*first, [&] { return fs::exists(dir_ / "work/pim2nb0.lock"); }))
        << "the first run took no lock";

    std::map<std::string, Bytes> before = dir_.snapshot("work");
    r = run_from_cmd("work", {"--dir", drive_, "/b"});
    EXPECT_EQ(r.exit_status, 1) << r.out;
    // The message names the full folder, "P:\work", though just "P:" was given, which shows that
    // the folder was resolved before the lock was taken.
    EXPECT_NE(r.out.find("Cannot lock " + drive_ + "\\work: another pim2nb0 is working there\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(dir_.snapshot("work"), before);
    EXPECT_EQ(dir_.read("zm61_new.pim"), std::nullopt);
    // A lock in the root would mean that the second run locked another folder than the one its
    // files go to, and the two runs would not hold each other off.
    EXPECT_EQ(dir_.read("pim2nb0.lock"), std::nullopt);
    // Had the first run ended by itself, the refusal would no longer show that a living run holds
    // the lock.
    EXPECT_TRUE(first->running()) << "the first run ended before the second";
}

// --- Chosen parts --------------------------------------------------------------------

TEST(Parts, OnlyTheChosenPartFilesAreWritten) {
    // The second row names slot 3 twice, which must count once. The third puts --dir before the
    // slots and moves the files to a folder.
    const std::pair<std::vector<std::string>, Slots> cases[] = {
        {{"--parts", "1,5"}, {1, 5}},
        {{"-p", "3", "--parts=2,3"}, {2, 3}},
        {{"--dir", "out", "-p", "5"}, {5}},
    };
    for (const auto& [options, written] : cases) {
        const std::string folder = options[0] == "--dir" ? "out/" : "";
        ScratchDirectory dir;
        // Made in each case, so that the tree has the same shape whether or not the row uses it.
        fs::create_directory(dir / "out");
        for (const char* name : part_file_names) {
            dir.write(folder + name, bytes_of(std::string("earlier ") + name));
        }
        dir.write("image.pim", known_image());
        // The expected tree is the one before the run with just the chosen files replaced.
        // part4.nb0 and the files left out must keep their "earlier" bytes, so a split neither
        // clears nor deletes what it was not asked to write.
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
    // Asking for slot 4 by number is an error even in "1,2,3,4,5", although a split without
    // --parts accepts the same image and passes the empty slot over. The third row names it
    // through a second option and reads from a stream.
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
        listing.append("Input file (PIM): ").append(image).append("\nCannot split ").append(image);
        listing += ": part 4 (GSM) is empty in this image\n";
        EXPECT_EQ(r.out, listing) << arguments[1];
        // write_earlier_parts() put older part files here, so a run that wrote parts 1 to 3 before
        // it noticed slot 4 would show as changed files.
        EXPECT_EQ(dir.snapshot(), before) << arguments[1];
    }
}

// --- Standard input ------------------------------------------------------------------

TEST(StandardInput, SplitFromAPipeFedInSmallPieces) {
    struct Case {
        std::vector<std::string> arguments;
        std::size_t piece;
        std::size_t trailer;  // bytes after part 5, never read
        std::string folder;
    };
    // The pieces are chosen against the block sizes: 7 bytes spread the index block over hundreds
    // of writes, 4097 is one more than that block, and 65537 is one more than 64 KiB. The trailers
    // show that a split succeeds without taking the rest of the stream.
    const Case cases[] = {
        {{"-"}, 7, 0, ""},
        {{"--dir", "out", "-"}, 4097, 0, "out/"},
        {{"--", "-"}, 65537, 300000, ""},
        {{"--parts", "3", "-"}, 1000, 10, ""},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        RunResult r =
            run_program(dir.path(), c.arguments, fed(dirty_known_image({}, c.trailer), c.piece));
        EXPECT_EQ(r.exit_status, 0) << c.arguments[0];
        EXPECT_EQ(r.out, known_split_listing("-")) << c.arguments[0];
        EXPECT_EQ(r.err, "") << c.arguments[0];
        for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
            // Just the row that starts with --parts chooses, and it names slot 3, which is index 2
            // here. Index 3, the empty slot, has no file in any row.
            bool chosen = c.arguments[0] != "--parts" || slot == 2;
            bool written = chosen && slot != 3;
            EXPECT_EQ(dir.read(c.folder + part_file_names[slot]),
                      written ? std::optional<Bytes>(known_part(slot)) : std::nullopt)
                << c.arguments[0] << ": " << part_file_names[slot];
        }
    }
}

// Standard input that ends early is found out only as it is read, after
// part files were begun: they are all thrown away.
TEST(StandardInput, EndingEarlyIsATruncatedImageAndKeepsThePartFiles) {
    struct Case {
        // The number of bytes fed before the stream ends. A short stream can't be refused up front
        // as a short file is, so the listing has already begun by then.
        std::size_t length;
        std::size_t full_rows;  // of the listing before the failure
        std::string failure;
    };
    // The row's size is known from the index block, but its type is printed only once the start of
    // the part has been read. If the stream ends first, the row is closed with the type left blank
    // and the failure follows on its own line.
    const std::string open_row_3 = "Part 3 (IMGFS) size: 0xf4240 Type: \n";
    const std::string part_3 = "image is truncated: part 3 (IMGFS) ends at byte 1004161, ";
    // At 4161 part 2 has just ended and no byte of part 3 has come. At 4661 there are 500 bytes of
    // it and the type is still blank, while the probe looks as far as byte 572 of a part. At
    // 700000 the type is shown, so row 3 is complete. At 1004164 part 5 lacks the last of its 4
    // bytes.
    const Case cases[] = {
        {0, 0, "image is truncated: index block ends at byte 4096, the file has 0 bytes"},
        {100, 0, "image is truncated: index block ends at byte 4096, the file has 100 bytes"},
        {4095, 0, "image is truncated: index block ends at byte 4096, the file has 4095 bytes"},
        {4100, 0,
         "Part 1 (EBOOT?) size: 0x9 Type: \nCannot split -: image is truncated: part 1 "
         "(EBOOT?) ends at byte 4105, the file has 4100 bytes"},
        {4161, 2, open_row_3 + "Cannot split -: " + part_3 + "the file has 4161 bytes"},
        {4661, 2, open_row_3 + "Cannot split -: " + part_3 + "the file has 4661 bytes"},
        {700000, 3, "Cannot split -: " + part_3 + "the file has 700000 bytes"},
        {1004164, 4,
         "Part 5 (ExtROM) size: 0x4 Type: \nCannot split -: image is truncated: part 5 "
         "(ExtROM) ends at byte 1004165, the file has 1004164 bytes"},
    };
    for (const Case& c : cases) {
        for (const std::string folder : {"", "out/"}) {
            ScratchDirectory dir;
            fs::create_directory(dir / "out");
            for (const char* name : part_file_names) {
                dir.write(folder + name, bytes_of(std::string("earlier ") + name));
            }
            std::map<std::string, Bytes> before = tree(dir);
            Bytes image = known_image();
            // resize() cuts the image to the length to be fed. Each length in the table is below
            // the full 1004165 bytes.
            image.resize(c.length);
            std::vector<std::string> arguments = {"-"};
            if (!folder.empty()) {
                arguments = {"--dir", "out", "-"};
            }
            RunResult r = run_program(dir.path(), arguments, fed(image, 3000));
            EXPECT_EQ(r.exit_status, 1) << c.length << " bytes, " << folder;
            std::string expected = BANNER + "Input file (PIM): -\n";
            for (std::size_t row = 0; row < c.full_rows; ++row) {
                expected += KNOWN_SPLIT_ROWS[row];
            }
            // Where the index block itself is cut, no row has been started and the table holds the
            // bare reason, so the prefix is added here. The other rows contain it already, since
            // for most of them an unfinished row has to come before it.
            expected += c.full_rows == 0 && c.length < INDEX_BLOCK_SIZE
                            ? "Cannot split -: " + c.failure + "\n"
                            : c.failure + "\n";
            EXPECT_EQ(r.out, expected) << c.length << " bytes, " << folder;
            // Parts 1 and 2 may have arrived whole before the stream ended, yet the old files must
            // all be intact. New files may therefore take their names only after the whole image
            // has been read.
            EXPECT_EQ(tree(dir), before) << c.length << " bytes, " << folder;
        }
    }
}

// Folders made for the part files go again with a split that fails, as a
// stream can fail only once they are made.
TEST(StandardInput, EndingEarlyRemovesTheFoldersItMade) {
    // Two levels are made for this run, "new" and "deeper", and both must be gone afterwards. The
    // stream ends inside part 3, after parts 1 and 2 were complete, so there were files in the
    // folder to clear away as well.
    ScratchDirectory dir;
    Bytes image = known_image();
    image.resize(700000);
    RunResult r = run_program(dir.path(), {"--dir", "new/deeper", "-"}, fed(image, 3000));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.out.find("Cannot split -: image is truncated: part 3 (IMGFS)"), std::string::npos)
        << r.out;
    EXPECT_TRUE(dir.snapshot().empty());
}

// Standard input redirected from the file `name`, as a shell does it.
RunOptions input_from(const std::string& name) {
    // The shell puts the program and its arguments in "$@", and the last "sh" fills $0. exec
    // replaces the shell, so the exit status seen is the program's own. `name` goes into the
    // script unquoted, so it must be a plain word.
    RunOptions options;
    options.wrapper = {"/bin/sh", "-c", "exec \"$@\" < " + name, "sh"};
    return options;
}

// A file redirected to standard input is read as a stream, and split.
TEST(StandardInput, RedirectedFromAFile) {
    // Standard input is a regular file here, not a pipe, but the listing still calls it "-",
    // because the program is given no other name for it.
    ScratchDirectory dir;
    Bytes image = known_image();
    dir.write("image.pim", image);
    RunResult r = run_program(dir.path(), {"-"}, input_from("image.pim"));
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out, known_split_listing("-"));
    EXPECT_EQ(dir.snapshot().size(), 5u) << "the image and its four parts";
}

// Standard input that is one of the part files the split would write.
TEST(StandardInput, RedirectedFromAPartFileIsRefused) {
    if (is_windows_program()) {
        GTEST_SKIP() << "wine's standard input handle for a file tells nothing of the file, "
                        "which is then read as a stream";
    }
    ScratchDirectory dir;
    Bytes image = known_image();
    // The image lies under the name of the third part file. The command line shows just "-", so
    // the clash can be found only from the open file itself and not by comparing names.
    dir.write("part3.nb0", image);
    RunResult r = run_program(dir.path(), {"-"}, input_from("part3.nb0"));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, BANNER +
                         "Input file (PIM): -\n"
                         "Cannot split -: it is part3.nb0, which the split would overwrite\n");
    // The image must be the sole entry and keep its bytes: no other part file was begun, and no
    // lock is left.
    EXPECT_EQ(dir.snapshot(), (std::map<std::string, Bytes>{{"part3.nb0", image}}));
}

// --- Verify ----------------------------------------------------------------------------

// The part files a split of known_image() writes, in `folder`.
void split_known_parts(const ScratchDirectory& dir, const std::string& folder = "") {
    // Writes the files directly, so the verify and build tests that use them do not depend on a
    // split working. `folder` is put straight before the name and so must be empty or end in a
    // slash. The empty slot gets no file.
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (!known_parts()[slot].plain.empty()) {
            dir.write(folder + part_file_names[slot], known_part(slot));
        }
    }
}

// The rows of a verify that passes. Slot 4 reads "empty" because the image has no such part and
// the folder has no such file. An empty part4.nb0 would make it read "matches".
const std::array<std::string, PART_SLOT_COUNT> KNOWN_VERIFIED_ROWS = {
    "Part 1 (EBOOT?): part1.nb0 matches\n", "Part 2 (IPL?): part2.nb0 matches\n",
    "Part 3 (IMGFS): part3.nb0 matches\n",  "Part 4 (GSM): empty\n",
    "Part 5 (ExtROM): part5.nb0 matches\n",
};

std::string verified_listing(const std::string& image, const std::string& rows) {
    return BANNER + "Input file (PIM): " + image + "\n" + rows;
}

// Each row changes a fresh split in one way and names just the rows of the listing that this
// alters. The same folder is then verified against the image as a file, as a stream and quietly,
// and it must come out of all three runs unchanged.
TEST(Verify, TellsEachSlotsPartFileAndWritesNothing) {
    struct Case {
        const char* what;
        std::function<void(const ScratchDirectory&)> change;  // after a fresh split
        std::map<std::size_t, std::string> rows;              // 1-based, instead of a match
        int status;
    };
    // `slot` counts from 0 here, while the keys of `rows` count from 1. Flipping a bit with XOR
    // changes the byte whatever its value.
    auto changed_byte = [](const ScratchDirectory& d, std::size_t slot, std::size_t offset) {
        Bytes part = known_part(slot);
        part[offset] ^= 0x40;
        d.write(part_file_names[slot], part);
    };
    // The offset of the first difference is shown in hex: 654321 is 0x9fbf1. Where one file is a
    // prefix of the other, it is the shorter length: a part 3 cut to 300000 bytes differs at
    // 0x493e0, and a part 5 with a fifth byte differs at 0x4.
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
             // Both ends of the range are tried: offset 0 of part 1 and offset 3, the last byte of
             // the 4-byte part 5.
             changed_byte(d, 0, 0);
             changed_byte(d, 4, 3);
         },
         {{1, "Part 1 (EBOOT?): part1.nb0 differs at 0x0 (file size: 0x9, part size: 0x9)\n"},
          {5, "Part 5 (ExtROM): part5.nb0 differs at 0x3 (file size: 0x4, part size: 0x4)\n"}},
         1},
        {"a left-over part file for the empty slot",
         [](const ScratchDirectory& d) { d.write("part4.nb0", bytes_of("an older image's")); },
         {{4, "Part 4 (GSM): part4.nb0 is left over: the slot is empty in this image\n"}},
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
            // A slot without an entry in the table gets the row of a match, so each case lists
            // just what it changes.
            auto row = c.rows.find(slot);
            rows += row == c.rows.end() ? KNOWN_VERIFIED_ROWS[slot - 1] : row->second;
            // An entry in the table is not always a problem: an empty file for the empty slot has
            // its own wording but passes with status 0. Such a row must stay out of what --quiet
            // prints.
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
        // A quiet verify leaves out the banner, the input line and the rows that pass. When
        // everything matches, the expected output is therefore empty.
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
    // The last row gives no --dir, so the part files are sought beside the image, where there are
    // none. Slots that were not chosen have no row at all, so the left-over part4.nb0 does not
    // fail the first row.
    const Case cases[] = {
        {{"--dir", "out", "-p", "3,5"},
         0,
         "Part 3 (IMGFS): " + in_folder("out", "part3.nb0") +
             " matches\nPart 5 (ExtROM): " + in_folder("out", "part5.nb0") + " matches\n"},
        {{"-d", "out", "--parts=4"},
         1,
         "Part 4 (GSM): " + part4 + " is left over: the slot is empty in this image\n"},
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
    // The seven entries are image.pim, the folder "out" and the five part files in it.
    EXPECT_EQ(tree(dir).size(), 7u) << "nothing written";
}

// A verify that can't be carried out ends with status 2, apart from the status 1 of one that found
// differences, so a script can tell the two. Each case runs as text, as JSON and quietly, which
// send the same failure to different places.
TEST(Verify, FailuresEndWithTheirLine) {
    struct Case {
        const char* what;
        std::function<void(const ScratchDirectory&)> setup;  // after a fresh split
        std::vector<std::string> arguments;
        std::string listing;  // after the banner
        std::string alone;    // the failure's line where no listing names the image
    };
    const std::string input = "Input file (PIM): image.pim\n";
    // A cut file is refused before any row, since its length is known at once. A cut stream shows
    // the rows for parts 1 and 2 first, as its end is met only inside part 3. The directory in
    // place of part3.nb0 is also met after two rows.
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
         "Input file (PIM): nothing.pim\nFailed opening input file!\n",
         "Cannot open nothing.pim: No such file or directory\n"},
        {"a folder where a part file belongs",
         [](const ScratchDirectory& d) {
             // A directory can't be compared with a part, and this counts as a failure to verify
             // and not as a difference, hence status 2.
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
        // The cut image is fed in each case, but just the one that names "-" reads it.
        Bytes cut = known_image();
        cut.resize(5000);
        std::vector<std::string> arguments = {"--verify"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        RunResult r = run_program(dir.path(), arguments, fed(cut, 1000));
        EXPECT_EQ(r.exit_status, 2) << c.what;
        EXPECT_EQ(r.out, BANNER + c.listing) << c.what;
        // Why an image could not be opened follows its line, on standard error.
        const bool not_opened = c.listing.find("Failed opening") != std::string::npos;
        // Builds the reason line from the stand-alone one: "Cannot open nothing.pim" loses its
        // first letter and becomes "pim2nb0: cannot open nothing.pim". The other failures put
        // nothing on standard error in a text run.
        EXPECT_EQ(r.err, not_opened ? "pim2nb0: c" + c.alone.substr(1) : "") << c.what;

        arguments.insert(arguments.begin(), "--json");
        r = run_program(dir.path(), arguments, fed(cut, 1000));
        EXPECT_EQ(r.exit_status, 2) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, c.alone) << c.what;
        // Replaces --json, which was put in front of --verify above, so the arguments are
        // otherwise the same.
        arguments[0] = "--quiet";
        r = run_program(dir.path(), arguments, fed(cut, 1000));
        EXPECT_EQ(r.exit_status, 2) << c.what;
        EXPECT_EQ(r.out, c.alone) << c.what;
        EXPECT_EQ(tree(dir), before) << c.what;
    }
}

// The digest of bytes as a listing gives it.
std::string file_digest(const Bytes& bytes) {
    // Puts the bytes into an image as part 1 and takes the digest from the program's own listing.
    // The bytes must not be empty, because an empty slot has a null digest and get<std::string>()
    // would throw. One of these values is later compared with a digest computed elsewhere.
    ScratchDirectory dir;
    RunResult r = run_program(dir.path(), {"--list", "--json", "-"}, fed(make_image({bytes})));
    return parsed(r.out)["parts"][0]["sha256"].get<std::string>();
}

// One folder is brought into four states at once: two parts match, one is missing, one differs and
// the empty slot has a left-over file. It is then repaired and verified again for two slots.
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
    // The first seven fields describe the image and are filled for a missing file too. The last
    // four describe the comparison: file size and digest are null without a file, and the offset
    // of a difference is null unless there is one.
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
        // The missing part2.nb0 keeps its nulls here, while the left-over part4.nb0 has a size and
        // a digest although the image has no such part.
        if (file) {
            row["file_size"] = file->size();
            row["file_sha256"] = file_digest(*file);
        }
        parts.push_back(row);
    }
    // The one slot with a difference, at the byte changed above. JSON gives the offset as a plain
    // number, where the text listing shows it in hex.
    parts[2]["first_difference"] = 1000;
    EXPECT_EQ(parts[0]["file_sha256"], known_parts()[0].sha256) << "the digests agree";
    // "matches" is false when any one slot fails. The folder is "." because no --dir was given.
    Json expected = {{"image", "image.pim"}, {"folder", "."}, {"matches", false}, {"parts", parts}};
    EXPECT_EQ(document, expected);

    dir.write("part3.nb0", known_part(2));
    dir.write("part2.nb0", known_part(1));
    fs::remove(dir / "part4.nb0");
    // Part 3 is restored but not chosen, and part4.nb0 has been removed, so both chosen slots
    // pass. The document then has rows for these two alone, unlike that of a split, which has a
    // row for each slot.
    r = run_program(dir.path(), {"--json", "--verify", "--parts", "2,4", "image.pim"});
    EXPECT_EQ(r.exit_status, 0);
    document = parsed(r.out);
    EXPECT_EQ(document["matches"], true);
    ASSERT_EQ(document["parts"].size(), 2u);
    EXPECT_EQ(document["parts"][0]["verdict"], "matches");
    EXPECT_EQ(document["parts"][0]["file_sha256"], known_parts()[1].sha256);
    // "empty" is a verdict of its own and counts as a pass for "matches".
    EXPECT_EQ(document["parts"][1]["verdict"], "empty");
}

// --- JSON of a split and a build --------------------------------------------------------

// A slot of a split's or a build's JSON, for the known parts: `file` the
// part file written or read, or null.
Json moved_row(std::size_t slot, const Json& file) {
    // `slot` counts from 0 and the JSON from 1. Unlike a listing's row, "file" can be null here,
    // as it tells what this run really wrote or read. Size, offset, type and digest describe the
    // part and are filled even where no file was written.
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
    // The folder is reported as it was typed, "out/" with its slash, or "." where none was given.
    // The file names follow from it, but without a leading "./" in the second case.
    const Case cases[] = {
        {{}, ".", {1, 2, 3, 5}},
        {{"--dir", "out"}, "out", {1, 2, 3, 5}},
        {{"--parts", "2,3", "-d", "out/"}, "out/", {2, 3}},
    };
    for (const Case& c : cases) {
        // Both ways of giving the image must lead to the same document, apart from the name in
        // "image".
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
            // There is a row for each slot whatever --parts chose. A slot left out has a null
            // file, but its digest is still expected, so with --json a split has to read that part
            // through to its end.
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
            // "recovery" must be there as an empty array, not left out or null, when there was
            // nothing to recover.
            Json expected = {{"image", image},
                             {"folder", c.folder},
                             {"parts", parts},
                             {"recovery", Json::array()}};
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
    // The second image name is given with a forward slash because it is also used to read the file
    // back. What the program shows for it is worked out separately below.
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
        // An empty part file counts as one that was read: its row names the file with size 0 and
        // null offset, type and digest. The image built is the same as without it.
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
        // Two options mark the row with --dir alone, where the program itself joins the folder and
        // the default name, so the separator depends on the platform. A path given with -o is
        // shown as typed.
        if (c.options.size() == 2) {
            image = in_folder("out", "zm61_new.pim");
        }
        Json expected = {{"image", image},
                         {"image_size", built->size()},
                         {"image_sha256", file_digest(*built)},
                         {"folder", c.folder},
                         {"parts", parts},
                         {"recovery", Json::array()}};
        EXPECT_EQ(parsed(r.out), expected) << c.image;
    }

    // A part file missing is a slot with no file.
    ScratchDirectory dir;
    // With just part 3 present, the parts before it take no room, so it starts right after the
    // index block at 4096 and the image is 4096 + 1000000 bytes long.
    dir.write("part3.nb0", known_part(2));
    RunResult r = run_program(dir.path(), {"--json", "/b"});
    EXPECT_EQ(r.exit_status, 0);
    Json document = parsed(r.out);
    EXPECT_TRUE(document["parts"][0]["file"].is_null()) << r.out;
    EXPECT_EQ(document["parts"][2]["file"], "part3.nb0");
    EXPECT_EQ(document["parts"][2]["offset"], 4096);
    EXPECT_EQ(document["image_size"], 4096 + known_part(2).size());
}

// The last row fails after part1.nb0 was found good, so a program that wrote its document as it
// went would already have printed some of it.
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
        // --json goes to the front because an option after the image or /b is refused as a usage
        // error.
        arguments.insert(arguments.begin(), "--json");
        RunResult r = run_program(dir.path(), arguments);
        EXPECT_EQ(r.exit_status, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(tree(dir), before) << c.what;
    }
}

// --- A build's image under a name of its own -----------------------------------------------

TEST(Output, TheImageGoesWhereTheCommandLineSays) {
    struct Case {
        std::vector<std::string> options;
        std::string prefix;   // of the part files' folder
        std::string written;  // where the image lands, and how the listing names it
    };
    // The rows cover the short, separate and joined forms, a name with a blank, both orders of -o
    // and --dir, and an output that replaces an existing file. The path is taken from the current
    // folder and not from the one --dir names: "v.pim" with "--dir out" lands beside "out".
    const Case cases[] = {
        {{"-o", "v.pim"}, "", "v.pim"},
        {{"--output", "built/v 2.pim"}, "", "built/v 2.pim"},
        {{"--output=built/zm61_new.pim", "--dir", "out"}, "out/", "built/zm61_new.pim"},
        {{"-d", "out", "-o", "out/v.pim"}, "out/", "out/v.pim"},
        {{"-o", "v.pim", "--dir", "out"}, "out/", "v.pim"},
        {{"-o", "earlier.pim"}, "", "earlier.pim"},
    };
    for (const Case& c : cases) {
        const std::string& prefix = c.prefix;
        ScratchDirectory dir;
        fs::create_directory(dir / "out");
        fs::create_directory(dir / "built");
        split_known_parts(dir, prefix);
        dir.write("earlier.pim", bytes_of("an earlier image"));
        std::map<std::string, Bytes> expected = tree(dir);
        // The tree before the run plus the image, or with earlier.pim replaced by it. A
        // zm61_new.pim, a lock or a temporary file left behind would make the trees differ.
        expected[c.written] = known_image();
        std::vector<std::string> arguments = c.options;
        arguments.emplace_back("/b");
        RunResult r = run_program(dir.path(), arguments);
        EXPECT_EQ(r.exit_status, 0) << c.written;
        EXPECT_NE(r.out.find("\nOutput file: " + c.written + "\nWriting indices...\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.err, "") << c.written;
        EXPECT_EQ(tree(dir), expected) << c.written << ": no zm61_new.pim, no temporaries";
    }
}

// Refused before the image is announced, and with nothing written, not even
// a temporary.
TEST(Output, RefusedBeforeWritingForAPartFileOrAFolder) {
    struct Case {
        std::vector<std::string> options;
        std::string failure;  // the listing's last line
    };
    const std::string part3 = in_folder("out", "part3.nb0");
    // The first rows name one file in several ways: directly, by a symbolic link, by a hard link
    // and with "./". Comparing names would miss the links, so the file itself has to be
    // recognised. For part4.nb0, which does not exist, there is no file to compare, and the name
    // alone has to be judged, in either case of letters.
    std::vector<Case> cases = {
        {{"-o", "part3.nb0"}, "Cannot build part3.nb0: it is part3.nb0, which the build reads"},
        {{"-o", "link.pim"}, "Cannot build link.pim: it is part3.nb0, which the build reads"},
        {{"-o", "hard.pim"}, "Cannot build hard.pim: it is part3.nb0, which the build reads"},
        {{"-o", "./part1.nb0"}, "Cannot build ./part1.nb0: it is part1.nb0, which the build reads"},
        {{"-d", "out", "-o", "out/part3.nb0"},
         "Cannot build out/part3.nb0: it is " + part3 + ", which the build reads"},
        // No part4.nb0 is read, but the next build in the folder would take it.
        {{"-o", "part4.nb0"},
         "Cannot build part4.nb0: the next build would take it as part 4 (GSM)"},
        {{"-d", "out", "-o", "out/PART4.NB0"},
         "Cannot build out/PART4.NB0: the next build would take it as part 4 (GSM)"},
        // A name of the program's own form, which the next run would remove.
        {{"-o", ".pim2nb0-1-0.v.pim.tmp"},
         "Cannot build .pim2nb0-1-0.v.pim.tmp: the next run there would take it for a file of "
         "its own and remove it"},
        {{"-o", "out/.pim2nb0-7-3.commit"},
         "Cannot build out/.pim2nb0-7-3.commit: the next run there would take it for a file of "
         "its own and remove it"},
        {{"-o", "out"}, "Cannot write out: not a regular file"},
        {{"-o", "."}, "Cannot write .: not a regular file"},
        {{"-o", "none/v.pim"}, "Cannot use folder none/: No such file or directory"},
        // Windows drops the dots and blanks that end a name, as FAT and exFAT
        // do on Linux: each of these is part4.nb0 there.
        {{"-o", "part4.nb0."},
         "Cannot build part4.nb0.: the next build would take it as part 4 (GSM)"},
        {{"-o", "part4.nb0 "},
         "Cannot build part4.nb0 : the next build would take it as part 4 (GSM)"},
        {{"-o", "part4.nb0..."},
         "Cannot build part4.nb0...: the next build would take it as part 4 (GSM)"},
        {{"-o", "part4.nb0...   "},
         "Cannot build part4.nb0...   : the next build would take it as part 4 (GSM)"},
        {{"-o", "PART4.NB0 ."},
         "Cannot build PART4.NB0 .: the next build would take it as part 4 (GSM)"},
        {{"-d", "out", "-o", "out/PART4.NB0."},
         "Cannot build out/PART4.NB0.: the next build would take it as part 4 (GSM)"},
    };
    // The table is a vector so that these rows can be added for a Windows program. On other
    // systems a blank, a colon or NUL is part of an ordinary name, so the rows would not apply
    // there.
    if (is_windows_program()) {
        // A name that Windows resolves to nothing, the folder's own lock
        // file (in the part files' folder or another), and devices.
        const Case windows_cases[] = {
            {{"-o", "  "}, "Cannot write   : a name of dots and blanks alone names no file"},
            {{"-o", "out/ . "},
             "Cannot write out/ . : a name of dots and blanks alone names no file"},
            {{"-o", "pim2nb0.lock"},
             "Cannot build pim2nb0.lock: it is the lock of its folder, which this run holds"},
            {{"-d", "out", "-o", "PIM2NB0.LOCK."},
             "Cannot build PIM2NB0.LOCK.: it is the lock of its folder, which this run holds"},
            {{"-o", "part1.nb0::$DATA"},
             "Cannot build part1.nb0::$DATA: a name with ':' names a stream of a file, not a "
             "file"},
            {{"-o", "out/pim2nb0.lock:x"},
             "Cannot build out/pim2nb0.lock:x: a name with ':' names a stream of a file, not a "
             "file"},
            {{"-o", "NUL"}, "Cannot write NUL: not a regular file"},
            {{"-o", "out/nul"}, "Cannot write out/nul: not a regular file"},
        };
        cases.insert(cases.end(), std::begin(windows_cases), std::end(windows_cases));
    }
    for (const Case& c : cases) {
        ScratchDirectory dir;
        fs::create_directory(dir / "out");
        // Part files lie both here and in "out", since some rows build from one folder and some
        // from the other.
        split_known_parts(dir);
        split_known_parts(dir, "out/");
        // The link's target is relative to the folder the link lies in, so it leads to the
        // part3.nb0 beside it.
        fs::create_symlink("part3.nb0", dir / "link.pim");
        fs::create_hard_link(dir / "part3.nb0", dir / "hard.pim");
        std::map<std::string, Bytes> before = tree(dir);
        std::vector<std::string> arguments = c.options;
        arguments.emplace_back("/b");
        RunResult r = run_program(dir.path(), arguments);
        EXPECT_EQ(r.exit_status, 1) << c.failure;
        const std::string last = c.failure + "\n";
        // Only the end of the output is compared, because the rows for the part files come before
        // it and differ from case to case. The size is checked first so that the subtraction can't
        // wrap.
        EXPECT_TRUE(r.out.size() >= last.size() &&
                    r.out.compare(r.out.size() - last.size(), last.size(), last) == 0)
            << r.out;
        EXPECT_EQ(r.out.find("Output file:"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Writing indices..."), std::string::npos) << r.out;
        // This covers a refused name that would have been new as well as one that exists: neither
        // may be created, and no link may be replaced by a file.
        EXPECT_EQ(tree(dir), before) << c.failure;
    }
}

// --- Standard input that can't give an image, and closed standard streams -------------

// Standard input on a terminal, or closed: refused at once in every mode,
// with nothing made, locked or written. A terminal is never read (a read
// there would wait for the user), and a closed standard input never has a
// file the program opens take its place.
TEST(StandardInput, ATerminalOrNoneAtAllIsRefusedAtOnce) {
    RunOptions on_terminal;
    on_terminal.stdin_to_terminal = true;
    const std::pair<const char*, RunOptions> inputs[] = {
        {"a terminal", on_terminal},
        {"closed", RunOptions{}},
    };
    // Split, list and JSON, with options before the dash or "--" before it. The form with
    // "new/deeper" would leave folders behind if they were made before standard input was checked.
    const std::vector<std::string> forms[] = {
        {"-"},           {"--dir", "new/deeper", "-"}, {"--parts", "3", "-"},     {"--", "-"},
        {"--list", "-"}, {"-l", "--parts", "1", "-"},  {"--json", "--list", "-"},
    };
    // `options` is a copy, so the wrapper set below stays with this one input.
    for (auto [input, options] : inputs) {
        if (std::string(input) == "closed") {
            // "<&-" closes descriptor 0 before exec, so the program starts without any standard
            // input. That differs from an empty one, which is reported as a truncated image.
            options.wrapper = {"/bin/sh", "-c", "exec \"$@\" <&-", "sh"};
        }
        std::string reason = "Cannot read -: standard input is ";
        reason += std::string(input) == "closed" ? "closed\n" : "a terminal\n";
        std::string listing = BANNER;
        listing += "Input file (PIM): -\n";
        listing += reason;
        for (const std::vector<std::string>& arguments : forms) {
            std::string shown = std::string(input) + ":";
            for (const std::string& argument : arguments) {
                shown += " [" + argument + "]";
            }
            ScratchDirectory dir;
            write_earlier_parts(dir);
            std::map<std::string, Bytes> before = tree(dir);
            RunResult r = run_program(dir.path(), arguments, options);
            EXPECT_EQ(r.exit_status, 1) << shown;
            // --json is the first argument where it is given. The reason then goes alone to
            // standard error, while a text run prints it after the input line on standard output.
            bool json = arguments[0] == "--json";
            EXPECT_EQ(r.out, json ? "" : listing) << shown;
            EXPECT_EQ(r.err, json ? reason : "") << shown;
            EXPECT_EQ(tree(dir), before) << shown;
        }
    }
}

// With standard output or error closed, no file the program writes takes
// its place: the part files hold their parts alone, and the run fails as a
// run whose output can't be written does.
TEST(StandardInput, ClosedStandardStreamsAreNoPlaceForFiles) {
    // On POSIX systems an opened file gets the lowest free descriptor. With 1 or 2 closed at the
    // start, a part file could get that number, and the listing or an error message would then be
    // written into it.
    struct Case {
        const char* redirections;
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const std::string cannot_write = "pim2nb0: cannot write to standard output: ";
    // Status -1 marks the row whose status and messages are not checked: with both streams closed,
    // there is nowhere for an error to show. Closing standard error alone is no failure, as
    // nothing had to be written there.
    const Case cases[] = {
        {">&-", {"image.pim"}, 1, cannot_write + "Bad file descriptor\n"},
        {"2>&-", {"image.pim"}, 0, ""},
        {">&- 2>&-", {"--dir", "out", "image.pim"}, -1, ""},
        {"<&- >&-", {"--parts", "1,3", "image.pim"}, 1, cannot_write + "Bad file descriptor\n"},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        dir.write("image.pim", known_image());
        RunOptions options;
        options.wrapper = {"/bin/sh", "-c", std::string("exec \"$@\" ") + c.redirections, "sh"};
        RunResult r = run_program(dir.path(), c.arguments, options);
        // Wine makes its own standard handles of closed descriptors: how the
        // output fails there is wine's, but not where the part files go.
        if (c.status >= 0 && !is_windows_program()) {
            EXPECT_EQ(r.exit_status, c.status) << c.redirections;
            EXPECT_EQ(r.err, c.err) << c.redirections;
        }
        const std::string folder = c.arguments[0] == "--dir" ? "out/" : "";
        // The row with --parts "1,3" uses another first argument than the rest, and this picks it
        // out. The two slots are at index 0 and 2.
        bool some = c.arguments[0] == "--parts";
        for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
            bool written = slot != 3 && (!some || slot == 0 || slot == 2);
            // The files must be complete even in the rows that end with status 1. There it is the
            // listing that could not be written, not the parts.
            EXPECT_EQ(dir.read(folder + part_file_names[slot]),
                      written ? std::optional<Bytes>(known_part(slot)) : std::nullopt)
                << c.redirections << ": " << part_file_names[slot];
        }
    }
}

// --- Named pipes -------------------------------------------------------------------

// A FIFO given by name is read as standard input is: fed in pieces, to its
// end, with the same listing, the same checks and the same all-or-nothing
// part files, under its own name.
TEST(NamedPipe, ReadAsAStreamUnderItsName) {
    if (is_windows_program()) {
        GTEST_SKIP() << "a POSIX FIFO is no named pipe to a Windows program";
    }
    struct Case {
        std::vector<std::string> arguments;
        Bytes image;
        std::size_t piece;
        int status;
        std::string out;
        std::set<std::string> written;  // part files, under out/ where --dir says so
    };
    Bytes cut = known_image();
    cut.resize(700000);
    const std::set<std::string> four = {"part1.nb0", "part2.nb0", "part3.nb0", "part5.nb0"};
    // The rows are a whole split, one part fed 7 bytes at a time, a listing with one dirty index
    // byte and a long trailer, and a stream that ends inside part 3. The last expects the rows up
    // to part 3 and then the failure, cut out of the full listing at "Part 4".
    const Case cases[] = {
        {{"image.fifo"}, known_image(), 3000, 0, known_split_listing("image.fifo"), four},
        {{"--dir", "out", "--parts", "3", "image.fifo"},
         dirty_known_image({}, 5000),
         7,
         0,
         known_split_listing("image.fifo"),
         {"part3.nb0"}},
        {{"--list", "image.fifo"},
         dirty_known_image({20}, 70000),
         65537,
         0,
         known_listing("image.fifo", ALL_SLOTS, {1, 70000}),
         {}},
        {{"image.fifo"},
         cut,
         4096,
         1,
         known_split_listing("image.fifo")
                 .substr(0, known_split_listing("image.fifo").find("Part 4")) +
             "Cannot split image.fifo: image is truncated: part 3 (IMGFS) ends at byte 1004161, "
             "the file has 700000 bytes\n",
         {}},
    };
    for (const Case& c : cases) {
        const std::string& what = c.arguments[0];
        ScratchDirectory dir;
        fs::create_directory(dir / "out");
        // Old part files lie in both places, so each row can tell a file it should have replaced
        // from one it had to leave alone.
        for (const std::string folder : {"", "out/"}) {
            for (const char* name : part_file_names) {
                dir.write(folder + name, bytes_of(std::string("earlier ") + name));
            }
        }
        ASSERT_EQ(::mkfifo((dir / "image.fifo").c_str(), 0644), 0);
        // Held open for writing before the program starts, as a writer that
        // is on its way; the feeder closes it at the end of the bytes.
        int writer = ::open((dir / "image.fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // Opening a FIFO for reading and writing succeeds on Linux without a reader at the other
        // end. O_CLOEXEC keeps the descriptor from the program: if it inherited a writing end of
        // its own input, it would never see the end of the stream.
        ASSERT_GE(writer, 0);
        std::unique_ptr<RunningProgram> program = start_program(dir.path(), c.arguments);
        program->feed(writer, c.image, c.piece);
        RunResult r = program->wait();
        EXPECT_EQ(r.exit_status, c.status) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, "") << what;
        const std::string folder = what == "--dir" ? "out/" : "";
        for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
            const std::string name = part_file_names[slot];
            // For a listing and for the stream that ends early `written` is empty, so all five
            // files must still hold their "earlier" bytes.
            Bytes expected =
                c.written.count(name) != 0 ? known_part(slot) : bytes_of("earlier " + name);
            EXPECT_EQ(dir.read(folder + name), expected) << what << ": " << name;
        }
        // The FIFO must still be there, and not have been replaced or removed as a file of the
        // program's own.
        EXPECT_EQ(dir.snapshot().count("image.fifo"), 1u) << what;
    }
}

// A FIFO that no program writes to is an empty image at once, never a wait.
TEST(NamedPipe, WithoutAWriterIsAnEmptyImage) {
    if (is_windows_program()) {
        GTEST_SKIP() << "a POSIX FIFO is no named pipe to a Windows program";
    }
    ScratchDirectory dir;
    write_earlier_parts(dir);
    ASSERT_EQ(::mkfifo((dir / "image.fifo").c_str(), 0644), 0);
    std::map<std::string, Bytes> before = dir.snapshot();
    const std::string empty =
        ": image is truncated: index block ends at byte 4096, the file has 0 bytes\n";
    // An empty second field marks the JSON row: standard output stays empty there and the failure
    // is expected on standard error instead.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"image.fifo"}, "Input file (PIM): image.fifo\nCannot split image.fifo" + empty},
        {{"--list", "image.fifo"}, "Input file (PIM): image.fifo\nCannot list image.fifo" + empty},
        {{"--json", "--list", "image.fifo"}, ""},
    };
    for (const auto& [arguments, out] : cases) {
        RunResult r = run_program(dir.path(), arguments);
        // The exit status also shows that the run ended by itself. Opening a FIFO for reading
        // normally blocks until a writer opens it, and then this call would not return.
        EXPECT_EQ(r.exit_status, 1) << arguments[0];
        EXPECT_EQ(r.out, out.empty() ? "" : BANNER + out) << arguments[0];
        EXPECT_EQ(r.err, out.empty() ? "Cannot list image.fifo" + empty : "") << arguments[0];
        EXPECT_EQ(dir.snapshot(), before) << arguments[0];
    }
}

// A Windows named pipe given by name is read as a stream too, served in
// pieces by serve_pipe.exe, which the shell starts and waits for.
TEST(NamedPipe, WindowsPipeReadAsAStream) {
    const std::vector<std::string>& command = program_command_line();
    // serve_pipe.exe is sought in the folder of the tested program. Where it is absent, the test
    // is skipped.
    std::string server = fs::path(command.back()).replace_filename("serve_pipe.exe").string();
    if (!is_windows_program() || command.size() != 2 || !fs::exists(server)) {
        GTEST_SKIP() << "a Windows program under wine, with serve_pipe.exe beside it";
    }
    struct Case {
        std::vector<std::string> arguments;  // before the pipe's name
        std::size_t length;                  // of the image served
        std::size_t piece;
        int status;
        std::string listing;  // after the banner and the input line
    };
    std::string rows;
    for (const std::string& row : KNOWN_SPLIT_ROWS) {
        rows += row;
    }
    // A name of this test run's own: wine's server outlives the run.
    const std::string pipe = "\\\\.\\pipe\\pim2nb0-test-" + std::to_string(::getpid());
    // A pipe's bytes all have to pass through the server, so the rows vary the piece size around
    // the powers of two and include a listing. The last serves 700000 bytes, ending inside part 3,
    // whose type is known by then, so its row is complete before the failure.
    const Case cases[] = {
        {{}, known_image().size(), 1001, 0, rows},
        {{"--dir", "out"}, known_image().size(), 65536, 0, rows},
        {{"--list", "--parts", "5"},
         known_image().size(),
         4096,
         0,
         KNOWN_LIST_ROWS[4] +
             "Index block: 0 bytes not zero after the sizes, which a build writes as zeros\n"
             "After part 5: 0 bytes from offset 0xf5285, which a build leaves out\n"},
        {{},
         700000,
         3000,
         1,
         rows.substr(0, rows.find("Part 3")) + "Part 3 (IMGFS) size: 0xf4240 Type: Unknown\n" +
             "Cannot split " + pipe +
             ": image is truncated: part 3 (IMGFS) ends at byte "
             "1004161, the file has 700000 bytes\n"},
    };
    for (const Case& c : cases) {
        const std::string what =
            std::to_string(c.length) + " bytes in pieces of " + std::to_string(c.piece);
        ScratchDirectory dir;
        fs::create_directory(dir / "out");
        Bytes image = known_image();
        image.resize(c.length);
        dir.write("image.pim", image);
        RunOptions options;
        // The shell starts the server in the background with $1 and $2, the runner and the
        // server's path, and waits until it has written something to the file "ready". Without
        // that wait the program could look for the pipe before it exists. After "shift 2" the
        // remaining words are the tested command, which replaces the shell.
        options.wrapper = {"sh",
                           "-c",
                           "\"$1\" \"$2\" '" + pipe + "' image.pim " + std::to_string(c.piece) +
                               " > ready & until [ -s ready ]; do sleep 0.1; done; shift 2; "
                               "exec \"$@\"",
                           "sh",
                           fs::absolute(command[0]).string(),
                           server};
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back(pipe);
        RunResult r = run_program(dir.path(), arguments, options);
        EXPECT_EQ(r.exit_status, c.status) << what;
        std::string listing = BANNER;
        listing += "Input file (PIM): " + pipe + "\n";
        listing += c.listing;
        EXPECT_EQ(r.out, listing) << what;
        EXPECT_EQ(r.err, "") << what;
        // `arguments` holds no option in some rows, so empty() is asked before the first element
        // is looked at.
        const std::string folder = c.arguments.empty() || c.arguments[0] != "--dir" ? "" : "out/";
        // Files are expected only from a split that succeeded. The listing writes none, and the
        // split whose stream ends early must take back the parts it had finished.
        bool written = c.status == 0 && (c.arguments.empty() || c.arguments[0] == "--dir");
        for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
            EXPECT_EQ(dir.read(folder + part_file_names[slot]),
                      written && slot != 3 ? std::optional<Bytes>(known_part(slot)) : std::nullopt)
                << what << ": " << part_file_names[slot];
        }
    }
}

// --- Reads ---------------------------------------------------------------------------

// The program run under strace: the bytes all its reads returned.
std::uint64_t bytes_read_by(const ScratchDirectory& dir, const std::vector<std::string>& arguments,
                            RunResult& result) {
    const std::string log = dir / "reads.log";
    RunOptions options;
    // The four calls through which a file's bytes can be read on this path are traced. Opening and
    // seeking are left out, as just the bytes that were transferred count.
    options.wrapper = under_strace({"-e", "trace=read,readv,pread64,preadv", "-o", log});
    result = run_program(dir.path(), arguments, options);
    std::ifstream lines(log);
    std::uint64_t total = 0;
    for (std::string line; std::getline(lines, line);) {
        // The result follows the last " = " of a line. Searching from the end matters because the
        // data that strace quotes may hold the same characters. A result starting with "-" is a
        // failed call and adds nothing, and stoull() stops at the first character that is no
        // digit.
        std::size_t equals = line.rfind(" = ");
        if (equals != std::string::npos && line[equals + 3] != '-') {
            total += std::stoull(line.substr(equals + 3));
        }
    }
    // The log lies in the directory under test, so it is removed before a caller looks at the
    // files there.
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
    // 48 MiB, shown by the listing as 0x3000000. It is made far larger than the 4 MiB limit below,
    // so reading this part by mistake can't stay under the limit.
    const std::uint32_t large = 48u << 20;
    Bytes last = pattern_bytes(1u << 20, 5);
    SlotSizes sizes = {large, 0, 0, 0, static_cast<std::uint32_t>(last.size())};
    IndexBlock block = encode_index_block(sizes);
    ScratchDirectory dir;
    Bytes head(block.begin(), block.end());
    dir.write("image.pim", head);
    // Growing the file leaves a hole that reads as zeros and takes up little disk space on most
    // file systems. The stored bytes of part 1 are therefore zeros, which is enough, since the
    // test counts reads and does not check that part's contents.
    fs::resize_file(dir / "image.pim", INDEX_BLOCK_SIZE + large);  // part 1 stored sparse
    {
        std::ofstream out(dir / "image.pim", std::ios::binary | std::ios::app);
        // The bytes are written into the image by hand, so they must be transformed first as
        // make_image() would do. Part 5 then comes out of the split equal to `last`.
        Bytes stored = transformed(last);
        out.write(reinterpret_cast<const char*>(stored.data()),
                  static_cast<std::streamsize>(stored.size()));
    }
    RunResult whole;
    std::uint64_t listed_all = bytes_read_by(dir, {"--list", "image.pim"}, whole);
    ASSERT_EQ(whole.exit_status, 0) << whole.out;
    // Shows that the counting works: if strace logged nothing, the upper limits below would hold
    // without proving anything.
    EXPECT_GT(listed_all, std::uint64_t{large}) << "a listing of every part reads them all";
    // Keeps the text from part 5's row to the end, with the two closing lines. The listing of that
    // slot alone must end in exactly the same way.
    const std::string part5_rows = whole.out.substr(whole.out.find("Part 5"));

    // 4 MiB leaves room for the 1 MiB of part 5, read twice over in a verify (from the image and
    // from its file), and for what starting the program reads, but not for the 48 MiB of part 1.
    const std::uint64_t limit = 4u << 20;
    RunResult r;
    std::uint64_t read = bytes_read_by(dir, {"--parts", "5", "image.pim"}, r);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_LT(read, limit) << "split --parts 5";
    // Part 1 was left out, but its row still has a size and a type, so its first bytes were read
    // before the rest was skipped.
    EXPECT_NE(r.out.find("Part 1 (EBOOT?) size: 0x3000000 Type: "), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("part5.nb0"), last);
    EXPECT_FALSE(dir.read("part1.nb0"));

    read = bytes_read_by(dir, {"--list", "--parts", "5", "image.pim"}, r);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_LT(read, limit) << "list --parts 5";
    EXPECT_EQ(r.out, BANNER + "Input file (PIM): image.pim\n" + part5_rows);

    // A verify too, and a chosen empty slot is still checked for a part file.
    dir.write("part4.nb0", bytes_of("left"));
    // part5.nb0 is the file the split above wrote, so this run needs it to have succeeded.
    read = bytes_read_by(dir, {"--verify", "--parts", "4,5", "image.pim"}, r);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_LT(read, limit) << "verify --parts 4,5";
    EXPECT_EQ(r.out, BANNER +
                         "Input file (PIM): image.pim\n"
                         "Part 4 (GSM): part4.nb0 is left over: the slot is empty in this image\n"
                         "Part 5 (ExtROM): part5.nb0 matches\n");
}

// --- Progress --------------------------------------------------------------------------

// A run of a 128 MiB image read from standard input, of which only part 1,
// 9 bytes, is chosen: the test gives the program the index and part 1, and
// then the rest a piece at a time for as long as `held` says, so that the run
// lasts as long as the test needs on a machine of any speed.
constexpr std::uint32_t PASSED_OVER = 128u << 20;

RunResult run_held(const ScratchDirectory& dir, const std::vector<std::string>& arguments,
                   RunOptions options, const std::function<bool(RunningProgram&)>& held) {
    // The sizes not given are zero. Part 1 has 9 bytes and part 2 fills the 128 MiB, so nearly the
    // whole run is spent on bytes that the program reads but does not keep.
    SlotSizes sizes = {9, PASSED_OVER};
    IndexBlock block = encode_index_block(sizes);
    Bytes head(block.begin(), block.end());
    Bytes part1 = transformed(known_part(0));
    head.insert(head.end(), part1.begin(), part1.end());

    // The test writes to the program's input itself through give_input(), where other tests leave
    // that to the harness. It must also end the input, or the program would go on waiting.
    options.standard_input_from_test = true;
    std::unique_ptr<RunningProgram> program = start_program(dir.path(), arguments, options);
    program->give_input(head);
    const Bytes piece(64u << 10, 0);
    std::uint64_t given = 0;
    // The condition stops one piece short of the end, so some input is still owed while `held` is
    // being asked. running() ends the loop if the program has failed, and `held` comes last
    // because it may wait. Once it returns false it is not asked again.
    while (given + piece.size() < PASSED_OVER && program->running() && held(*program)) {
        program->give_input(piece);
        given += piece.size();
    }
    const Bytes rest(1u << 20, 0);
    while (given < PASSED_OVER && program->running()) {
        // `given` is a multiple of 64 KiB but not always of 1 MiB, so the last piece may have to
        // be shorter. Any byte too many would lie after the last part.
        std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), PASSED_OVER - given));
        program->give_input(Bytes(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(size)));
        given += size;
    }
    program->end_input();
    return program->wait();
}

// Held until the progress line shows on the terminal.
bool until_progress_shows(RunningProgram& program) {
    // True means keep holding, so this is the opposite of having found the text. Each call waits
    // at most 20 ms, and 128 MiB holds 2048 pieces of 64 KiB, so a run that draws nothing still
    // comes to an end, after about 41 seconds of waiting.
    return !program.wait_for_text(" MiB of 128.0 MiB", std::chrono::milliseconds(20));
}

// A stream that stalls for a second once the program has read more than a
// pipe holds, four times as long as a progress line waits before it is drawn.
std::function<bool(RunningProgram&)> stalling_for_a_second() {
    // The count lives in the function object, so each run needs a new one from this call. It lets
    // 63 pieces through. At the 64th the count reaches 4 MiB, and the call sleeps and returns
    // false, after which run_held() gives the rest at full speed.
    return [given = std::uint64_t{0}](RunningProgram&) mutable {
        given += 64u << 10;
        if (given < (std::uint64_t{4} << 20)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return false;
    };
}

// The first three runs hold the input back until the line shows, which proves that it is drawn.
// The last two have no text to wait for, so they stall for a fixed time in which it would have
// been drawn, and then expect an empty standard error.
TEST(Progress, DrawnOnATerminalOnly) {
    const std::string listing = BANNER +
                                "Input file (PIM): -\n"
                                "Part 1 (EBOOT?) size: 0x9 Type: MSFLSH50\n"
                                "Part 2 (IPL?) size: 0x8000000 Type: Unknown\n"
                                "Part 3 (IMGFS) size: 0x0 Type: N/A\n"
                                "Part 4 (GSM) size: 0x0 Type: N/A\n"
                                "Part 5 (ExtROM) size: 0x0 Type: N/A\n";
    ScratchDirectory dir;
    RunOptions on_terminal;
    on_terminal.stderr_to_terminal = true;
    // Just standard error is a terminal here. Standard output is captured apart, so its listing
    // can be compared exactly while the line is being drawn.
    RunResult r = run_held(dir, {"--parts", "1", "-"}, on_terminal, until_progress_shows);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, listing);
    EXPECT_EQ(dir.read("part1.nb0"), known_part(0));
    // An empty standard error under wine means that the program saw no console, so the remaining
    // checks would say nothing. The listing and the part file have been checked by then.
    if (r.err.empty() && is_windows_program()) {
        GTEST_SKIP() << "standard error on a terminal alone is no console under wine";
    }
    EXPECT_NE(r.err.find(" MiB of 128.0 MiB"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" left"), std::string::npos) << r.err;

    // A listing of the stream and a verify read as much, and show it alike;
    // standard output is as without it.
    r = run_held(dir, {"--list", "--parts", "1", "-"}, on_terminal, until_progress_shows);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.out.find("Part 1 (EBOOT?) at 0x1000 size: 0x9 (9 bytes) Type: MSFLSH50\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find(" MiB of 128.0 MiB"), std::string::npos) << r.err;
    // This verify passes because the first run left part1.nb0 in the same directory, so the order
    // of the runs matters.
    r = run_held(dir, {"--verify", "--parts", "1", "-"}, on_terminal, until_progress_shows);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, BANNER + "Input file (PIM): -\nPart 1 (EBOOT?): part1.nb0 matches\n");
    EXPECT_NE(r.err.find(" MiB of 128.0 MiB"), std::string::npos) << r.err;

    // Nor with --quiet, nor without a terminal, however long the run.
    r = run_held(dir, {"-q", "--verify", "--parts", "1", "-"}, on_terminal,
                 stalling_for_a_second());
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // Removed so that the last run has to write the file again; otherwise the check of its
    // contents would pass on the file from the first run.
    fs::remove(dir / "part1.nb0");
    r = run_held(dir, {"--parts", "1", "-"}, {}, stalling_for_a_second());
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, listing);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("part1.nb0"), known_part(0));
    // After five runs part1.nb0 is the one file left, with no lock or temporary beside it.
    EXPECT_EQ(dir.sizes().size(), 1u);
}

}  // namespace
}  // namespace pim2nb0::testing_support
