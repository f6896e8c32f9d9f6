#include "convert/commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "convert/recovery.h"
#include "disk_in_memory.h"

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
void expect_after_recovery(const FolderInMemory& steps, const Folder& expected,
                           const std::string& what) {
    EXPECT_EQ(recovered(steps.files), expected) << what;
}

bool starts(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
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

// Each call that changes a name, a mode or what is on disk, in the order
// the commit must make them: no move in before every backup is on disk, no
// backup removed before the mark of the commit is, the record last.
std::string backup_of(const std::string& final_path) {
    std::string temporary = temporary_of(final_path);
    return temporary.substr(0, temporary.size() - 4) + ".bak";
}

// A step of the log: its word and the file it acted on, and where it has
// one, the name it gave the file.
std::string step_of(const char* word, const std::string& file, const std::string& to = "") {
    std::string text = word;
    text += " ";
    text += file;
    if (!to.empty()) {
        text += " ";
        text += to;
    }
    return text;
}

std::vector<std::string> expected_order(const Scenario& s) {
    const std::string record = ".pim2nb0-77-0.commit";
    std::vector<std::string> order;
    for (const std::string& final_path : s.finals) {
        bool earlier = s.earlier.count(final_path) != 0;
        if (earlier) {
            order.push_back(step_of("chmod", temporary_of(final_path)));
        }
        order.push_back(step_of("fsync", temporary_of(final_path)));
    }
    order.push_back("record " + record + ".tmp");
    order.push_back("rename " + record + ".tmp " + record);
    order.push_back("sync .");
    for (const auto& [final_path, file] : s.earlier) {
        order.push_back(step_of("link", final_path));
        if (!s.hard_links) {
            order.push_back(step_of("rename", final_path, backup_of(final_path)));
            order.push_back(step_of("hide", backup_of(final_path)));
        }
    }
    if (!s.earlier.empty()) {
        order.push_back("sync .");
    }
    // Each file moved in given its final name's visibility, and an earlier
    // file that lives on only as its backup hidden.
    for (const std::string& final_path : s.finals) {
        order.push_back(step_of("rename", temporary_of(final_path), final_path));
        order.push_back(step_of("show", final_path));
        if (s.earlier.count(final_path) != 0 && s.hard_links) {
            order.push_back(step_of("hide", backup_of(final_path)));
        }
    }
    order.push_back("sync .");
    order.push_back("rename " + record + " .pim2nb0-77-0.done");
    order.push_back("sync .");
    for (const auto& [final_path, file] : s.earlier) {
        order.push_back(step_of("remove", backup_of(final_path)));
    }
    order.push_back("sync .");
    order.push_back("remove .pim2nb0-77-0.done");
    return order;
}

TEST(Commit, MakesEachCallInItsPlaceAndMovesEveryFileInKeepingModes) {
    for (const Scenario& s : SCENARIOS) {
        FolderInMemory steps(before_commit(s), s.hard_links);
        CommitResult result = commit_files(pairs_of(s), ".", steps);
        EXPECT_FALSE(result.error) << s.what << ": " << result.error.message();
        EXPECT_EQ(steps.files, committed(s)) << s.what;
        std::vector<std::string> changes;
        for (const std::string& step : steps.log) {
            for (const char* change : {"chmod ", "show ", "hide ", "fsync ", "record ", "rename ",
                                       "link ", "remove ", "sync "}) {
                if (starts(step, change)) {
                    changes.push_back(step);
                }
            }
        }
        EXPECT_EQ(changes, expected_order(s)) << s.what;
    }
}

// Before the commit point every file is as it was; a failed mark that
// leaves the record unmarked is undone too. From the mark on nothing is
// undone: every file is new, and the next run removes the backups.
TEST(Commit, AFailureAtAnyStepLeavesEveryFileAsItWasOrEveryFileNew) {
    for (const Scenario& s : SCENARIOS) {
        std::vector<std::string> clean_log = clean_run(s);
        const std::size_t done = number_of_done(clean_log);
        for (std::size_t failing = 1; failing <= clean_log.size(); ++failing) {
            std::string what = std::string(s.what) + ", failing at " + clean_log[failing - 1];
            FolderInMemory steps(before_commit(s), s.hard_links);
            steps.failing = {failing};
            CommitResult result = commit_files(pairs_of(s), ".", steps);
            if (failing > done + 1 || starts(clean_log[failing - 1], "link ") ||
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
            if (failing == done + 1) {
                EXPECT_EQ(result.committed, Committed::yes) << what;
                EXPECT_EQ(result.backups.size(), s.earlier.size()) << what;
                EXPECT_EQ(steps.files.count(".pim2nb0-77-0.done"), 1u) << what;
                expect_after_recovery(steps, committed(s), what);
                continue;
            }
            EXPECT_EQ(result.committed, Committed::no) << what;
            expect_after_recovery(steps, s.earlier, what);
        }
    }
}

// A file system that fails at the mark, having made it or not: where a
// look finds the record unmarked the commit is undone, where it finds the
// mark it is not, and where no look is possible the result says so.
TEST(Commit, AFailedMarkIsUndoneOnlyWhereTheRecordIsSeenUnmarked) {
    Scenario s = SCENARIOS[0];
    const std::size_t done = number_of_done(clean_run(s));
    struct Case {
        const char* what;
        std::set<std::size_t> failing;
        std::set<std::size_t> failing_after;
        Committed committed;
    };
    const Case cases[] = {
        {"the mark not made", {done}, {}, Committed::no},
        {"the mark made, its call failed", {}, {done}, Committed::yes},
        {"the mark made, its call failed, no look possible", {done + 1}, {done}, Committed::maybe},
        {"the mark made, its sync failed", {done + 1}, {}, Committed::yes},
    };
    for (const Case& c : cases) {
        FolderInMemory steps(before_commit(s), s.hard_links);
        steps.failing = c.failing;
        steps.failing_after = c.failing_after;
        CommitResult result = commit_files(pairs_of(s), ".", steps);
        EXPECT_EQ(result.error, std::errc::io_error) << c.what;
        EXPECT_EQ(result.committed, c.committed) << c.what;
        expect_after_recovery(steps, c.committed == Committed::no ? s.earlier : committed(s),
                              c.what);
    }
}

// All that a file system keeps of a folder, to tell states apart.
std::string key_of(const Folder& folder) {
    std::string key;
    for (const auto& [path, file] : folder) {
        key += path + "\t" + file.bytes + "\t" + std::to_string(file.mode) + "\t" +
               std::to_string(file.inode) + "\n";
    }
    return key;
}

// Every folder a power loss at any step of the recovery of `left` may leave
// is recovered to `expected` by the run after.
void expect_recovered_through_power_loss(const Folder& left, const Folder& expected,
                                         const std::string& what) {
    DiskInMemory clean(left, true);
    sweep_leftovers(".", "", clean, clean);
    for (std::size_t killed = 1; killed <= clean.log.size(); ++killed) {
        DiskInMemory steps(left, true);
        steps.killed_at = killed;
        EXPECT_THROW(sweep_leftovers(".", "", steps, steps), FolderInMemory::Killed) << what;
        for (const Folder& state : steps.power_cut_states()) {
            ASSERT_EQ(recovered(state), expected)
                << what << ", and the recovery at " << steps.log.back();
        }
    }
}

// A kill or a power loss at any step of the commit, its undo's included:
// the folder as the kill left it, or whatever subset of the name changes
// made since the folder's last sync the disk kept, with each file only as
// it was synced. The next run finds every earlier file or every new one,
// with their modes, and nothing else of the program's; so does the run
// after a power loss in that recovery.
TEST(Commit, AKillOrAPowerLossAtAnyStepIsRecoveredByTheNextRun) {
    std::size_t states = 0;
    for (const Scenario& s : SCENARIOS) {
        std::vector<std::string> clean_log = clean_run(s);
        const std::size_t done = number_of_done(clean_log);
        std::vector<std::string> temporaries;
        for (const std::string& final_path : s.finals) {
            temporaries.push_back(temporary_of(final_path));
        }
        std::set<std::string> seen;
        const std::size_t last_move_in =
            position_of(
                clean_log,
                [](const std::string& step) {
                    return starts(step, "rename ") && step.find(".tmp ") != std::string::npos;
                },
                true) +
            1;
        for (std::size_t failing : {std::size_t{0}, std::size_t{3}, last_move_in}) {
            FolderInMemory failed(before_commit(s), s.hard_links);
            failed.failing = {failing};
            commit_files(pairs_of(s), ".", failed);
            for (std::size_t killed = 1; killed <= failed.log.size(); ++killed) {
                std::string what = std::string(s.what) + ", failing at " + std::to_string(failing) +
                                   ", the power lost at " + failed.log[killed - 1];
                FolderInMemory steps(before_commit(s), s.hard_links);
                steps.made_unsynced(temporaries);
                steps.failing = {failing};
                steps.killed_at = killed;
                EXPECT_THROW(commit_files(pairs_of(s), ".", steps), FolderInMemory::Killed) << what;
                std::vector<Folder> left = steps.power_cut_states();
                left.push_back(steps.files);
                for (const Folder& state : left) {
                    ++states;
                    Folder after = recovered(state);
                    if (failing != 0 || killed <= done) {
                        ASSERT_EQ(after, s.earlier) << what;
                    } else if (killed > done + 1) {
                        ASSERT_EQ(after, committed(s)) << what;
                    } else {
                        ASSERT_TRUE(after == s.earlier || after == committed(s)) << what;
                    }
                    if (seen.insert(key_of(state)).second) {
                        expect_recovered_through_power_loss(state, after, what);
                    }
                }
            }
        }
    }
    EXPECT_GT(states, 1000u);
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
                FolderInMemory steps(before_commit(s), s.hard_links);
                steps.failing = {failing, undoing};
                CommitResult result = commit_files(pairs_of(s), ".", steps);
                if (!result.error || result.committed == Committed::yes) {
                    // a link refused, the earlier file moved aside; or a failure after the mark
                    expect_after_recovery(steps, committed(s), what);
                    continue;
                }
                if (result.committed == Committed::maybe) {
                    Folder after = recovered(steps.files);
                    EXPECT_TRUE(after == s.earlier || after == committed(s)) << what;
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

TEST(Commit, ARecordKeepsEveryIdentityToItsLimits) {
    const std::string text =
        "pim2nb0 commit record 2\n"
        "part1.nb0\t.pim2nb0-1-0.part1.nb0.tmp\t.pim2nb0-1-0.part1.nb0.bak\t4755\t"
        "18446744073709551615,-9223372036854775808,18446744073709551615,0\t"
        "0,9223372036854775807\n";
    std::vector<RecordEntry> entries;
    ASSERT_TRUE(parse_record(text, entries));
    ASSERT_EQ(entries.size(), 1u);
    const RecordEntry& entry = entries[0];
    EXPECT_TRUE(entry.known);
    EXPECT_EQ(entry.bits, 04755u);
    EXPECT_EQ(entry.new_file.size, 18446744073709551615u);
    EXPECT_EQ(entry.new_file.modified, INT64_MIN);
    EXPECT_TRUE(entry.new_file.id_kept);
    EXPECT_EQ(entry.new_file.id, (FileId{0, 18446744073709551615u, 0}));
    EXPECT_EQ(entry.earlier_file.size, 0u);
    EXPECT_EQ(entry.earlier_file.modified, INT64_MAX);
    EXPECT_FALSE(entry.earlier_file.id_kept);
}

TEST(Commit, ABackupNameTakenStopsTheCommitBeforeAnyChange) {
    Scenario s = {"", {{"part1.nb0", {"earlier", 0644}}}, {"part1.nb0"}, true};
    Folder before = before_commit(s);
    before[".pim2nb0-77-0.part1.nb0.bak"] = {"not ours to replace", 0644};
    FolderInMemory steps(before, true);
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
    FolderInMemory steps(before, true);
    EXPECT_FALSE(commit_files(pairs_of(s), ".", steps).error);
    Folder expected = committed(s);
    expected[".pim2nb0-77-0.commit"] = {"not ours", 0644};
    expected[".pim2nb0-77-1.done"] = {"not ours either", 0644};
    EXPECT_EQ(steps.files, expected);
    EXPECT_NE(std::find(steps.log.begin(), steps.log.end(), "record .pim2nb0-77-2.commit.tmp"),
              steps.log.end());
}

// A file system that keeps no file's number across a rename or a remount
// (FAT, exFAT, FUSE): the record keeps no number, and a run killed at any
// step is recovered after the disk was mounted again, its files numbered
// afresh.
TEST(Commit, AKillIsRecoveredAfterARemountThatNumbersEveryFileAfresh) {
    for (const Scenario& s : SCENARIOS) {
        if (s.hard_links) {
            continue;
        }
        std::vector<std::string> clean_log = clean_run(s);
        for (std::size_t killed = 1; killed <= clean_log.size(); ++killed) {
            const std::string what = std::string(s.what) + ", killed at " + clean_log[killed - 1];
            FolderInMemory steps(before_commit(s), false);
            steps.killed_at = killed;
            EXPECT_THROW(commit_files(pairs_of(s), ".", steps), FolderInMemory::Killed) << what;
            DiskInMemory next(steps.files, false);
            next.remount();
            SweepResult sweep = sweep_leftovers(".", "", next, next);
            ASSERT_FALSE(sweep.error) << what << ": " << sweep.error_file;
            EXPECT_TRUE(next.files == s.earlier || next.files == committed(s)) << what;
        }
    }
}

// Past the commit point nothing is undone: a removal of a backup, the
// folder's sync or the record's removal that fails leaves every file new,
// the run's job done, and says what the next run removes, the record last.
TEST(Commit, AFailedCleanupAfterTheCommitPointLeavesEveryFileNewAndSaysWhatIsLeft) {
    for (const Scenario& s : SCENARIOS) {
        std::vector<std::string> clean_log = clean_run(s);
        const std::size_t mark_synced = number_of_done(clean_log) + 1;
        for (std::size_t failing = mark_synced + 1; failing <= clean_log.size(); ++failing) {
            const std::string what = std::string(s.what) + ", failing at " + clean_log[failing - 1];
            FolderInMemory steps(before_commit(s), s.hard_links);
            steps.failing = {failing};
            CommitResult result = commit_files(pairs_of(s), ".", steps);
            EXPECT_FALSE(result.error) << what;
            EXPECT_EQ(result.left_error, std::errc::io_error) << what;
            const std::string& step = clean_log[failing - 1];
            EXPECT_EQ(result.left_file, step == "sync ." ? "." : step.substr(step.find(' ') + 1))
                << what;
            ASSERT_FALSE(result.left.empty()) << what;
            EXPECT_EQ(result.left.back(), ".pim2nb0-77-0.done") << what;
            for (const std::string& file : result.left) {
                EXPECT_EQ(steps.files.count(file), 1u) << what << ": " << file;
            }
            EXPECT_EQ(recovered(steps.files), committed(s)) << what;
        }
    }
}

}  // namespace
}  // namespace pim2nb0
