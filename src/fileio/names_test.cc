#include "fileio/names.h"

#include <gtest/gtest.h>

#include <utility>

#include "fileio/folder.h"

namespace pim2nb0 {
namespace {

TEST(PathIn, JoinsWithTheSystemsSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "part1.nb0"},
        {".", "part1.nb0"},
        {"flash/", "flash/part1.nb0"},
#ifdef _WIN32
        {"flash", "flash\\part1.nb0"},
        {"C:\\", "C:\\part1.nb0"},
        {"C:/", "C:/part1.nb0"},
        {"C:", "C:part1.nb0"},
        {"\\", "\\part1.nb0"},
        {"/", "/part1.nb0"},
        {"C:\\flash\\.", "C:\\flash\\part1.nb0"},
        {"flash/.", "flash/part1.nb0"},
        {".\\.", ".\\part1.nb0"},
        // The dots and blanks that end the last component, which Windows drops.
        {"flash ", "flash\\part1.nb0"},
        {"C:\\flash. .", "C:\\flash\\part1.nb0"},
        {"a. \\flash..", "a. \\flash\\part1.nb0"},
        {"flash \\", "flash \\part1.nb0"},
        {"..", "..\\part1.nb0"},
        {"C:..", "C:..\\part1.nb0"},
        {"\\\\?\\Z:\\dir ", "\\\\?\\Z:\\dir \\part1.nb0"},
        {"\\\\server\\share", "\\\\server\\share\\part1.nb0"},
        {"\\\\server\\share\\", "\\\\server\\share\\part1.nb0"},
        {"\\\\?\\Z:\\dir", "\\\\?\\Z:\\dir\\part1.nb0"},
        {"\\\\?\\Z:\\dir\\", "\\\\?\\Z:\\dir\\part1.nb0"},
        {"\\\\?\\Z:\\dir\\.", "\\\\?\\Z:\\dir\\part1.nb0"},
        {"\\\\?\\Z:\\.\\dir\\\\.\\", "\\\\?\\Z:\\dir\\part1.nb0"},
        {"\\\\?\\Z:", "\\\\?\\Z:\\part1.nb0"},
        {"\\\\?\\Z:\\", "\\\\?\\Z:\\part1.nb0"},
        {"\\\\?\\UNC\\server\\share\\", "\\\\?\\UNC\\server\\share\\part1.nb0"},
#else
        {"/", "/part1.nb0"},
        {"flash", "flash/part1.nb0"},
        {"a\\", "a\\/part1.nb0"},  // a backslash is part of a POSIX name
#endif
    };
    for (auto [folder, path] : cases) {
        EXPECT_EQ(path_in(folder, "part1.nb0"), path) << folder;
    }
}

// Every spelling that opens a part file on Windows is taken for it; only
// letters and what ends the name count, and nothing is left of dots and
// blanks alone.
TEST(EntryName, DropsTheDotsAndBlanksThatEndANameAndComparesWithoutCase) {
    const std::pair<const char*, const char*> resolved[] = {
        {"part4.nb0", "part4.nb0"},
        {"part4.nb0.", "part4.nb0"},
        {"part4.nb0 ", "part4.nb0"},
        {"part4.nb0...   ", "part4.nb0"},
        {"PART4.NB0 .", "PART4.NB0"},
        {" part4", " part4"},
        {"a. b", "a. b"},
        {"  ", ""},
        {"...", ""},
        {"", ""},
    };
    for (auto [name, entry] : resolved) {
        EXPECT_EQ(windows_entry_name(name), entry) << "[" << name << "]";
    }
    for (const char* same : {"part4.nb0", "PART4.NB0", "Part4.Nb0. ", "part4.nb0..."}) {
        EXPECT_TRUE(same_entry_name(same, "part4.nb0")) << same;
    }
    for (const char* other : {"part4.nb", " part4.nb0", "part4.nb0x", "part4_nb0", "part4.nb0\t",
                              "  ", "part5.nb0", "part4.nb0\xc2\xa0"}) {
        EXPECT_FALSE(same_entry_name(other, "part4.nb0")) << other;
    }
#ifdef _WIN32
    EXPECT_EQ(entry_name("zm61.pim. "), "zm61.pim");
    for (const char* lock : {"pim2nb0.lock", "PIM2NB0.LOCK", "pim2nb0.lock. "}) {
        EXPECT_TRUE(is_folder_lock_name(lock)) << lock;
    }
#else
    EXPECT_EQ(entry_name("zm61.pim. "), "zm61.pim. ");
    EXPECT_FALSE(is_folder_lock_name("pim2nb0.lock"));
#endif
    EXPECT_FALSE(is_folder_lock_name("pim2nb0.lock.tmp"));
}

