#include "convert/commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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
    std::error_code show(const std::string& path) override { return step("show " + path); }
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

std::string temporary_of(const std::string& final_path) {
    return ".pim2nb0-77-0." + final_path + ".tmp";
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
            file.mode = earlier->second.mode & 0777;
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

// What the next run's recovery and sweep make of the folder.
Folder recovered(const Folder& left) {
    FakeSteps next(left, true);
    SweepResult sweep = sweep_leftovers(".", "", next);
    EXPECT_FALSE(sweep.error) << sweep.error_file << ": " << sweep.error.message();
    return next.files;
}

// The folder as the commit left it is `expected` once the next run has
// recovered it, with nothing of the program's left.
void expect_after_recovery(const FakeSteps& steps, const Folder& expected,
                           const std::string& what) {
    EXPECT_EQ(recovered(steps.files), expected) << what;
}

const Scenario SCENARIOS[] = {
    {"a split over two earlier part files, one of them read-only, with hard links",
     {{"part1.nb0", {"earlier 1", 0600}}, {"part3.nb0", {"earlier 3", 0444}}},
     {"part1.nb0", "part2.nb0", "part3.nb0"},
     true},
    {"the same where every hard link is refused",
     {{"part1.nb0", {"earlier 1", 0600}}, {"part3.nb0", {"earlier 3", 0444}}},
     {"part1.nb0", "part2.nb0", "part3.nb0"},
     false},
    {"a split over files of modes 4755, 2755 and 1644",
     {{"part1.nb0", {"earlier 1", 04755}},
      {"part2.nb0", {"earlier 2", 02755}},
      {"part3.nb0", {"earlier 3", 01644}}},
     {"part1.nb0", "part2.nb0", "part3.nb0"},
     false},
    {"a build over an earlier image",
     {{"zm61_new.pim", {"earlier", 0640}}},
     {"zm61_new.pim"},
     true},
    {"a build without an earlier image", {}, {"zm61_new.pim"}, false},
};

std::size_t position_of(const std::vector<std::string>& log,
                        const std::function<bool(const std::string&)>& is, bool last = false) {
    std::size_t found = log.size();
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (is(log[i]) && (last || found == log.size())) {
            found = i;
        }
    }
    return found;
}

