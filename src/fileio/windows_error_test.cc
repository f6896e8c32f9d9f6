/*
 * Checks that windows_error turns Windows codes into errors that portable code can compare with
 * std::errc, and that their messages fit on one report line. One test walks a table of codes that
 * each have a matching condition; the other takes a code that has none and must stay in the
 * Windows category. Neither test touches a file or the thread's last error.
 */
#include "fileio/windows_error.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace pim2nb0 {
namespace {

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
        {ERROR_ALREADY_EXISTS, std::errc::file_exists, nullptr},
        {ERROR_DISK_FULL, std::errc::no_space_on_device, nullptr},
        {ERROR_NOT_SAME_DEVICE, std::errc::cross_device_link, nullptr},
    };
    for (const Case& c : cases) {
        std::error_code error = windows_error(c.code);
        // The comparison goes through the error's category, so an errno value and a Windows code
        // that maps itself to the condition both pass.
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
    std::error_code error = windows_error(ERROR_INVALID_FUNCTION);
    EXPECT_STREQ(error.category().name(), "windows");
    EXPECT_FALSE(error.message().empty());
    EXPECT_EQ(error.message().find_first_of("\r\n"), std::string::npos) << error.message();
}

}  // namespace
}  // namespace pim2nb0
