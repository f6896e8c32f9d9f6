#pragma once

#include <string>
#include <vector>

#include "convert/folder_report.h"
#include "fileio/commit_steps.h"
#include "fileio/disk.h"

// What a run cut short left in its folder (convert/commit.h names the
// program's own files): its commit finished or rolled back as its record
// says, never guessed from names, and its temporaries removed.
namespace pim2nb0 {

// "was changed after the run was cut short", of a final name a roll back found
// holding another file.
std::error_code changed_since();

// "it is a link, a folder or another file than the one this program kept
// there", of a backup or temporary a record names that is not the
// program's own regular file (or the link it kept of a link).
std::error_code not_own();

// Of a backup a roll back finds gone where its final name holds the new
// file or nothing: the earlier file can't come back, and nothing is touched.
std::error_code backup_gone();

// What the next run that locks the folder does first: every commit record
// of an earlier run is finished (a done one: its backups removed) or rolled
// back (every earlier file back from its backup with its permissions, every
// file that had none removed), the record last; then the temporaries of
// killed runs are removed. Nothing else is touched: no folder, no link, no
// file of any other name, and never `reads`, the file the run reads
// (STANDARD_INPUT_NAME: standard input; "": none): a recovery that would
// move or remove it fails. Nor is a file that someone put at a final name
// since the run was cut short: a roll back that finds one fails with
// changed_since(), before it changes anything. A failed recovery stops
// there, before the sweep; so does a folder whose listing, or a record in
// it, can't be read (SweepResult::unread), and a record that names a link,
// a folder or any other file than the program's own as a backup or a
// temporary, which is never followed or removed. To be run holding the
// folder's lock. The run's input is looked at on `disk`, and only where
// there is something to tell it from.
SweepResult sweep_leftovers(const std::string& folder, const std::string& reads, Disk& disk,
                            CommitSteps& steps);

// The record of a commit of any of `finals` (names in `folder`) that a run
// killed outright left unfinished, which the next run that writes there
// rolls back; "" where there is none. Until then those names may hold some
// new files and some earlier ones. Fails where the folder's listing or a
// record can't be read, `record` then the folder or that record: no one can
// tell whether there is one.
std::error_code commit_to_roll_back(const std::string& folder,
                                    const std::vector<std::string>& finals, CommitSteps& steps,
                                    std::string& record);

// "<record> can't be read: <reason>; ..." (or "its listing can't be read",
// where `file` is the folder), with what the user can do: a record that
// stops every run in its folder that writes or verifies.
std::string cannot_read(const std::string& file, const std::string& folder,
                        const std::error_code& error);

}  // namespace pim2nb0
