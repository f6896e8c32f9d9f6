#include "convert/commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/recovery.h"
#include "folder_in_memory.h"

namespace pim2nb0 {
namespace {

using namespace testing_support;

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
    {"a build over an image named too long for the full form of the program's own names",
     {{std::string(240, 'v') + ".pim", {"earlier", 0640}}},
     {std::string(240, 'v') + ".pim"},
     true},
    {"the same where every hard link is refused",
     {{std::string(240, 'v') + ".pim", {"earlier", 0640}}},
     {std::string(240, 'v') + ".pim"},
     false},
};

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
        // Each file moved in is given its final name's visibility, and an
        // earlier file that lives on only as its backup is hidden.
        std::size_t synced = last_move + 1;
        while (synced < log.size() &&
               (starts(log[synced], "show ") || starts(log[synced], "hide "))) {
            ++synced;
        }
        ASSERT_LT(synced, log.size()) << s.what;
        EXPECT_EQ(log[synced], "sync .") << s.what << ": the moves in are synced";
        EXPECT_EQ(done, synced + 1) << s.what;
        EXPECT_EQ(last_sync, done + 1) << s.what;
        if (!s.earlier.empty()) {
            EXPECT_GT(first_drop, last_sync) << s.what;
        }
        EXPECT_EQ(log.back(), "remove .pim2nb0-77-0.done") << s.what;
    }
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
            if (failing > done_synced || starts(clean_log[failing - 1], "link ") ||
                starts(clean_log[failing - 1], "hide ")) {
                // A link refused moves the earlier file aside instead; a backup that
                // can't be removed after the commit is the next run's to remove,
                // and one that can't be hidden stays in sight.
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
        std::size_t last_move_in =
            position_of(
                clean_log,
                [](const std::string& step) {
                    return starts(step, "rename ") && step.find(".tmp ") != std::string::npos;
                },
                true) +
            1;
        for (std::size_t failing : {std::size_t{0}, std::size_t{3}, last_move_in}) {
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

}  // namespace
}  // namespace pim2nb0
