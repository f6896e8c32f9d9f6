#include "convert/recovery.h"

#include <algorithm>
#include <memory>

#include "convert/commit.h"
#include "convert/request.h"

namespace pim2nb0 {

namespace {

enum class Refusal { file_read = 1, changed_since, not_regular, not_own, backup_gone };

class RecoveryCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "recovery"; }
    std::string message(int code) const override {
        switch (static_cast<Refusal>(code)) {
            case Refusal::file_read: return "it is the file this run reads";
            case Refusal::changed_since: return "was changed after the run was cut short";
            case Refusal::not_regular: return "it is not a regular file";
            case Refusal::not_own:
                return "it is a link, a folder or another file than the one this program kept "
                       "there";
            case Refusal::backup_gone:
                return "it is gone, and with it the earlier file it kept; put it back and run "
                       "again, or move the record away to keep the files as they are";
        }
        return {};
    }
};

const RecoveryCategory& recovery_category() {
    static const RecoveryCategory category;
    return category;
}

}  // namespace

std::error_code changed_since() {
    return {static_cast<int>(Refusal::changed_since), recovery_category()};
}

std::error_code not_own() {
    return {static_cast<int>(Refusal::not_own), recovery_category()};
}

std::error_code backup_gone() {
    return {static_cast<int>(Refusal::backup_gone), recovery_category()};
}

std::string cannot_read(const std::string& file, const std::string& folder,
                        const std::error_code& error) {
    const bool permission =
        error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
    if (file == folder) {
        return "its listing can't be read: " + error.message();
    }
    return file + " can't be read: " + error.message() +
           (permission ? "; run as its owner, or move it away to give up on it"
                       : "; move it away to give up on it");
}

namespace {

// A step of a recovery, its error kept with the file it failed on.
class Recovering {
public:
    Recovering(const std::string& folder, CommitSteps& steps, SweepResult& result)
        : folder_(folder), steps_(steps), result_(result) {}

    bool failed() const { return static_cast<bool>(result_.error); }

    // Keeps the first error, with the name it failed on ("" for the folder).
    bool check(const std::error_code& error, const std::string& name) {
        if (error && !failed()) {
            result_.error = error;
            result_.error_file = name.empty() ? folder_ : path_in(folder_, name);
        }
        return !error;
    }

    bool present(const std::string& name) {
        bool found = false;
        return check(steps_.exists(path_in(folder_, name), found), name) && found;
    }

    void remove_if_present(const std::string& name) {
        if (!failed() && present(name)) {
            check(steps_.remove(path_in(folder_, name)), name);
        }
    }

    // Whether every backup and temporary the record names that is there is
    // the kind of file the commit kept there: a regular file, or a link
    // where the record knows the earlier file as one. Any other is not the
    // program's own, and the whole commit is left as it is.
    bool slots_are_own(const std::vector<RecordEntry>& entries) {
        return std::all_of(entries.begin(), entries.end(), [&](const RecordEntry& entry) {
            return (entry.backup.empty() || holds_kind(entry.backup, entry.earlier_file.link)) &&
                   holds_kind(entry.temporary, false);
        });
    }

    // A done commit: only its backups and the record to remove, the record
    // once the removals are on disk.
    void finish(const std::vector<RecordEntry>& entries) {
        for (const RecordEntry& entry : entries) {
            if (!entry.backup.empty()) {
                remove_if_present(entry.backup);
            }
            remove_if_present(entry.temporary);
        }
        if (!failed()) {
            check(steps_.sync_folder(folder_), "");
        }
    }

