// A build's image under a name of its own, with -o, run as a user would:
// where it lands, and the names refused before anything is written.

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "command_line.h"
#include "harness.h"

namespace pim2nb0::testing_support {
namespace {

namespace fs = std::filesystem;

// --- A build's image under a name of its own -----------------------------------------------

TEST(Output, TheImageGoesWhereTheCommandLineSays) {
    struct Case {
        std::vector<std::string> options;
        std::string prefix;   // of the part files' folder
        std::string written;  // where the image lands, and how the listing names it
    };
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
    if (is_windows_program()) {
        // A name that Windows resolves to nothing, the folder's own lock
        // file (in the part files' folder or another), and streams.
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
        };
        cases.insert(cases.end(), std::begin(windows_cases), std::end(windows_cases));
        // A device's name, whether or not a device is there (NUL and CONOUT$
        // are, LPT1 and COM9 are not): in any case, with an extension, with
        // the dots and blanks that Windows drops.
        for (const char* device : {"NUL", "out/nul", "LPT1", "COM9", "COM0", "prn.pim", "lpt2.nb0",
                                   "LPT1.", "LPT1 ", "com9.pim", "Prn.nb0", "nul.txt", "CONOUT$",
                                   "CONIN$", "out/Aux.pim", "LPT1 .nb0", "COM\xc2\xb9"}) {
            cases.push_back(
                {{"-o", device},
                 "Cannot write " + std::string(device) + ": Windows keeps that name for a device"});
        }
    } else {
        // On POSIX a name like any other.
        ScratchDirectory dir;
        split_known_parts(dir);
        for (const char* name : {"LPT1", "nul.txt", "CONOUT$"}) {
            RunResult r = run_program(dir.path(), {"-q", "-o", name, "/b"});
            EXPECT_EQ(r.exit_status, 0) << name << ": " << r.out;
            EXPECT_TRUE(dir.read(name)) << name;
        }
    }
    for (const Case& c : cases) {
        ScratchDirectory dir;
        fs::create_directory(dir / "out");
        split_known_parts(dir);
        split_known_parts(dir, "out/");
        fs::create_symlink("part3.nb0", dir / "link.pim");
        fs::create_hard_link(dir / "part3.nb0", dir / "hard.pim");
        std::map<std::string, Bytes> before = tree(dir);
        std::vector<std::string> arguments = c.options;
        arguments.emplace_back("/b");
        RunResult r = run_program(dir.path(), arguments);
        EXPECT_EQ(r.exit_status, 1) << c.failure;
        EXPECT_EQ(r.err, on_standard_error(c.failure + "\n"));
        EXPECT_EQ(r.out.find("Output file:"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Writing indices..."), std::string::npos) << r.out;
        EXPECT_EQ(tree(dir), before) << c.failure;
    }
}

}  // namespace
}  // namespace pim2nb0::testing_support
