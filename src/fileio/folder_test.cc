#include "fileio/folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <utility>

#include "fileio/commit_steps.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pim2nb0 {
namespace {

namespace fs = std::filesystem;

// The system's own steps in a fresh folder, with UTF-8 paths as the program
// gives them.
class SystemCommitStepsTest : public testing::Test {
protected:
    // The random number keeps test runs at the same time out of each other's folders.
    void SetUp() override {
        folder_ =
            fs::temp_directory_path() / ("pim2nb0-steps-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        // Windows doesn't delete read-only files, and several tests leave some, so the owner's
        // rights are given back first. Only entries directly in the folder are reached.
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_, ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(folder_, ignored);
    }

    std::string folder() const { return folder_.u8string(); }
    // An empty name gives the folder itself with a separator at its end, which is how the tests
    // pass it to list_folder and sync_folder.
    std::string path(const std::string& name) const { return (folder_ / name).u8string(); }
    void write(const std::string& name, const std::string& text) const {
        // The stream is a temporary, closed at the end of the statement, so the text is in the
        // file when write returns. An existing file is emptied first.
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(folder_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Looks at the owner's mode bit and doesn't try to open the file, as root could write to it
    // whatever its mode.
    bool writable(const std::string& name) const {
        return (fs::status(folder_ / name).permissions() & fs::perms::owner_write) !=
               fs::perms::none;
    }
    // All three write bits go, so a file of mode 0644 becomes 0444.
    void make_read_only(const std::string& name) const {
        fs::permissions(folder_ / name,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }

    SystemCommitSteps steps;

private:
    fs::path folder_;
};

// A folder at a record's name is listed too: the recovery refuses it rather
// than take the folder for one without a record.
TEST_F(SystemCommitStepsTest, ListsEveryEntryButDotAndDotDot) {
    write("part1.nb0", "1");
    write("part2.nb0.1-0.tmp", "2");
    fs::create_directory(path("part3.nb0.1-0.tmp"));
    std::vector<std::string> names;
    ASSERT_FALSE(steps.list_folder(path(""), names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"part1.nb0", "part2.nb0.1-0.tmp", "part3.nb0.1-0.tmp"}));
    EXPECT_TRUE(steps.remove(path("part3.nb0.1-0.tmp"))) << "a folder is never removed";
    EXPECT_TRUE(fs::is_directory(path("part3.nb0.1-0.tmp")));
}

#ifdef __linux__
// A file's number is trusted only on a file system known to keep it across
// a rename and a remount; /proc, as FAT, exFAT and FUSE, numbers its files
// as it meets them. A record that kept such a number would take the file
// for another after a remount, and refuse the roll back.
TEST_F(SystemCommitStepsTest, AFilesNumberIsTrustedOnlyWhereTheFileSystemKeepsIt) {
    FileIdentity file;
    ASSERT_FALSE(steps.identify("/proc/self/status", file));
    EXPECT_TRUE(file.regular);
    EXPECT_FALSE(file.id_kept);
    if (fs::is_directory("/dev/shm")) {
        const std::string shm = "/dev/shm/pim2nb0-steps-" + std::to_string(std::random_device{}());
        std::ofstream(shm) << "1";
        ASSERT_FALSE(steps.identify(shm, file));
        fs::remove(shm);
        EXPECT_TRUE(file.id_kept) << "tmpfs keeps its numbers";
    }
}

// A link is told as a link, its own size and time, not its target's.
TEST_F(SystemCommitStepsTest, ALinkIsIdentifiedAsItself) {
    write("target", "a longer target");
    fs::create_symlink("target", fs::u8path(path("part3.nb0")));
    FileIdentity file;
    ASSERT_FALSE(steps.identify(path("part3.nb0"), file));
    EXPECT_TRUE(file.link);
    EXPECT_FALSE(file.regular);
    EXPECT_EQ(file.size, 6u);
}
#endif

TEST_F(SystemCommitStepsTest, ALinkIsASecondNameAndExistsSeesIt) {
    write("part1.nb0", "earlier");
    ASSERT_FALSE(steps.link(path("part1.nb0"), path("part1.nb0.1-0.bak")));
    EXPECT_EQ(read("part1.nb0.1-0.bak"), "earlier");
    bool found = false;
    ASSERT_FALSE(steps.exists(path("part1.nb0.1-0.bak"), found));
    EXPECT_TRUE(found);
    ASSERT_FALSE(steps.exists(path("part2.nb0"), found));
    EXPECT_FALSE(found);
    EXPECT_EQ(steps.link(path("part2.nb0"), path("part2.nb0.1-0.bak")),
              std::errc::no_such_file_or_directory);
}

// Windows refuses to replace or remove a read-only file as it stands.
TEST_F(SystemCommitStepsTest, ReadOnlyFilesAreReplacedAndRemovedAndTheirModeGiven) {
    write("part1.nb0", "earlier");
    write("part1.nb0.1-0.tmp", "new");
    make_read_only("part1.nb0");
    ASSERT_FALSE(steps.copy_permissions(path("part1.nb0"), path("part1.nb0.1-0.tmp")));
    EXPECT_FALSE(writable("part1.nb0.1-0.tmp"));
    ASSERT_FALSE(steps.rename(path("part1.nb0.1-0.tmp"), path("part1.nb0")));
    EXPECT_EQ(read("part1.nb0"), "new");
    EXPECT_FALSE(writable("part1.nb0"));
    ASSERT_FALSE(steps.remove(path("part1.nb0")));
    EXPECT_FALSE(fs::exists(path("part1.nb0")));
}

// What a commit's record keeps of a file stays through a rename, and a
// write changes it.
TEST_F(SystemCommitStepsTest, AFileIsKnownAgainAfterARename) {
    write("part1.nb0.1-0.tmp", "new");
    FileIdentity before;
    ASSERT_FALSE(steps.identify(path("part1.nb0.1-0.tmp"), before));
    EXPECT_TRUE(before.regular);
    EXPECT_EQ(before.size, 3u);
    ASSERT_FALSE(steps.sync_file(path("part1.nb0.1-0.tmp")));
    ASSERT_FALSE(steps.rename(path("part1.nb0.1-0.tmp"), path("part1.nb0")));
    FileIdentity after;
    ASSERT_FALSE(steps.identify(path("part1.nb0"), after));
    EXPECT_TRUE(after.regular);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.modified, before.modified);
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.id_kept, before.id_kept);

    std::ofstream(path("part1.nb0"), std::ios::binary | std::ios::app) << "er";
    ASSERT_FALSE(steps.identify(path("part1.nb0"), after));
    EXPECT_EQ(after.size, 5u);
    fs::create_directory(path("folder"));
    ASSERT_FALSE(steps.identify(path("folder"), after));
    EXPECT_FALSE(after.regular);
}

#ifndef _WIN32
TEST_F(SystemCommitStepsTest, PermissionsGoFromFileToFileNeverThroughALink) {
    write("part1.nb0", "earlier");
    write("target", "elsewhere");
    write("part1.nb0.1-0.tmp", "new");
    fs::permissions(path("part1.nb0"), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(path("target"), fs::perms::owner_read);
    fs::create_symlink("target", path("link"));
    ASSERT_FALSE(steps.copy_permissions(path("part1.nb0"), path("part1.nb0.1-0.tmp")));
    EXPECT_EQ(fs::status(path("part1.nb0.1-0.tmp")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_FALSE(steps.copy_permissions(path("part1.nb0"), path("link")));
    ASSERT_FALSE(steps.copy_permissions(path("link"), path("part1.nb0.1-0.tmp")));
    EXPECT_EQ(fs::status(path("target")).permissions(), fs::perms::owner_read);
    EXPECT_EQ(fs::status(path("part1.nb0.1-0.tmp")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SystemCommitStepsTest, TheFolderSyncs) {
    EXPECT_FALSE(steps.sync_folder(path("")));
    EXPECT_EQ(steps.sync_folder(path("missing")), std::errc::no_such_file_or_directory);
    // A folder made at the root is synced through the root itself.
    EXPECT_FALSE(sync_parent_folder("/flash"));
    EXPECT_FALSE(sync_parent_folder("/flash/"));
}

// A read-only file too: its mode may be the one just given to it.
TEST_F(SystemCommitStepsTest, AFileSyncs) {
    write("part1.nb0", "earlier");
    make_read_only("part1.nb0");
    EXPECT_FALSE(steps.sync_file(path("part1.nb0")));
    EXPECT_EQ(steps.sync_file(path("missing")), std::errc::no_such_file_or_directory);
}
#endif

// The lock in a fresh folder of its own, as the steps have.
using FolderLockTest = SystemCommitStepsTest;

// Two locks in one process conflict as two processes' do: each holds an open
// folder, or lock file, of its own. Released, a lock leaves nothing behind.
TEST_F(FolderLockTest, ASecondLockFailsUntilTheFirstIsGone) {
    {
        // Held by pointer so that the first lock can be destroyed while the second lives on, which
        // tests the release by the destructor.
        auto first = std::make_unique<FolderLock>();
        ASSERT_FALSE(first->acquire(folder()));
        FolderLock second;
        std::error_code error = second.acquire(folder());
        EXPECT_EQ(error, folder_busy());
        EXPECT_EQ(error.message(), "another pim2nb0 is working there");
        first.reset();
        // The same object tries again: a failed acquire has left it without a lock, ready for
        // another attempt.
        EXPECT_FALSE(second.acquire(folder()));
    }
    // Checked after the block, when the second lock is gone too; a lock file left in the folder
    // would show here.
    EXPECT_TRUE(fs::is_empty(fs::u8path(folder())));
}

// Readers share the folder with one another, never with a writer, and the
// last of them leaves nothing behind.
TEST_F(FolderLockTest, ReadersShareAFolderAWriterHasAlone) {
    {
        auto first = std::make_unique<FolderLock>();
        auto second = std::make_unique<FolderLock>();
        ASSERT_FALSE(first->acquire(folder(), LockKind::read));
        ASSERT_FALSE(second->acquire(folder(), LockKind::read));
        FolderLock writer;
        // One reader is enough to keep the writer out, and so is the one still left after the
        // first goes.
        EXPECT_EQ(writer.acquire(folder(), LockKind::write), folder_busy());
        first.reset();
        EXPECT_EQ(writer.acquire(folder(), LockKind::write), folder_busy());
        FolderLock third;
        // A new reader gets in after the writer's two failures, so a refused writer leaves nothing
        // that blocks others.
        ASSERT_FALSE(third.acquire(folder(), LockKind::read));
        // One lock goes by its destructor and one by release; the writer gets in only when both
        // have let go.
        second.reset();
        third.release();
        ASSERT_FALSE(writer.acquire(folder(), LockKind::write));
        // The other direction: a reader is refused while the writer holds the folder. The object
        // is free to try, as it was released above.
        EXPECT_EQ(third.acquire(folder(), LockKind::read), folder_busy());
    }
    EXPECT_TRUE(fs::is_empty(fs::u8path(folder())));
}

// A file of the user's named as Windows' lock file is never written,
// emptied or removed, by a writer or a reader: on Windows the lock fails
// and names it, on POSIX, which locks the folder itself, it is no matter.
TEST_F(FolderLockTest, AFileOfTheUsersNamedAsTheLockStaysAsItIs) {
    for (const char* bytes : {"notes\n", ""}) {
        for (LockKind kind : {LockKind::write, LockKind::read}) {
            write(FOLDER_LOCK_FILE, bytes);
            {
                FolderLock lock;
                std::error_code error = lock.acquire(folder(), kind);
#ifdef _WIN32
                EXPECT_EQ(error, foreign_lock_file()) << bytes;
                EXPECT_EQ(error.message(),
                          "pim2nb0.lock there is no lock a run made, and is left as it is; move "
                          "it elsewhere and run again");
#else
                EXPECT_FALSE(error) << error.message();
#endif
            }
            EXPECT_EQ(read(FOLDER_LOCK_FILE), bytes);
        }
    }
}

#ifdef _WIN32
// An empty hidden lock file that no run holds, as a reader killed outright
// leaves, is the program's own: a writer or a reader takes it, and it goes
// with the last of them.
TEST_F(FolderLockTest, ALeftoverLockFileIsTakenAndGoes) {
    const std::wstring lock_file = fs::u8path(path(FOLDER_LOCK_FILE)).wstring();
    for (LockKind kind : {LockKind::write, LockKind::read}) {
        write(FOLDER_LOCK_FILE, "");
        ASSERT_TRUE(SetFileAttributesW(lock_file.c_str(), FILE_ATTRIBUTE_HIDDEN));
        {
            FolderLock lock;
            ASSERT_FALSE(lock.acquire(folder(), kind));
            FolderLock writer;
            EXPECT_EQ(writer.acquire(folder()), folder_busy());
        }
        EXPECT_TRUE(fs::is_empty(fs::u8path(folder())));
    }
}
#endif

TEST_F(FolderLockTest, AFolderThatIsNotThereIsNoBusyFolder) {
    FolderLock lock;
    std::error_code error = lock.acquire(folder() + "/missing");
    EXPECT_EQ(error, std::errc::no_such_file_or_directory) << error.message();
}

#ifdef _WIN32
// An earlier file comes back as it was: its attributes, which all its names
// share, and its times.
class WindowsAttributesTest : public SystemCommitStepsTest {
protected:
    DWORD attributes(const std::string& name) const {
        return GetFileAttributesW(fs::u8path(path(name)).wstring().c_str()) & KEPT;
    }
    void set_attributes(const std::string& name, DWORD wanted) const {
        ASSERT_TRUE(SetFileAttributesW(fs::u8path(path(name)).wstring().c_str(), wanted));
    }
    // Wine shows every file with the archive attribute, whatever it was given.
    static constexpr DWORD KEPT =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
};

TEST_F(WindowsAttributesTest, RemovingABackupLinkLeavesTheFileItsAttributes) {
    for (DWORD kept :
         {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
          DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM}}) {
        write("part1.nb0", "earlier");
        set_attributes("part1.nb0", kept);
        // Both names now lead to one file, so read-only cleared to remove the .bak would be
        // missing from part1.nb0 unless it is put back.
        ASSERT_FALSE(steps.link(path("part1.nb0"), path("part1.nb0.1-0.bak")));
        ASSERT_FALSE(steps.remove(path("part1.nb0.1-0.bak"))) << kept;
        EXPECT_FALSE(fs::exists(path("part1.nb0.1-0.bak"))) << kept;
        EXPECT_EQ(attributes("part1.nb0"), kept);
        EXPECT_EQ(read("part1.nb0"), "earlier");
        // Back to normal and removed, so that the next round can write the file anew.
        set_attributes("part1.nb0", FILE_ATTRIBUTE_NORMAL);
        ASSERT_FALSE(steps.remove(path("part1.nb0")));
    }
}

TEST_F(WindowsAttributesTest, AMoveKeepsTheFileItsAttributesAndItsTime) {
    write("part1.nb0.1-0.bak", "earlier");
    write("part1.nb0", "new");
    const std::wstring wide = fs::u8path(path("part1.nb0.1-0.bak")).wstring();
    // Opened before the file is made read-only, and without sharing, so it has to be closed before
    // the rename.
    HANDLE file =
        CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A time long past can't be mistaken for the moment of the test, as a time set by the rename
    // would be.
    FILETIME long_ago{};
    long_ago.dwHighDateTime = 0x01d00000;  // in 2014
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &long_ago));
    CloseHandle(file);
    set_attributes("part1.nb0.1-0.bak", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    // The file to be replaced is read-only as well, with other attributes than the one moved, so
    // the result shows whose attributes stayed.
    set_attributes("part1.nb0", FILE_ATTRIBUTE_READONLY);
    ASSERT_FALSE(steps.rename(path("part1.nb0.1-0.bak"), path("part1.nb0")));
    EXPECT_EQ(read("part1.nb0"), "earlier");
    EXPECT_EQ(attributes("part1.nb0"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(fs::u8path(path("part1.nb0")).wstring().c_str(),
                                     GetFileExInfoStandard, &data));
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, long_ago.dwHighDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, long_ago.dwLowDateTime);
}

// A temporary is hidden until it has its final name, and then as visible
// as the earlier file of that name was.
TEST_F(WindowsAttributesTest, ATemporaryStaysHiddenUntilItIsShownUnderItsName) {
    write("part1.nb0", "earlier");
    write("part1.nb0.1-0.tmp", "new");
    set_attributes("part1.nb0.1-0.tmp", FILE_ATTRIBUTE_HIDDEN);
    set_attributes("part1.nb0", FILE_ATTRIBUTE_READONLY);
    ASSERT_FALSE(steps.copy_permissions(path("part1.nb0"), path("part1.nb0.1-0.tmp")));
    // Read-only is added from the earlier file, and hidden stays although that file is visible.
    EXPECT_EQ(attributes("part1.nb0.1-0.tmp"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    unsigned bits = 0;
    // Read before the rename, since afterwards this name leads to the new file and the earlier
    // one's attributes are gone.
    ASSERT_FALSE(steps.permissions(path("part1.nb0"), bits));
    ASSERT_FALSE(steps.rename(path("part1.nb0.1-0.tmp"), path("part1.nb0")));
    EXPECT_EQ(attributes("part1.nb0"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    // The saved bits have no hidden attribute, so the file turns visible and stays read-only.
    ASSERT_FALSE(steps.show(path("part1.nb0"), bits));
    EXPECT_EQ(attributes("part1.nb0"), FILE_ATTRIBUTE_READONLY);
    // With hidden among the bits, as for an earlier file that was hidden, show hides the file
    // again.
    ASSERT_FALSE(steps.show(path("part1.nb0"), bits | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(attributes("part1.nb0"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    // The file is hidden already; hiding it once more must leave both attributes in place.
    ASSERT_FALSE(steps.hide(path("part1.nb0")));
    EXPECT_EQ(attributes("part1.nb0"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
}
#endif

TEST(WorkingFolder, MakesADriveRelativeFolderFull) {
#ifdef _WIN32
    // The full path depends on where the test runs, so only its form is checked: drive letter,
    // colon, backslash.
    for (const char* relative : {"C:", "c:", "C:parts"}) {
        std::string full = working_folder(relative);
        EXPECT_TRUE(full.size() >= 3 && (full[0] == 'C' || full[0] == 'c') && full[1] == ':' &&
                    full[2] == '\\')
            << relative << ": " << full;
    }
    // The last 6 characters are "\parts", so the folder's name ends the full path.
    EXPECT_EQ(working_folder("C:parts").substr(working_folder("C:parts").size() - 6), "\\parts");
    // Paths that name no drive, or name one with a separator after it, come back unchanged, and so
    // does the empty one.
    for (const char* kept : {"C:\\parts", "C:/parts", "C:\\", "parts", "\\", "\\\\?\\C:\\x", ""}) {
        EXPECT_EQ(working_folder(kept), kept);
    }
#else
    // "C:" is an ordinary name on POSIX and must not be made full.
    for (const char* kept : {"C:", "parts", "/", ""}) {
        EXPECT_EQ(working_folder(kept), kept);
    }
#endif
}

}  // namespace
}  // namespace pim2nb0