    // Every earlier file back from its backup; a final name that had none is
    // the new file once its temporary is gone, and goes. First every final
    // name is looked at: where one holds neither the new file nor the
    // earlier one, someone put it there since, and nothing is touched.
    void roll_back(const std::vector<RecordEntry>& entries, std::int64_t record_time) {
        std::vector<bool> holds_new;
        holds_new.reserve(entries.size());
        for (const RecordEntry& entry : entries) {
            holds_new.push_back(holds_new_file(entry, record_time));
            // The earlier file neither at its name nor at its backup's: nowhere
            // to come back from.
            if (!failed() && !entry.backup.empty() && !present(entry.backup) &&
                (holds_new.back() || !present(entry.final_name))) {
                check(backup_gone(), entry.backup);
            }
        }
        for (std::size_t i = entries.size(); i-- > 0 && !failed();) {
            const RecordEntry& entry = entries[i];
            const std::string final_path = path_in(folder_, entry.final_name);
            if (!entry.backup.empty()) {
                if (present(entry.backup)) {
                    const std::string backup = path_in(folder_, entry.backup);
                    check(steps_.set_permissions(backup, entry.bits), entry.backup) &&
                        check(steps_.rename(backup, final_path), entry.backup);
                    // Two names of one file: the rename left both.
                    remove_if_present(entry.backup);
                }
            } else if (holds_new[i]) {  // and no earlier file to put back
                check(steps_.remove(final_path), entry.final_name);
            }
            remove_if_present(entry.temporary);
        }
        if (!failed()) {
            check(steps_.sync_folder(folder_), "");
        }
    }

private:
    bool holds_kind(const std::string& name, bool link) {
        if (failed() || !present(name)) {
            return !failed();
        }
        FileIdentity found;
        if (!check(steps_.identify(path_in(folder_, name), found), name)) {
            return false;
        }
        if (link ? !found.link : !found.regular) {
            check(not_own(), name);
            return false;
        }
        return true;
    }

    // Whether the final name holds the commit's new file; fails the
    // recovery where it holds a file the commit did not put there. A record
    // of the first form knows no file: its new file is the one at a final
    // name whose temporary is gone.
    bool holds_new_file(const RecordEntry& entry, std::int64_t record_time) {
        if (failed() || !present(entry.final_name)) {
            return false;
        }
        if (!entry.known) {
            return !present(entry.temporary);
        }
        FileIdentity found;
        if (!check(steps_.identify(path_in(folder_, entry.final_name), found), entry.final_name)) {
            return false;
        }
        if (same_file(entry.new_file, found, record_time)) {
            return true;
        }
        if (entry.backup.empty() || !same_file(entry.earlier_file, found, record_time)) {
            check(changed_since(), entry.final_name);
        }
        return false;
    }

    const std::string& folder_;
    CommitSteps& steps_;
    SweepResult& result_;
};

// A record the program made, as a folder's listing found it.
struct FoundRecord {
    std::string name;
    std::vector<RecordEntry> entries;
    FileIdentity identity;
};

// Every record in the folder, in the order of their names, and the
// folder's names. Only a folder read whole, every file of a record's name
// in it read whole, has no other: where the listing or one of those can't
// be read, or is not a regular file, that fails, with `failed_on` the
// folder or the record. A file of a record's name that holds anything but
// a record of the program's making is not one, and is left alone.
std::error_code find_records(const std::string& folder, CommitSteps& steps,
                             std::vector<std::string>& names, std::vector<FoundRecord>& records,
                             std::string& failed_on) {
    if (std::error_code error = steps.list_folder(folder, names)) {
        failed_on = folder;
        return error;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!is_record_name(name, RECORD_SUFFIX) && !is_record_name(name, DONE_SUFFIX)) {
            continue;
        }
        FoundRecord found{name, {}, {}};
        const std::string path = path_in(folder, name);
        std::string text;
        std::error_code error = steps.identify(path, found.identity);
        if (!error && !found.identity.regular) {
            error = {static_cast<int>(Refusal::not_regular), recovery_category()};
        }
        if (!error) {
            error = steps.read_record(path, text);
            if (error == std::errc::invalid_argument) {
                continue;  // too long to be a record of the program's making
            }
        }
        if (error) {
            failed_on = path;
            return error;
        }
        if (parse_record(text, found.entries)) {
            records.push_back(found);
        }
    }
    return {};
}

// The run's own input, which a recovery would move or remove under it.
std::error_code file_read() {
    return {static_cast<int>(Refusal::file_read), recovery_category()};
}

