// An image read as a stream, run as a user would: standard input fed in
// pieces, ending early, redirected from a file, a terminal or none at all,
// closed standard streams, and named pipes, POSIX and Windows ones.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "harness.h"
#include "image/image_format.h"

namespace pim2nb0::testing_support {
namespace {

namespace fs = std::filesystem;

// --- Standard input ------------------------------------------------------------------

TEST(StandardInput, SplitFromAPipeFedInSmallPieces) {
    struct Case {
        std::vector<std::string> arguments;
        std::size_t piece;
        std::size_t trailer;  // bytes after part 5, never read
        std::string folder;
    };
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
        std::size_t length;
        std::size_t full_rows;  // of the listing before the failure
        std::string failure;
    };
    const std::string open_row_3 = "Part 3 (IMGFS) size: 0xf4240 Type: \n";
    const std::string part_3 = "image is truncated: part 3 (IMGFS) ends at byte 1004161, ";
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
            expected += c.full_rows == 0 && c.length < INDEX_BLOCK_SIZE
                            ? "Cannot split -: " + c.failure + "\n"
                            : c.failure + "\n";
            const ListingAndFailure told = failure_apart(expected);
            EXPECT_EQ(r.out, told.out) << c.length << " bytes, " << folder;
            EXPECT_EQ(r.err, told.err) << c.length << " bytes, " << folder;
            EXPECT_EQ(tree(dir), before) << c.length << " bytes, " << folder;
        }
    }
}

// Folders made for the part files go again with a split that fails, as a
// stream can fail only once they are made.
TEST(StandardInput, EndingEarlyRemovesTheFoldersItMade) {
    ScratchDirectory dir;
    Bytes image = known_image();
    image.resize(700000);
    RunResult r = run_program(dir.path(), {"--dir", "new/deeper", "-"}, fed(image, 3000));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.rfind("pim2nb0: cannot split -: image is truncated: part 3 (IMGFS)", 0), 0u)
        << r.err;
    EXPECT_TRUE(dir.snapshot().empty());
}

// Standard input redirected from the file `name`, as a shell does it.
RunOptions input_from(const std::string& name) {
    RunOptions options;
    options.wrapper = {"/bin/sh", "-c", "exec \"$@\" < " + name, "sh"};
    return options;
}

// A file redirected to standard input is read as a stream, and split.
TEST(StandardInput, RedirectedFromAFile) {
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
    dir.write("part3.nb0", image);
    RunResult r = run_program(dir.path(), {"-"}, input_from("part3.nb0"));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, BANNER + "Input file (PIM): -\n");
    EXPECT_EQ(r.err, "pim2nb0: cannot split -: it is part3.nb0, which the split would overwrite\n");
    EXPECT_EQ(dir.snapshot(), (std::map<std::string, Bytes>{{"part3.nb0", image}}));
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
    const std::vector<std::string> forms[] = {
        {"-"},           {"--dir", "new/deeper", "-"}, {"--parts", "3", "-"},     {"--", "-"},
        {"--list", "-"}, {"-l", "--parts", "1", "-"},  {"--json", "--list", "-"},
    };
    for (auto [input, options] : inputs) {
        if (std::string(input) == "closed") {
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
            bool json = arguments[0] == "--json";
            EXPECT_EQ(r.out, json ? "" : failure_apart(listing).out) << shown;
            EXPECT_EQ(r.err, on_standard_error(reason)) << shown;
            EXPECT_EQ(tree(dir), before) << shown;
        }
    }
}

// With standard output or error closed, no file the program writes takes
// its place: the part files hold their parts alone, and the run fails as a
// run whose output can't be written does.
TEST(StandardInput, ClosedStandardStreamsAreNoPlaceForFiles) {
    struct Case {
        const char* redirections;
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const std::string cannot_write = "pim2nb0: cannot write to standard output: ";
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
        bool some = c.arguments[0] == "--parts";
        for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
            bool written = slot != 3 && (!some || slot == 0 || slot == 2);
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
        for (const std::string folder : {"", "out/"}) {
            for (const char* name : part_file_names) {
                dir.write(folder + name, bytes_of(std::string("earlier ") + name));
            }
        }
        ASSERT_EQ(::mkfifo((dir / "image.fifo").c_str(), 0644), 0);
        // Held open for writing before the program starts, as a writer that
        // is on its way; the feeder closes it at the end of the bytes.
        int writer = ::open((dir / "image.fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        std::unique_ptr<RunningProgram> program = start_program(dir.path(), c.arguments);
        program->feed(writer, c.image, c.piece);
        RunResult r = program->wait();
        EXPECT_EQ(r.exit_status, c.status) << what;
        EXPECT_EQ(r.out, c.out) << what;
        const std::string folder = what == "--dir" ? "out/" : "";
        // The earlier part file of the empty slot 4 is told of after a split.
        const bool split = c.status == 0 && what != "--list";
        const std::string part4 = folder.empty() ? "part4.nb0" : in_folder("out", "part4.nb0");
        EXPECT_EQ(r.err, split ? "pim2nb0: " + part4 +
                                     " is from before and was left as it is; a build here takes "
                                     "it in\n"
                               : "")
            << what;
        for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
            const std::string name = part_file_names[slot];
            Bytes expected =
                c.written.count(name) != 0 ? known_part(slot) : bytes_of("earlier " + name);
            EXPECT_EQ(dir.read(folder + name), expected) << what << ": " << name;
        }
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
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"image.fifo"}, "Input file (PIM): image.fifo\nCannot split image.fifo" + empty},
        {{"--list", "image.fifo"}, "Input file (PIM): image.fifo\nCannot list image.fifo" + empty},
        {{"--json", "--list", "image.fifo"}, ""},
    };
    for (const auto& [arguments, out] : cases) {
        RunResult r = run_program(dir.path(), arguments);
        EXPECT_EQ(r.exit_status, 1) << arguments[0];
        // The original form keeps its line in the listing.
        const bool original = arguments.size() == 1;
        EXPECT_EQ(r.out, out.empty() ? ""
                         : original  ? BANNER + out
                                     : BANNER + failure_apart(out).out)
            << arguments[0];
        EXPECT_EQ(r.err, original ? "" : on_standard_error("Cannot list image.fifo" + empty))
            << arguments[0];
        EXPECT_EQ(dir.snapshot(), before) << arguments[0];
    }
}

// A Windows named pipe given by name is read as a stream too, served in
// pieces by serve_pipe.exe, which the shell starts and waits for.
TEST(NamedPipe, WindowsPipeReadAsAStream) {
    const std::vector<std::string>& command = program_command_line();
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
        const std::string folder = c.arguments.empty() || c.arguments[0] != "--dir" ? "" : "out/";
        bool written = c.status == 0 && (c.arguments.empty() || c.arguments[0] == "--dir");
        for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
            EXPECT_EQ(dir.read(folder + part_file_names[slot]),
                      written && slot != 3 ? std::optional<Bytes>(known_part(slot)) : std::nullopt)
                << what << ": " << part_file_names[slot];
        }
    }
}

}  // namespace
}  // namespace pim2nb0::testing_support
