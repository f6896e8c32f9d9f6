// pim2nb0.exe started as from Explorer, under wine: standard input, output
// and error on one terminal give it a console of its own, as double-clicking
// it or dropping something on it does. Paths are given as Explorer gives
// them, full and in Windows form.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <unistd.h>

#include "cli/explorer.h"
#include "cli/render_text.h"
#include "harness.h"

namespace pim2nb0::testing_support {
namespace {

namespace fs = std::filesystem;

bool is_windows_program() {
    std::string name = program_file_name();
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0;
}

// Wine's drive Z: is the Linux root.
std::string windows_form(std::string path) {
    for (char& c : path) {
        c = c == '/' ? '\\' : c;
    }
    return "Z:" + path;
}

std::string usage_text(const std::string& name = program_file_name()) {
    return BANNER + "Usage: \nSplit: " + name + " <pim file>\nBuild: " + name + " /b\n";
}

const std::vector<Bytes> PARTS = {pattern_bytes(2500, 1),
                                  {},
                                  pattern_bytes(1001, 3),
                                  pattern_bytes(1000, 4),
                                  pattern_bytes(999, 5)};

std::map<std::string, Bytes> part_files(const std::vector<Bytes>& parts) {
    std::map<std::string, Bytes> files;
    for (std::size_t slot = 0; slot < parts.size(); ++slot) {
        if (!parts[slot].empty()) {
            files["part" + std::to_string(slot + 1) + ".nb0"] = parts[slot];
        }
    }
    return files;
}

// Nested folders in `dir` whose path, as Windows has it, is over 300
// characters; their name within `dir`.
std::string make_long_folder(const ScratchDirectory& dir) {
    std::string name = "long";
    while (windows_form(dir / name).size() <= 300) {
        name += "/" + std::string(60, static_cast<char>('a' + name.size() % 26));
    }
    fs::create_directories(dir / name);
    return name;
}

// Whether the program ends before the harness takes it to hang, with `key`
// pressed for as long as it runs where one is given (a key that comes
// before it starts to wait is dropped).
bool ends_in_time(RunningProgram& program, const char* key = nullptr) {
    const auto until = std::chrono::steady_clock::now() + HANG_LIMIT;
    while (program.running()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        if (key != nullptr) {
            program.type(key);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(key != nullptr ? 100 : 10));
    }
    return true;
}

bool ends_by_itself(RunningProgram& program) {
    return ends_in_time(program);
}

bool closed_by_a_key(RunningProgram& program) {
    return ends_in_time(program, "x");
}

// Started on a console of its own: shows the prompt, is still waiting a
// moment later, and ends once a key is pressed. The program under test, or
// `program_file` in its place.
RunResult run_from_explorer(const std::string& directory, const std::vector<std::string>& arguments,
                            const std::optional<std::string>& program_file = std::nullopt) {
    RunOptions options;
    options.console = true;
    options.program = program_file;
    std::unique_ptr<RunningProgram> program = start_program(directory, arguments, options);
    EXPECT_TRUE(program->wait_for_text(PRESS_ANY_KEY)) << "no prompt";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(program->running()) << "closed without waiting for a key";
    EXPECT_TRUE(closed_by_a_key(*program)) << "still running after keys were pressed";
    RunResult result = program->wait();
    // Wine's console on a terminal echoes a key at once, even one the program
    // then drops; a Windows console echoes only for a program reading a line.
    std::string& out = result.out;
    std::size_t prompt = out.rfind(PRESS_ANY_KEY);
    if (prompt != std::string::npos) {
        std::size_t end = prompt + std::strlen(PRESS_ANY_KEY);
        if (out.find_first_not_of('x', end) == std::string::npos) {
            out.erase(end);
        }
    }
    return result;
}

class Explorer : public testing::Test {
protected:
    void SetUp() override {
        if (!is_windows_program()) {
            GTEST_SKIP() << "not a Windows program";
        }
        fs::create_directory(dir_ / "start");
    }
    // Where Explorer starts the program: any folder but the one dropped.
    std::string start() const { return dir_ / "start"; }

