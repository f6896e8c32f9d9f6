#pragma once

// The modes' disk in memory, over a folder in memory (folder_in_memory.h):
// one object that a test hands a mode as its disk and as its commit's
// steps, so that one log numbers every call of either, and any of them
// fails, or kills the run, where the test says.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "convert/recovery.h"
#include "fileio/disk.h"
#include "fileio/folder.h"
#include "fileio/names.h"
#include "folder_in_memory.h"

namespace pim2nb0::testing_support {

class DiskInMemory : public FolderInMemory, public Disk {
public:
    using FolderInMemory::FolderInMemory;

    // What standard input gives (none: it is closed), the offset in a file
    // whose byte no read can get past (a bad sector: a read from beyond it
    // works), the bytes the disk has room for in files it makes, and whether
    // another run holds every folder.
    std::optional<std::string> standard_input;
    static constexpr const char* STANDARD_INPUT = "";  // its name in read_fails_at
    std::map<std::string, std::uint64_t> read_fails_at;
    std::uint64_t room = UINT64_MAX;
    bool locked_by_another_run = false;

    std::error_code open_to_read(const std::string& path, std::unique_ptr<OpenFile>& file,
                                 FileStatus& status) override {
        file.reset();
        if (std::error_code error = step("open " + path)) {
            return error;
        }
        look_at(path, status, Links::follow);
        if (status.kind == FileKind::regular) {
            file = std::make_unique<Opened>(*this, path, false);
        }
        return {};
    }
    std::error_code open_standard_input(std::unique_ptr<OpenFile>& file,
                                        FileStatus& status) override {
        file.reset();
        status = FileStatus{};
        if (standard_input) {
            status.kind = FileKind::pipe;
            file = std::make_unique<Opened>(*this, STANDARD_INPUT, false);
        }
        return step("open standard input");
    }
    std::error_code create_new(const std::string& path, std::unique_ptr<OpenFile>& file) override {
        file.reset();
        if (std::error_code error = step("create " + path)) {
            return error;
        }
        FileStatus status;
        look_at(path, status, Links::stop);
        if (status.kind != FileKind::missing) {
            return std::make_error_code(std::errc::file_exists);
        }
        if (!is_folder(parent_folder(path))) {
            return std::make_error_code(std::errc::no_such_file_or_directory);
        }
        make_file(path);
        file = std::make_unique<Opened>(*this, path, true);
        return {};
    }
    std::error_code path_status(const std::string& path, FileStatus& status, Links links) override {
        look_at(path, status, links);
        return step("stat " + path);
    }
    std::error_code make_directories(const std::string& folder,
                                     std::vector<std::string>& made) override {
        if (std::error_code error = step("mkdir " + folder)) {
            return error;
        }
        for (std::size_t end = folder.find_first_of(FOLDER_SEPARATORS, 1);;
             end = folder.find_first_of(FOLDER_SEPARATORS, end + 1)) {
            std::string path = without_trailing_separator(folder.substr(0, end));
            if (!is_folder(path)) {
                if (files.count(path)) {
                    return std::make_error_code(std::errc::file_exists);
                }
                folders.insert(path);
                made.push_back(path);
            }
            if (end == std::string::npos) {
                return {};
            }
        }
    }
    bool remove_empty_directories(const std::vector<std::string>& made) override {
        step("rmdir");
        for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
            if (!holds_anything(*folder)) {
                folders.erase(*folder);
            }
        }
        return made.empty() || !is_folder(made.back());
    }
    std::error_code sync_parent_folder(const std::string& folder) override {
        return step("sync the parent of " + folder);
    }
    std::error_code lock_folder(const std::string& folder, LockKind /*kind*/,
                                std::unique_ptr<HeldLock>& lock) override {
        lock.reset();
        if (std::error_code error = step("lock " + folder)) {
            return error;
        }
        if (!is_folder(folder)) {
            return std::make_error_code(std::errc::no_such_file_or_directory);
        }
        if (locked_by_another_run) {
            return folder_busy();
        }
        lock = std::make_unique<HeldLock>();
        return {};
    }
    std::string working_folder(const std::string& folder) override { return folder; }
    std::string full_path(const std::string& path) override { return path; }
    void call_while_reads_wait(std::function<void(std::chrono::milliseconds)> /*tick*/) override {
    }  // reads never wait
    PathKind path_kind(const std::string& path) override {
        FileStatus status;
        look_at(path, status, Links::follow);
        return status.kind == FileKind::missing     ? PathKind::missing
               : status.kind == FileKind::directory ? PathKind::folder
                                                    : PathKind::file;
    }

private:
    // A file open on the disk: read from where it stands, written at its end.
    class Opened final : public OpenFile {
    public:
        Opened(DiskInMemory& disk, std::string path, bool made)
            : disk_(disk), path_(std::move(path)), made_(made) {}

