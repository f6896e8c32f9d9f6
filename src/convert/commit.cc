#include "convert/commit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "fileio/file.h"
#include "fileio/folder.h"
#include "fileio/interrupts.h"
#include "fileio/output_file.h"
#include "image/image_format.h"

namespace pim2nb0 {

namespace {

constexpr const char OWN_PREFIX[] = ".pim2nb0-";
constexpr const char RECORD_HEADING[] = "pim2nb0 commit record\n";

bool starts_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool all_digits(const std::string& text, std::size_t begin, std::size_t end) {
    return begin < end && end - begin <= 20 &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(begin),
                       text.begin() + static_cast<std::ptrdiff_t>(end),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A name of a file in the folder itself: a part file, the built image or the
// name a build was told to write; never a path that leads elsewhere.
bool is_name_in_folder(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(FOLDER_SEPARATORS) == std::string::npos &&
           name.find(':') == std::string::npos &&
           std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20; });
}

// Whether `name` is the program's own file of that suffix for `final_name`,
// in the full form or the short one (fileio/output_file.h).
bool is_own_file_of(const std::string& name, const std::string& final_name,
                    const std::string& suffix) {
    const std::string identity = name.substr(0, identity_length(name));
    return !identity.empty() && (name == own_file_name(identity, final_name, suffix, false) ||
                                 name == own_file_name(identity, final_name, suffix, true));
}

// The name in `folder` that `path` is.
std::string name_in(const std::string& folder, const std::string& path) {
    std::string prefix = path_in(folder, "");
    return starts_with(path, prefix) ? path.substr(prefix.size()) : path;
}

// The temporary's name with ".bak" for ".tmp".
std::string backup_path_for(const std::string& temporary) {
    return temporary.substr(0, temporary.size() - std::string(TEMPORARY_SUFFIX).size()) +
           BACKUP_SUFFIX;
}

// Keeps the first undo that failed.
void note_undo(const std::string& file, const std::error_code& error, CommitResult& result) {
    if (error && !result.undo_error) {
        result.undo_error = error;
        result.undo_file = file;
    }
}

std::string record_text(const std::vector<RecordEntry>& entries) {
    std::string text = RECORD_HEADING;
    for (const RecordEntry& entry : entries) {
        char bits[16];
        std::snprintf(bits, sizeof bits, "%o", entry.bits);
        text +=
            entry.final_name + "\t" + entry.temporary + "\t" + entry.backup + "\t" + bits + "\n";
    }
    return text;
}

enum class Backup { none, linked, renamed };

struct FileInCommit {
    bool earlier = false;  // the final path existed
    unsigned bits = 0;     // its permissions
    Backup backup = Backup::none;
    std::string backup_path;
    bool moved_in = false;
};

class Commit {
public:
    Commit(const std::vector<CommitPair>& pairs, const std::string& folder, FileSteps& steps)
        : pairs_(pairs), folder_(folder), steps_(steps), progress_(pairs.size()) {}

    CommitResult run() {
        if (pairs_.empty()) {
            return {};
        }
        for (std::size_t i = 0; i < pairs_.size(); ++i) {
            if (std::error_code error = look_at_earlier_file(i)) {
                return fail(CommitStep::replace, pairs_[i].final_path, error);
            }
        }
        if (std::error_code error = write_record()) {
            return fail(CommitStep::record, record_, error);
        }
        record_kept_ = record_;
        if (std::error_code error = steps_.sync_folder(folder_)) {
            return fail(CommitStep::sync, folder_, error);
        }
        for (std::size_t i = 0; i < pairs_.size(); ++i) {
            if (std::error_code error = keep_earlier_file(i)) {
                return fail(CommitStep::replace, pairs_[i].final_path, error);
            }
        }
        for (std::size_t i = 0; i < pairs_.size(); ++i) {
            if (std::error_code error = steps_.rename(pairs_[i].temporary, pairs_[i].final_path)) {
                return fail(CommitStep::replace, pairs_[i].final_path, error);
            }
            progress_[i].moved_in = true;
            // Hidden until it has its name; the earlier file then only under its backup's.
            if (std::error_code error = steps_.show(pairs_[i].final_path, progress_[i].bits)) {
                return fail(CommitStep::replace, pairs_[i].final_path, error);
            }
            if (progress_[i].backup == Backup::linked) {
                steps_.hide(progress_[i].backup_path);
            }
        }
        if (std::error_code error = steps_.sync_folder(folder_)) {
            return fail(CommitStep::sync, folder_, error);
        }
        if (std::error_code error = steps_.rename(record_, done_)) {
            return fail(CommitStep::record, record_, error);
        }
        record_kept_ = done_;
        if (std::error_code error = steps_.sync_folder(folder_)) {
            return fail(CommitStep::sync, folder_, error);
        }
        // What can't be removed now, the next run removes, for the record says so.
        bool all_removed = true;
        for (const FileInCommit& progress : progress_) {
            if (progress.backup != Backup::none && steps_.remove(progress.backup_path)) {
                all_removed = false;
            }
        }
        if (all_removed) {
            steps_.remove(done_);
        }
        return {};
    }

private:
    std::error_code look_at_earlier_file(std::size_t i) {
        const CommitPair& pair = pairs_[i];
        FileInCommit& progress = progress_[i];
        if (std::error_code error = steps_.exists(pair.final_path, progress.earlier)) {
            return error;
        }
        if (!progress.earlier) {
            return {};
        }
        bool taken = false;
        if (std::error_code error = steps_.exists(backup_path_for(pair.temporary), taken)) {
            return error;
        }
        if (taken) {
            return std::make_error_code(std::errc::file_exists);
        }
        if (std::error_code error = steps_.permissions(pair.final_path, progress.bits)) {
            return error;
        }
        return steps_.copy_permissions(pair.final_path, pair.temporary);
    }