    ScratchDirectory dir_;
};

TEST_F(Explorer, DoubleClickedShowsUsageAndHowToDrop) {
    RunResult r = run_from_explorer(start(), {});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, terminal_text(usage_text() + drop_hint(program_file_name()) + "\n\n" +
                                   PRESS_ANY_KEY));
    EXPECT_TRUE(fs::is_empty(start()));
}

TEST_F(Explorer, DroppedImageIsSplitBesideIt) {
    fs::create_directory(dir_ / "images");
    Bytes image = make_image(PARTS);
    dir_.write("images/zm61.pim", image);
    std::string image_path = windows_form(dir_ / "images/zm61.pim");
    RunResult r = run_from_explorer(start(), {image_path});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out.rfind(BANNER + "Input file (PIM): " + image_path + "\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Part 5 (ExtROM) size: 0x3e7 Type: Unknown\nPart files written to " +
                         windows_form(dir_ / "images") + "\n\n" + PRESS_ANY_KEY),
              std::string::npos)
        << r.out;
    std::map<std::string, Bytes> expected = part_files(PARTS);
    expected["zm61.pim"] = image;
    EXPECT_EQ(dir_.snapshot("images"), expected);
    EXPECT_TRUE(fs::is_empty(start()));
}

TEST_F(Explorer, DroppedFolderIsBuiltIn) {
    fs::create_directory(dir_ / "parts");
    for (const auto& [name, bytes] : part_files(PARTS)) {
        dir_.write("parts/" + name, bytes);
    }
    std::string folder = windows_form(dir_ / "parts");
    RunResult r = run_from_explorer(start(), {folder});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_NE(r.out.find("Output file: " + folder + "\\zm61_new.pim\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(dir_.read("parts/zm61_new.pim"), make_image(PARTS));
    EXPECT_TRUE(fs::is_empty(start()));
}

// A folder with no part file in it, the image's own folder for one, builds
// nothing: no image of five empty slots.
TEST_F(Explorer, DroppedFolderWithoutPartFilesBuildsNothing) {
    fs::create_directory(dir_ / "empty");
    fs::create_directory(dir_ / "image only");
    dir_.write("image only/zm61.pim", make_image(PARTS));
    for (const char* name : {"empty", "image only"}) {
        std::map<std::string, Bytes> before = dir_.snapshot(name);
        std::string folder = windows_form(dir_ / name);
        RunResult r = run_from_explorer(start(), {folder});
        EXPECT_EQ(r.exit_status, 1) << name;
        std::string expected = BANNER;
        expected += no_part_files(folder) + "\n\n" + PRESS_ANY_KEY;
        EXPECT_EQ(r.out, terminal_text(expected)) << name;
        EXPECT_EQ(dir_.snapshot(name), before) << name;
    }
    EXPECT_TRUE(fs::is_empty(start()));
}

// A shortcut, the Run box, `start` or a scheduled task with options runs
// them as cmd would, and then waits too.
TEST_F(Explorer, CommandLinesRunAsFromCmdAndThenWait) {
    fs::create_directory(dir_ / "parts");
    for (const auto& [name, bytes] : part_files(PARTS)) {
        dir_.write("parts/" + name, bytes);
    }
    dir_.write("zm61.pim", make_image(PARTS));
    const std::string image = windows_form(dir_ / "zm61.pim");
    const std::string parts = windows_form(dir_ / "parts");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string shown;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: pim2nb0 <pim file>"},
        {{"/?"}, 0, "Usage: pim2nb0 <pim file>"},
        {{"--version"}, 0, std::string("pim2nb0 ") + PIM2NB0_TEST_VERSION + "\n"},
        {{"-l", image}, 0, "SHA-256"},
        {{"--list", image}, 0, "SHA-256"},
        {{"--dir", parts, "/b"}, 0, "Output file: " + parts + "\\zm61_new.pim\n"},
        {{"--list", "--frob", image}, 2, "pim2nb0: unknown option '--frob'\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run_from_explorer(start(), c.arguments);
        EXPECT_EQ(r.exit_status, c.status) << c.arguments[0];
        EXPECT_NE(r.out.find(terminal_text(c.shown)), std::string::npos) << c.arguments[0] << ":\n"
                                                                         << r.out;
        EXPECT_EQ(r.out.find("Input file (PIM): " + c.arguments[0]), std::string::npos)
            << c.arguments[0] << " taken for an image:\n"
            << r.out;
        std::string end = std::string("\n\n") + PRESS_ANY_KEY;
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), end.size())), end)
            << c.arguments[0];
    }
    EXPECT_EQ(dir_.read("parts/zm61_new.pim"), make_image(PARTS));
    EXPECT_TRUE(fs::is_empty(start()));
}

