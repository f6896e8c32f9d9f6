// --dir run as a user would: the folder a split makes and a build reads and
// writes there, faults inside it, and, for pim2nb0.exe under wine, every
// form a Windows user may give it on a drive.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "command_line.h"
#include "fault_support.h"
#include "harness.h"
#include "image/image_format.h"

namespace pim2nb0::testing_support {
namespace {

namespace fs = std::filesystem;

// --- Folders ---------------------------------------------------------------------

const char* const FOLDER_SPELLINGS[][2] = {
    {"--dir", "out/a/b"}, {"-d", "out/a/b/"}, {"--dir=out/a/b", nullptr}};

std::vector<std::string> with_folder(const char* const spelling[2], const std::string& last) {
    std::vector<std::string> arguments = {spelling[0]};
    if (spelling[1]) {
        arguments.emplace_back(spelling[1]);
    }
    arguments.push_back(last);
    return arguments;
}

TEST(Folder, SplitMakesItWithItsParentsAndBuildReadsAndWritesThere) {
    for (const auto& spelling : FOLDER_SPELLINGS) {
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
        here["out"] = bytes_of("<dir>");
        EXPECT_EQ(dir.snapshot(), here) << folder << ": the part files here are left alone";
        for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
            EXPECT_EQ(dir.read("out/a/b/" + std::string(part_file_names[slot])),
                      slot == 3 ? std::nullopt : std::optional<Bytes>(known_part(slot)))
                << folder << ": " << part_file_names[slot];
        }

        r = run_program(dir.path(), with_folder(spelling, "/b"));
        EXPECT_EQ(r.exit_status, 0) << folder;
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
        EXPECT_TRUE(dir.read("out/a/b/zm61_new.pim") == image) << folder;
        EXPECT_EQ(dir.snapshot(), here) << folder << ": nothing built here";
    }
}

TEST(Folder, FaultsInsideItWriteNothing) {
    struct Case {
        const char* what;
        std::function<void(const ScratchDirectory&)> setup;
        std::vector<std::string> arguments;
        std::string listing;  // after the banner
    };
    auto earlier_in = [](const ScratchDirectory& dir, const std::string& folder) {
        fs::create_directories(dir / folder);
        for (const char* name : part_file_names) {
            dir.write(folder + "/" + name, bytes_of(std::string("earlier ") + name));
        }
    };
    auto image = [](const ScratchDirectory& dir, const std::string& name, const Bytes& bytes) {
        dir.write(name, bytes);
    };
    const Bytes cut = [] {
        Bytes bytes = known_image();
        bytes.resize(5000);
        return bytes;
    }();
    const std::string out_part3 = in_folder("out", "part3.nb0");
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
             fs::create_directory(d / "out");
             image(d, "out/part3.nb0", known_image());
         },
         {"--dir", "out", "out/part3.nb0"},
         "Input file (PIM): out/part3.nb0\nCannot split out/part3.nb0: it is " + out_part3 +
             ", which the split would overwrite\n"},
        {"a directory where a part file belongs",
         [&](const ScratchDirectory& d) {
             earlier_in(d, "out");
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
        const ListingAndFailure told = failure_apart(c.listing);
        EXPECT_EQ(r.out, BANNER + told.out) << c.what;
        EXPECT_EQ(r.err, told.err) << c.what;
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

std::map<std::string, Bytes> part_files() {
    std::map<std::string, Bytes> files;
    for (std::size_t slot = 0; slot < PARTS.size(); ++slot) {
        if (!PARTS[slot].empty()) {
            files["part" + std::to_string(slot + 1) + ".nb0"] = PARTS[slot];
        }
    }
    return files;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

class WindowsFolders : public testing::Test {
protected:
    void SetUp() override {
        const std::vector<std::string>& command = program_command_line();
        if (command.size() != 2 || command.back().size() < 4 ||
            command.back().compare(command.back().size() - 4, 4, ".exe") != 0) {
            GTEST_SKIP() << "a Windows program under wine";
        }
        RunOptions cmd;
        cmd.program = "cmd";
        std::string prefix =
            trimmed(run_program(dir_.path(), {"/c", "echo", "%WINEPREFIX%"}, cmd).out);
        ASSERT_TRUE(fs::is_directory(prefix + "/dosdevices")) << prefix;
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
        if (!drive_link_.empty()) {
            fs::remove(drive_link_);
        }
    }

    // From cmd, working in `folder` of the test's drive ("" for its root).
    RunResult run_from_cmd(const std::string& folder, const std::vector<std::string>& arguments,
                           RunOptions options = {}) {
        options.program = "cmd";
        std::vector<std::string> line = {"/c", "cd",
                                         "/d", drive_ + "\\" + folder,
                                         "&&", fs::absolute(program_command_line().back())};
        line.insert(line.end(), arguments.begin(), arguments.end());
        return run_program(dir_.path(), line, options);
    }

    ScratchDirectory dir_;
    std::string drive_;  // "P:"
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
    struct Case {
        std::string folder;  // as given
        bool there;          // "out" is there before the split
        std::string made;    // the folder the files are in, within the drive
        std::string top;     // the outermost folder to remove after the case
    };
    const std::string out = drive_ + "\\out";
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
    const std::map<std::string, Bytes> work = dir_.snapshot("work");
    for (const Case& c : cases) {
        if (c.there) {
            fs::create_directory(dir_ / "out");
        }
        RunResult r = run_from_cmd("work", {"--dir", c.folder, "zm61.pim"});
        EXPECT_EQ(r.exit_status, 0) << c.folder << ": " << r.out << r.err;
        std::map<std::string, Bytes> expected = part_files();
        if (c.made.empty()) {
            expected["work"] = bytes_of("<dir>");
        }
        EXPECT_EQ(dir_.snapshot(c.made), expected) << c.folder;

        r = run_from_cmd("work", {"--dir", c.folder, "/b"});
        EXPECT_EQ(r.exit_status, 0) << c.folder << ": " << r.out << r.err;
        const std::string made = c.made.empty() ? "" : c.made + "/";
        EXPECT_EQ(dir_.read(made + "zm61_new.pim"), make_image(PARTS)) << c.folder;
        for (const auto& [name, bytes] : part_files()) {
            fs::remove(dir_ / (made + name));
        }
        fs::remove(dir_ / (made + "zm61_new.pim"));
        if (!c.top.empty()) {
            fs::remove_all(dir_ / c.top);
        }
        EXPECT_EQ(dir_.snapshot("work"), work) << c.folder << ": a folder left";
        EXPECT_EQ(dir_.snapshot().size(), 1u) << c.folder << ": a folder left";
    }
}

// "P:" is the drive's current folder, the one cmd works in: the files, the
// lock and the sweep are all there, so that a run already working there
// holds off a second one.
TEST_F(WindowsFolders, DriveRelativeFolderIsTheDrivesCurrentFolder) {
    RunResult r = run_from_cmd("work", {"--dir", drive_, "zm61.pim"});
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    std::map<std::string, Bytes> expected = part_files();
    expected["zm61.pim"] = make_image(PARTS);
    EXPECT_EQ(dir_.snapshot("work"), expected);
    EXPECT_EQ(dir_.read("part1.nb0"), std::nullopt);

    // A split of standard input, a pipe whose writer has yet to write,
    // holds the lock of the folder it works in while it waits for its image.
    // (A console nobody types on is refused at once.)
    RunOptions console;
    console.standard_input = Bytes{};
    console.standard_input_stays_open = true;
    console.program = "cmd";
    std::unique_ptr<RunningProgram> first =
        start_program(dir_.path(),
                      {"/c", "cd", "/d", drive_ + "\\work", "&&",
                       fs::absolute(program_command_line().back()), "-"},
                      console);
    ASSERT_TRUE(wait_until(*first, [&] { return fs::exists(dir_ / "work/pim2nb0.lock"); }))
        << "the first run took no lock";

    std::map<std::string, Bytes> before = dir_.snapshot("work");
    r = run_from_cmd("work", {"--dir", drive_, "/b"});
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_NE(
        r.err.find("pim2nb0: cannot lock " + drive_ + "\\work: another pim2nb0 is working there\n"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(dir_.snapshot("work"), before);
    EXPECT_EQ(dir_.read("zm61_new.pim"), std::nullopt);
    EXPECT_EQ(dir_.read("pim2nb0.lock"), std::nullopt);
    EXPECT_TRUE(first->running()) << "the first run ended before the second";
}

}  // namespace
}  // namespace pim2nb0::testing_support