    // ".pim2nb0-<process>-<n>.commit", the process's as its temporaries
    // have it, with the first attempt number whose name is free.
    std::error_code write_record() {
        std::string stem = name_in(folder_, pairs_[0].temporary);
        stem.resize(stem.rfind('-', identity_length(stem)) + 1);
        const std::string text = record_text(entries());
        for (unsigned attempt = 0;; ++attempt) {
            std::string name = stem + std::to_string(attempt);
            record_ = path_in(folder_, name + RECORD_SUFFIX);
            done_ = path_in(folder_, name + DONE_SUFFIX);
            bool taken = false;
            std::error_code error = steps_.exists(done_, taken);
            if (!error && !taken) {
                error = steps_.write_record(record_, text);
            } else if (!error) {
                error = std::make_error_code(std::errc::file_exists);
            }
            if (error != std::errc::file_exists || attempt == 100) {
                return error;
            }
        }
    }

    std::vector<RecordEntry> entries() const {
        std::vector<RecordEntry> entries;
        for (std::size_t i = 0; i < pairs_.size(); ++i) {
            const FileInCommit& progress = progress_[i];
            RecordEntry entry{name_in(folder_, pairs_[i].final_path),
                              name_in(folder_, pairs_[i].temporary), "", progress.bits};
            if (progress.earlier) {
                entry.backup = name_in(folder_, backup_path_for(pairs_[i].temporary));
            }
            entries.push_back(entry);
        }
        return entries;
    }

    // A link refused for whatever reason (no hard links on FAT and exFAT,
    // Linux's protected hard links, no inode left for the link's entry):
    // the earlier file is moved aside instead. Where that fails too, its
    // reason is the one reported. A file another program holds open is
    // never moved aside: even where that program lets it move, the backup
    // could not be removed while it is held.
    std::error_code keep_earlier_file(std::size_t i) {
        const CommitPair& pair = pairs_[i];
        FileInCommit& progress = progress_[i];
        if (!progress.earlier) {
            return {};
        }
        std::string backup = backup_path_for(pair.temporary);
        Backup kind = Backup::linked;
        std::error_code error = steps_.link(pair.final_path, backup);
        if (error && !held_by_another_program(error)) {
            kind = Backup::renamed;
            error = steps_.rename(pair.final_path, backup);
        }
        if (!error) {
            progress.backup = kind;
            progress.backup_path = backup;
            if (kind == Backup::renamed) {
                steps_.hide(backup);
            }
        }
        return error;
    }

    CommitResult fail(CommitStep step, const std::string& file, const std::error_code& error) {
        CommitResult result;
        result.error = error;
        result.step = step;
        result.file = file;
        roll_back(result);
        return result;
    }

    // The earlier file moved back over the new one, with the permissions it
    // had: on Windows a hard link shares its attributes with the name it was
    // made for, and replacing a read-only file clears them.
    std::error_code undo_move_in(const FileInCommit& progress, const std::string& final_path) {
        if (progress.backup == Backup::none) {
            return steps_.remove(final_path);
        }
        steps_.set_permissions(progress.backup_path, progress.bits);
        return steps_.rename(progress.backup_path, final_path);
    }

