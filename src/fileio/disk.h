#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "fileio/file.h"
#include "fileio/folder.h"
#include "image/byte_view.h"

// The file system as the modes reach it: one Disk made by the program's
// entry and handed down to every mode and its folder run, so that a test can
// stand in for the system and fail any one call. What a commit and a
// recovery do besides is fileio/commit_steps.h's.
namespace pim2nb0 {

// A file the disk opened, as File reads and writes one: reads fill their
// buffer unless the file ends, writes write all or fail.
class OpenFile {
public:
    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    virtual ~OpenFile() = default;

    virtual std::size_t read(MutableByteView into, std::error_code& error) = 0;
    virtual std::error_code skip(std::uint64_t count) = 0;
    virtual std::error_code write(ByteView bytes) = 0;
    virtual std::error_code sync() = 0;
    virtual std::error_code close() = 0;
};

// A folder's lock, held until it is destroyed.
class HeldLock {
public:
    HeldLock() = default;
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    virtual ~HeldLock() = default;
};

class Disk {
public:
    Disk() = default;
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;
    virtual ~Disk() = default;

    // Files, as File opens them: `file` is left empty where nothing stays
    // open (a name that leads nowhere, a folder, a device).
    virtual std::error_code open_to_read(const std::string& path, std::unique_ptr<OpenFile>& file,
                                         FileStatus& status) = 0;
    virtual std::error_code open_standard_input(std::unique_ptr<OpenFile>& file,
                                                FileStatus& status) = 0;
    virtual std::error_code create_new(const std::string& path,
                                       std::unique_ptr<OpenFile>& file) = 0;
    // What stands at `path`, as fileio/file.h's path_status tells.
    virtual std::error_code path_status(const std::string& path, FileStatus& status,
                                        Links links = Links::follow) = 0;

    // Folders (fileio/folder.h): made with their parents, removed again where
    // empty, put on disk, and locked, `lock` left empty where that fails.
    virtual std::error_code make_directories(const std::string& folder,
                                             std::vector<std::string>& made) = 0;
    virtual bool remove_empty_directories(const std::vector<std::string>& made) = 0;
    virtual std::error_code sync_parent_folder(const std::string& folder) = 0;
    virtual std::error_code lock_folder(const std::string& folder, LockKind kind,
                                        std::unique_ptr<HeldLock>& lock) = 0;
    // The folder a run works in and a path made full (fileio/folder.h), and
    // what a name dropped on the program is (fileio/file.h).
    virtual std::string working_folder(const std::string& folder) = 0;
    virtual std::string full_path(const std::string& path) = 0;
    virtual PathKind path_kind(const std::string& path) = 0;
    // While a read of a pipe waits for its next byte, `tick` is called as
    // fileio/file.h's call_while_reads_wait says; an empty one ends that.
    virtual void call_while_reads_wait(std::function<void(std::chrono::milliseconds)> tick) = 0;
};

// The system's own disk.
class SystemDisk final : public Disk {
public:
    std::error_code open_to_read(const std::string& path, std::unique_ptr<OpenFile>& file,
                                 FileStatus& status) override;
    std::error_code open_standard_input(std::unique_ptr<OpenFile>& file,
                                        FileStatus& status) override;
    std::error_code create_new(const std::string& path, std::unique_ptr<OpenFile>& file) override;
    std::error_code path_status(const std::string& path, FileStatus& status, Links links) override;

    std::error_code make_directories(const std::string& folder,
                                     std::vector<std::string>& made) override;
    bool remove_empty_directories(const std::vector<std::string>& made) override;
    std::error_code sync_parent_folder(const std::string& folder) override;
    std::error_code lock_folder(const std::string& folder, LockKind kind,
                                std::unique_ptr<HeldLock>& lock) override;
    std::string working_folder(const std::string& folder) override;
    std::string full_path(const std::string& path) override;
    PathKind path_kind(const std::string& path) override;
    void call_while_reads_wait(std::function<void(std::chrono::milliseconds)> tick) override;
};

}  // namespace pim2nb0
