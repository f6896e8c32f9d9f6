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

// A record is a few lines; anything larger is no record of the program's.
constexpr std::uint64_t MAX_RECORD_SIZE = 65536;

std::error_code SystemDisk::read_record(const std::string& path, std::string& text) {
    text.clear();
    File file;
    FileStatus status;
    if (std::error_code error = file.open_to_read(path, status, Links::stop)) {
        return error;
    }
    if (status.kind == FileKind::missing) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (status.kind != FileKind::regular || status.size > MAX_RECORD_SIZE) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    std::uint8_t chunk[4096];
    std::error_code error;
    for (std::size_t got = sizeof chunk; got == sizeof chunk && !error;) {
        got = file.read({chunk, sizeof chunk}, error);
        text.append(reinterpret_cast<const char*>(chunk), got);
    }
    if (!error && text.size() > MAX_RECORD_SIZE) {
        error = std::make_error_code(std::errc::invalid_argument);
    }
    return error;
}

std::error_code SystemDisk::exists(const std::string& path, bool& found) {
    FileStatus status;
    std::error_code error = pim2nb0::path_status(path, status, Links::stop);
    found = status.kind != FileKind::missing;
    return error;
}

}  // namespace pim2nb0
