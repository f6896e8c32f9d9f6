#pragma once

// A folder in memory and the commit's and recovery's steps on it, for their
// tests and, under the modes' disk in memory (disk_in_memory.h), for the
// modes': its steps fail, the process is killed, or the power cut, wherever
// a test says.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "convert/commit.h"
#include "fileio/commit_steps.h"
#include "fileio/file.h"
#include "fileio/names.h"
#include "fileio/own_names.h"

namespace pim2nb0::testing_support {

// Times of the files in a test's folders, in nanoseconds since 1970: the
// earlier files, the new ones a run writes, and its record.
constexpr std::int64_t EARLIER_TIME = 1'700'000'000'000'000'000;
constexpr std::int64_t NEW_TIME = EARLIER_TIME + 100'000'000'000;
constexpr std::int64_t RECORD_TIME = NEW_TIME + 1'000'000;

// A file's bytes and mode, which a test compares; and what the file system
// keeps of it besides: its inode (shared by its hard links) and the time
// of its last write. 0 for an inode: a new one is given.
struct FakeFile {
    std::string bytes;
    unsigned mode = 0644;
    std::uint64_t inode = 0;
    std::int64_t time = EARLIER_TIME;

    friend bool operator==(const FakeFile& a, const FakeFile& b) {
        return a.bytes == b.bytes && a.mode == b.mode;
    }
};

// Text as it is, a part's bytes as their length and first bytes.
inline void PrintTo(const FakeFile& file, std::ostream* out) {
    const bool text =
        file.bytes.size() <= 64 && std::all_of(file.bytes.begin(), file.bytes.end(),
                                               [](char c) { return c >= ' ' && c <= '~'; });
    if (text) {
        *out << '"' << file.bytes << '"';
    } else {
        *out << file.bytes.size() << " bytes:" << std::hex;
        for (std::size_t i = 0; i < std::min<std::size_t>(8, file.bytes.size()); ++i) {
            *out << ' ' << (static_cast<unsigned>(file.bytes[i]) & 0xff);
        }
        *out << std::dec;
    }
    *out << " mode " << std::oct << file.mode << std::dec;
}

using Folder = std::map<std::string, FakeFile>;

// A folder in memory whose steps fail where a test says: each call is
// counted, and the calls numbered in `failing` fail with an I/O error, those
// in `failing_after` too, but only after they took effect, as on a file
// system that fails under the run. From
// the call numbered `killed_at` on, nothing happens at all: the process was
// killed there.
//
// It keeps what a file system keeps through a power loss, as a file system
// may that holds its folder's entries in any order until the folder is
// synced (FAT, exFAT, ext4 without a journal): of the name changes made
// since the last sync of the folder any subset, and of each file only the
// bytes and mode it had at its last sync. power_cut_states() gives every
// folder that a power loss at this moment may leave.
class FolderInMemory : public CommitSteps {
public:
    // Every file in `files` is on disk, its name too.
    FolderInMemory(Folder files, bool hard_links)
        : files(std::move(files)), hard_links_(hard_links) {
        for (auto& [path, file] : this->files) {
            next_inode_ = std::max(next_inode_, file.inode + 1);
        }
        for (auto& [path, file] : this->files) {
            if (file.inode == 0) {
                file.inode = next_inode_++;
            }
            synced_names_[path] = file.inode;
            synced_data_[file.inode] = file;
        }
    }

    Folder files;
    std::set<std::size_t> failing;
    std::errc failure = std::errc::io_error;  // how the calls in `failing` fail
    std::set<std::size_t> failing_after;
    std::size_t killed_at = 0;
    std::vector<std::string> log;  // one word a call, with the file it acted on
    std::set<std::string> links;   // names that stand for links

    std::set<std::string> folders;  // besides the working one ("." or "")

    // The names were made since the folder's last sync: their bytes are on
    // disk, their names not yet.
    void made_unsynced(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            synced_names_.erase(path);
            pending_.push_back({NameChange::Kind::name, path, files.at(path).inode, ""});
        }
    }

    // The disk mounted again by a file system that numbers its files as it
    // meets them (FAT, exFAT, FUSE): every file, its hard links with it,
    // has another number.
    void remount() {
        std::map<std::uint64_t, std::uint64_t> renumbered;
        auto number = [&](std::uint64_t inode) {
            auto found = renumbered.emplace(inode, 0);
            if (found.second) {
                found.first->second = next_inode_++;
            }
            return found.first->second;
        };
        for (auto& [path, file] : files) {
            file.inode = number(file.inode);
        }
        for (auto& [path, inode] : synced_names_) {
            inode = number(inode);
        }
        std::map<std::uint64_t, FakeFile> data;
        for (auto& [inode, file] : synced_data_) {
            file.inode = number(inode);
            data[file.inode] = file;
        }
        synced_data_ = data;
        for (NameChange& change : pending_) {
            change.inode = number(change.inode);
        }
    }

