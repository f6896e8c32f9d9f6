#include "cli/shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace pim2nb0 {
namespace {

TEST(ShownName, ANameWithoutControlCharactersIsShownAsItIs) {
    const std::string names[] = {
        "zm61.pim",
        "../examples/sample.pim",
        "C:\\Flash\\parts\\",
        "\\\\?\\C:\\a\\n",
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

}  // namespace
}  // namespace pim2nb0
