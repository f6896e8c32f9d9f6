#include "cli/options.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace pim2nb0 {
namespace {

// Gives the word that starts the text of describe, so the expected strings depend on these
// spellings. With no default in the switch, a compiler that checks enum switches can warn when
// CommandKind gains a value without a case.
const char* kind_name(CommandKind kind) {
    switch (kind) {
        case CommandKind::usage: return "usage";
        case CommandKind::split: return "split";
        case CommandKind::build: return "build";
        case CommandKind::list: return "list";
        case CommandKind::verify: return "verify";
        case CommandKind::help: return "help";
        case CommandKind::version: return "version";
    }
    // Reached only by a value that matches no enumerator, which would otherwise run off the end of
    // a function that must return something.
    return "?";
}

// One line that shows every field that is set, e.g. "split image 'a' parts 1,3 original".
std::string describe(const Command& command) {
    // The fields follow in a fixed order, whatever the order of the arguments: '--list --no-wait
    // --json -' is expected as "list image '-' json no-wait".
    std::string text = kind_name(command.kind);
    // An empty string counts as unset and leaves no trace in the text. The quotes keep blanks in a
    // name visible, as in '../v 2.pim'.
    if (!command.image.empty()) {
        text += " image '" + command.image + "'";
    }
    if (!command.folder.empty()) {
        text += " dir '" + command.folder + "'";
    }
    // Slots are stored from 0 but typed and shown from 1, so index 2 becomes 3. Walking the array
    // gives ascending numbers without repeats: '5,1' is shown as 1,5 and '3,3' as 3.
    std::string slots;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (command.parts && (*command.parts)[slot]) {
            slots += (slots.empty() ? "" : ",") + std::to_string(slot + 1);
        }
    }
    // Asks whether a choice was made, not whether slots has text. A choice with no slot set would
    // show as a bare ' parts ' and so still differ from no choice, which means all parts.
    if (command.parts) {
        text += " parts " + slots;
    }
    if (!command.output.empty()) {
        text += " output '" + command.output + "'";
    }
    if (command.json) {
        text += " json";
    }
    if (command.no_wait) {
        text += " no-wait";
    }
    if (command.quiet) {
        text += " quiet";
    }
    // original_form starts out true in Command, so the parser has to clear it for the forms with
    // options. If it did not, the row '--json /b' would read 'build json original' and fail.
    if (command.original_form) {
        text += " original";
    }
    return text;
}

