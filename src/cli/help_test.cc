#include "cli/help.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace pim2nb0 {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(HelpText, FitsEightyColumnsAndEndsItsLastLine) {
    std::string text = help_text();
    EXPECT_EQ(text.rfind("Usage: pim2nb0 <pim file> ", 0), 0u);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    for (const std::string& line : lines_of(text)) {
        EXPECT_LT(line.size(), 80u) << line;
        EXPECT_EQ(line.find('\t'), std::string::npos) << line;
        EXPECT_TRUE(line.empty() || line.back() != ' ') << "trailing blank: " << line;
    }
}

// Each row of the table, in its order, as the spellings on a line of their
// own or before the first line of what it does, each further line of that
// under the first, and nothing but rows after the first row.
TEST(HelpText, ShowsEveryRowOfTheTableInItsOrder) {
    std::vector<std::string> lines = lines_of(help_text());
    std::size_t at = 0;
    bool first = true;
    for (const OptionRow& row : option_table()) {
        std::string spellings;
        if (row.letter != '\0') {
            spellings = std::string{'-', row.letter} + ", ";
        }
        spellings +=
            std::string(row.name) + (row.value.empty() ? "" : " " + std::string(row.value));
        for (std::string_view windows : row.windows) {
            spellings += windows.empty() ? "" : ", " + std::string(windows);
        }
        std::regex head("  ( {4})?" +
                        std::regex_replace(spellings, std::regex(R"([?.\\])"), R"(\$&)") +
                        "( +(.*))?");
        std::smatch match;
        while (first && at < lines.size() && !std::regex_match(lines[at], match, head)) {
            ++at;  // the forms of the command line, before the first row
        }
        first = false;
        ASSERT_LT(at, lines.size()) << "no line of " << spellings;
        ASSERT_TRUE(std::regex_match(lines[at], match, head)) << spellings << " | " << lines[at];
        std::vector<std::string> shown;
        constexpr std::size_t column = 21;
        if (match[2].matched) {
            EXPECT_EQ(static_cast<std::size_t>(match.position(3)), column) << lines[at];
            shown.push_back(match[3]);
        }
        for (++at; at < lines.size() && lines[at].rfind(std::string(column, ' '), 0) == 0; ++at) {
            EXPECT_NE(lines[at][column], ' ') << lines[at];
            shown.push_back(lines[at].substr(column));
        }
        std::string joined;
        for (const std::string& line : shown) {
            joined += (joined.empty() ? "" : "\n") + line;
        }
        EXPECT_EQ(joined, row.help) << spellings;
    }
    EXPECT_EQ(at, lines.size()) << "a line after the last row: " << lines[at];
}

// The forms and the words about the options spell none that the parser
// does not take.
TEST(HelpText, SpellsNoOptionOutsideTheTable) {
    std::set<std::string> spellings;
    for (const OptionRow& row : option_table()) {
        spellings.insert(std::string(row.name));
        if (row.letter) {
            spellings.insert(std::string{'-', row.letter});
        }
        for (std::string_view windows : row.windows) {
            if (!windows.empty()) {
                spellings.insert(std::string(windows));
            }
        }
    }
    std::string text = help_text();
    std::set<std::string> seen;
    std::regex word(R"((^|[ \[,'(])(--?[a-z][-a-z]*|/[a-zA-Z?])(?=[ \],'.:)\n]))");
    for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) {
        std::string spelled = (*it)[2];
        bool example =
            spelled == "-x" || spelled == "--x" || spelled == "-lq" || spelled == "-qdout";
        EXPECT_TRUE(example || spellings.count(spelled)) << spelled;
        seen.insert(spelled);
    }
    for (const std::string& spelling : spellings) {
        EXPECT_TRUE(spelling == "-" || spelling == "--" || seen.count(spelling)) << spelling;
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