bool starts(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

TEST(Commit, RecordsThenMovesEveryFileInKeepingModesAndSyncsBeforeDroppingBackups) {
    for (const Scenario& s : SCENARIOS) {
        FakeSteps steps(before_commit(s), s.hard_links);
        CommitResult result = commit_files(pairs_of(s), ".", steps);
        EXPECT_FALSE(result.error) << s.what << ": " << result.error.message();
        EXPECT_EQ(steps.files, committed(s)) << s.what;
        const std::vector<std::string>& log = steps.log;
        auto moves_in = [](const std::string& step) {
            return starts(step, "rename ") && step.find(".tmp ") != std::string::npos;
        };
        auto backs_up = [](const std::string& step) {
            return step.find(".bak") != std::string::npos && !starts(step, "exists");
        };
        std::size_t record = position_of(
            log, [](const std::string& step) { return step == "record .pim2nb0-77-0.commit"; });
        std::size_t first_sync =
            position_of(log, [](const std::string& step) { return step == "sync ."; });
        std::size_t first_backup = position_of(log, backs_up);
        std::size_t last_move = position_of(log, moves_in, true);
        std::size_t done = position_of(log, [](const std::string& step) {
            return step == "rename .pim2nb0-77-0.commit .pim2nb0-77-0.done";
        });
        std::size_t last_sync = position_of(
            log, [](const std::string& step) { return step == "sync ."; }, true);
        std::size_t first_drop = position_of(log, [](const std::string& step) {
            return starts(step, "remove ") && step.find(".bak") != std::string::npos;
        });
        ASSERT_LT(done, log.size()) << s.what;
        EXPECT_LT(record, first_sync) << s.what;
        EXPECT_LT(first_sync, std::min(first_backup, last_move)) << s.what;
        EXPECT_EQ(log[last_move + 1], "sync .") << s.what << ": the moves in are synced";
        EXPECT_EQ(done, last_move + 2) << s.what;
        EXPECT_EQ(last_sync, done + 1) << s.what;
        if (!s.earlier.empty()) {
            EXPECT_GT(first_drop, last_sync) << s.what;
        }
        EXPECT_EQ(log.back(), "remove .pim2nb0-77-0.done") << s.what;
    }
}

// The steps of the scenario's commit when none fails.
std::vector<std::string> clean_run(const Scenario& s) {
    FakeSteps clean(before_commit(s), s.hard_links);
    EXPECT_FALSE(commit_files(pairs_of(s), ".", clean).error) << s.what;
    return clean.log;
}

// The record marked done, counted from 1 as FakeSteps::failing counts.
std::size_t number_of_done(const std::vector<std::string>& log) {
    return position_of(log,
                       [](const std::string& step) {
                           return step == "rename .pim2nb0-77-0.commit .pim2nb0-77-0.done";
                       }) +
           1;
}

TEST(Commit, AFailureAtAnyStepLeavesEveryFileAsItWas) {
    for (const Scenario& s : SCENARIOS) {
        std::vector<std::string> clean_log = clean_run(s);
        std::size_t done_synced = number_of_done(clean_log) + 1;
        for (std::size_t failing = 1; failing <= clean_log.size(); ++failing) {
            std::string what = std::string(s.what) + ", failing at " + clean_log[failing - 1];
            FakeSteps steps(before_commit(s), s.hard_links);
            steps.failing = {failing};
            CommitResult result = commit_files(pairs_of(s), ".", steps);
            if (failing > done_synced || starts(clean_log[failing - 1], "link ")) {
                // A link refused moves the earlier file aside instead; a backup that
                // can't be removed after the commit is the next run's to remove.
                EXPECT_FALSE(result.error) << what;
                expect_after_recovery(steps, committed(s), what);
                continue;
            }
            EXPECT_EQ(result.error, std::errc::io_error) << what;
            EXPECT_FALSE(result.undo_error) << what;
            EXPECT_TRUE(result.states.empty()) << what;
            expect_after_recovery(steps, s.earlier, what);
        }
    }
}

// A kill or a power loss at any step, the undo's included: the next run
// finds every earlier file or every new one, and nothing else of the program's.
TEST(Commit, AKillAtAnyStepIsRecoveredByTheNextRun) {
    for (const Scenario& s : SCENARIOS) {
        std::vector<std::string> clean_log = clean_run(s);
        std::size_t done = number_of_done(clean_log);
        for (std::size_t failing : {std::size_t{0}, std::size_t{3}, done - 2}) {
            FakeSteps failed(before_commit(s), s.hard_links);
            failed.failing = {failing};
            commit_files(pairs_of(s), ".", failed);
            for (std::size_t killed = 1; killed <= failed.log.size(); ++killed) {
                std::string what = std::string(s.what) + ", failing at " + std::to_string(failing) +
                                   ", killed at " + failed.log[killed - 1];
                FakeSteps steps(before_commit(s), s.hard_links);
                steps.failing = {failing};
                steps.killed_at = killed;
                EXPECT_THROW(commit_files(pairs_of(s), ".", steps), FakeSteps::Killed) << what;
                bool finished = failing == 0 && killed > done;
                expect_after_recovery(steps, finished ? committed(s) : s.earlier, what);
            }
        }
    }
}

// Where undoing fails too, the result tells each file's state as it is,
// and the next run puts every earlier file back.
TEST(Commit, AFailedUndoDescribesEveryFileAsItIsAndIsRolledBackNextRun) {
    for (const Scenario& s : SCENARIOS) {
        std::vector<std::string> clean_log = clean_run(s);
        std::size_t done = number_of_done(clean_log);
        std::size_t undo_failures = 0;
        for (std::size_t failing = 1; failing <= done + 1; ++failing) {
            for (std::size_t undoing = failing + 1; undoing <= failing + 20; ++undoing) {
                std::string what = std::string(s.what) + ", failing at step " +
                                   std::to_string(failing) + " and " + std::to_string(undoing);
                FakeSteps steps(before_commit(s), s.hard_links);
                steps.failing = {failing, undoing};
                CommitResult result = commit_files(pairs_of(s), ".", steps);
                if (!result.error) {  // a link refused: the earlier file moved aside
                    expect_after_recovery(steps, committed(s), what);
                    continue;
                }
                expect_after_recovery(steps, s.earlier, what);
                if (!result.undo_error) {
                    EXPECT_TRUE(result.states.empty()) << what;
                    continue;
                }
                ++undo_failures;
                ASSERT_EQ(result.states.size(), s.finals.size()) << what;
                for (const CommitFileState& file : result.states) {
                    auto earlier = s.earlier.find(file.final_path);
                    if (file.state == FileState::new_file) {
                        EXPECT_EQ(steps.files.at(file.final_path), committed(s).at(file.final_path))
                            << what;
                    } else if (file.state == FileState::as_it_was && earlier != s.earlier.end()) {
                        EXPECT_EQ(steps.files.at(file.final_path), earlier->second) << what;
                    }
                    if (!file.backup.empty()) {
                        ASSERT_NE(earlier, s.earlier.end()) << what;
                        EXPECT_EQ(steps.files.at(file.backup).bytes, earlier->second.bytes) << what;
                    }
                }
            }
        }
        EXPECT_GT(undo_failures, 0u) << s.what;
    }
}

TEST(Commit, ABackupNameTakenStopsTheCommitBeforeAnyChange) {
    Scenario s = {"", {{"part1.nb0", {"earlier", 0644}}}, {"part1.nb0"}, true};
    Folder before = before_commit(s);
    before[".pim2nb0-77-0.part1.nb0.bak"] = {"not ours to replace", 0644};
    FakeSteps steps(before, true);
    CommitResult result = commit_files(pairs_of(s), ".", steps);
    EXPECT_EQ(result.error, std::errc::file_exists);
    EXPECT_EQ(result.file, "part1.nb0");
    before.erase(temporary_of("part1.nb0"));
    EXPECT_EQ(steps.files, before);
}

TEST(Commit, ARecordNameTakenIsSkippedForTheNext) {
    Scenario s = {"", {{"part1.nb0", {"earlier", 0644}}}, {"part1.nb0"}, true};
    Folder before = before_commit(s);
    before[".pim2nb0-77-0.commit"] = {"not ours", 0644};
    before[".pim2nb0-77-1.done"] = {"not ours either", 0644};
    FakeSteps steps(before, true);
    EXPECT_FALSE(commit_files(pairs_of(s), ".", steps).error);
    Folder expected = committed(s);
    expected[".pim2nb0-77-0.commit"] = {"not ours", 0644};
    expected[".pim2nb0-77-1.done"] = {"not ours either", 0644};
    EXPECT_EQ(steps.files, expected);
    EXPECT_NE(std::find(steps.log.begin(), steps.log.end(), "record .pim2nb0-77-2.commit"),
              steps.log.end());
}

TEST(Sweep, RemovesOnlyTemporariesOfThisProgramsOwnNames) {
    const char* const leftovers[] = {
        ".pim2nb0-4242-0.part1.nb0.tmp",       ".pim2nb0-1-12.part5.nb0.tmp",
        ".pim2nb0-99999-100.zm61_new.pim.tmp",
        ".pim2nb0-1-0.image.pim.tmp",  // a build's image named with -o
        ".pim2nb0-1-0.Part3.nb0.tmp",
    };
    const char* const kept[] = {
        "part1.nb0",
        "part1.nb0.1-2.tmp",
        "part3.nb0.4242-0.bak",
        "zm61_new.pim.20240101-1.bak",
        "part3.nb0.2024-06.bak",
        ".pim2nb0-4242-0.part3.nb0.bak",  // no record names it
        ".pim2nb0-4242-0.part3.nb0.tmp.keep",
        ".pim2nb0-42a-0.part3.nb0.tmp",
        ".pim2nb0--0.part3.nb0.tmp",
        ".pim2nb0-1-.part3.nb0.tmp",
        ".pim2nb0-1.part3.nb0.tmp",
        ".pim2nb0-1-0-0.part3.nb0.tmp",
        "pim2nb0-1-0.part3.nb0.tmp",
        ".Pim2nb0-1-0.part3.nb0.tmp",
        ".pim2nb0-1-0.commit.keep",
        ".pim2nb0-1-0.tmp",
        "zm61_new.pim",
    };
    Folder folder;
    for (const char* name : leftovers) {
        folder[name] = {"left", 0644};
        EXPECT_TRUE(is_leftover_name(name)) << name;
    }
    for (const char* name : kept) {
        folder[name] = {"kept", 0644};
        EXPECT_FALSE(is_leftover_name(name)) << name;
    }
    folder[".pim2nb0-3-0.part2.nb0.tmp"] = {"a link", 0777};
    FakeSteps steps(folder, true);
    steps.links = {".pim2nb0-3-0.part2.nb0.tmp"};
    SweepResult sweep = sweep_leftovers(".", "", steps);

    std::vector<std::string> removed(std::begin(leftovers), std::end(leftovers));
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(sweep.removed, removed);
    EXPECT_TRUE(sweep.recoveries.empty());
    Folder expected;
    for (const char* name : kept) {
        expected[name] = {"kept", 0644};
    }
    expected[".pim2nb0-3-0.part2.nb0.tmp"] = {"a link", 0777};
    EXPECT_EQ(steps.files, expected);
}

TEST(Sweep, ARecordNotOfTheProgramsMakingIsLeftAlone) {
    const std::string heading = "pim2nb0 commit record\n";
    const std::string texts[] = {
        "",
        "my notes\n",
        heading,
        heading + "part1.nb0\t.pim2nb0-1-0.part1.nb0.tmp\t\t644",
        heading + "part1.nb0\t.pim2nb0-1-0.part2.nb0.tmp\t\t644\n",
        heading + "part1.nb0\t.pim2nb0-1-0.part1.nb0.tmp\tmine.bak\t644\n",
        heading + "notes.txt\t.pim2nb0-1-0.part1.nb0.tmp\t\t644\n",
        heading + "part1.nb0\t.pim2nb0-1-0.part1.nb0.tmp\t\t9\n",
        heading + "part1.nb0\t.pim2nb0-1-0.part1.nb0.tmp\t\t644\tmore\n",
        heading + "../part1.nb0\t.pim2nb0-1-0.../part1.nb0.tmp\t\t644\n",
        heading + "/tmp/part1.nb0\t.pim2nb0-1-0./tmp/part1.nb0.tmp\t\t644\n",
        // Control characters in a name, a NUL ending it early for the system.
        heading + std::string("part1.nb0\0x\t.pim2nb0-1-0.part1.nb0\0x.tmp\t\t644\n", 46),
        heading + "part1.nb0\rx\t.pim2nb0-1-0.part1.nb0\rx.tmp\t\t644\n",
    };
    for (const std::string& text : texts) {
        Folder folder = {{".pim2nb0-1-0.commit", {text, 0644}},
                         {"part1.nb0", {"mine", 0644}},
                         {"mine.bak", {"mine too", 0644}}};
        FakeSteps steps(folder, true);
        SweepResult sweep = sweep_leftovers(".", "", steps);
        EXPECT_FALSE(sweep.error) << text;
        EXPECT_TRUE(sweep.recoveries.empty()) << text;
        EXPECT_EQ(steps.files, folder) << text;
    }
}

TEST(Sweep, AFailedRecoveryStopsBeforeTheSweepAndKeepsTheRecord) {
    Scenario s = {"", {{"part1.nb0", {"earlier", 0644}}}, {"part1.nb0", "part2.nb0"}, true};
    FakeSteps killed(before_commit(s), true);
    killed.killed_at = number_of_done(clean_run(s)) - 2;  // after both moves in
    EXPECT_THROW(commit_files(pairs_of(s), ".", killed), FakeSteps::Killed);
    Folder left = killed.files;
    left[".pim2nb0-5-0.part3.nb0.tmp"] = {"a temporary", 0644};
    FakeSteps clean(left, true);
    sweep_leftovers(".", "", clean);
    for (std::size_t failing = 2; failing < clean.log.size(); ++failing) {
        FakeSteps steps(left, true);
        steps.failing = {failing};
        SweepResult sweep = sweep_leftovers(".", "", steps);
        if (!sweep.error) {
            continue;
        }
        std::string what = "failing at " + steps.log[failing - 1];
        EXPECT_EQ(sweep.error, std::errc::io_error) << what;
        EXPECT_TRUE(sweep.removed.empty()) << what;
        EXPECT_TRUE(sweep.recoveries.empty()) << what;
        EXPECT_EQ(steps.files.count(".pim2nb0-5-0.part3.nb0.tmp"), 1u) << what;
        EXPECT_EQ(recovered(steps.files), s.earlier) << what;
    }
}

TEST(Sweep, WhatCantBeRemovedIsLeftAndNotListed) {
    const std::string first = path_in("flash", ".pim2nb0-1-0.part1.nb0.tmp");
    const std::string second = path_in("flash", ".pim2nb0-1-0.part2.nb0.tmp");
    Folder folder = {{first, {"a", 0644}}, {second, {"b", 0644}}};
    FakeSteps steps(folder, true);
    steps.failing = {3};  // the listing, a look, then the first removal
    SweepResult sweep = sweep_leftovers("flash", "", steps);
    EXPECT_EQ(sweep.removed, std::vector<std::string>{second});
    ASSERT_GE(steps.log.size(), 3u);
    EXPECT_EQ(steps.log[2], "remove " + first);
    EXPECT_EQ(steps.files, (Folder{{first, {"a", 0644}}}));
}

}  // namespace
}  // namespace pim2nb0
