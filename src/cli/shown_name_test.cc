#include "cli/shown_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fileio/names.h"

namespace pim2nb0 {
namespace {

TEST(ShownName, ANameWithoutControlCharactersIsShownAsItIs) {
    const std::string names[] = {
        "zm61.pim",
        "../examples/sample.pim",
        "папка-目录/😀.pim",
        "caf\xc3\xa9 \xc2\xa0\xc2\xbf",  // U+00A0 and U+00BF: past C1
        "latin1 caf\xe9 \xa0\xff",       // not UTF-8, but no control bytes
        "~!@#$%^&*()_+{}|:\"<>?`-=[];',. ",
    };
    for (const std::string& name : names) {
        EXPECT_EQ(shown_name(name), name);
    }
}

TEST(ShownName, ControlCharactersAreEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"evil\nPart 2 (IPL?): fake matches\n", "evil\\nPart 2 (IPL?): fake matches\\n"},
        {"a\rb\tc\ad\be\vf\fg", "a\\rb\\tc\\ad\\be\\vf\\fg"},
        {"\x1b]0;title\x07\x1b[2J.pim", "\\x1b]0;title\\a\\x1b[2J.pim"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        // C1 in UTF-8: U+0085 (NEL), U+009B (CSI), U+009F.
        {"a\xc2\x85"
         "b\xc2\x9b"
         "2Jc\xc2\x9f",
         "a\\xc2\\x85b\\xc2\\x9b2Jc\\xc2\\x9f"},
        // C1 as single bytes, no part of a UTF-8 character.
        {"a\x9b"
         "2J\x80\x9f",
         "a\\x9b2J\\x80\\x9f"},
        {"caf\xe9\x9b", "caf\xe9\\x9b"},
        // A UTF-8 character whose later bytes lie in that range stays whole.
        {"\xe2\x80\x9c"
         "q\xe2\x80\x9d",
         "\xe2\x80\x9c"
         "q\xe2\x80\x9d"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        // Cut short, or overlong: its bytes one by one.
        {"\xe2\x80", "\xe2\\x80"},
        {"\xc0\x8a", "\xc0\\x8a"},
        {"\xed\xa0\x80", "\xed\xa0\\x80"},
    };
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(shown_name(name), shown) << shown;
    }
}

bool backslash_separates() {
    return std::string(FOLDER_SEPARATORS).find('\\') != std::string::npos;
}

TEST(ShownName, ABackslashIsEscapedWhereItSeparatesNoFolders) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Flash\\parts\\", "C:\\\\Flash\\\\parts\\\\"},
        {"a\\nb\\x1b[31mred.pim", "a\\\\nb\\\\x1b[31mred.pim"},
    };
    for (const auto& [name, escaped] : cases) {
        EXPECT_EQ(shown_name(name), backslash_separates() ? name : escaped) << name;
    }
}

// The name back from what is shown: every escape stands for one byte, and
// every other byte for itself.
std::string unescaped(const std::string& shown) {
    const std::string letters = "abtnvfr";
    const std::string controls = "\a\b\t\n\v\f\r";
    std::string name;
    for (std::size_t at = 0; at < shown.size(); ++at) {
        if (shown[at] != '\\') {
            name += shown[at];
            continue;
        }
        const char next = shown.at(++at);
        if (next == '\\') {
            name += '\\';
        } else if (next == 'x') {
            name += static_cast<char>(std::stoi(shown.substr(at + 1, 2), nullptr, 16));
            at += 2;
        } else {
            name += controls.at(letters.find(next));
        }
    }
    return name;
}

TEST(ShownName, TwoDifferentNamesNeverShowTheSame) {
    const std::vector<std::string> names = {
        "a\nb\x1b[31mred.pim",
        "a\\nb\\x1b[31mred.pim",
        "a\\\nb",
        "a\\\\nb",
        "\\x9b",
        "\x9b",
        "\xc2\x9b",
        "\\xc2\\x9b",
        "\\xc2\x9b",
        "\xc2\\x9b",
        "\\",
        "\\\\",
        "\t",
        "\\t",
        "\\\t",
        std::string("nul\0x", 5),
        "nul\\x00x",
        "\x7f",
        "\\x7f",
        "caf\xe9\x9b",
        "caf\xe9\\x9b",
        "\xe2\x80",
        "\xe2\\x80",
        "",
        "end\\",
    };
    std::set<std::string> shown;
    for (const std::string& name : names) {
        const std::string text = shown_name(name);
        if (!backslash_separates()) {
            // Where a backslash is escaped, the name can be read back whole.
            EXPECT_EQ(unescaped(text), name) << text;
        }
        EXPECT_EQ(text.find_first_of("\n\r\x1b\x7f"), std::string::npos) << text;
        if (!backslash_separates() || name.find('\\') == std::string::npos) {
            EXPECT_TRUE(shown.insert(text).second) << "shown twice: " << text;
        }
    }
}

}  // namespace
}  // namespace pim2nb0