// Windows takes these for devices by their names alone, on every system's
// reading of the rule: the stem before the first dot, less the blanks that
// end it, in any case of its letters.
TEST(WindowsDeviceName, EverySpellingOfADevicesName) {
    for (const char* device : {"CON",
                               "con",
                               "Prn",
                               "AUX",
                               "nul",
                               "NUL.txt",
                               "nul.tar.gz",
                               "COM0",
                               "com9",
                               "COM1.pim",
                               "com9.pim",
                               "lpt1",
                               "LPT1.",
                               "LPT1 ",
                               "LPT1 . ",
                               "LPT9.nb0",
                               "lpt2.nb0",
                               "Prn.nb0",
                               "prn.pim",
                               "NUL .txt",
                               "nul..",
                               "LPT1:",
                               "CON:",
                               "C:NUL",
                               "c:\\out\\aux.pim",
                               "out/Com5",
                               "out\\nul.txt",
                               "COM\xc2\xb9",
                               "lpt\xc2\xb2.pim",
                               "COM\xc2\xb3 ",
                               "CONIN$",
                               "conout$",
                               "CONOUT$.",
                               "nul:x"}) {
        EXPECT_TRUE(is_windows_device_name(device)) << device;
    }
    for (const char* file : {"",
                             ".",
                             "..",
                             "CONS",
                             "con1",
                             "COM",
                             "COM10",
                             "LPT",
                             "lpt10",
                             "COMA",
                             "COM\xc2\xb4",
                             "COM\xc2\xb9x",
                             " NUL",
                             "_nul",
                             "nul_",
                             "NULL.txt",
                             "x.nul",
                             "part1.nb0",
                             "aux\\x.pim",
                             "NUL/",
                             "CLOCK$",
                             "CONIN",
                             "zm61_new.pim",
                             ".pim2nb0-12-0.LPT1.tmp",
                             "\\\\?\\C:\\NUL",
                             "\\\\.\\COM1",
                             "//?/C:/con"}) {
        EXPECT_FALSE(is_windows_device_name(file)) << file;
    }
}

TEST(FolderOf, CutsAfterTheLastSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Flash\\zm61.pim", "C:\\Flash\\"},
        {"C:\\x.pim", "C:\\"},
        {"c:/flash/zm61.pim", "c:/flash/"},
        {"C:\\a/b\\x.pim", "C:\\a/b\\"},
        {"C:\\a\\b/x.pim", "C:\\a\\b/"},
        {"\\\\server\\share\\x.pim", "\\\\server\\share\\"},
        {"\\\\server\\share\\dir\\x.pim", "\\\\server\\share\\dir\\"},
        {"\\\\?\\C:\\x.pim", "\\\\?\\C:\\"},
        {"\\x.pim", "\\"},
        {"/x.pim", "/"},
        {"dir\\x.pim", "dir\\"},
        {"zm61.pim", "."},
        {"C:x.pim", "C:"},
        {"1:x.pim", "."},
        {"", "."},
        {"C:\\Flash\\", "C:\\Flash\\"},
        {"C:\\Папка 目录\\прошивка.pim", "C:\\Папка 目录\\"},
    };
    for (auto [path, folder] : cases) {
        EXPECT_EQ(folder_of(path), folder) << path;
    }
}

TEST(WithoutTrailingSeparator, KeepsARoot) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Flash\\", "C:\\Flash"},
        {"C:\\Flash", "C:\\Flash"},
        {"C:\\", "C:\\"},
        {"C:/", "C:/"},
        {"\\", "\\"},
        {"/", "/"},
        {"/home/x/", "/home/x"},
        {"\\\\server\\share\\", "\\\\server\\share"},
        {"\\\\?\\C:\\", "\\\\?\\C:\\"},
        {".", "."},
    };
    for (auto [folder, expected] : cases) {
        EXPECT_EQ(without_trailing_separator(folder), expected) << folder;
    }
}

TEST(ParentFolder, KeepsTheSeparatorOrTheDriveThatEndsIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"x.pim", ""},           {"out/x.pim", "out/"},
        {"/x.pim", "/"},         {"a/b/", "a/b/"},
#ifdef _WIN32
        {"out\\x.pim", "out\\"}, {"C:\\x.pim", "C:\\"},
        {"C:x.pim", "C:"},       {"\\\\server\\share\\x.pim", "\\\\server\\share\\"},
#else
        {"C:x.pim", ""}, {"out\\x.pim", ""},  // a backslash is part of a POSIX name
#endif
    };
    for (auto [path, folder] : cases) {
        EXPECT_EQ(parent_folder(path), folder) << path;
    }
}

}  // namespace
}  // namespace pim2nb0
