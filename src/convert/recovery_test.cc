#include "convert/recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "convert/commit.h"
#include "disk_in_memory.h"
#include "fileio/file.h"

namespace pim2nb0 {
namespace {

using namespace testing_support;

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
        ".pim2nb0-1-0....tmp",  // ".." for a name
        ".pim2nb0-1-0.x/...tmp",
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
    DiskInMemory steps(folder, true);
    steps.links = {".pim2nb0-3-0.part2.nb0.tmp"};
    SweepResult sweep = sweep_leftovers(".", "", steps, steps);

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
    const std::string current = "pim2nb0 commit record 2\n";
    const std::string third = "pim2nb0 commit record 3\n";
    const std::string entry = "part1.nb0\t.pim2nb0-1-0.part1.nb0.tmp\t\t644";
    const std::string backed_up =
        "part1.nb0\t.pim2nb0-1-0.part1.nb0.tmp\t.pim2nb0-1-0.part1.nb0.bak\t644";
    const std::string texts[] = {
        "",
        "my notes\n",
        heading,
        // A first line of the heading's length that is not the heading.
        "pim2nb0 commit recorD\n" + entry + "\n",
        "pim2nb0 commit record 4\n" + entry + "\t4,5\t\n",
        // Identities missing, malformed, or given where there is no earlier file.
        current + entry + "\n",
        current + entry + "\t4\t\n",
        current + entry + "\t4,x\t\n",
        current + entry + "\t4,5,6\t\n",
        current + entry + "\t-4,5\t\n",
        current + entry + "\t18446744073709551616,5\t\n",
        current + entry + "\t4,9223372036854775808\t\n",
        current + entry + "\t4,--5\t\n",
        current + entry + "\t4,5\t4,5\n",
        current + "part1.nb0\t.pim2nb0-1-0.part1.nb0.tmp\t.pim2nb0-1-0.part1.nb0.bak\t644\t4,5\t\n",
        heading + "part1.nb0\t.pim2nb0-1-0.part1.nb0.tmp\t\t644",
        heading + "part1.nb0\t.pim2nb0-1-0.part2.nb0.tmp\t\t644\n",
        heading + "part1.nb0\t.pim2nb0-1-0.part1.nb0.tmp\tmine.bak\t644\n",
        heading + "notes.txt\t.pim2nb0-1-0.part1.nb0.tmp\t\t644\n",
        heading + "part1.nb0\t.pim2nb0-1-0.part1.nb0.tmp\t\t9\n",
        heading + "part1.nb0\t.pim2nb0-1-0.part1.nb0.tmp\t\t644\tmore\n",
        // Only the short form of the final name itself, never another shortening of it.
        heading + "part1.nb0\t.pim2nb0-1-0.part.tmp\t\t644\n",
        heading + std::string(40, 'n') + "\t.pim2nb0-1-0.nnnnnnnnnnnnnnnnnnnnnnnn.tmp\t\t644\n",
        heading + "../part1.nb0\t.pim2nb0-1-0.../part1.nb0.tmp\t\t644\n",
        heading + "/tmp/part1.nb0\t.pim2nb0-1-0./tmp/part1.nb0.tmp\t\t644\n",
        // The third form: a name's escape malformed, an earlier file's kind
        // missing, unknown, or given where there is none.
        third + "part1.nb0\\q\t.pim2nb0-1-0.part1.nb0\\q.tmp\t\t644\t4,5\t\t\n",
        third + "part1.nb0\\x4\t.pim2nb0-1-0.part1.nb0\\x4.tmp\t\t644\t4,5\t\t\n",
        third + "part1.nb0\\x4G\t.pim2nb0-1-0.part1.nb0\\x4G.tmp\t\t644\t4,5\t\t\n",
        third + "part1.nb0\\x2f\t.pim2nb0-1-0.part1.nb0\\x2f.tmp\t\t644\t4,5\t\t\n",
        third + entry + "\t4,5\t\n",
        third + entry + "\t4,5\t\tfile\n",
        third + backed_up + "\t4,5\t4,5\t\n",
        third + backed_up + "\t4,5\t4,5\tfifo\n",
        // A NUL in a name, which would end it early for the system.
        third + "part1.nb0\\x00x\t.pim2nb0-1-0.part1.nb0\\x00x.tmp\t\t644\t4,5\t\t\n",
        heading + std::string("part1.nb0\0x\t.pim2nb0-1-0.part1.nb0\0x.tmp\t\t644\n", 46),
    };
    for (const std::string& text : texts) {
        Folder folder = {{".pim2nb0-1-0.commit", {text, 0644}},
                         {"part1.nb0", {"mine", 0644}},
                         {"mine.bak", {"mine too", 0644}}};
        DiskInMemory steps(folder, true);
        SweepResult sweep = sweep_leftovers(".", "", steps, steps);
        EXPECT_FALSE(sweep.error) << text;
        EXPECT_TRUE(sweep.recoveries.empty()) << text;
        EXPECT_EQ(steps.files, folder) << text;
    }
}

// A run cut short, and then a file of the user's put at one of its final
// names: the roll back leaves that file and the whole commit as they are,
// and goes ahead once the file has gone.
TEST(Sweep, AFileAtAFinalNameThatTheCommitDidNotPutThereStopsTheRollBack) {
    struct Case {
        const char* what;
        Scenario scenario;
        const char* moved_in;  // the last file the run moved in before its end, or ""
        std::string changed;
    };
    const Folder earlier = {{"part1.nb0", {"earlier 1", 0644}}};
    const Case cases[] = {
        {"a part file that had an earlier version, the new one in",
         {"", earlier, {"part1.nb0", "part2.nb0"}, true},
         "part1.nb0",
         "part1.nb0"},
        {"a part file that had an earlier version, moved aside",
         {"", earlier, {"part1.nb0", "part2.nb0"}, false},
         "",
         "part1.nb0"},
        {"a part file that had none, the new one in",
         {"", earlier, {"part1.nb0", "part2.nb0"}, true},
         "part2.nb0",
         "part2.nb0"},
        {"a part file that had none, not yet in",
         {"", earlier, {"part1.nb0", "part2.nb0"}, true},
         "",
         "part2.nb0"},
        {"an image named with -o that had none",
         {"", {}, {"notes.txt"}, true},
         "notes.txt",
         "notes.txt"},
    };
    for (const Case& c : cases) {
        const Scenario& s = c.scenario;
        std::vector<std::string> log = clean_run(s);
        // Killed at the move in after `moved_in`'s, or at the first one.
        const bool any_in = *c.moved_in != '\0';
        const std::string first = any_in ? c.moved_in : s.finals[0];
        const std::string move = "rename " + temporary_of(first) + " " + first;
        std::size_t killed_at =
            position_of(log, [&](const std::string& step) { return step == move; }) +
            (any_in ? 2 : 1);
        DiskInMemory killed(before_commit(s), s.hard_links);
        killed.killed_at = killed_at;
        EXPECT_THROW(commit_files(pairs_of(s), ".", killed), DiskInMemory::Killed) << c.what;
        Folder left = killed.files;
        // Of the new file's size, and newer than the record.
        left[c.changed] = {std::string(new_file(c.changed).bytes.size(), 'u'), 0644, 0,
                           NEW_TIME + 60'000'000'000};

        DiskInMemory steps(left, true);
        SweepResult sweep = sweep_leftovers(".", "", steps, steps);
        EXPECT_EQ(sweep.error, changed_since()) << c.what;
        EXPECT_EQ(sweep.error_file, c.changed) << c.what;
        EXPECT_TRUE(sweep.recoveries.empty()) << c.what;
        EXPECT_TRUE(sweep.removed.empty()) << c.what;
        EXPECT_EQ(steps.files, left) << c.what;

        left.erase(c.changed);
        EXPECT_EQ(recovered(left), s.earlier) << c.what;
    }
}

// A run cut short, and then the backup of a file it replaced gone where
// the earlier file is not at its own name either (the new file is in, or
// the earlier one was moved aside): it has nowhere to come back from, and
// the roll back changes nothing rather than leave a new file, or none,
// among the earlier ones; once the backup is back, it goes ahead.
TEST(Sweep, ABackupGoneWhereTheEarlierFileIsNotInStopsTheRollBack) {
    struct Case {
        const char* what;
        bool hard_links;
        bool moved_in;  // killed just after part1.nb0's new file moved in, or at that move
    };
    const Case cases[] = {
        {"the new file in, the backup a link", true, true},
        {"the new file in, the earlier one moved aside", false, true},
        {"the earlier file moved aside, the new one not yet in", false, false},
    };
    const Folder earlier = {{"part1.nb0", {"earlier 1", 0644}}, {"part2.nb0", {"earlier 2", 0644}}};
    for (const Case& c : cases) {
        const Scenario s = {"", earlier, {"part1.nb0", "part2.nb0"}, c.hard_links};
        std::vector<std::string> log = clean_run(s);
        const std::string move = "rename " + temporary_of("part1.nb0") + " part1.nb0";
        DiskInMemory killed(before_commit(s), s.hard_links);
        killed.killed_at = position_of(log, [&](const std::string& step) { return step == move; }) +
                           (c.moved_in ? 2 : 1);
        EXPECT_THROW(commit_files(pairs_of(s), ".", killed), DiskInMemory::Killed) << c.what;
        Folder left = killed.files;
        const auto backup = std::find_if(left.begin(), left.end(), [](const auto& file) {
            return ends_with(file.first, ".part1.nb0.bak");
        });
        ASSERT_NE(backup, left.end()) << c.what;
        const auto kept = *backup;
        left.erase(backup);

        DiskInMemory steps(left, true);
        SweepResult sweep = sweep_leftovers(".", "", steps, steps);
        EXPECT_EQ(sweep.error, backup_gone()) << c.what;
        EXPECT_EQ(sweep.error_file, kept.first) << c.what;
        EXPECT_TRUE(sweep.recoveries.empty()) << c.what;
        EXPECT_EQ(steps.files, left) << c.what;

        left.insert(kept);
        EXPECT_EQ(recovered(left), s.earlier) << c.what;
    }
}

TEST(Sweep, AFileIsKnownAgainByItsSizeTimeAndId) {
    constexpr std::int64_t SECOND = 1'000'000'000;
    FileIdentity recorded;
    recorded.regular = true;
    recorded.size = 100;
    recorded.modified = NEW_TIME;
    recorded.id = {7, 0, 1234};
    recorded.id_kept = true;
    // The record is written 3 seconds after the file, which makes the accepted times run from
    // NEW_TIME - 2 s to NEW_TIME + 3 s, both ends included. The cases one nanosecond outside
    // either end are refused.
    const std::int64_t record_time = NEW_TIME + 3 * SECOND;
    struct Case {
        const char* what;
        std::uint64_t size;
        std::int64_t modified;
        std::uint64_t id;
        bool same;
    };
    const Case cases[] = {
        {"the same file", 100, NEW_TIME, 1234, true},
        {"its time as the disk got it at its sync, before the record", 100, record_time, 1234,
         true},
        {"its time as a coarser clock stamped it", 100, NEW_TIME - 2 * SECOND, 1234, true},
        {"a time after the record", 100, record_time + 1, 1234, false},
        {"a time before the file was written", 100, NEW_TIME - 2 * SECOND - 1, 1234, false},
        {"another size", 101, NEW_TIME, 1234, false},
        {"another file", 100, NEW_TIME, 1235, false},
    };
    for (const Case& c : cases) {
        FileIdentity found = recorded;
        found.size = c.size;
        found.modified = c.modified;
        found.id = {8, 0, c.id};  // the volume may be numbered anew at each start
        EXPECT_EQ(same_file(recorded, found, record_time), c.same) << c.what;
        // Without a kept id, size and time decide alone. The file with id 1235 has the recorded
        // size and time, so it now passes, while the cases with a wrong size or time still fail.
        recorded.id_kept = false;
        found.id = {};
        EXPECT_EQ(same_file(recorded, found, record_time), c.same || c.id != 1234) << c.what;
        // The next case copies `recorded` and expects its id to count again.
        recorded.id_kept = true;
    }
    // Size, time and id all agree here, so the refusal rests on the link not being a regular file.
    FileIdentity link = recorded;
    link.regular = false;
    EXPECT_FALSE(same_file(recorded, link, record_time));
}

// A record of the first form, which knew no file again, is still rolled
// back as the run that wrote it would have: the earlier file back from its
// backup, the new file that had none removed where its temporary is gone.
// While the temporary is still there, not moved in, a file at that name is
// someone else's, and stays.
TEST(Sweep, ARecordOfTheFirstFormIsRolledBack) {
    const std::string record =
        "pim2nb0 commit record\n"
        "part1.nb0\t.pim2nb0-1-0.part1.nb0.tmp\t.pim2nb0-1-0.part1.nb0.bak\t600\n"
        "part2.nb0\t.pim2nb0-1-0.part2.nb0.tmp\t\t0\n";
    const Folder left = {{".pim2nb0-1-0.commit", {record, 0600}},
                         {".pim2nb0-1-0.part1.nb0.bak", {"earlier 1", 0644}},
                         {"part1.nb0", {"new 1", 0644}}};
    Folder moved_in = left;
    moved_in["part2.nb0"] = {"new 2", 0644};
    EXPECT_EQ(recovered(moved_in), (Folder{{"part1.nb0", {"earlier 1", 0600}}}));
    Folder not_moved_in = left;
    not_moved_in[".pim2nb0-1-0.part2.nb0.tmp"] = {"new 2", 0644};
    not_moved_in["part2.nb0"] = {"the user's", 0644};
    EXPECT_EQ(recovered(not_moved_in),
              (Folder{{"part1.nb0", {"earlier 1", 0600}}, {"part2.nb0", {"the user's", 0644}}}));
}

TEST(Sweep, AFailedRecoveryStopsBeforeTheSweepAndKeepsTheRecord) {
    Scenario s = {"", {{"part1.nb0", {"earlier", 0644}}}, {"part1.nb0", "part2.nb0"}, true};
    DiskInMemory killed(before_commit(s), true);
    killed.killed_at = number_of_done(clean_run(s)) - 2;  // after both moves in
    EXPECT_THROW(commit_files(pairs_of(s), ".", killed), DiskInMemory::Killed);
    Folder left = killed.files;
    left[".pim2nb0-5-0.part3.nb0.tmp"] = {"a temporary", 0644};
    DiskInMemory clean(left, true);
    sweep_leftovers(".", "", clean, clean);
    for (std::size_t failing = 2; failing < clean.log.size(); ++failing) {
        DiskInMemory steps(left, true);
        steps.failing = {failing};
        SweepResult sweep = sweep_leftovers(".", "", steps, steps);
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
    DiskInMemory steps(folder, true);
    steps.failing = {4};  // the listing, a look at it and at the file read, then a removal
    SweepResult sweep = sweep_leftovers("flash", "", steps, steps);
    EXPECT_EQ(sweep.removed, std::vector<std::string>{second});
    ASSERT_GE(steps.log.size(), 4u);
    EXPECT_EQ(steps.log[3], "remove " + first);
    EXPECT_EQ(steps.files, (Folder{{first, {"a", 0644}}}));
}

// The folder as a commit of `s` killed after its last move in leaves it,
// its record not yet marked done.
Folder killed_after_moves_in(const Scenario& s) {
    DiskInMemory killed(before_commit(s), s.hard_links);
    killed.killed_at = number_of_done(clean_run(s)) - 1;
    EXPECT_THROW(commit_files(pairs_of(s), ".", killed), DiskInMemory::Killed);
    return killed.files;
}

// Only a folder read whole, and every record in it, has no record to
// recover: a failure at any read of the listing or of a record stops the
// run that writes there and the verify, before anything is changed.
TEST(Sweep, AFailureAtAnyReadOfTheListingOrARecordStopsTheRunBeforeAnyChange) {
    Scenario s = {"", {{"part1.nb0", {"earlier", 0644}}}, {"part1.nb0", "part2.nb0"}, true};
    Folder left = killed_after_moves_in(s);
    ASSERT_EQ(left.count(".pim2nb0-77-0.commit"), 1u);
    left[".pim2nb0-5-0.part3.nb0.tmp"] = {"a temporary", 0644};
    auto is_read = [](const std::string& step) {
        return starts_with(step, "list ") || step == "own .pim2nb0-77-0.commit" ||
               step == "read .pim2nb0-77-0.commit";
    };
    using Look = std::function<std::pair<std::error_code, std::string>(DiskInMemory&)>;
    const Look looks[] = {
        [](DiskInMemory& disk) {
            SweepResult sweep = sweep_leftovers(".", "", disk, disk);
            EXPECT_TRUE(sweep.error ? sweep.unread : sweep.recoveries.size() == 1);
            return std::make_pair(sweep.error, sweep.error_file);
        },
        [](DiskInMemory& disk) {
            std::string record;
            std::error_code error = commit_to_roll_back(".", {"part2.nb0"}, disk, record);
            EXPECT_EQ(record, error ? record : ".pim2nb0-77-0.commit");
            return std::make_pair(error, record);
        },
    };
    for (const Look& look : looks) {
        DiskInMemory clean(left, true);
        look(clean);
        std::size_t reads = 0;
        for (std::size_t at = 1; at <= clean.log.size(); ++at) {
            if (!is_read(clean.log[at - 1])) {
                continue;
            }
            ++reads;
            for (std::errc failure : {std::errc::io_error, std::errc::permission_denied}) {
                const std::string what = "failing at " + clean.log[at - 1];
                DiskInMemory steps(left, true);
                steps.failing = {at};
                steps.failure = failure;
                auto [error, file] = look(steps);
                EXPECT_EQ(error, failure) << what;
                EXPECT_EQ(file,
                          starts_with(clean.log[at - 1], "list ") ? "." : ".pim2nb0-77-0.commit")
                    << what;
                EXPECT_EQ(steps.files, left) << what;
            }
        }
        EXPECT_EQ(reads, 3u);
    }
    EXPECT_EQ(cannot_read(".pim2nb0-77-0.commit", ".",
                          std::make_error_code(std::errc::permission_denied)),
              ".pim2nb0-77-0.commit can't be read: " +
                  std::make_error_code(std::errc::permission_denied).message() +
                  "; run as its owner, or move it away to give up on it");
    EXPECT_EQ(cannot_read(".", ".", std::make_error_code(std::errc::io_error)),
              "its listing can't be read: " + std::make_error_code(std::errc::io_error).message());
}

// A link, a folder or any other kind of file at a record's name is no
// record one can read: the run stops there, and follows nothing.
TEST(Sweep, ARecordThatIsNotARegularFileStopsTheRun) {
    Scenario s = {"", {{"part1.nb0", {"earlier", 0644}}}, {"part1.nb0", "part2.nb0"}, true};
    const Folder left = killed_after_moves_in(s);
    const std::string record = left.at(".pim2nb0-77-0.commit").bytes;
    for (const char* kind : {"link", "folder"}) {
        Folder folder = left;
        folder.erase(".pim2nb0-77-0.commit");
        DiskInMemory steps(folder, true);
        if (std::string(kind) == "link") {
            steps.files[".pim2nb0-77-0.commit"] = {record, 0777};
            steps.links = {".pim2nb0-77-0.commit"};
        } else {
            steps.folders = {".pim2nb0-77-0.commit"};
        }
        const Folder before = steps.files;
        SweepResult sweep = sweep_leftovers(".", "", steps, steps);
        EXPECT_TRUE(sweep.unread) << kind;
        EXPECT_EQ(sweep.error_file, ".pim2nb0-77-0.commit") << kind;
        EXPECT_EQ(sweep.error.message(), "it is not a regular file") << kind;
        EXPECT_EQ(steps.files, before) << kind;
        std::string found;
        EXPECT_TRUE(commit_to_roll_back(".", {"part1.nb0"}, steps, found)) << kind;
    }
}

// Every name the system takes, in a record of the current form and back:
// the next run rolls the commit back, and the sweep knows its temporary.
TEST(Sweep, ARecordHoldsEveryNameTheSystemTakes) {
    std::vector<std::string> names = {std::string(251, 'n') + ".pim", "zm61 \xc3\xa9.pim",
                                      "percent%x41.pim"};
#ifndef _WIN32
    const std::vector<std::string> posix_only = {
        "fw-12:30.pim",       "fw\t1.pim",     "fw\n1.pim",   "fw\r1.pim", "\xff\xfe.pim",
        "back\\slash.pim",    "back\\x41.pim", "del\x7f.pim", "\\",        "x\\",
        std::string(255, ':')};
    names.insert(names.end(), posix_only.begin(), posix_only.end());
#endif
    for (const std::string& name : names) {
        EXPECT_TRUE(is_name_in_folder(name)) << name;
        EXPECT_TRUE(is_leftover_name(temporary_of(name))) << name;
        for (bool earlier : {true, false}) {
            Scenario s = {"", {}, {name, "part1.nb0"}, true};
            if (earlier) {
                s.earlier[name] = {"earlier", 0640};
            }
            Folder left = killed_after_moves_in(s);
            std::vector<RecordEntry> entries;
            ASSERT_TRUE(parse_record(left.at(".pim2nb0-77-0.commit").bytes, entries)) << name;
            ASSERT_EQ(entries.size(), 2u) << name;
            EXPECT_EQ(entries[0].final_name, name);
            EXPECT_EQ(entries[0].temporary, temporary_of(name)) << name;
            EXPECT_EQ(
                entries[0].backup,
                earlier ? temporary_of(name).substr(0, temporary_of(name).size() - 4) + ".bak" : "")
                << name;
            EXPECT_EQ(recovered(left), s.earlier) << name;

            Folder swept = {{temporary_of(name), {"left", 0644}}};
            EXPECT_EQ(recovered(swept), Folder{}) << name;
        }
    }
}

#ifndef _WIN32
// As 1.3.0 and 1.3.1 wrote them, each name as it is: a ':' or a control
// character but tab and newline, which those forms could not hold.
TEST(Sweep, RecordsOfTheEarlierFormsAreReadWithTheNamesTheyHeld) {
    const std::string second =
        "pim2nb0 commit record 2\n"
        "fw-12:30.pim\t.pim2nb0-1-0.fw-12:30.pim.tmp\t.pim2nb0-1-0.fw-12:30.pim.bak\t640\t"
        "3," +
        std::to_string(NEW_TIME) + ",0,20\t7," + std::to_string(EARLIER_TIME) + ",0,21\n";
    Folder left = {{".pim2nb0-1-0.commit", {second, 0600, 0, RECORD_TIME}},
                   {".pim2nb0-1-0.fw-12:30.pim.bak", {"earlier", 0644, 21, EARLIER_TIME}},
                   {"fw-12:30.pim", {"new", 0644, 20, NEW_TIME}}};
    EXPECT_EQ(recovered(left), (Folder{{"fw-12:30.pim", {"earlier", 0640}}}));

    const std::string first =
        "pim2nb0 commit record\n"
        "fw\r1.pim\t.pim2nb0-1-0.fw\r1.pim.tmp\t\t0\n";
    left = {{".pim2nb0-1-0.commit", {first, 0600}}, {"fw\r1.pim", {"new", 0644}}};
    EXPECT_EQ(recovered(left), Folder{});
}
#endif

// A record of any form whose backup or temporary is a link, a folder, or a
// link where the record knows a regular file, names no file of the
// program's: the run stops, and nothing is followed, moved or removed.
TEST(Sweep, ARecordNamingALinkOrAFolderAsItsOwnIsRefused) {
    const std::string tmp = ".pim2nb0-1-0.part1.nb0.tmp";
    const std::string bak = ".pim2nb0-1-0.part1.nb0.bak";
    const std::string names = "part1.nb0\t" + tmp + "\t" + bak + "\t644";
    const std::string identities =
        "\t3," + std::to_string(NEW_TIME) + ",0,20\t7," + std::to_string(EARLIER_TIME) + ",0,21";
    const std::string forms[] = {
        "pim2nb0 commit record\n" + names + "\n",
        "pim2nb0 commit record 2\n" + names + identities + "\n",
        "pim2nb0 commit record 3\n" + names + identities + "\tfile\n",
    };
    struct Slot {
        std::string name;
        bool folder;
    };
    const Slot slots[] = {{bak, false}, {bak, true}, {tmp, false}, {tmp, true}};
    for (const std::string& form : forms) {
        for (const char* suffix : {".commit", ".done"}) {
            for (const Slot& slot : slots) {
                const std::string what =
                    form + suffix + " " + slot.name + (slot.folder ? " a folder" : " a link");
                Folder left = {{std::string(".pim2nb0-1-0") + suffix, {form, 0600, 0, RECORD_TIME}},
                               {"part1.nb0", {"new", 0644, 20, NEW_TIME}}};
                DiskInMemory steps(left, true);
                if (slot.folder) {
                    steps.folders.insert(slot.name);
                } else {
                    steps.files[slot.name] = {"/media/usb/part1.nb0", 0777, 21, EARLIER_TIME};
                    steps.links.insert(slot.name);
                }
                const Folder before = steps.files;
                SweepResult sweep = sweep_leftovers(".", "", steps, steps);
                EXPECT_EQ(sweep.error, not_own()) << what;
                EXPECT_EQ(sweep.error_file, slot.name) << what;
                EXPECT_EQ(steps.files, before) << what;
                EXPECT_EQ(steps.links.size(), slot.folder ? 0u : 1u) << what;
                EXPECT_EQ(steps.folders.size(), slot.folder ? 1u : 0u) << what;
            }
        }
    }
}

// A part file that is a link, as users keep one on another disk: the
// commit keeps the link itself as the backup, and a run killed at any step
// leaves a folder the next run recovers, the link put back as a link, also
// where hard links are refused and the file system numbers its files
// afresh at each mount.
TEST(Sweep, APartFileThatIsALinkIsKnownAgainAfterAKillAtEveryStep) {
    const Folder earlier = {{"part1.nb0", {"earlier 1", 0644}},
                            {"part3.nb0", {"/media/usb/imgfs.nb0", 0777}}};
    for (bool hard_links : {true, false}) {
        Scenario s = {"", earlier, {"part1.nb0", "part2.nb0", "part3.nb0"}, hard_links};
        DiskInMemory clean(before_commit(s), hard_links);
        clean.links = {"part3.nb0"};
        ASSERT_FALSE(commit_files(pairs_of(s), ".", clean).error);
        EXPECT_TRUE(clean.links.empty()) << "the link replaced by the new file";
        const Folder committed = clean.files;
        for (std::size_t killed = 1; killed <= clean.log.size(); ++killed) {
            const std::string what = std::string(hard_links ? "" : "no hard links, ") +
                                     "killed at " + clean.log[killed - 1];
            DiskInMemory steps(before_commit(s), hard_links);
            steps.links = {"part3.nb0"};
            steps.killed_at = killed;
            EXPECT_THROW(commit_files(pairs_of(s), ".", steps), DiskInMemory::Killed) << what;
            DiskInMemory next(steps.files, hard_links);
            next.links = steps.links;
            if (!hard_links) {
                next.remount();
            }
            SweepResult sweep = sweep_leftovers(".", "", next, next);
            ASSERT_FALSE(sweep.error)
                << what << ": " << sweep.error_file << " " << sweep.error.message();
            if (next.files == committed) {
                EXPECT_TRUE(next.links.empty()) << what;
            } else {
                EXPECT_EQ(next.files, earlier) << what;
                EXPECT_EQ(next.links, std::set<std::string>{"part3.nb0"}) << what;
            }
        }
    }
}

}  // namespace
}  // namespace pim2nb0
