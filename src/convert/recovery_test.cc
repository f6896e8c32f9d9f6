#include "convert/recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "convert/commit.h"
#include "fileio/file.h"
#include "folder_in_memory.h"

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
    FakeDisk steps(folder, true);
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
        FakeDisk steps(folder, true);
        SweepResult sweep = sweep_leftovers(".", "", steps);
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
        FakeDisk killed(before_commit(s), s.hard_links);
        killed.killed_at = killed_at;
        EXPECT_THROW(commit_files(pairs_of(s), ".", killed), FakeDisk::Killed) << c.what;
        Folder left = killed.files;
        // Of the new file's size, and newer than the record.
        left[c.changed] = {std::string(new_file(c.changed).bytes.size(), 'u'), 0644, 0,
                           NEW_TIME + 60'000'000'000};

        FakeDisk steps(left, true);
        SweepResult sweep = sweep_leftovers(".", "", steps);
        EXPECT_EQ(sweep.error, changed_since()) << c.what;
        EXPECT_EQ(sweep.error_file, c.changed) << c.what;
        EXPECT_TRUE(sweep.recoveries.empty()) << c.what;
        EXPECT_TRUE(sweep.removed.empty()) << c.what;
        EXPECT_EQ(steps.files, left) << c.what;

        left.erase(c.changed);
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
        recorded.id_kept = false;
        found.id = {};
        EXPECT_EQ(same_file(recorded, found, record_time), c.same || c.id != 1234) << c.what;
        recorded.id_kept = true;
    }
    FileIdentity link = recorded;
    link.regular = false;
    EXPECT_FALSE(same_file(recorded, link, record_time));
}

// A record of the first form, which knew no file again, is still rolled
// back as the run that wrote it would have: the earlier file back from its
// backup, the new file that had none removed where its temporary is gone.
TEST(Sweep, ARecordOfTheFirstFormIsRolledBack) {
    const std::string record =
        "pim2nb0 commit record\n"
        "part1.nb0\t.pim2nb0-1-0.part1.nb0.tmp\t.pim2nb0-1-0.part1.nb0.bak\t600\n"
        "part2.nb0\t.pim2nb0-1-0.part2.nb0.tmp\t\t0\n";
    Folder left = {{".pim2nb0-1-0.commit", {record, 0600}},
                   {".pim2nb0-1-0.part1.nb0.bak", {"earlier 1", 0644}},
                   {"part1.nb0", {"new 1", 0644}},
                   {"part2.nb0", {"new 2", 0644}}};
    EXPECT_EQ(recovered(left), (Folder{{"part1.nb0", {"earlier 1", 0600}}}));
}

TEST(Sweep, AFailedRecoveryStopsBeforeTheSweepAndKeepsTheRecord) {
    Scenario s = {"", {{"part1.nb0", {"earlier", 0644}}}, {"part1.nb0", "part2.nb0"}, true};
    FakeDisk killed(before_commit(s), true);
    killed.killed_at = number_of_done(clean_run(s)) - 2;  // after both moves in
    EXPECT_THROW(commit_files(pairs_of(s), ".", killed), FakeDisk::Killed);
    Folder left = killed.files;
    left[".pim2nb0-5-0.part3.nb0.tmp"] = {"a temporary", 0644};
    FakeDisk clean(left, true);
    sweep_leftovers(".", "", clean);
    for (std::size_t failing = 2; failing < clean.log.size(); ++failing) {
        FakeDisk steps(left, true);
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
    FakeDisk steps(folder, true);
    steps.failing = {4};  // the listing, a look at it and at the file read, then a removal
    SweepResult sweep = sweep_leftovers("flash", "", steps);
    EXPECT_EQ(sweep.removed, std::vector<std::string>{second});
    ASSERT_GE(steps.log.size(), 4u);
    EXPECT_EQ(steps.log[3], "remove " + first);
    EXPECT_EQ(steps.files, (Folder{{first, {"a", 0644}}}));
}

}  // namespace
}  // namespace pim2nb0
