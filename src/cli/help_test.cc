/*
 * Holds the printed texts to their form: the width and line ends of the help, the options it must
 * name, the three-part version and the wording of a usage error. The expected option names are a
 * list kept by hand, so a new option is checked only once it is added there.
 */
#include "cli/help.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

namespace pim2nb0 {
namespace {

TEST(HelpText, FitsEightyColumnsAndEndsItsLastLine) {
    std::string text = help_text();
    // With position 0, rfind looks at the start of the text alone.
    EXPECT_EQ(text.rfind("Usage: pim2nb0 <pim file>              split into part1.nb0", 0), 0u);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_LT(line.size(), 80u) << line;
        EXPECT_EQ(line.find('\t'), std::string::npos) << line;
        EXPECT_TRUE(line.empty() || line.back() != ' ') << "trailing blank: " << line;
    }
}

TEST(HelpText, NamesEveryFormAndEverySpellingOfTheOptions) {
    std::string text = help_text();
    // The last two entries begin with a line end so that they find the rows of "-" and "--" and
    // not the dashes inside other options.
    const char* const mentioned[] = {
        "pim2nb0 /b",
        "pim2nb0 [--dir FOLDER] [--parts LIST] <pim file | ->",
        "pim2nb0 [--dir FOLDER] [--output FILE] /b",
        "pim2nb0 --list [--parts LIST] <pim file | ->",
        "pim2nb0 --verify [--dir FOLDER] [--parts LIST] <pim file | ->",
        "pim2nb0 --help",
        "pim2nb0 --version",
        "/b, /B",
        "-l, --list, /l, /L",
        "makes FOLDER, and its parents",
        "--json",
        "-d, --dir FOLDER",
        "-p, --parts LIST",
        "--verify",
        "-q, --quiet",
        "-o, --output FILE",
        "-h, --help, /?",
        "--no-wait",
        "\n  -  ",
        "\n  --  ",
    };
    for (const char* words : mentioned) {
        EXPECT_NE(text.find(words), std::string::npos) << words;
    }
}

TEST(VersionText, IsTheProgramNameAndADottedVersion) {
    // regex_match must cover the whole text, the line end included.
    EXPECT_TRUE(std::regex_match(version_text(), std::regex("pim2nb0 [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version_text();
}

TEST(UsageErrorText, NamesTheProblemAndPointsToHelp) {
    EXPECT_EQ(usage_error_text({"unknown option '--frob'"}),
              "pim2nb0: unknown option '--frob'\nTry 'pim2nb0 --help'.\n");
}

}  // namespace
}  // namespace pim2nb0
