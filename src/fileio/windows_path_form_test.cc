#include <gtest/gtest.h>

#include <string>

#include "fileio/windows_path.h"

namespace pim2nb0 {
namespace {

std::string narrow(const std::wstring& wide) {
    return {wide.begin(), wide.end()};  // the cases are ASCII
}

TEST(WindowsPathForm, LongFullPathsTakeTheVerbatimForm) {
    const std::wstring deep(LONG_PATH_LENGTH, L'd');  // "C:\" and this is over the limit
    const std::wstring just_short = L"C:\\" + std::wstring(LONG_PATH_LENGTH - 4, L'd');
    const std::wstring just_long = just_short + L"d";
    const std::wstring share = L"\\\\server\\share\\" + deep;
    struct Case {
        std::wstring given;
        std::wstring full;
        std::wstring expected;
    };
    const Case cases[] = {
        // Short: as given, even relative or with "/" and "..", which the
        // functions resolve themselves below MAX_PATH.
        {L"part1.nb0", L"C:\\Flash\\part1.nb0", L"part1.nb0"},
        {L"C:/Flash/../x.pim", L"C:\\x.pim", L"C:/Flash/../x.pim"},
        {just_short, just_short, just_short},
        // Long: the verbatim form of the full path, never of the given one.
        {just_long, just_long, L"\\\\?\\" + just_long},
        {L"C:\\" + deep, L"C:\\" + deep, L"\\\\?\\C:\\" + deep},
        {L"c:/" + deep + L"/./x/..", L"c:\\" + deep, L"\\\\?\\c:\\" + deep},
        {L"part1.nb0", L"C:\\" + deep + L"\\part1.nb0", L"\\\\?\\C:\\" + deep + L"\\part1.nb0"},
        {share, share, L"\\\\?\\UNC\\server\\share\\" + deep},
        {L"//server/share/" + deep, share, L"\\\\?\\UNC\\server\\share\\" + deep},
        // Already verbatim or a device: as given, however long.
        {L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep},
        {L"\\\\?\\UNC\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep,
         L"\\\\?\\UNC\\server\\share\\" + deep},
        {L"\\\\.\\C:\\" + deep, L"\\\\.\\C:\\" + deep, L"\\\\.\\C:\\" + deep},
        // A full form of neither kind is handed on as it is.
        {L"x", L"\\" + deep, L"\\" + deep},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(narrow(windows_path_form(c.given, c.full)), narrow(c.expected))
            << narrow(c.given);
    }
}

}  // namespace
}  // namespace pim2nb0