std::string parse(const std::vector<std::string>& arguments, const NamesFile& names_file = {}) {
    std::vector<const char*> argv = {"pim2nb0"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    auto result = parse_arguments(static_cast<int>(argv.size() - 1), argv.data(), names_file);
    if (const auto* error = std::get_if<UsageError>(&result)) {
        return "error: " + error->problem + (error->no_wait ? " (no-wait)" : "");
    }
    const Command& command = std::get<Command>(result);
    return describe(command) + (command.near_option.empty() ? "" : " near " + command.near_option);
}

// A folder where nothing has the name of the first argument.
bool names_nothing(std::string_view /*name*/) {
    return false;
}

// One row of the table. The arguments leave out the program name, which parse adds; expected
// points to a string literal, so it stays valid.
struct Case {
    std::vector<std::string> arguments;
    const char* expected;
};

TEST(ParseArguments, EveryForm) {
    const Case cases[] = {
        // The original forms take the first argument alone, whatever it looks like.
        {{}, "usage original"},
        {{"/b"}, "build original"},
        {{"/B"}, "build original"},
        {{"/b", "x", "-", "/b", "/frob"}, "build original"},
        {{"zm61.pim"}, "split image 'zm61.pim' original"},
        {{"zm61.pim", "notes", "/x", "-", "/D", "/l/", "x-y"}, "split image 'zm61.pim' original"},
        {{"zm61.pim", "--", "--list"}, "split image 'zm61.pim' original"},
        {{"zm61.pim", "--", "--verfy", "-x"}, "split image 'zm61.pim' original"},
        {{"/B", "--", "--dir", "out"}, "build original"},
        {{"/b", "--", "--lsit"}, "build original"},
        {{"-odd.pim"}, "split image '-odd.pim' original"},
        {{"/x"}, "split image '/x' original"},
        {{"/bb"}, "split image '/bb' original"},
        {{"--frob"}, "split image '--frob' original"},
        {{"--list=x"}, "split image '--list=x' original"},
        {{"--dirx"}, "split image '--dirx' original"},
        {{"--partsx", "a.pim"}, "split image '--partsx' original"},
        {{"-L"}, "split image '-L' original"},
        {{"/D", "out"}, "split image '/D' original"},
        {{"zm61.pim", "--no-wait"}, "error: --no-wait must come before the pim file (no-wait)"},

        // Standard input, and the end of the options.
        {{"-"}, "split image '-'"},
        {{"--", "-odd.pim"}, "split image '-odd.pim'"},
        {{"--", "/b"}, "split image '/b'"},
        {{"--", "-"}, "split image '-'"},
        {{"--list", "--", "--json"}, "list image '--json'"},
        {{"--dir", "out", "--", "--"}, "split image '--' dir 'out'"},

        // Split and build with options.
        {{"--dir", "out", "zm61.pim"}, "split image 'zm61.pim' dir 'out'"},
        {{"-d", "out", "/b"}, "build dir 'out'"},
        {{"--dir=out", "/B"}, "build dir 'out'"},
        {{"--dir", "-x", "a.pim"}, "split image 'a.pim' dir '-x'"},
        {{"--dir", "a", "--dir", "b", "/b"}, "build dir 'b'"},
        {{"--dir=x=y", "/b"}, "build dir 'x=y'"},
        {{"--parts", "1,3,5", "a.pim"}, "split image 'a.pim' parts 1,3,5"},
        {{"-p", "3,3", "a.pim"}, "split image 'a.pim' parts 3"},
        {{"--parts=2", "-p", "4", "a.pim"}, "split image 'a.pim' parts 2,4"},
        {{"--parts", "5,1", "--dir", "out", "-"}, "split image '-' dir 'out' parts 1,5"},
        {{"-p", "1,2,3,4,5", "/x"}, "split image '/x' parts 1,2,3,4,5"},

        // List.
        {{"--list", "a.pim"}, "list image 'a.pim'"},
        {{"-l", "-"}, "list image '-'"},
        {{"/l", "a.pim"}, "list image 'a.pim'"},
        {{"/L", "a.pim"}, "list image 'a.pim'"},
        {{"--json", "--list", "a.pim"}, "list image 'a.pim' json"},
        {{"--list", "--parts", "2", "--json", "a.pim"}, "list image 'a.pim' parts 2 json"},
        {{"--list", "--list", "a.pim"}, "list image 'a.pim'"},

        // Without the wait for a key on a console of its own, in every form with options.
        {{"--no-wait", "a.pim"}, "split image 'a.pim' no-wait"},
        {{"--no-wait", "--dir", "out", "/b"}, "build dir 'out' no-wait"},
        {{"--dir", "out", "--no-wait", "/b"}, "build dir 'out' no-wait"},
        {{"--list", "--no-wait", "--json", "-"}, "list image '-' json no-wait"},
        {{"--no-wait", "--no-wait", "a.pim"}, "split image 'a.pim' no-wait"},
        {{"--no-wait", "--help"}, "help no-wait"},
        {{"--version", "--no-wait"}, "version no-wait"},
        {{"--dir", "--no-wait", "/b"}, "build dir '--no-wait'"},
        {{"--", "--no-wait"}, "split image '--no-wait'"},
        {{"--dir", "o", "--no-wait=1", "/b"}, "error: unknown option '--no-wait=1'"},
        {{"--no-wait", "--frob", "a.pim"}, "error: unknown option '--frob' (no-wait)"},
        {{"--no-wait", "--list"},
         "error: --list needs a pim file, or '-' for standard input (no-wait)"},
        {{"--no-wait"}, "error: missing the pim file, '-' or /b after the options (no-wait)"},

        // Verify.
        {{"--verify", "a.pim"}, "verify image 'a.pim'"},
        {{"--verify", "-"}, "verify image '-'"},
        {{"--verify", "--dir", "out", "-p", "3", "--json", "a.pim"},
         "verify image 'a.pim' dir 'out' parts 3 json"},
        {{"-q", "--verify", "--", "-a.pim"}, "verify image '-a.pim' quiet"},

        // JSON, quiet and a named image for split and build.
        {{"--json", "a.pim"}, "split image 'a.pim' json"},
        {{"--json", "/b"}, "build json"},
        {{"--quiet", "a.pim"}, "split image 'a.pim' quiet"},
        {{"-q", "--list", "a.pim"}, "list image 'a.pim' quiet"},
        {{"-q", "/b"}, "build quiet"},
        {{"--output", "v.pim", "/b"}, "build output 'v.pim'"},
        {{"-o", "../v 2.pim", "-d", "out", "/B"}, "build dir 'out' output '../v 2.pim'"},
        {{"--output=x=y.pim", "/b"}, "build output 'x=y.pim'"},
        {{"-o", "a.pim", "-o", "b.pim", "/b"}, "build output 'b.pim'"},
        {{"-o", "./-", "/b"}, "build output './-'"},
        {{"-p", "3", "-o", "-", "a.pim"}, "split image 'a.pim' parts 3 output '-'"},
        {{"-q", "--output=-", "--parts=5", "-"}, "split image '-' parts 5 output '-' quiet"},
        {{"-p", "2", "-p", "2", "-o", "-", "a.pim"}, "split image 'a.pim' parts 2 output '-'"},
        {{"-o", "-q", "/b"}, "build output '-q'"},

        // Help and version win over everything else; the first of them wins.
        {{"--help"}, "help"},
        {{"-h"}, "help"},
        {{"/?"}, "help"},
        {{"--version"}, "version"},
        {{"--list", "--help"}, "help"},
        {{"--help", "--version"}, "help"},
        {{"--version", "-h"}, "version"},
        {{"--list", "--frob", "--version"}, "version"},
        {{"--help", "a.pim", "--list"}, "help"},
        // ... but not as the value of an option, nor after "--".
        {{"--dir", "--help", "a.pim"}, "split image 'a.pim' dir '--help'"},
        {{"--", "--help"}, "split image '--help'"},

        // Usage errors.
        {{"--list", "--frob", "a.pim"}, "error: unknown option '--frob'"},
        {{"--dir", "out", "-x"}, "error: unknown option '-x'"},
        {{"--list", "-x", "-y"}, "error: unknown option '-x'"},

        // A word that begins with '-' after the pim file or /b is a near miss
        // of an option, never a word to ignore.
        {{"zm61.pim", "--verfy"}, "error: unknown option '--verfy'"},
        {{"zm61.pim", "--lsit"}, "error: unknown option '--lsit'"},
        {{"zm61.pim", "-p3"}, "error: unknown option '-p3'"},
        {{"zm61.pim", "--list=x"}, "error: unknown option '--list=x'"},
        {{"zm61.pim", "--Verify"}, "error: unknown option '--Verify'"},
        {{"zm61.pim", "-ox"}, "error: unknown option '-ox'"},
        {{"zm61.pim", "--help=1"}, "error: unknown option '--help=1'"},
        {{"zm61.pim", "-L"}, "error: unknown option '-L'"},
        {{"zm61.pim", "--dirx", "--list"}, "error: unknown option '--dirx'"},
        {{"zm61.pim", "notes", "--frob", "-x"}, "error: unknown option '--frob'"},
        {{"zm61.pim", "---"}, "error: unknown option '---'"},
        {{"-odd.pim", "-odd.pim"}, "error: unknown option '-odd.pim'"},
        {{"/b", "--lsit"}, "error: unknown option '--lsit'"},
        {{"/B", "x", "-", "-d"}, "error: -d must come before /b"},
        {{"/b", "-x", "--no-wait"}, "error: unknown option '-x' (no-wait)"},
        {{"zm61.pim", "-x", "--", "--list"}, "error: unknown option '-x'"},
        {{"--dir", "out", "a.pim", "--verfy"}, "error: unknown option '--verfy'"},
        {{"-d", "out", "/b", "-ox"}, "error: unknown option '-ox'"},
        {{"-", "--lsit"}, "error: unknown option '--lsit'"},
        {{"--", "a.pim", "--verfy"}, "error: unexpected argument '--verfy'"},

        // An option after the pim file, "-" or /b, in every form, is never ignored.
        {{"zm61.pim", "--list"}, "error: --list must come before the pim file"},
        {{"zm61.pim", "notes", "-l"}, "error: -l must come before the pim file"},
        {{"zm61.pim", "/l"}, "error: /l must come before the pim file"},
        {{"zm61.pim", "/L"}, "error: /L must come before the pim file"},
        {{"zm61.pim", "--json"}, "error: --json must come before the pim file"},
        {{"zm61.pim", "--dir", "out"}, "error: --dir must come before the pim file"},
        {{"zm61.pim", "--dir=out"}, "error: --dir must come before the pim file"},
        {{"zm61.pim", "-d", "out"}, "error: -d must come before the pim file"},
        {{"zm61.pim", "--parts", "3"}, "error: --parts must come before the pim file"},
        {{"zm61.pim", "--parts=3"}, "error: --parts must come before the pim file"},
        {{"zm61.pim", "-p", "3"}, "error: -p must come before the pim file"},
        {{"zm61.pim", "--help"}, "error: --help must come before the pim file"},
        {{"zm61.pim", "-h"}, "error: -h must come before the pim file"},
        {{"zm61.pim", "/?"}, "error: /? must come before the pim file"},
        {{"zm61.pim", "--version"}, "error: --version must come before the pim file"},
        {{"zm61.pim", "--verify"}, "error: --verify must come before the pim file"},
        {{"zm61.pim", "--quiet"}, "error: --quiet must come before the pim file"},
        {{"zm61.pim", "-q"}, "error: -q must come before the pim file"},
        {{"/b", "--output", "x.pim"}, "error: --output must come before /b"},
        {{"/b", "--output=x.pim"}, "error: --output must come before /b"},
        {{"/b", "-o", "x.pim"}, "error: -o must come before /b"},
        {{"/b", "--no-wait"}, "error: --no-wait must come before /b (no-wait)"},
        // A misplaced --no-wait is refused, and heeded all the same.
        {{"zm61.pim", "--list", "--no-wait"},
         "error: --list must come before the pim file (no-wait)"},
        {{"zm61.pim", "--", "--no-wait"}, "split image 'zm61.pim' original"},
        {{"zm61.pim", "--list", "--", "--no-wait"}, "error: --list must come before the pim file"},
        {{"--list", "a.pim", "--no-wait"},
         "error: --no-wait must come before the pim file (no-wait)"},
        {{"--dir", "o", "/b", "--json", "--no-wait"},
         "error: --json must come before /b (no-wait)"},
        {{"--", "a.pim", "--no-wait"}, "error: unexpected argument '--no-wait'"},
        {{"zm61.pim", "x", "--list", "--", "--dir"}, "error: --list must come before the pim file"},
        {{"/b", "--dir", "parts"}, "error: --dir must come before /b"},
        {{"/B", "notes", "--list"}, "error: --list must come before /b"},
        {{"-", "--list"}, "error: --list must come before the pim file"},
        {{"-", "--", "--list"}, "error: unexpected argument '--'"},
        {{"--list", "a.pim", "--json"}, "error: --json must come before the pim file"},
        {{"--list", "a.pim", "--help"}, "error: --help must come before the pim file"},
        {{"--dir", "out", "a.pim", "-h"}, "error: -h must come before the pim file"},
        {{"--dir", "out", "a.pim", "--dir", "b"}, "error: --dir must come before the pim file"},
        {{"--dir", "out", "/b", "--parts=1"}, "error: --parts must come before /b"},
        {{"--json", "/b", "/?"}, "error: /? must come before /b"},
        {{"--", "/b", "--list"}, "error: unexpected argument '--list'"},
        {{"-d", "--list", "-", "--version"}, "error: --version must come before the pim file"},
        {{"--list", "--list=x", "a"}, "error: unknown option '--list=x'"},
        {{"-", "x"}, "error: unexpected argument 'x'"},
        {{"--dir", "out", "a.pim", "b.pim"}, "error: unexpected argument 'b.pim'"},
        {{"--list", "a.pim", "--"}, "error: unexpected argument '--'"},
        {{"--list", "--", "a.pim", "--json"}, "error: unexpected argument '--json'"},
        {{"--dir", "out", "a.pim", "b.pim", "--list"}, "error: unexpected argument 'b.pim'"},
        {{"--", "a.pim", "-"}, "error: unexpected argument '-'"},
        {{"-d", "out", "/b", "/b"}, "error: unexpected argument '/b'"},
        {{"--dir"}, "error: option '--dir' needs a value"},
        {{"--list", "-d"}, "error: option '-d' needs a value"},
        {{"-p"}, "error: option '-p' needs a value"},
        {{"--dir", "", "a.pim"}, "error: empty folder name for '--dir'"},
        {{"--dir=", "/b"}, "error: empty folder name for '--dir'"},
        {{"-d", "", "/b"}, "error: empty folder name for '-d'"},
        {{"--json", "-q", "a.pim"}, "error: --json and --quiet exclude each other"},
        {{"--quiet", "--list", "--json", "a.pim"}, "error: --json and --quiet exclude each other"},
        {{"--output", "v.pim", "a.pim"}, "error: --output applies only to a build (/b)"},
        {{"-o", "v.pim", "--list", "a.pim"}, "error: --output applies only to a build (/b)"},
        {{"-o", "v.pim", "--verify", "-"}, "error: --output applies only to a build (/b)"},
        {{"-p", "1", "-o", "v.pim", "a.pim"}, "error: --output applies only to a build (/b)"},
        {{"-p", "1", "-o", "-", "--list", "a.pim"}, "error: --output applies only to a build (/b)"},
        {{"-p", "1", "-o", "-", "--verify", "a.pim"},
         "error: --output applies only to a build (/b)"},
        {{"-o", "-", "a.pim"}, "error: --output - takes one slot: give it with --parts"},
        {{"-o", "-", "/b"},
         "error: --output - applies only to a split of one slot; a build writes a file ('./-' "
         "for one of that name)"},
        {{"-q", "-o-", "/b"},
         "error: --output - applies only to a split of one slot; a build writes a file ('./-' "
         "for one of that name)"},
        {{"-p", "1,3", "-o", "-", "a.pim"},
         "error: --output - takes one slot: give it with --parts"},
        {{"-p", "1", "-p", "3", "-o", "-", "a.pim"},
         "error: --output - takes one slot: give it with --parts"},
        {{"--json", "-p", "1", "-o", "-", "a.pim"}, "error: --json does not apply to --output -"},
        {{"-d", "out", "-p", "1", "-o", "-", "a.pim"}, "error: --dir does not apply to --output -"},
        {{"-o"}, "error: option '-o' needs a value"},
        {{"--output=", "/b"}, "error: empty file name for '--output'"},
        {{"-o", "", "/b"}, "error: empty file name for '-o'"},
        {{"--verify", "/b"}, "error: --verify does not apply to a build (/b)"},
        {{"--verify", "--list", "a.pim"}, "error: --list and --verify exclude each other"},
        {{"--verify"}, "error: --verify needs a pim file, or '-' for standard input"},
        {{"--verify", "a.pim", "-q"}, "error: -q must come before the pim file"},
        {{"--parts", "1", "/b"}, "error: --parts does not apply to a build (/b)"},
        {{"--list", "/b"}, "error: --list does not apply to a build (/b)"},
        {{"--list", "--dir", "out", "a.pim"}, "error: --dir does not apply to --list"},
        {{"--dir", "out"}, "error: missing the pim file, '-' or /b after the options"},
        {{"--"}, "error: missing the pim file, '-' or /b after the options"},
        {{"--parts", "2"}, "error: missing the pim file, '-' or /b after the options"},
        {{"--list"}, "error: --list needs a pim file, or '-' for standard input"},
        {{"--json", "-l", "-p", "1"}, "error: --list needs a pim file, or '-' for standard input"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) {
            shown += " [" + argument + "]";
        }
        EXPECT_EQ(parse(c.arguments), c.expected) << "arguments:" << shown;
    }
}

// The values sit just beyond what a slot list may be. 0 and 6 border the range, '1,' and '1,,2'
// leave a place between or beside commas empty, and '12' must not be read as slots 1 and 2. A
// parser built on strtol would let ' 1', '01' and '+1' pass. The last value is two bytes outside
// ASCII, which must not count as a digit either.
TEST(ParseArguments, SlotListsOtherThanDigitsOneToFiveBetweenCommasAreMalformed) {
    const char* const malformed[] = {"",    ",",  "1,", ",1", "1,,2", "0",  "6",  "x",
                                     "1-3", "12", " 1", "1 ", "1;2",  "01", "+1", "\xd9\xa1"};
    for (const char* value : malformed) {
        // The message repeats the value as typed, even an empty one. The conversion to std::string
        // is needed because two char pointers cannot be added.
        std::string expected = "error: invalid slot list '" + std::string(value) +
                               "' for '--parts' (numbers 1 to 5, separated by commas)";
        // The value as a word of its own. For the empty value that is an empty argument, not a
        // missing one, which has the message 'needs a value'.
        EXPECT_EQ(parse({"--parts", value, "a.pim"}), expected) << "[" << value << "]";
        // The same value joined by '=' and with --list in front: neither the spelling nor the
        // command may change the message.
        EXPECT_EQ(parse({"--list", "--parts=" + std::string(value), "a.pim"}), expected)
            << "[" << value << "]";
    }
}

// Judges a word by itself, without its place on the command line: '-odd.pim' and '--frob' count as
// options here, although parse_arguments takes either for a file when it is the first argument.
TEST(IsOptionArgument, TheCommandLinesOwnWordsNotPaths) {
    // A leading '-' is enough, whether the option is known or not, while a word with a leading '/'
    // has to match exactly.
    for (const char* word :
         {"/b",     "/B",    "-",         "--",        "--list",  "-l",        "/l",      "/L",
          "--json", "--dir", "--dir=x",   "-d",        "--parts", "--parts=1", "-p",      "--help",
          "-h",     "/?",    "--version", "--no-wait", "--frob",  "-x",        "-odd.pim"}) {
        EXPECT_TRUE(is_option_argument(word)) << word;
    }
    // A '-' counts only as the first character, so 'x-y.pim' and a '-' behind a backslash remain
    // paths. '/D' is a path too, unlike '/L' and '-d'.
    for (const char* path : {"zm61.pim", "C:\\Flash\\zm61.pim", "C:\\Parts", "\\\\server\\share\\x",
                             "/x", "/bb", "/D", "", "x-y.pim", "C:\\-odd.pim"}) {
        EXPECT_FALSE(is_option_argument(path)) << path;
    }
}

// Covers an argc of 0, which parse cannot produce since it puts a program name in front. The array
// holds just the null pointer, so the count has to be looked at before argv[1], which would lie
// past its end.
TEST(ParseArguments, NoArgumentsAtAllIsTheUsage) {
    const char* const argv[] = {nullptr};
    auto result = parse_arguments(0, argv);
    // ASSERT leaves the test on a UsageError, where the std::get below would throw
    // std::bad_variant_access.
    ASSERT_TRUE(std::holds_alternative<Command>(result));
    EXPECT_EQ(describe(std::get<Command>(result)), "usage original");
}

}  // namespace
}  // namespace pim2nb0

