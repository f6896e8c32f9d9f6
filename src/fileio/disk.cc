#include "fileio/disk.h"

#include <utility>

namespace pim2nb0 {

namespace {

class SystemFile final : public OpenFile {
public:
    File file;

    std::size_t read(MutableByteView into, std::error_code& error) override {
        return file.read(into, error);
    }
    std::error_code skip(std::uint64_t count) override { return file.skip(count); }
    std::error_code write(ByteView bytes) override { return file.write(bytes); }
    std::error_code sync() override { return file.sync(); }
    std::error_code close() override { return file.close(); }
};

class SystemLock final : public HeldLock {
public:
    FolderLock lock;
};

// The file, where it stayed open.
void keep_open(std::unique_ptr<SystemFile> opened, std::unique_ptr<OpenFile>& file) {
    file.reset();
    if (opened->file.is_open()) {
        file = std::move(opened);
    }
}

}  // namespace

std::error_code SystemDisk::open_to_read(const std::string& path, std::unique_ptr<OpenFile>& file,
                                         FileStatus& status) {
    auto opened = std::make_unique<SystemFile>();
    std::error_code error = opened->file.open_to_read(path, status);
    keep_open(std::move(opened), file);
    return error;
}

std::error_code SystemDisk::open_standard_input(std::unique_ptr<OpenFile>& file,
                                                FileStatus& status) {
    auto opened = std::make_unique<SystemFile>();
    std::error_code error = opened->file.open_standard_input(status);
    keep_open(std::move(opened), file);
    return error;
}

std::error_code SystemDisk::create_new(const std::string& path, std::unique_ptr<OpenFile>& file) {
    auto opened = std::make_unique<SystemFile>();
    std::error_code error = opened->file.create_new(path);
    keep_open(std::move(opened), file);
    return error;
}

std::error_code SystemDisk::path_status(const std::string& path, FileStatus& status, Links links) {
    return pim2nb0::path_status(path, status, links);
}

std::error_code SystemDisk::make_directories(const std::string& folder,
                                             std::vector<std::string>& made) {
    return pim2nb0::make_directories(folder, made);
}

bool SystemDisk::remove_empty_directories(const std::vector<std::string>& made) {
    return pim2nb0::remove_empty_directories(made);
}

std::error_code SystemDisk::sync_parent_folder(const std::string& folder) {
    return pim2nb0::sync_parent_folder(folder);
}

std::error_code SystemDisk::lock_folder(const std::string& folder, LockKind kind,
                                        std::unique_ptr<HeldLock>& lock) {
    auto held = std::make_unique<SystemLock>();
    std::error_code error = held->lock.acquire(folder, kind);
    lock.reset();
    if (!error) {
        lock = std::move(held);
    }
    return error;
}

std::string SystemDisk::working_folder(const std::string& folder) {
    return pim2nb0::working_folder(folder);
}

std::string SystemDisk::full_path(const std::string& path) {
    return pim2nb0::full_path(path);
}

PathKind SystemDisk::path_kind(const std::string& path) {
    return pim2nb0::path_kind(path);
}

void SystemDisk::call_while_reads_wait(std::function<void(std::chrono::milliseconds)> tick) {
    pim2nb0::call_while_reads_wait(std::move(tick));
}

}  // namespace pim2nb0
