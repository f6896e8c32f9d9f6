#include "convert/commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "fileio/file.h"

namespace pim2nb0 {
namespace {

struct FakeFile {
    std::string bytes;
    unsigned mode = 0644;

    friend bool operator==(const FakeFile& a, const FakeFile& b) {
        return a.bytes == b.bytes && a.mode == b.mode;
    }
};

void PrintTo(const FakeFile& file, std::ostream* out) {
    *out << '"' << file.bytes << "\" mode " << std::oct << file.mode << std::dec;
}

using Folder = std::map<std::string, FakeFile>;

// A folder in memory whose steps fail where a test says: each call is
// counted, and the calls numbered in `failing` fail with an I/O error.
class FakeSteps : public FileSteps {
public:
    FakeSteps(Folder files, bool hard_links) : files(std::move(files)), hard_links_(hard_links) {}

    Folder files;
    std::set<std::size_t> failing;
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
            return std::make_error_code(std::errc::operation_not_permitted);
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
        files.at(to).mode = files.at(from).mode;
        return {};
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

private:
    std::error_code step(const std::string& what) {
        log.push_back(what);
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
};

struct Scenario {
    const char* what;
    Folder earlier;  // the final paths that exist before the commit
    std::vector<std::string> finals;
    bool hard_links;
};

std::string temporary_of(const std::string& final_path) {
    return final_path + ".77-0.tmp";
}

FakeFile new_file(const std::string& final_path) {
    return {"new " + final_path, 0600};
}

// The folder as a split or build leaves it just before the commit.
Folder before_commit(const Scenario& s) {
    Folder folder = s.earlier;
    for (const std::string& final_path : s.finals) {
        folder[temporary_of(final_path)] = new_file(final_path);
    }
    return folder;
}

// The folder as a successful commit must leave it: new bytes, earlier modes.
Folder committed(const Scenario& s) {
    Folder folder = s.earlier;
    for (const std::string& final_path : s.finals) {
        FakeFile file = new_file(final_path);
        auto earlier = s.earlier.find(final_path);
        if (earlier != s.earlier.end()) {
            file.mode = earlier->second.mode;
        }
        folder[final_path] = file;
    }
    return folder;
}

std::vector<CommitPair> pairs_of(const Scenario& s) {
    std::vector<CommitPair> pairs;
    for (const std::string& final_path : s.finals) {
        pairs.push_back({temporary_of(final_path), final_path});
    }
    return pairs;
}

// The folder is `expected` but for the files whose removal was made to fail,
// leftovers that the next run's sweep removes.
void expect_same_but_leftovers(const FakeSteps& steps, const Folder& expected,
                               const std::string& what) {
    Folder without = steps.files;
    for (std::size_t failed : steps.failing) {
        const std::string remove = "remove ";
        if (failed > steps.log.size() || steps.log[failed - 1].rfind(remove, 0) != 0) {
            continue;
        }
        std::string path = steps.log[failed - 1].substr(remove.size());
        if (!expected.count(path)) {
            EXPECT_TRUE(is_leftover_name(path)) << what << ": " << path;
            without.erase(path);
        }
    }
    EXPECT_EQ(without, expected) << what;
}

const Scenario SCENARIOS[] = {
    {"a split over two earlier part files, one of them read-only, with hard links",
     {{"part1.nb0", {"earlier 1", 0600}}, {"part3.nb0", {"earlier 3", 0444}}},
     {"part1.nb0", "part2.nb0", "part3.nb0"},
     true},
    {"the same where the file system has no hard links",
     {{"part1.nb0", {"earlier 1", 0600}}, {"part3.nb0", {"earlier 3", 0444}}},
     {"part1.nb0", "part2.nb0", "part3.nb0"},
     false},
    {"a build over an earlier image",
     {{"zm61_new.pim", {"earlier", 0640}}},
     {"zm61_new.pim"},
     true},
    {"a build without an earlier image", {}, {"zm61_new.pim"}, false},
};

TEST(Commit, MovesEveryFileInKeepingModesAndSyncsBeforeDroppingBackups) {
    for (const Scenario& s : SCENARIOS) {
        FakeSteps steps(before_commit(s), s.hard_links);
        CommitResult result = commit_files(pairs_of(s), ".", steps);
        EXPECT_FALSE(result.error) << s.what << ": " << result.error.message();
        EXPECT_EQ(steps.files, committed(s)) << s.what;
        auto sync = std::find(steps.log.begin(), steps.log.end(), "sync .");
        ASSERT_NE(sync, steps.log.end()) << s.what;
        for (auto it = steps.log.begin(); it != steps.log.end(); ++it) {
            bool moves_in = it->rfind("rename ", 0) == 0 && it->find(".tmp ") != std::string::npos;
            bool drops_backup = it->rfind("remove ", 0) == 0;
            EXPECT_TRUE((moves_in && it < sync) || (drops_backup && it > sync) ||
                        (!moves_in && !drops_backup))
                << s.what << ": " << *it;
        }
    }
}

// The final path a logged step acts on: its first path, cut after the final name.
std::string final_of_step(const std::string& step, const std::vector<std::string>& finals) {
    for (const std::string& final_path : finals) {
        std::size_t at = step.find(' ');
        if (step.compare(at + 1, final_path.size(), final_path) == 0) {
            return final_path;
        }
    }
    return ".";
}

// The steps of the scenario's commit when none fails.
std::vector<std::string> clean_run(const Scenario& s) {
    FakeSteps clean(before_commit(s), s.hard_links);
    EXPECT_FALSE(commit_files(pairs_of(s), ".", clean).error) << s.what;
    return clean.log;
}

// The folder's sync, counted from 1 as FakeSteps::failing counts.
std::size_t number_of_sync(const std::vector<std::string>& log) {
    return static_cast<std::size_t>(std::find(log.begin(), log.end(), "sync .") - log.begin() + 1);
}

TEST(Commit, AFailureAtAnyStepLeavesEveryFileAsItWas) {
    for (const Scenario& s : SCENARIOS) {
        std::vector<std::string> clean_log = clean_run(s);
        std::size_t sync = number_of_sync(clean_log);
        for (std::size_t failing = 1; failing <= clean_log.size(); ++failing) {
            std::string what = std::string(s.what) + ", failing at " + clean_log[failing - 1];
            FakeSteps steps(before_commit(s), s.hard_links);
            steps.failing = {failing};
            CommitResult result = commit_files(pairs_of(s), ".", steps);
            if (failing > sync) {
                // A backup that can't be removed after the commit is a leftover, no failure.
                EXPECT_FALSE(result.error) << what;
                expect_same_but_leftovers(steps, committed(s), what);
                continue;
            }
            EXPECT_EQ(result.error, std::errc::io_error) << what;
            EXPECT_EQ(result.step, failing == sync ? CommitStep::sync : CommitStep::replace)
                << what;
            EXPECT_EQ(result.file, final_of_step(clean_log[failing - 1], s.finals)) << what;
            EXPECT_FALSE(result.undo_error) << what;
            EXPECT_TRUE(result.states.empty()) << what;
            expect_same_but_leftovers(steps, s.earlier, what);
        }
    }
}

// Where undoing fails too, the result tells each file's state as it is.
TEST(Commit, AFailedUndoDescribesEveryFileAsItIs) {
    for (const Scenario& s : SCENARIOS) {
        std::vector<std::string> clean_log = clean_run(s);
        std::size_t sync = number_of_sync(clean_log);
        std::size_t undo_failures = 0;
        for (std::size_t failing = 1; failing <= sync; ++failing) {
            for (std::size_t undoing = failing + 1; undoing <= failing + 20; ++undoing) {
                std::string what = std::string(s.what) + ", failing at step " +
                                   std::to_string(failing) + " and " + std::to_string(undoing);
                FakeSteps steps(before_commit(s), s.hard_links);
                steps.failing = {failing, undoing};
                CommitResult result = commit_files(pairs_of(s), ".", steps);
                ASSERT_TRUE(result.error) << what;
                if (!result.undo_error) {
                    EXPECT_TRUE(result.states.empty()) << what;
                    expect_same_but_leftovers(steps, s.earlier, what);
                    continue;
                }
                ++undo_failures;
                ASSERT_EQ(result.states.size(), s.finals.size()) << what;
                Folder expected;
                for (const CommitFileState& file : result.states) {
                    auto earlier = s.earlier.find(file.final_path);
                    if (file.state == FileState::new_file) {
                        expected[file.final_path] = committed(s).at(file.final_path);
                    } else if (file.state == FileState::as_it_was && earlier != s.earlier.end()) {
                        expected[file.final_path] = earlier->second;
                    }
                    if (!file.backup.empty()) {
                        ASSERT_NE(earlier, s.earlier.end()) << what;
                        expected[file.backup] = earlier->second;
                    }
                    bool kept_aside =
                        file.state == FileState::missing ||
                        (file.state == FileState::new_file && earlier != s.earlier.end());
                    EXPECT_EQ(!file.backup.empty(), kept_aside) << what << ": " << file.final_path;
                }
                expect_same_but_leftovers(steps, expected, what);
            }
        }
        EXPECT_GT(undo_failures, 0u) << s.what;
    }
}

TEST(Commit, ABackupNameTakenStopsTheCommitBeforeAnyChange) {
    Scenario s = {"", {{"part1.nb0", {"earlier", 0644}}}, {"part1.nb0"}, true};
    Folder before = before_commit(s);
    before["part1.nb0.77-0.bak"] = {"not ours to replace", 0644};
    FakeSteps steps(before, true);
    CommitResult result = commit_files(pairs_of(s), ".", steps);
    EXPECT_EQ(result.error, std::errc::file_exists);
    EXPECT_EQ(result.file, "part1.nb0");
    before.erase(temporary_of("part1.nb0"));
    EXPECT_EQ(steps.files, before);
}

TEST(Sweep, RemovesOnlyLeftoversOfThisProgramsNames) {
    const char* const leftovers[] = {
        "part1.nb0.4242-0.tmp", "part5.nb0.1-12.tmp",   "zm61_new.pim.99999-100.tmp",
        "part3.nb0.4242-0.bak", "zm61_new.pim.7-0.bak",
    };
    const char* const kept[] = {
        "part1.nb0",
        "part3.nb0.4242-0.tmp.keep",
        "part3.nb0.4242-0.tmpx",
        "part3.nb0.42a-0.tmp",
        "part3.nb0.-0.tmp",
        "part3.nb0.1-.tmp",
        "part3.nb0.1.tmp",
        "part3.nb0.1-0-0.tmp",
        "part3.nb0..1-0.tmp",
        "part3.nb0.4242-0.old",
        "part6.nb0.1-0.tmp",
        "part0.nb0.1-0.tmp",
        "Part3.nb0.1-0.tmp",
        "xpart3.nb0.1-0.tmp",
        "part3.nb1.1-0.tmp",
        "image.pim.1-0.tmp",
        "zm61_new.pim",
        "zm61_new.pim.tmp",
        ".1-0.tmp",
    };
    Folder folder;
    for (const char* name : leftovers) {
        folder[name] = {"left", 0644};
    }
    for (const char* name : kept) {
        folder[name] = {"kept", 0644};
        EXPECT_FALSE(is_leftover_name(name)) << name;
    }
    folder["zm61_new.pim"] = {"an image", 0644};
    FakeSteps steps(folder, true);
    SweepResult sweep = sweep_leftovers(".", steps);

    std::vector<std::string> removed(std::begin(leftovers), std::end(leftovers));
    std::sort(removed.begin(), removed.end());
    removed.erase(std::find(removed.begin(), removed.end(), "part3.nb0.4242-0.bak"));
    EXPECT_EQ(sweep.removed, removed);
    EXPECT_EQ(sweep.restored, std::vector<std::string>{"part3.nb0"})
        << "a backup whose final name is missing is moved back";
    Folder expected;
    for (const char* name : kept) {
        expected[name] = {"kept", 0644};
    }
    expected["zm61_new.pim"] = {"an image", 0644};
    expected["part3.nb0"] = {"left", 0644};
    EXPECT_EQ(steps.files, expected);
}

TEST(Sweep, WhatCantBeRemovedIsLeftAndNotListed) {
    const std::string first = path_in("flash", "part1.nb0.1-0.tmp");
    Folder folder = {{first, {"a", 0644}}, {path_in("flash", "part2.nb0.1-0.tmp"), {"b", 0644}}};
    FakeSteps steps(folder, true);
    steps.failing = {2};  // the listing, then the first removal
    SweepResult sweep = sweep_leftovers("flash", steps);
    EXPECT_EQ(sweep.removed, std::vector<std::string>{"part2.nb0.1-0.tmp"});
    ASSERT_GE(steps.log.size(), 2u);
    EXPECT_EQ(steps.log[1], "remove " + first);
    EXPECT_EQ(steps.files, (Folder{{first, {"a", 0644}}}));
}

}  // namespace
}  // namespace pim2nb0