// --no-wait: for a shortcut or a scheduled task that must end by itself.
TEST_F(Explorer, NoWaitEndsByItself) {
    dir_.write("zm61.pim", make_image(PARTS));
    RunOptions options;
    options.console = true;
    std::unique_ptr<RunningProgram> program =
        start_program(start(), {"--no-wait", windows_form(dir_ / "zm61.pim")}, options);
    RunResult r = program->wait();
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out.find(PRESS_ANY_KEY), std::string::npos) << r.out;
    EXPECT_EQ(dir_.snapshot("start"), part_files(PARTS));

    // Written last, where it is refused, it is heeded all the same: a task
    // with it at the end must not wait for a key nobody presses.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{windows_form(dir_ / "zm61.pim"), "--no-wait"},
          std::vector<std::string>{"--list", windows_form(dir_ / "zm61.pim"), "--no-wait"}}) {
        program = start_program(start(), arguments, options);
        EXPECT_TRUE(ends_by_itself(*program)) << arguments[0] << ": waits for a key";
        closed_by_a_key(*program);
        r = program->wait();
        EXPECT_EQ(r.exit_status, 2) << arguments[0] << ": " << r.out;
        EXPECT_NE(r.out.find("--no-wait must come before the pim file"), std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find(PRESS_ANY_KEY), std::string::npos) << r.out;
    }
}

// Shift or Ctrl alone, as the first key of Shift+letter or Ctrl+C, leaves
// the window open; a letter closes it. A terminal can't send a modifier
// alone: a helper puts it into the console's input. The program runs as a
// copy of its own name, for the helper to find it by.
TEST_F(Explorer, ModifierKeysAloneLeaveTheWindowOpen) {
    const std::vector<std::string>& command = program_command_line();
    std::string helper = fs::path(command.back()).replace_filename("console_keys.exe").string();
    if (command.size() != 2 || !fs::exists(helper)) {
        GTEST_SKIP() << "under wine, with console_keys.exe beside the program";
    }
    std::string name = "pim2nb0-keys-" + std::to_string(::getpid()) + ".exe";
    fs::copy_file(command.back(), dir_ / name);
    RunOptions options;
    options.console = true;
    options.program = dir_ / name;
    std::unique_ptr<RunningProgram> program = start_program(start(), {}, options);
    ASSERT_TRUE(program->wait_for_text(PRESS_ANY_KEY));
    for (const char* key : {"shift", "ctrl", "shift"}) {
        RunOptions press;
        press.program = helper;
        RunResult pressed = run_program(start(), {name, key}, press);
        EXPECT_EQ(pressed.exit_status, 0) << key << ": " << pressed.err;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_TRUE(program->running()) << "closed by " << key << " alone";
    }
    program->type("x");
    EXPECT_TRUE(ends_by_itself(*program)) << "still open after a letter";
    RunResult r = program->wait();
    EXPECT_EQ(r.out,
              terminal_text(usage_text("pim2nb0-keys-" + std::to_string(::getpid()) + ".exe") +
                            drop_hint(name) + "\n\n" + PRESS_ANY_KEY));
}

