// pim2nb0.exe under wine, started from cmd in a folder of a drive of the
// test's own (a wine drive letter that leads to a scratch directory): every
// form a Windows user may give --dir, the drive's root among them, and a
// folder relative to the drive's current folder, whose lock must be the
// lock of the folder where the files go.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "harness.h"

namespace pim2nb0::testing_support {
namespace {

namespace fs = std::filesystem;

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

// "/" alone is left out: wine takes a path that starts with "/" for a Linux
// path, so that it would name the Linux root, not the drive's.
TEST_F(WindowsFolders, TheRootOfTheDrive) {
    for (const std::string& root :
         {std::string("\\"), drive_ + "\\", drive_ + "/", "\\\\?\\" + drive_ + "\\"}) {
        RunResult r = run_from_cmd("work", {"--dir", root, "zm61.pim"});
        EXPECT_EQ(r.exit_status, 0) << root << ": " << r.out << r.err;
        std::map<std::string, Bytes> expected = part_files();
        expected["work"] = bytes_of("<dir>");
        EXPECT_EQ(dir_.snapshot(), expected) << root;

        r = run_from_cmd("work", {"--dir", root, "/b"});
        EXPECT_EQ(r.exit_status, 0) << root << ": " << r.out << r.err;
        EXPECT_EQ(dir_.read("zm61_new.pim"), make_image(PARTS)) << root;
        for (const auto& [name, bytes] : expected) {
            if (name != "work") {
                fs::remove(dir_ / name);
            }
        }
        fs::remove(dir_ / "zm61_new.pim");
    }
}

TEST_F(WindowsFolders, VerbatimAndDotForms) {
    fs::create_directory(dir_ / "out");
    const std::string out = drive_ + "\\out";
    for (const std::string& folder :
         {out + "\\", out + "\\.", "\\\\?\\" + out, "\\\\?\\" + out + "\\", "\\\\?\\" + out + "\\.",
          "\\\\?\\" + drive_ + "\\.\\out\\.\\"}) {
        RunResult r = run_from_cmd("work", {"--dir", folder, "zm61.pim"});
        EXPECT_EQ(r.exit_status, 0) << folder << ": " << r.out << r.err;
        EXPECT_EQ(dir_.snapshot("out"), part_files()) << folder;

        r = run_from_cmd("work", {"--dir", folder, "/b"});
        EXPECT_EQ(r.exit_status, 0) << folder << ": " << r.out << r.err;
        EXPECT_EQ(dir_.read("out/zm61_new.pim"), make_image(PARTS)) << folder;
        fs::remove_all(dir_ / "out");
        fs::create_directory(dir_ / "out");
    }
}

// Windows drops the dots and blanks that end a path, as a name pasted with a
// blank after it has: the split makes the folder without them and writes its
// files there, the build reads them there, and nothing else is left.
TEST_F(WindowsFolders, TrailingDotsAndBlanksOfTheFolder) {
    struct Case {
        std::string folder;  // as given, from the drive's folder "work"
        std::string made;    // the folder the files are in, within the drive
        std::string top;     // the outermost folder the split made
    };
    const Case cases[] = {
        {"out ", "work/out", "work/out"},
        {"new\\out. .", "work/new/out", "work/new"},
        {drive_ + "\\out..", "out", "out"},
    };
    const std::map<std::string, Bytes> work = dir_.snapshot("work");
    for (const Case& c : cases) {
        RunResult r = run_from_cmd("work", {"--dir", c.folder, "zm61.pim"});
        EXPECT_EQ(r.exit_status, 0) << c.folder << ": " << r.out << r.err;
        EXPECT_EQ(dir_.snapshot(c.made), part_files()) << c.folder;

        r = run_from_cmd("work", {"--dir", c.folder, "/b"});
        EXPECT_EQ(r.exit_status, 0) << c.folder << ": " << r.out << r.err;
        EXPECT_EQ(dir_.read(c.made + "/zm61_new.pim"), make_image(PARTS)) << c.folder;
        fs::remove_all(dir_ / c.top);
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
    for (int wait = 0; wait < 600 && !fs::exists(dir_ / "work/pim2nb0.lock"); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(fs::exists(dir_ / "work/pim2nb0.lock")) << "the first run took no lock";

    std::map<std::string, Bytes> before = dir_.snapshot("work");
    r = run_from_cmd("work", {"--dir", drive_, "/b"});
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_NE(r.out.find("Cannot lock " + drive_ + "\\work: another pim2nb0 is working there\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(dir_.snapshot("work"), before);
    EXPECT_EQ(dir_.read("zm61_new.pim"), std::nullopt);
    EXPECT_EQ(dir_.read("pim2nb0.lock"), std::nullopt);
    EXPECT_TRUE(first->running()) << "the first run ended before the second";
}

}  // namespace
}  // namespace pim2nb0::testing_support
