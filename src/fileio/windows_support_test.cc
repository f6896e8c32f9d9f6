#include "fileio/windows_support.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

namespace pim2nb0 {
namespace {

std::string narrow(const std::wstring& wide) {
    return {wide.begin(), wide.end()};  // the cases are ASCII
}

TEST(WindowsPathForm, LongFullPathsTakeTheVerbatimForm) {
    const std::wstring deep(LONG_PATH_LENGTH, L'd');  // "C:\" and this is over the limit
    // Three characters of "C:\" and 244 of name make 247, the longest full path that stays as
    // given; one more in just_long makes 248 and tips it over.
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
        // Both sides are narrowed so that a failure prints readable text.
        EXPECT_EQ(narrow(windows_path_form(c.given, c.full)), narrow(c.expected))
            << narrow(c.given);
    }
}

#ifdef _WIN32
// Real files at paths longer than MAX_PATH, made and removed through the
// wide file functions with the paths windows_path gives.

std::wstring wide_path(const std::string& utf8) {
    std::wstring wide;
    // A failed conversion is recorded but does not stop the test; the caller then compares or uses
    // whatever `wide` holds.
    EXPECT_FALSE(windows_path(utf8, wide)) << utf8;
    return wide;
}

std::string temporary_folder() {
    char buffer[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof buffer, buffer);
    // On success the length leaves out the terminating null, so the string holds the path alone.
    return {buffer, length};  // ends in "\"
}

TEST(WindowsPath, ConvertsUtf8AndRefusesOtherBytes) {
    EXPECT_EQ(wide_path("C:\\Папка\\固件.pim"), L"C:\\Папка\\固件.pim");
    EXPECT_EQ(wide_path(""), L"");
    std::wstring wide;
    // Three ways to break UTF-8: 0xFF occurs in no sequence, 0xD0 needs a continuation byte but
    // meets ".", and ED A0 80 would encode the surrogate U+D800.
    for (const char* bad : {"C:\\\xff.pim", "C:\\\xd0.pim", "\xed\xa0\x80.pim"}) {
        EXPECT_EQ(windows_path(bad, wide), std::errc::illegal_byte_sequence) << bad;
    }
}

TEST(WindowsPath, ShortPathsStayAsGiven) {
    for (const char* path : {"part1.nb0", "..\\x.pim", "C:/Flash/./x.pim", "\\\\server\\share\\x",
                             "NUL\\x.pim", "\\\\?\\C:\\NUL", "\\\\.\\NUL", "\\\\?\\C:\\x.pim"}) {
        std::string expected(path);
        EXPECT_EQ(wide_path(path), std::wstring(expected.begin(), expected.end())) << path;
    }
}

// No file function is handed a device's name, whether or not a device is
// there: the name is refused as it is, which the failure's line tells.
TEST(WindowsPath, RefusesTheNameOfADevice) {
    std::wstring wide = L"x";
    for (const char* device :
         {"NUL", "lpt1", "C:\\out\\com9.pim", "out/Prn.nb0", "CONOUT$", "CON\\", "out/aux./"}) {
        std::error_code error = windows_path(device, wide);
        EXPECT_EQ(error, device_name_error()) << device;
        EXPECT_EQ(error.message(), "Windows keeps that name for a device");
        EXPECT_EQ(wide, L"") << device;
    }
}

TEST(WindowsPath, LongPathsAreMadeFullAndVerbatim) {
    const std::string deep(300, 'd');
    // The full form drops "a/.." and "/." and turns each "/" into "\" before the prefix goes on,
    // since nothing would resolve them afterwards.
    EXPECT_EQ(wide_path("C:/a/../" + deep + "/./x.pim"),
              L"\\\\?\\C:\\" + std::wstring(deep.begin(), deep.end()) + L"\\x.pim");
    EXPECT_EQ(wide_path("\\\\server\\share\\" + deep),
              L"\\\\?\\UNC\\server\\share\\" + std::wstring(deep.begin(), deep.end()));
    EXPECT_EQ(wide_path("\\\\?\\C:\\" + deep + "\\..\\x"),
              L"\\\\?\\C:\\" + std::wstring(deep.begin(), deep.end()) + L"\\..\\x");
}

// Nested folders over 300 characters in all, and a file in the deepest:
// made, written, read, renamed and removed.
class LongPathTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs that go on at the same time out of each other's folders.
        std::string path =
            temporary_folder() + "pim2nb0-long-" + std::to_string(GetCurrentProcessId());
        // Each level adds 61 characters, a backslash and 60 letters, so no single name comes near
        // the file system's own limit. From a first path of 50 the lengths run 111, 172, 233, 294
        // and 355, where the loop ends.
        for (char level = 'a'; path.size() <= 320; ++level) {
            // Noted before it is made, so that TearDown also tries the folder at which SetUp gave
            // up; removing one that does not exist merely fails.
            folders_.push_back(path);
            ASSERT_TRUE(CreateDirectoryW(wide_path(path).c_str(), nullptr))
                << path << ": " << GetLastError();
            path += "\\" + std::string(60, level);
        }
        // The loop ends with a path it has not yet made; this one becomes the deepest folder.
        folders_.push_back(path);
        ASSERT_TRUE(CreateDirectoryW(wide_path(path).c_str(), nullptr)) << GetLastError();
        ASSERT_GT(path.size(), 300u);
    }
    void TearDown() override {
        // Deepest first, because RemoveDirectoryW takes only empty folders. A file left behind by
        // a test would therefore keep the whole chain in place.
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
            RemoveDirectoryW(wide_path(*folder).c_str());
        }
    }
    const std::string& deepest() const { return folders_.back(); }