TEST_F(Explorer, DroppedMissingPathIsReported) {
    std::string missing = windows_form(dir_ / "gone.pim");
    RunResult r = run_from_explorer(start(), {missing});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.out.find("Input file (PIM): " + missing + "\nFailed opening input file!\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Explorer, SeveralDroppedPathsWriteNothing) {
    fs::create_directory(dir_ / "parts");
    dir_.write("parts/part1.nb0", PARTS[0]);
    dir_.write("zm61.pim", make_image(PARTS));
    std::map<std::string, Bytes> before = dir_.snapshot();
    RunResult r =
        run_from_explorer(start(), {windows_form(dir_ / "zm61.pim"), windows_form(dir_ / "parts")});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.out.find(std::string(ONE_AT_A_TIME) + "\n\n" + PRESS_ANY_KEY), std::string::npos)
        << r.out;
    EXPECT_EQ(dir_.snapshot(), before);
    EXPECT_EQ(dir_.snapshot("parts"), part_files({PARTS[0]}));
    EXPECT_TRUE(fs::is_empty(start()));
}

// From cmd, a script, or with anything redirected, the console is not the
// program's alone: it runs as it always has, in the working directory, and
// ends without waiting for a key.
TEST_F(Explorer, SharedOrRedirectedConsoleRunsAsAlways) {
    Bytes image = make_image(PARTS);
    dir_.write("zm61.pim", image);
    std::string image_path = windows_form(dir_ / "zm61.pim");
    for (bool stdout_to_terminal : {false, true}) {
        ScratchDirectory working;
        RunOptions options;
        options.stdout_to_terminal = stdout_to_terminal;  // input stays /dev/null
        RunResult r = run_program(working.path(), {image_path}, options);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out.find(PRESS_ANY_KEY), std::string::npos) << r.out;
        EXPECT_EQ(working.snapshot(), part_files(PARTS)) << stdout_to_terminal;

        r = run_program(working.path(), {windows_form(dir_.path())}, options);
        EXPECT_EQ(r.exit_status, 1) << "a folder is no image to a console program";
    }
    EXPECT_EQ(dir_.read("part1.nb0"), std::nullopt);
    RunResult r = run_program(start(), {});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, usage_text());
}

// Every line written to the console must be there when the program ends,
// however quickly it ends.
TEST_F(Explorer, UsageIsWholeOnATerminal) {
    RunOptions options;
    options.stdout_to_terminal = true;
    for (int run = 0; run < 10; ++run) {
        RunResult r = run_program(start(), {}, options);
        EXPECT_EQ(r.out, terminal_text(usage_text())) << "run " << run;
    }
}

// Past MAX_PATH, which Windows' file functions take only in the \\?\ form.
TEST_F(Explorer, SplitAndBuildInAFolderPastMaxPath) {
    std::string folder = make_long_folder(dir_);
    Bytes image = make_image(PARTS);
    dir_.write(folder + "/zm61.pim", image);
    RunResult r = run_from_explorer(start(), {windows_form(dir_ / folder + "/zm61.pim")});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    std::map<std::string, Bytes> expected = part_files(PARTS);
    expected["zm61.pim"] = image;
    EXPECT_EQ(dir_.snapshot(folder), expected);

    fs::remove(dir_ / folder + "/zm61.pim");
    r = run_from_explorer(start(), {windows_form(dir_ / folder)});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    expected.erase("zm61.pim");
    expected["zm61_new.pim"] = image;
    EXPECT_EQ(dir_.snapshot(folder), expected);
}

// The command lines that the installer puts on Explorer's menus, run as
// Explorer runs them: the path clicked put for %1 or %V, the line split into
// arguments as a Windows program splits its own, on a console of its own.
// PIM2NB0_INSTALLED_MENUS names a file of lines "<verb's key>\t<command
// line>", as the installer's test reads them from the registry.