        std::size_t read(MutableByteView into, std::error_code& error) override {
            const std::string& bytes =
                path_ == STANDARD_INPUT ? *disk_.standard_input : disk_.files.at(path_).bytes;
            std::uint64_t end = std::min<std::uint64_t>(bytes.size(), at_ + into.size);
            // A read over the failing byte gives what lies before it, then the error.
            auto bad = disk_.read_fails_at.find(path_);
            const bool fails =
                bad != disk_.read_fails_at.end() && bad->second >= at_ && bad->second < end;
            if (fails) {
                end = bad->second;
            }
            const auto got = static_cast<std::size_t>(at_ >= end ? 0 : end - at_);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at_), got, into.data);
            at_ += got;
            if (fails) {
                error = std::make_error_code(std::errc::io_error);
            }
            return got;
        }
        std::error_code skip(std::uint64_t count) override {
            at_ += count;
            return {};
        }
        std::error_code write(ByteView bytes) override {
            if (!made_) {
                return std::make_error_code(std::errc::bad_file_descriptor);
            }
            if (bytes.size > disk_.room) {
                return std::make_error_code(std::errc::no_space_on_device);
            }
            disk_.room -= bytes.size;
            disk_.files.at(path_).bytes.append(bytes.begin(), bytes.end());
            return {};
        }
        std::error_code sync() override { return disk_.sync_file(path_); }
        std::error_code close() override { return {}; }

    private:
        DiskInMemory& disk_;
        std::string path_;
        bool made_;
        std::uint64_t at_ = 0;
    };

    bool is_folder(const std::string& path) const {
        return path.empty() || path == "." || folders.count(without_trailing_separator(path)) != 0;
    }
    bool holds_anything(const std::string& folder) const {
        const std::string prefix = path_in(folder, "");
        auto inside = [&](const std::string& path) { return path.rfind(prefix, 0) == 0; };
        return std::any_of(files.begin(), files.end(),
                           [&](const auto& file) { return inside(file.first); }) ||
               std::any_of(folders.begin(), folders.end(), inside);
    }
    void look_at(const std::string& path, FileStatus& status, Links links) const {
        status = FileStatus{};
        auto found = files.find(path);
        if (found != files.end()) {
            status.kind = links == Links::stop && this->links.count(path) ? FileKind::other
                                                                          : FileKind::regular;
            status.size = found->second.bytes.size();
            status.id = {0, 0, found->second.inode};
        } else if (is_folder(path)) {
            status.kind = FileKind::directory;
            const std::string folder = path.empty() ? "." : without_trailing_separator(path);
            status.id = {0, 1, std::hash<std::string>{}(folder)};
        }
    }
};

// What the next run's recovery and sweep make of the folder.
inline Folder recovered(const Folder& left) {
    DiskInMemory next(left, true);
    SweepResult sweep = sweep_leftovers(".", "", next, next);
    EXPECT_FALSE(sweep.error) << sweep.error_file << ": " << sweep.error.message();
    return next.files;
}

}  // namespace pim2nb0::testing_support
