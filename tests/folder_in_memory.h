#pragma once

// A folder in memory for the tests of the commit and the recovery: its
// steps fail, or the process is killed, wherever a test says.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "convert/commit.h"
#include "convert/recovery.h"
#include "fileio/file.h"
#include "fileio/output_file.h"

namespace pim2nb0::testing_support {

struct FakeFile {
    std::string bytes;
    unsigned mode = 0644;

    friend bool operator==(const FakeFile& a, const FakeFile& b) {
        return a.bytes == b.bytes && a.mode == b.mode;
    }
};

inline void PrintTo(const FakeFile& file, std::ostream* out) {
    *out << '"' << file.bytes << "\" mode " << std::oct << file.mode << std::dec;
}

using Folder = std::map<std::string, FakeFile>;

// A folder in memory whose steps fail where a test says: each call is
// counted, and the calls numbered in `failing` fail with an I/O error. From
// the call numbered `killed_at` on, nothing happens at all: the process was
// killed there.
class FakeSteps : public FileSteps {
public:
    FakeSteps(Folder files, bool hard_links) : files(std::move(files)), hard_links_(hard_links) {}

    Folder files;
    std::set<std::size_t> failing;
    std::size_t killed_at = 0;
    std::vector<std::string> log;  // one word a call, with the file it acted on

    std::error_code exists(const std::string& path, bool& found) override {
        found = files.count(path) != 0;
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
        std::error_code error = copy(from, to);
        files.erase(from);
        return error;
    }
    std::error_code remove(const std::string& path) override {
        if (std::error_code error = step("remove " + path)) {
            return error;
        }
        return files.erase(path) ? std::error_code{}
                                 : std::make_error_code(std::errc::no_such_file_or_directory);
    }
    std::error_code copy_permissions(const std::string& from, const std::string& to) override {
        if (std::error_code error = step("chmod " + to)) {
            return error;
        }
        files.at(to).mode = files.at(from).mode & 0777;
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
        files.at(path).mode = bits;
        return {};
    }
    std::error_code show(const std::string& path, unsigned /*bits*/) override {
        return step("show " + path);
    }
    std::error_code hide(const std::string& path) override { return step("hide " + path); }
    std::error_code own_file(const std::string& path, bool& regular, FileId& id) override {
        regular = files.count(path) != 0 && links.count(path) == 0;
        id = {};
        return step("own " + path);
    }
    std::error_code write_record(const std::string& path, const std::string& text) override {
        if (std::error_code error = step("record " + path)) {
            return error;
        }
        if (files.count(path)) {
            return std::make_error_code(std::errc::file_exists);
        }
        files[path] = {text, 0600};
        return {};
    }
    std::error_code read_record(const std::string& path, std::string& text) override {
        text = files.at(path).bytes;
        return step("read " + path);
    }
    std::error_code sync_folder(const std::string& folder) override {
        return step("sync " + folder);
    }
    std::error_code list_folder(const std::string& folder,
                                std::vector<std::string>& names) override {
        names.clear();
        std::string prefix = path_in(folder, "");
        for (const auto& [path, file] : files) {
            if (path.compare(0, prefix.size(), prefix) == 0) {
                names.push_back(path.substr(prefix.size()));
            }
        }
        return step("list " + folder);
    }

    std::set<std::string> links;  // names that stand for links

private:
    std::error_code step(const std::string& what) {
        log.push_back(what);
        if (killed_at != 0 && log.size() >= killed_at) {
            throw Killed{};
        }
        return failing.count(log.size()) ? std::make_error_code(std::errc::io_error)
                                         : std::error_code{};
    }
    std::error_code copy(const std::string& from, const std::string& to) {
        auto found = files.find(from);
        if (found == files.end()) {
            return std::make_error_code(std::errc::no_such_file_or_directory);
        }
        files[to] = found->second;
        return {};
    }

    bool hard_links_;

public:
    struct Killed {};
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
    return {"new " + final_path, 0600};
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

// What the next run's recovery and sweep make of the folder.
inline Folder recovered(const Folder& left) {
    FakeSteps next(left, true);
    SweepResult sweep = sweep_leftovers(".", "", next);
    EXPECT_FALSE(sweep.error) << sweep.error_file << ": " << sweep.error.message();
    return next.files;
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
    FakeSteps clean(before_commit(s), s.hard_links);
    EXPECT_FALSE(commit_files(pairs_of(s), ".", clean).error) << s.what;
    return clean.log;
}

// The record marked done, counted from 1 as FakeSteps::failing counts.
inline std::size_t number_of_done(const std::vector<std::string>& log) {
    return position_of(log,
                       [](const std::string& step) {
                           return step == "rename .pim2nb0-77-0.commit .pim2nb0-77-0.done";
                       }) +
           1;
}

}  // namespace pim2nb0::testing_support