// A command line's arguments, as Windows' C runtime splits it: blanks part
// them outside quotes, 2n backslashes and a quote are n backslashes and a
// quote that opens or closes, 2n+1 backslashes and a quote n backslashes and
// the quote itself.
std::vector<std::string> split_command_line(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (in_word) {
                words.push_back(word);
                word.clear();
                in_word = false;
            }
            continue;
        }
        in_word = true;
        if (c == '\\') {
            std::size_t run = line.find_first_not_of('\\', i) - i;
            if (i + run < line.size() && line[i + run] == '"') {
                word.append(run / 2, '\\');
                if (run % 2 == 1) {
                    word += '"';
                    ++i;
                }
            } else {
                word.append(run, '\\');
            }
            i += run - 1;
        } else if (c == '"') {
            quoted = !quoted;
        } else {
            word += c;
        }
    }
    if (in_word) {
        words.push_back(word);
    }
    return words;
}

TEST(SplitCommandLine, AsWindowsSplitsIt) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {R"("C:\a b\p.exe" --list "Z:\x y\z.pim")",
         {R"(C:\a b\p.exe)", "--list", R"(Z:\x y\z.pim)"}},
        {R"(p "C:\" /b)", {"p", R"(C:" /b)"}},
        {R"(p "C:\\" /b)", {"p", R"(C:\)", "/b"}},
        {R"(p a\\b  "")", {"p", R"(a\\b)", ""}},
    };
    for (const auto& [line, words] : cases) {
        EXPECT_EQ(split_command_line(line), words) << line;
    }
}

// Replaces every `placeholder` in `line` with `path`.
std::string expanded(std::string line, const std::string& placeholder, const std::string& path) {
    for (std::size_t at = line.find(placeholder); at != std::string::npos;
         at = line.find(placeholder, at + path.size())) {
        line.replace(at, placeholder.size(), path);
    }
    return line;
}

class Installed : public Explorer {
protected:
    void SetUp() override {
        const char* menus = std::getenv("PIM2NB0_INSTALLED_MENUS");
        if (menus == nullptr) {
            GTEST_SKIP() << "no installed menus (PIM2NB0_INSTALLED_MENUS)";
        }
        Explorer::SetUp();
        std::ifstream file(menus);
        std::string line;
        while (std::getline(file, line)) {
            std::size_t tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos) << line;
            menus_[line.substr(0, tab)] = line.substr(tab + 1);
        }
    }

    // The verb at `key` run on `path`, Windows' form of a path in `dir_`.
    RunResult run_verb(const std::string& key, const std::string& placeholder,
                       const std::string& path) {
        auto menu = menus_.find(key);
        if (menu == menus_.end()) {
            ADD_FAILURE() << "no verb " << key;
            return {};
        }
        std::vector<std::string> words =
            split_command_line(expanded(menu->second, placeholder, path));
        SCOPED_TRACE(key);
        return run_from_explorer(start(), {words.begin() + 1, words.end()}, words.front());
    }

    std::map<std::string, std::string> menus_;
};

const char SPLIT[] = R"(SystemFileAssociations\.pim\shell\pim2nb0.split)";
const char LIST[] = R"(SystemFileAssociations\.pim\shell\pim2nb0.list)";
const char BUILD_FOLDER[] = R"(Directory\shell\pim2nb0.build)";
const char BUILD_BACKGROUND[] = R"(Directory\Background\shell\pim2nb0.build)";

// Folders with blanks and letters of other alphabets in their names, and
// one past MAX_PATH.
std::vector<std::string> awkward_folders(const ScratchDirectory& dir) {
    fs::create_directories(dir / "Прошивка ZM61/образ 1");
    fs::create_directories(dir / "固件 parts");
    return {"Прошивка ZM61/образ 1", "固件 parts", make_long_folder(dir)};
}