    // Every folder a power loss now may leave: the entries of the last sync
    // with any subset of the name changes since, in their order, and each
    // file's bytes and mode as of its last sync.
    std::vector<Folder> power_cut_states() const {
        std::vector<Folder> states;
        const std::size_t count = pending_.size();
        for (std::size_t kept = 0; kept < (std::size_t{1} << count); ++kept) {
            std::map<std::string, std::uint64_t> names = synced_names_;
            for (std::size_t i = 0; i < count; ++i) {
                if ((kept >> i & 1) == 0) {
                    continue;
                }
                const NameChange& change = pending_[i];
                auto at = names.find(change.path);
                if (change.kind == NameChange::Kind::unname) {
                    if (at != names.end() && at->second == change.inode) {
                        names.erase(at);
                    }
                    continue;
                }
                if (change.kind == NameChange::Kind::rename) {
                    auto from = names.find(change.from);
                    if (from != names.end() && from->second == change.inode) {
                        names.erase(from);
                    }
                }
                names[change.path] = change.inode;
            }
            Folder state;
            for (const auto& [path, inode] : names) {
                state[path] = synced_data_.at(inode);
            }
            states.push_back(state);
        }
        return states;
    }

    std::error_code exists(const std::string& path, bool& found) override {
        found = files.count(path) != 0 || folders.count(path) != 0;
        return step("exists " + path);
    }
    std::error_code link(const std::string& from, const std::string& to) override {
        if (std::error_code error = step("link " + from)) {
            return error;
        }
        if (!hard_links_) {
            return std::make_error_code(std::errc::no_space_on_device);
        }
        if (files.count(to)) {
            return std::make_error_code(std::errc::file_exists);
        }
        return copy(from, to);
    }
    std::error_code rename(const std::string& from, const std::string& to) override {
        if (std::error_code error = step("rename " + from + " " + to)) {
            return error;
        }
        auto found = files.find(from);
        if (found == files.end()) {
            return std::make_error_code(std::errc::no_such_file_or_directory);
        }
        auto replaced = files.find(to);
        if (replaced != files.end() && replaced->second.inode == found->second.inode) {
            return {};  // two names of one file: the system does nothing
        }
        std::error_code error = copy(from, to);
        pending_.back().kind = NameChange::Kind::rename;  // one change, kept whole or not at all
        pending_.back().from = from;
        files.erase(from);
        links.erase(from);
        if (failing_after.count(log.size())) {
            return std::make_error_code(std::errc::io_error);
        }
        return error;
    }
    std::error_code remove(const std::string& path) override {
        if (std::error_code error = step("remove " + path)) {
            return error;
        }
        if (!files.count(path)) {
            return std::make_error_code(std::errc::no_such_file_or_directory);
        }
        unname(path);
        return {};
    }
    std::error_code copy_permissions(const std::string& from, const std::string& to) override {
        if (std::error_code error = step("chmod " + to)) {
            return error;
        }
        change_mode(to, files.at(from).mode & 0777);
        return {};
    }
    std::error_code permissions(const std::string& path, unsigned& bits) override {
        if (std::error_code error = step("mode " + path)) {
            return error;
        }
        bits = files.at(path).mode;
        return {};
    }
    std::error_code set_permissions(const std::string& path, unsigned bits) override {
        if (std::error_code error = step("chmod " + path)) {
            return error;
        }
        change_mode(path, bits);
        return {};
    }
    std::error_code show(const std::string& path, unsigned /*bits*/) override {
        return step("show " + path);
    }
    std::error_code hide(const std::string& path) override { return step("hide " + path); }
    std::error_code identify(const std::string& path, FileIdentity& file) override {
        file = FileIdentity{};
        auto found = files.find(path);
        if (found != files.end()) {
            file.regular = links.count(path) == 0;
            file.link = !file.regular;
            file.size = found->second.bytes.size();
            file.modified = found->second.time;
            file.id = {0, 0, found->second.inode};
            file.id_kept = hard_links_;  // as FAT and exFAT have neither
        }
        return step("own " + path);
    }
    std::error_code sync_file(const std::string& path) override {
        if (std::error_code error = step("fsync " + path)) {
            return error;
        }
        const FakeFile& file = files.at(path);
        synced_data_[file.inode] = file;
        return {};
    }
    std::error_code write_record(const std::string& path, const std::string& text) override {
        if (std::error_code error = step("record " + path)) {
            return error;
        }
        if (files.count(path)) {
            return std::make_error_code(std::errc::file_exists);
        }
        FakeFile record{text, 0600, next_inode_++, RECORD_TIME};
        files[path] = record;
        synced_data_[record.inode] = record;
        pending_.push_back({NameChange::Kind::name, path, record.inode, ""});
        return {};
    }
    std::error_code read_record(const std::string& path, std::string& text) override {
        text = files.at(path).bytes;
        return step("read " + path);
    }
    std::error_code sync_folder(const std::string& folder) override {
        if (std::error_code error = step("sync " + folder)) {
            return error;
        }
        synced_names_.clear();
        for (const auto& [path, file] : files) {
            synced_names_[path] = file.inode;
        }
        pending_.clear();
        return {};
    }
    std::error_code list_folder(const std::string& folder,
                                std::vector<std::string>& names) override {
        names.clear();
        std::string prefix = path_in(folder, "");
        auto add = [&](const std::string& path) {
            if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
                path.find_first_of(FOLDER_SEPARATORS, prefix.size()) == std::string::npos) {
                names.push_back(path.substr(prefix.size()));
            }
        };
        for (const auto& [path, file] : files) {
            add(path);
        }
        for (const std::string& path : folders) {
            add(path);
        }
        return step("list " + folder);
    }

    struct Killed {};