private:
    std::vector<std::string> folders_;
};

TEST_F(LongPathTest, CreateReadRenameDelete) {
    const std::string file = deepest() + "\\part1.nb0";
    // Leads out of the deepest folder and back into it, with "/" and "..", so it names the same
    // folder as `file` only if windows_path resolves it before adding the prefix.
    const std::string renamed =
        deepest() + "/../" + deepest().substr(deepest().rfind('\\') + 1) + "/zm61_new.pim";
    const char text[] = "bytes at a long path";

    // CREATE_NEW fails if the file is already there, so leftovers of an earlier run show up here.
    HANDLE out = CreateFileW(wide_path(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(out, text, sizeof text, &written, nullptr));
    // Closed before the rename: the handle was opened without sharing, and MoveFileExW would fail
    // with a sharing violation.
    CloseHandle(out);
    EXPECT_EQ(written, sizeof text);

    ASSERT_TRUE(MoveFileExW(wide_path(file).c_str(), wide_path(renamed).c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        << GetLastError();
    EXPECT_EQ(GetFileAttributesW(wide_path(file).c_str()), INVALID_FILE_ATTRIBUTES);

    // Opened by the plain spelling, which proves that the roundabout one led to the same folder.
    HANDLE in =
        CreateFileW(wide_path(deepest() + "\\zm61_new.pim").c_str(), GENERIC_READ, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(in, INVALID_HANDLE_VALUE) << GetLastError();
    char back[sizeof text] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(in, back, sizeof back, &got, nullptr));
    CloseHandle(in);
    // sizeof text counts the terminating null, so 21 bytes are written and compared, not 20.
    EXPECT_EQ(std::string(back, got), std::string(text, sizeof text));

    EXPECT_TRUE(DeleteFileW(wide_path(renamed).c_str())) << GetLastError();
    EXPECT_EQ(GetFileAttributesW(wide_path(renamed).c_str()), INVALID_FILE_ATTRIBUTES);
}

// A short name in a long working directory is long in full.
TEST_F(LongPathTest, RelativeNamesInALongWorkingDirectory) {
    std::wstring before(MAX_PATH * 4, L'\0');
    // The call returns the length without the null, and the resize cuts the 1040-character buffer
    // down to it.
    before.resize(GetCurrentDirectoryW(static_cast<DWORD>(before.size()), before.data()));
    ASSERT_TRUE(SetCurrentDirectoryW(wide_path(deepest()).c_str())) << GetLastError();
    // Must follow the change of directory, as windows_path resolves the name against the directory
    // current at the time of the call.
    std::wstring relative = wide_path("part2.nb0");
    HANDLE out = CreateFileW(relative.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    // The outcomes are kept and checked only after the old directory is back. Windows does not
    // remove a folder that is a process's working directory, so TearDown depends on that step.
    bool created = out != INVALID_HANDLE_VALUE;
    CloseHandle(out);
    bool deleted = DeleteFileW(relative.c_str());
    SetCurrentDirectoryW(before.c_str());
    EXPECT_EQ(relative.rfind(L"\\\\?\\", 0), 0u);
    // The part from the last backslash on must be 10 characters long, as "\part2.nb0" is; sizeof
    // counts the null as well, hence the less 1.
    EXPECT_EQ(relative.size() - relative.rfind(L'\\'), sizeof "\\part2.nb0" - 1);
    EXPECT_TRUE(created);
    EXPECT_TRUE(deleted);
}

TEST(WindowsError, ReadsAsOnPosixAndNamesAFileHeldOpen) {
    struct Case {
        unsigned long code;
        std::errc condition;
        const char* message;  // nullptr: the system's own, on one line
    };
    const Case cases[] = {
        {ERROR_SHARING_VIOLATION, std::errc::permission_denied,
         "the file is open in another program"},
        {ERROR_LOCK_VIOLATION, std::errc::permission_denied,
         "the file is locked by another program"},
        {ERROR_ACCESS_DENIED, std::errc::permission_denied, nullptr},
        {ERROR_FILE_NOT_FOUND, std::errc::no_such_file_or_directory, nullptr},
        {ERROR_PATH_NOT_FOUND, std::errc::no_such_file_or_directory, nullptr},
        {ERROR_FILENAME_EXCED_RANGE, std::errc::filename_too_long, nullptr},
        {ERROR_ALREADY_EXISTS, std::errc::file_exists, nullptr},
        {ERROR_DISK_FULL, std::errc::no_space_on_device, nullptr},
        {ERROR_NOT_SAME_DEVICE, std::errc::cross_device_link, nullptr},
    };
    for (const Case& c : cases) {
        std::error_code error = windows_error(c.code);
        // Equality with a std::errc asks the categories whether code and condition match, so the
        // two codes with messages of their own pass without being errno values.
        EXPECT_EQ(error, c.condition) << c.code;
        std::string message = error.message();
        if (c.message) {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_FALSE(message.empty()) << c.code;
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
    }
}

TEST(WindowsError, OneWithoutAnErrnoKeepsWindowsText) {
    // This code has no case in windows_error and reaches its default branch, which keeps the
    // number and attaches the Windows category.
    std::error_code error = windows_error(ERROR_INVALID_FUNCTION);
    EXPECT_STREQ(error.category().name(), "windows");
    EXPECT_FALSE(error.message().empty());
    EXPECT_EQ(error.message().find_first_of("\r\n"), std::string::npos) << error.message();
}
#endif

}  // namespace
}  // namespace pim2nb0