    // The moves in first, then the backups, each in reverse, the record
    // last. Whatever can't be undone stays in the record for the next run.
    void roll_back(CommitResult& result) {
        bool left = false;
        if (record_kept_ == done_ && !done_.empty()) {
            std::error_code error = steps_.rename(done_, record_);
            note_undo(done_, error, result);
            if (!error) {
                record_kept_ = record_;
            }
        }
        for (std::size_t i = pairs_.size(); i-- > 0;) {
            FileInCommit& progress = progress_[i];
            const std::string& final_path = pairs_[i].final_path;
            if (progress.moved_in) {
                std::error_code error = undo_move_in(progress, final_path);
                note_undo(final_path, error, result);
                if (!error) {
                    progress.backup = Backup::none;
                    progress.moved_in = false;
                }
            }
        }
        for (std::size_t i = pairs_.size(); i-- > 0;) {
            FileInCommit& progress = progress_[i];
            if (progress.moved_in || progress.backup == Backup::none) {
                continue;
            }
            if (progress.backup == Backup::linked) {
                if (!steps_.remove(progress.backup_path)) {
                    progress.backup = Backup::none;
                } else {
                    left = true;
                }
            } else {
                steps_.set_permissions(progress.backup_path, progress.bits);
                std::error_code error = steps_.rename(progress.backup_path, pairs_[i].final_path);
                note_undo(pairs_[i].final_path, error, result);
                if (!error) {
                    progress.backup = Backup::none;
                }
            }
        }
        for (std::size_t i = 0; i < pairs_.size(); ++i) {
            if (!progress_[i].moved_in) {
                steps_.remove(pairs_[i].temporary);
            }
        }
        if (!record_kept_.empty()) {
            steps_.sync_folder(folder_);
            if (!left && !result.undo_error && !steps_.remove(record_kept_)) {
                record_kept_.clear();
            }
        }
        steps_.sync_folder(folder_);
        if (result.undo_error) {
            describe_states(result);
        }
    }

    void describe_states(CommitResult& result) const {
        for (std::size_t i = 0; i < pairs_.size(); ++i) {
            const FileInCommit& progress = progress_[i];
            CommitFileState state;
            state.final_path = pairs_[i].final_path;
            if (progress.moved_in) {
                state.state = FileState::new_file;
                state.backup = progress.backup_path;
            } else if (progress.backup == Backup::renamed) {
                state.state = FileState::missing;
                state.backup = progress.backup_path;
            }
            result.states.push_back(state);
        }
    }

    const std::vector<CommitPair>& pairs_;
    const std::string& folder_;
    FileSteps& steps_;
    std::vector<FileInCommit> progress_;
    std::string record_;
    std::string done_;
    std::string record_kept_;  // the record's name while it is on disk
};

}  // namespace

std::size_t identity_length(const std::string& name) {
    const std::string prefix = OWN_PREFIX;
    if (!starts_with(name, prefix)) {
        return 0;
    }
    std::size_t dash = name.find('-', prefix.size());
    std::size_t dot = dash == std::string::npos ? std::string::npos : name.find('.', dash);
    if (dot == std::string::npos || !all_digits(name, prefix.size(), dash) ||
        !all_digits(name, dash + 1, dot)) {
        return 0;
    }
    return dot;
}

std::string own_file_for(const std::string& name, const std::string& suffix) {
    std::size_t identity = identity_length(name);
    if (identity == 0 || !ends_with(name, suffix) || name.size() < identity + 1 + suffix.size()) {
        return {};
    }
    std::string final_name = name.substr(identity + 1, name.size() - identity - 1 - suffix.size());
    return is_name_in_folder(final_name) ? final_name : std::string();
}

bool is_record_name(const std::string& name, const std::string& suffix) {
    std::size_t identity = identity_length(name);
    return identity != 0 && name.size() == identity + suffix.size() && ends_with(name, suffix);
}

bool parse_record(const std::string& text, std::vector<RecordEntry>& entries) {
    if (!starts_with(text, RECORD_HEADING) || !ends_with(text, "\n")) {
        return false;
    }
    std::size_t at = std::string(RECORD_HEADING).size();
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end + 1;
        RecordEntry entry;
        std::size_t first = line.find('\t');
        std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        std::size_t third = second == std::string::npos ? second : line.find('\t', second + 1);
        if (third == std::string::npos || third + 1 >= line.size() ||
            line.find_first_not_of("01234567", third + 1) != std::string::npos ||
            line.size() - third > 6) {
            return false;
        }
        entry.final_name = line.substr(0, first);
        entry.temporary = line.substr(first + 1, second - first - 1);
        entry.backup = line.substr(second + 1, third - second - 1);
        entry.bits = static_cast<unsigned>(std::stoul(line.substr(third + 1), nullptr, 8));
        if (!is_name_in_folder(entry.final_name) ||
            !is_own_file_of(entry.temporary, entry.final_name, TEMPORARY_SUFFIX) ||
            (!entry.backup.empty() &&
             !is_own_file_of(entry.backup, entry.final_name, BACKUP_SUFFIX))) {
            return false;
        }
        entries.push_back(entry);
    }
    return !entries.empty();
}

CommitResult commit_files(const std::vector<CommitPair>& pairs, const std::string& folder,
                          FileSteps& steps) {
    CommitUnderway underway;
    return Commit(pairs, folder, steps).run();
}

}  // namespace pim2nb0