TEST_F(Installed, SplitAndListAnImageBesideItself) {
    Bytes image = make_image(PARTS);
    for (const std::string& folder : awkward_folders(dir_)) {
        dir_.write(folder + "/my zm61 ß.pim", image);
        std::string image_path = windows_form(dir_ / folder + "/my zm61 ß.pim");
        RunResult r = run_verb(LIST, "%1", image_path);
        EXPECT_EQ(r.exit_status, 0) << r.out;
        EXPECT_NE(r.out.find("SHA-256"), std::string::npos) << r.out;
        EXPECT_EQ(dir_.snapshot(folder).size(), 1u) << folder << ": the listing wrote";

        r = run_verb(SPLIT, "%1", image_path);
        EXPECT_EQ(r.exit_status, 0) << r.out;
        std::string announced = BANNER;
        announced += "Input file (PIM): " + image_path + "\n";
        EXPECT_EQ(r.out.rfind(announced, 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Part files written to " + windows_form(dir_ / folder) + "\n\n" +
                             PRESS_ANY_KEY),
                  std::string::npos)
            << r.out;
        std::map<std::string, Bytes> expected = part_files(PARTS);
        expected["my zm61 ß.pim"] = image;
        EXPECT_EQ(dir_.snapshot(folder), expected) << folder;
    }
    EXPECT_TRUE(fs::is_empty(start()));
}

TEST_F(Installed, BuildInAFolderAndOnItsBackground) {
    for (const char* key : {BUILD_FOLDER, BUILD_BACKGROUND}) {
        ScratchDirectory dir;
        for (const std::string& folder : awkward_folders(dir)) {
            for (const auto& [name, bytes] : part_files(PARTS)) {
                dir.write((fs::path(folder) / name).string(), bytes);
            }
            std::string path = windows_form(dir / folder);
            RunResult r = run_verb(key, "%V", path);
            EXPECT_EQ(r.exit_status, 0) << key << ": " << r.out;
            EXPECT_NE(r.out.find("Output file: " + path + "\\zm61_new.pim\n"), std::string::npos)
                << r.out;
            EXPECT_EQ(dir.read(folder + "/zm61_new.pim"), make_image(PARTS))
                << key << " " << folder;
        }
        fs::create_directory(dir / "no parts");
        RunResult r = run_verb(key, "%V", windows_form(dir / "no parts"));
        EXPECT_EQ(r.exit_status, 1) << r.out;
        // A command line with an option: its failure after the program's name.
        EXPECT_NE(r.out.find("pim2nb0: no part files in " + windows_form(dir / "no parts") +
                             "\\.; nothing was built.\n\n" + PRESS_ANY_KEY),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(fs::is_empty(dir / "no parts"));
    }
    EXPECT_TRUE(fs::is_empty(start()));
}

// A drive's root, as a card or a stick holds the part files: Explorer hands
// it on as "E:\", a drive of wine's here.
TEST_F(Installed, BuildOnTheBackgroundOfADrive) {
    RunOptions cmd;
    cmd.program = "cmd";
    std::string prefix = run_program(dir_.path(), {"/c", "echo", "%WINEPREFIX%"}, cmd).out;
    prefix.erase(prefix.find_last_not_of("\r\n ") + 1);
    ScratchDirectory drive;
    std::string link;
    std::string letter;
    for (char c = 'p'; c <= 'y' && link.empty(); ++c) {
        std::error_code taken;
        fs::create_symlink(drive.path(), prefix + "/dosdevices/" + c + ":", taken);
        if (!taken) {
            link = prefix + "/dosdevices/" + c + ":";
            letter = std::string(1, static_cast<char>(c - 'a' + 'A'));
        }
    }
    ASSERT_FALSE(link.empty()) << "no drive letter free in " << prefix;
    for (const auto& [name, bytes] : part_files(PARTS)) {
        drive.write(name, bytes);
    }
    for (const char* key : {BUILD_FOLDER, BUILD_BACKGROUND}) {
        RunResult r = run_verb(key, "%V", letter + ":\\");
        EXPECT_EQ(r.exit_status, 0) << key << ": " << r.out;
        EXPECT_EQ(drive.read("zm61_new.pim"), make_image(PARTS)) << key;
        fs::remove(drive / "zm61_new.pim");
    }
    fs::remove(link);
}

}  // namespace
}  // namespace pim2nb0::testing_support
