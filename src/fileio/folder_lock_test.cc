#include "fileio/folder_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

namespace pim2nb0 {
namespace {

namespace fs = std::filesystem;

class FolderLockTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ =
            fs::temp_directory_path() / ("pim2nb0-lock-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string folder() const { return folder_.u8string(); }

private:
    fs::path folder_;
};

// Two locks in one process conflict as two processes' do: each holds an open
// folder, or lock file, of its own. Released, a lock leaves nothing behind.
TEST_F(FolderLockTest, ASecondLockFailsUntilTheFirstIsGone) {
    {
        auto first = std::make_unique<FolderLock>();
        ASSERT_FALSE(first->acquire(folder()));
        FolderLock second;
        std::error_code error = second.acquire(folder());
        EXPECT_EQ(error, folder_busy());
        EXPECT_EQ(error.message(), "another pim2nb0 is working there");
        first.reset();
        EXPECT_FALSE(second.acquire(folder()));
    }
    EXPECT_TRUE(fs::is_empty(fs::u8path(folder())));
}

TEST_F(FolderLockTest, AFolderThatIsNotThereIsNoBusyFolder) {
    FolderLock lock;
    std::error_code error = lock.acquire(folder() + "/missing");
    EXPECT_EQ(error, std::errc::no_such_file_or_directory) << error.message();
}

}  // namespace
}  // namespace pim2nb0
