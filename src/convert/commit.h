#pragma once

#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

#include "convert/folder_report.h"
#include "fileio/commit_steps.h"
#include "fileio/own_names.h"

// A set of finished temporaries moved over their final names all together,
// or not at all, even across a kill or a power loss, and the record that
// lets the next run finish or undo it (convert/recovery.h).
//
// Every name the program makes for itself is hidden and carries its name
// and the run's identity (process and attempt), forms that no one else uses:
//   .pim2nb0-<process>-<n>.<final name>.tmp   a temporary
//   .pim2nb0-<process>-<n>.<final name>.bak   an earlier file, kept during a commit
//   .pim2nb0-<process>-<n>.commit.tmp         the record while it is written
//   .pim2nb0-<process>-<n>.commit             the record of a commit under way
//   .pim2nb0-<process>-<n>.done               the record of one whose files are all in
// A temporary and a backup of a final name too long for that have the
// short form of own_file_name (fileio/own_names.h), and a record names
// them so.
namespace pim2nb0 {

struct CommitPair {
    std::string temporary;
    std::string final_path;
};

enum class CommitStep { replace, sync, record };

// Where a step failed after the commit point, the mark of the record done:
// nothing is undone then, every final path holds its new file.
enum class Committed {
    no,     // the failure came before it: undone, every final path as it was
    yes,    // the mark is made: the next run removes the backups
    maybe,  // the mark may be lost: the next run finishes, or rolls back
};

struct CommitResult {
    // What failed, on which file (a final path, or the folder for a sync);
    // no error when every file was moved in.
    std::error_code error;
    CommitStep step = CommitStep::replace;
    std::string file;
    Committed committed = Committed::no;
    std::vector<std::string> backups;  // where committed: the earlier files, kept until then
    // Only where undoing failed too: the first undo that failed, and every
    // final path's state. The record stays, for the next run to roll back.
    std::error_code undo_error;
    std::string undo_file;
    std::vector<CommitFileState> states;
    // Where every file was moved in and the mark made, but the cleanup
    // after it failed: the first step that failed (a removal's file, or the
    // folder for a sync) and what the next run removes, the record last.
    std::error_code left_error;
    std::string left_file;
    std::vector<std::string> left;
};

// Moves every temporary over its final path in `folder`, in an order that
// holds on a file system that keeps, after a power loss, any subset of the
// name changes made since the folder was last synced, and of a file's bytes
// and mode only what was synced:
//  1. each temporary is given the permissions of the file it replaces (or
//     shown, where there is none), then synced;
//  2. the record, which names every temporary, its final name, the backup
//     of the earlier file with its permissions, and the size, time and ID
//     of the new file and the earlier one, is written under a temporary
//     name, synced, renamed to its own, and the folder synced;
//  3. every earlier file is kept under its backup name (a hard link, or
//     where a link is refused for any reason the file moved aside), and the
//     folder synced;
//  4. the temporaries are moved in, and the folder synced;
//  5. the record is marked done (the commit point), and the folder synced;
//  6. the backups are removed, the folder synced, and the record removed.
// What can't be removed in 6 is left for the next run. Once it has begun an
// interrupt no longer ends the process. If a step before the commit point
// fails, the steps already taken are undone in reverse, the temporaries and
// the record removed: every final path is as it was, unless undoing failed
// too, which the result then describes file by file. From the commit point
// on nothing is undone (see Committed).
CommitResult commit_files(const std::vector<CommitPair>& pairs, const std::string& folder,
                          CommitSteps& steps);

// One file of a commit as its record keeps it: the names within the folder,
// for a file that had an earlier version its backup and permissions, and
// what knows the new file and the earlier one again (the earlier one a
// regular file or a link). Records of the earlier forms are read too: the
// first held no identities (`known` false), neither the first nor the
// second held a name's escapes or the earlier file's kind, which was
// always taken as a regular file.
struct RecordEntry {
    std::string final_name;
    std::string temporary;
    std::string backup;  // "" where there was no earlier file
    unsigned bits = 0;
    bool known = false;
    FileIdentity new_file;
    FileIdentity earlier_file;
};

// Whether `found` is the file the record knows as `recorded`: a regular
// file, or a link where the record knows a link (an earlier file that was
// one, kept as one), of its size and of its ID where the file system keeps that, and of
// its time, or one near it. A file system that caches bytes until they are
// synced (FUSE file systems may) can give its disk the time of the sync,
// stamped by a coarser clock, rather than the one it showed: up to two
// seconds before it (FAT's steps are two seconds), or later, but no later
// than `record_time`, the time of the record, which was written once every
// file it names was synced.
bool same_file(const FileIdentity& recorded, const FileIdentity& found, std::int64_t record_time);

// Reads the text of a record. Only a record of the program's own making,
// every name in it one of the program's, is acted on: false for any other.
bool parse_record(const std::string& text, std::vector<RecordEntry>& entries);

}  // namespace pim2nb0