protected:
    // What the modes' disk in memory (disk_in_memory.h) does through the
    // folder: make a file, and count a call, failing or killing it where the
    // test says. A file made is new and empty, its name not yet on disk.
    void make_file(const std::string& path) {
        FakeFile made{"", 0644, next_inode_++, NEW_TIME};
        files[path] = made;
        pending_.push_back({NameChange::Kind::name, path, made.inode, ""});
    }
    std::error_code step(const std::string& what) {
        log.push_back(what);
        if (killed_at != 0 && log.size() >= killed_at) {
            throw Killed{};
        }
        return failing.count(log.size()) ? std::make_error_code(failure) : std::error_code{};
    }

private:
    // A name given to an inode (a new file, a link), taken from it (a
    // removal), or both in one (a rename, from `from` to `path`).
    struct NameChange {
        enum class Kind { name, unname, rename };
        Kind kind;
        std::string path;
        std::uint64_t inode;
        std::string from;
    };

    std::error_code copy(const std::string& from, const std::string& to) {
        auto found = files.find(from);
        if (found == files.end()) {
            return std::make_error_code(std::errc::no_such_file_or_directory);
        }
        files[to] = found->second;
        if (links.count(from)) {
            links.insert(to);
        } else {
            links.erase(to);
        }
        pending_.push_back({NameChange::Kind::name, to, found->second.inode, ""});
        return {};
    }
    void unname(const std::string& path) {
        pending_.push_back({NameChange::Kind::unname, path, files.at(path).inode, ""});
        files.erase(path);
        links.erase(path);
    }
    // A mode is the inode's, which every name of it shows.
    void change_mode(const std::string& path, unsigned mode) {
        const std::uint64_t inode = files.at(path).inode;
        for (auto& [name, file] : files) {
            if (file.inode == inode) {
                file.mode = mode;
            }
        }
    }

    bool hard_links_;
    std::uint64_t next_inode_ = 1;
    std::map<std::string, std::uint64_t> synced_names_;
    std::map<std::uint64_t, FakeFile> synced_data_;
    std::vector<NameChange> pending_;
};

struct Scenario {
    const char* what;
    Folder earlier;  // the final paths that exist before the commit
    std::vector<std::string> finals;
    bool hard_links;
};

// As OutputFile names it: in the short form where the full one is longer
// than a name can be.
inline std::string temporary_of(const std::string& final_path) {
    std::string full = own_file_name(".pim2nb0-77-0", final_path, ".tmp", false);
    return full.size() <= 255 ? full : own_file_name(".pim2nb0-77-0", final_path, ".tmp", true);
}

inline FakeFile new_file(const std::string& final_path) {
    return {"new " + final_path, 0600, 0, NEW_TIME};
}

// The folder as a split or build leaves it just before the commit.
inline Folder before_commit(const Scenario& s) {
    Folder folder = s.earlier;
    for (const std::string& final_path : s.finals) {
        folder[temporary_of(final_path)] = new_file(final_path);
    }
    return folder;
}

inline std::vector<CommitPair> pairs_of(const Scenario& s) {
    std::vector<CommitPair> pairs;
    for (const std::string& final_path : s.finals) {
        pairs.push_back({temporary_of(final_path), final_path});
    }
    return pairs;
}

inline std::size_t position_of(const std::vector<std::string>& log,
                               const std::function<bool(const std::string&)>& is,
                               bool last = false) {
    std::size_t found = log.size();
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (is(log[i]) && (last || found == log.size())) {
            found = i;
        }
    }
    return found;
}

// The steps of the scenario's commit when none fails.
inline std::vector<std::string> clean_run(const Scenario& s) {
    FolderInMemory clean(before_commit(s), s.hard_links);
    EXPECT_FALSE(commit_files(pairs_of(s), ".", clean).error) << s.what;
    return clean.log;
}

// The record marked done, counted from 1 as FolderInMemory::failing counts.
inline std::size_t number_of_done(const std::vector<std::string>& log) {
    return position_of(log,
                       [](const std::string& step) {
                           return step == "rename .pim2nb0-77-0.commit .pim2nb0-77-0.done";
                       }) +
           1;
}

}  // namespace pim2nb0::testing_support