namespace pim2nb0 {
namespace {

TEST(ParseArguments, ShortOptionsTogetherAndWithTheirValuesAttachedAreTheirLongForms) {
    const std::vector<std::string> together[][2] = {
        {{"-lq", "a.pim"}, {"--list", "--quiet", "a.pim"}},
        {{"-ql", "a.pim"}, {"--quiet", "--list", "a.pim"}},
        {{"-qd", "out", "a.pim"}, {"--quiet", "--dir", "out", "a.pim"}},
        {{"-dout", "a.pim"}, {"--dir", "out", "a.pim"}},
        {{"-qdout", "a.pim"}, {"--quiet", "--dir=out", "a.pim"}},
        {{"-d-x", "a.pim"}, {"--dir", "-x", "a.pim"}},
        {{"-p1,3", "a.pim"}, {"--parts", "1,3", "a.pim"}},
        {{"-lp1,3", "-"}, {"--list", "--parts=1,3", "-"}},
        {{"-oimg.pim", "/b"}, {"--output", "img.pim", "/b"}},
        {{"-qoimg.pim", "-dparts", "/b"}, {"-q", "-o", "img.pim", "--dir", "parts", "/b"}},
        {{"-qdlq", "a.pim"}, {"--quiet", "--dir", "lq", "a.pim"}},
        {{"-hq"}, {"--help"}},
        {{"--json", "-p5", "-dx", "a.pim"}, {"--json", "--parts", "5", "--dir", "x", "a.pim"}},
        // Errors read as those of the long forms.
        {{"-lq"}, {"--list", "--quiet"}},
        {{"-qd"}, {"-q", "-d"}},
        {{"-p9", "a.pim"}, {"-p", "9", "a.pim"}},
        {{"-lo", "x", "a.pim"}, {"-l", "-o", "x", "a.pim"}},
    };
    for (const auto& forms : together) {
        std::string shown;
        for (const std::string& argument : forms[0]) {
            shown += " [" + argument + "]";
        }
        EXPECT_EQ(parse(forms[0], names_nothing), parse(forms[1], names_nothing))
            << "arguments:" << shown;
    }
}

TEST(ParseArguments, LettersThatAreNoShortOptionsTogetherAreUnknown) {
    for (const char* word : {"-lx", "-xl", "-lL", "-l-", "-q=1", "-lv"}) {
        EXPECT_EQ(parse({"--json", word, "a.pim"}, names_nothing),
                  "error: unknown option '" + std::string(word) + "'")
            << word;
    }
    // After the image even letters that are options, as any word that starts as one.
    EXPECT_EQ(parse({"--dir", "d", "a.pim", "-lq"}, names_nothing), "error: unknown option '-lq'");
    EXPECT_EQ(parse({"/b", "-qd", "x"}, names_nothing), "error: unknown option '-qd'");
}

TEST(ParseArguments, AFirstWordThatNamesAFileIsTheImageEvenIfItSpellsShortOptions) {
    const auto names_it = [](std::string_view name) { return name == "-odd.pim"; };
    EXPECT_EQ(parse({"-odd.pim"}, names_it), "split image '-odd.pim' original");
    EXPECT_EQ(parse({"-odd.pim", "/b"}, names_nothing), "build output 'dd.pim'");
    EXPECT_EQ(parse({"-lq", "a.pim"}, [](std::string_view name) { return name == "-lq"; }),
              "split image '-lq' original");
    // An option's own spelling is one whatever the folder holds.
    EXPECT_EQ(parse({"-l", "a.pim"}, [](std::string_view) { return true; }), "list image 'a.pim'");
}

TEST(ParseArguments, AFirstWordLikeAnOptionThatNamesNoFileIsSplitWithTheNearestOption) {
    const Case cases[] = {
        {{"--verfy", "a.pim"}, "split image '--verfy' original near --verify"},
        {{"--lsit"}, "split image '--lsit' original near --list"},
        {{"--josn"}, "split image '--josn' original near --json"},
        {{"-list"}, "split image '-list' original near --list"},
        {{"--dri=out"}, "split image '--dri=out' original near --dir"},
        {{"--quite"}, "split image '--quite' original near --quiet"},
        {{"--nowait"}, "split image '--nowait' original near --no-wait"},
        {{"--versoin"}, "split image '--versoin' original near --version"},
        {{"--frobnicate"}, "split image '--frobnicate' original"},
        {{"-x"}, "split image '-x' original"},
        {{"-L"}, "split image '-L' original"},
        {{"zm61.pim"}, "split image 'zm61.pim' original"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.arguments, names_nothing), c.expected) << c.arguments[0];
    }
    // A file of that name is the image meant.
    EXPECT_EQ(parse({"--verfy"}, [](std::string_view) { return true; }),
              "split image '--verfy' original");
}

}  // namespace
}  // namespace pim2nb0