// The file the run reads, looked at only where there is a leftover or a
// record to tell it from: on Windows a look at a named pipe connects to it.
class FileRead {
public:
    FileRead(const std::string& path, Disk& disk) : path_(path), disk_(disk) {}

    const FileStatus& status() {
        if (!looked_at_) {
            looked_at_ = true;
            std::unique_ptr<OpenFile> input;
            std::error_code error = path_ == STANDARD_INPUT_NAME
                                        ? disk_.open_standard_input(input, status_)
                                        : disk_.path_status(path_, status_);
            if (path_.empty() || error) {
                status_.kind = FileKind::other;  // nothing to compare with: nothing left out
            }
        }
        return status_;
    }

private:
    const std::string& path_;
    Disk& disk_;
    bool looked_at_ = false;
    FileStatus status_;
};

// The backup or temporary of an entry that is the file the run reads, or "".
std::string name_read(const std::string& folder, const std::vector<RecordEntry>& entries,
                      FileRead& read, CommitSteps& steps) {
    if (read.status().kind != FileKind::regular) {
        return {};
    }
    for (const RecordEntry& entry : entries) {
        for (const std::string* name : {&entry.backup, &entry.temporary}) {
            FileIdentity file;
            if (!name->empty() && !steps.identify(path_in(folder, *name), file) && file.regular &&
                file.id == read.status().id) {
                return *name;
            }
        }
    }
    return {};
}

void recover(const std::string& folder, const FoundRecord& record, FileRead& read,
             CommitSteps& steps, SweepResult& result) {
    const bool done = is_record_name(record.name, DONE_SUFFIX);
    const std::vector<RecordEntry>& entries = record.entries;
    const std::string& name = record.name;
    const std::string path = path_in(folder, name);
    Recovering recovering(folder, steps, result);
    const std::string read_name = name_read(folder, entries, read, steps);
    if (!read_name.empty()) {
        recovering.check(file_read(), read_name);
        return;
    }
    if (!recovering.slots_are_own(entries)) {
        return;
    }
    if (done) {
        recovering.finish(entries);
    } else {
        recovering.roll_back(entries, record.identity.modified);
    }
    if (!recovering.failed() && recovering.check(steps.remove(path), name) &&
        recovering.check(steps.sync_folder(folder), "")) {
        result.recoveries.push_back(done ? Recovery::finished : Recovery::rolled_back);
    }
}

}  // namespace

std::error_code commit_to_roll_back(const std::string& folder,
                                    const std::vector<std::string>& finals, CommitSteps& steps,
                                    std::string& record) {
    record.clear();
    std::vector<std::string> names;
    std::vector<FoundRecord> records;
    if (std::error_code error = find_records(folder, steps, names, records, record)) {
        return error;
    }
    for (const FoundRecord& found : records) {
        if (is_record_name(found.name, RECORD_SUFFIX) &&
            std::any_of(found.entries.begin(), found.entries.end(), [&](const RecordEntry& entry) {
                return std::find(finals.begin(), finals.end(), entry.final_name) != finals.end();
            })) {
            record = path_in(folder, found.name);
            return {};
        }
    }
    return {};
}

SweepResult sweep_leftovers(const std::string& folder, const std::string& reads, Disk& disk,
                            CommitSteps& steps) {
    SweepResult result;
    result.folder = folder;
    std::vector<std::string> names;
    std::vector<FoundRecord> records;
    if ((result.error = find_records(folder, steps, names, records, result.error_file))) {
        result.unread = true;
        return result;
    }
    FileRead read(reads, disk);
    for (const FoundRecord& record : records) {
        recover(folder, record, read, steps, result);
        if (result.error) {
            return result;
        }
    }
    for (const std::string& name : names) {
        std::string path = path_in(folder, name);
        FileIdentity file;
        if (!is_leftover_name(name) || steps.identify(path, file) || !file.regular) {
            continue;
        }
        if (read.status().kind == FileKind::regular && file.id == read.status().id) {
            continue;
        }
        if (!steps.remove(path)) {
            result.removed.push_back(path);
        }
    }
    return result;
}

}  // namespace pim2nb0
