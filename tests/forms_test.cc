// The forms of the command line with options, run as a user would: which
// argument is the image, usage errors, --quiet, --version and --help, and
// names with control characters, each with its exit status, the text on
// both streams and the files it leaves.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/help.h"
#include "command_line.h"
#include "harness.h"
#include "image/image_format.h"

namespace pim2nb0::testing_support {
namespace {

namespace fs = std::filesystem;

const std::string TRY_HELP = "Try 'pim2nb0 --help'.\n";

// --- Forms and usage errors ------------------------------------------------------

std::string usage_error(const std::string& problem) {
    return "pim2nb0: " + problem + "\n" + TRY_HELP;
}

TEST(Forms, StatusTextAndFilesOfEachCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
        std::set<std::string> made;  // entries the run adds
    };
    const std::set<std::string> parts_here = {"part1.nb0", "part2.nb0", "part3.nb0", "part5.nb0"};
    const std::set<std::string> parts_in_out = {"out", "out/part1.nb0", "out/part2.nb0",
                                                "out/part3.nb0", "out/part5.nb0"};
    const std::string not_opened = "\nFailed opening input file!\n";
    const std::string no_such_file = "No such file or directory";
    const std::string slot_list = " (numbers 1 to 5, separated by commas)";
    const std::string version = std::string("pim2nb0 ") + PIM2NB0_TEST_VERSION + "\n";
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
         BANNER + "Input file (PIM): /b\n",
         "pim2nb0: cannot open /b: " + no_such_file + "\n",
         {}},
        {{"-"},
         1,
         BANNER + "Input file (PIM): -\n",
         "pim2nb0: cannot split -: image is truncated: index block ends at byte 4096, the file "
         "has 0 bytes\n",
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

        // Quiet: nothing on standard output, and a failure's line on standard error.
        {{"--quiet", "image.pim"}, 0, "", "", parts_here},
        {{"-q", "--list", "image.pim"}, 0, "", "", {}},
        {{"-q", "nothing.pim"},
         1,
         "",
         "pim2nb0: cannot open nothing.pim: No such file or directory\n",
         {}},
        {{"-q", "--parts", "4", "image.pim"},
         1,
         "",
         "pim2nb0: cannot split image.pim: part 4 (GSM) is empty in this image\n",
         {}},
        {{"-q", "--list", "nothing.pim"},
         1,
         "",
         "pim2nb0: cannot open nothing.pim: No such file or directory\n",
         {}},
        {{"-q", "/b"}, 1, "", "pim2nb0: no part files in .; nothing was built.\n", {}},
        {{"--json", "/b"}, 1, "", "pim2nb0: no part files in .; nothing was built.\n", {}},
        {{"--dir", "out", "nothing.pim"},
         1,
         BANNER + "Input file (PIM): nothing.pim\n",
         "pim2nb0: cannot open nothing.pim: No such file or directory\n",
         {}},

        // Short options together, and values attached to them.
        {{"-qdout", "image.pim"}, 0, "", "", parts_in_out},
        {{"-qp1,3", "image.pim"}, 0, "", "", {"part1.nb0", "part3.nb0"}},
        {{"-lq", "image.pim"}, 0, "", "", {}},
        {{"-lqx", "image.pim"},
         1,
         BANNER + "Input file (PIM): -lqx" + not_opened,
         "pim2nb0: cannot open -lqx: " + no_such_file + "\n",
         {}},

        // A first word that looks like an option and names no file: the
        // split of the original form, and the option it was likely meant as.
        {{"--verfy", "image.pim"},
         1,
         BANNER + "Input file (PIM): --verfy" + not_opened,
         "pim2nb0: cannot open --verfy: " + no_such_file +
             "\npim2nb0: no file '--verfy'; did you mean the option --verify?\n",
         {}},
        {{"-list", "image.pim"},
         1,
         BANNER + "Input file (PIM): -list" + not_opened,
         "pim2nb0: cannot open -list: " + no_such_file +
             "\npim2nb0: no file '-list'; did you mean the option --list?\n",
         {}},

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
    ScratchDirectory dir;
    // What a user can't have in a Windows name: the arguments alone.
    RunResult r = run_program(dir.path(), {"no\nsuch\x1b[2J.pim"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out,
              BANNER + "Input file (PIM): no\\nsuch\\x1b[2J.pim\nFailed opening input file!\n");
    EXPECT_EQ(r.err.rfind("pim2nb0: cannot open no\\nsuch\\x1b[2J.pim: ", 0), 0u) << r.err;
    // With an option a backslash is escaped where it is no separator: the
    // literal name can't pass for the one with a newline and ESC in it. The
    // original forms' listing shows it as it always has.
    const std::string literal = "no\\nsuch\\x1b[2J.pim";
    const std::string escaped =
        is_windows_program() ? literal : std::string("no\\\\nsuch\\\\x1b[2J.pim");
    r = run_program(dir.path(), {"--list", literal});
    EXPECT_EQ(r.out, BANNER + "Input file (PIM): " + escaped + "\n");
    EXPECT_EQ(r.err.rfind("pim2nb0: cannot open " + escaped + ": ", 0), 0u) << r.err;
    r = run_program(dir.path(), {literal});
    EXPECT_EQ(r.out, BANNER + "Input file (PIM): " + literal + "\nFailed opening input file!\n");
    r = run_program(dir.path(), {"a.pim", "--verfy\x1b[31m\xc2\x9b"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, usage_error("unknown option '--verfy\\x1b[31m\\xc2\\x9b'"));
    if (is_windows_program()) {
        return;
    }

    const std::string image = "evil\x1b[2J\r.pim";
    const std::string shown_image = "evil\\x1b[2J\\r.pim";
    const std::string folder = "evil\nPart 2 (IPL?): fake matches\n";
    const std::string shown_folder = "evil\\nPart 2 (IPL?): fake matches\\n/";
    dir.write(image, known_image());
    r = run_program(dir.path(), {"--dir", folder, image});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out, known_split_listing(shown_image));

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
    EXPECT_EQ(parsed(r.out)["folder"], folder);
    EXPECT_EQ(parsed(r.out)["image"], image);
    EXPECT_EQ(parsed(r.out)["parts"][1]["file"], folder + "/part2.nb0");

    // A build, its image named with C1 in UTF-8; and the sweep's line.
    dir.write(folder + "/.pim2nb0-999-0.part1.nb0.tmp", bytes_of("left by a killed run"));
    const std::string c1_image = std::string("v\xc2\x9b") + "2J.pim";
    r = run_program(dir.path(), {"--dir", folder, "-o", c1_image, "/b"});
    EXPECT_EQ(r.exit_status, 0) << r.out;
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
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "pim2nb0: cannot build " + shown_folder + "part3.nb0: it is " + shown_folder +
                         "part3.nb0, which the build reads\n");
}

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
    EXPECT_TRUE(dir.snapshot().empty());
}

}  // namespace
}  // namespace pim2nb0::testing_support