namespace pim2nb0 {
namespace {

// Each spelling once in the table, or the parser would take it for the
// first row that has it.
TEST(OptionTable, NoSpellingOrLetterIsTwoRows) {
    std::set<std::string> spellings;
    for (const OptionRow& row : option_table()) {
        EXPECT_TRUE(spellings.insert(std::string(row.name)).second) << row.name;
        if (row.letter) {
            EXPECT_TRUE(spellings.insert(std::string{'-', row.letter}).second) << row.letter;
        }
        for (std::string_view windows : row.windows) {
            if (!windows.empty()) {
                EXPECT_TRUE(spellings.insert(std::string(windows)).second) << windows;
            }
        }
    }
}

// A short letter and a Windows spelling are their row's long spelling, with
// a value where it takes one.
TEST(OptionTable, EverySpellingOfARowParsesAsItsName) {
    for (const OptionRow& row : option_table()) {
        std::vector<std::string> others;
        if (row.letter) {
            others.push_back(std::string{'-', row.letter});
        }
        for (std::string_view windows : row.windows) {
            if (!windows.empty()) {
                others.push_back(std::string(windows));
            }
        }
        for (const std::string& other : others) {
            std::vector<std::string> spelled{other};
            std::vector<std::string> named{std::string(row.name)};
            for (auto* arguments : {&spelled, &named}) {
                if (!row.value.empty()) {
                    arguments->push_back("1");
                }
                arguments->push_back("a.pim");
            }
            EXPECT_EQ(parse(spelled), parse(named)) << other;
        }
    }
}

}  // namespace
}  // namespace pim2nb0
