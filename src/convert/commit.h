#pragma once

#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

#include "convert/folder_report.h"
#include "fileio/folder.h"

// A set of finished temporaries moved over their final names all together,
// or not at all, even across a kill or a power loss, and the record that
// lets the next run finish or undo it (convert/recovery.h).
//
// Every name the program makes for itself is hidden and carries its name
// and the run's identity (process and attempt), forms that no one else uses:
//   .pim2nb0-<process>-<n>.<final name>.tmp   a temporary
//   .pim2nb0-<process>-<n>.<final name>.bak   an earlier file, kept during a commit
//   .pim2nb0-<process>-<n>.commit             the record of a commit under way
//   .pim2nb0-<process>-<n>.done               the record of one whose files are all in
// A temporary and a backup of a final name too long for that have the
// short form of own_file_name (fileio/output_file.h), and a record names
// them so.
namespace pim2nb0 {

struct CommitPair {
    std::string temporary;
    std::string final_path;
};

enum class CommitStep { replace, sync, record };

struct CommitResult {
    // What failed, on which file (a final path, or the folder for a sync);
    // no error when every file was moved in.
    std::error_code error;
    CommitStep step = CommitStep::replace;
    std::string file;
    // Only where undoing failed too: the first undo that failed, and every
    // final path's state. The record stays, for the next run to roll back.
    std::error_code undo_error;
    std::string undo_file;
    std::vector<CommitFileState> states;
};

// Moves every temporary over its final path in `folder`. First the record
// of the commit is written and synced, with the folder: which temporary goes
// to which name, and which earlier file is kept under which backup name,
// with its permissions. Then every final path that exists is kept under its
// backup name (a hard link, or where a link is refused for any reason the
// file moved aside), its temporary given its permissions; then the
// temporaries are moved in and the folder synced; then the record is marked
// done, the folder synced, and the backups and the record removed (what
// can't be is left for the next run). Once it has begun an interrupt no
// longer ends the process. If any step fails, the steps already taken are
// undone in reverse, the temporaries and the record removed: every final
// path is as it was, unless undoing failed too, which the result then
// describes file by file.
CommitResult commit_files(const std::vector<CommitPair>& pairs, const std::string& folder,
                          FileSteps& steps);

// The endings of those names, by which the recovery knows them again.
inline constexpr char TEMPORARY_SUFFIX[] = ".tmp";
inline constexpr char BACKUP_SUFFIX[] = ".bak";
inline constexpr char RECORD_SUFFIX[] = ".commit";
inline constexpr char DONE_SUFFIX[] = ".done";

// The length of a name's ".pim2nb0-<digits>-<digits>" opening, or 0 where it has none.
std::size_t identity_length(const std::string& name);

// The final name of ".pim2nb0-<digits>-<digits>.<final name><suffix>", or "".
std::string own_file_for(const std::string& name, const std::string& suffix);

// Whether `name` is ".pim2nb0-<digits>-<digits><suffix>".
bool is_record_name(const std::string& name, const std::string& suffix);

// One file of a commit as its record keeps it: the names within the folder,
// and for a file that had an earlier version, its backup and permissions.
struct RecordEntry {
    std::string final_name;
    std::string temporary;
    std::string backup;  // "" where there was no earlier file
    unsigned bits = 0;
};

// Reads the text of a record. Only a record of the program's own making,
// every name in it one of the program's, is acted on: false for any other.
bool parse_record(const std::string& text, std::vector<RecordEntry>& entries);

}  // namespace pim2nb0
