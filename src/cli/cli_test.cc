/*
 * Checks that program_base_name cuts at the last backslash and at nothing else: "a/b\c/d" gives
 * "c/d", a path with slashes alone comes back whole, and a trailing backslash leaves the empty
 * text.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

namespace pim2nb0 {
namespace {

TEST(ProgramBaseName, CutsAtTheLastBackslashOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"pim2nb0", "pim2nb0"},
        {"C:\\tools\\pim2nb0.exe", "pim2nb0.exe"},
        {"..\\pim2nb0.exe", "pim2nb0.exe"},
        {"/usr/local/bin/pim2nb0", "/usr/local/bin/pim2nb0"},
        {"a/b\\c/d", "c/d"},
        {"trailing\\", ""},
        {"", ""},
    };
    for (auto [argument0, expected] : cases) {
        EXPECT_STREQ(program_base_name(argument0), expected) << argument0;
    }
}

}  // namespace
}  // namespace pim2nb0
