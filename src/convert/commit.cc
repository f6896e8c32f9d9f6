#include "convert/commit.h"

#include <algorithm>
#include <cctype>

#include "fileio/file.h"
#include "fileio/interrupts.h"
#include "image/image_format.h"

namespace pim2nb0 {

namespace {

constexpr const char TEMPORARY_SUFFIX[] = ".tmp";
constexpr const char BACKUP_SUFFIX[] = ".bak";
constexpr std::size_t SUFFIX_LENGTH = 4;

bool ends_with(const std::string& text, const char* end) {
    std::string tail(end);
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The temporary's name with ".bak" for ".tmp": a leftover name as the sweep knows them.
std::string backup_path_for(const std::string& temporary) {
    std::string stem = temporary;
    if (ends_with(stem, TEMPORARY_SUFFIX)) {
        stem.resize(stem.size() - SUFFIX_LENGTH);
    }
    return stem + BACKUP_SUFFIX;
}

// A link refused because the file system has no hard links (FAT, exFAT) or
// the system's rules forbid this one (Linux's protected hard links): the
// earlier file is then moved aside instead.
bool hard_links_refused(const std::error_code& error) {
    return error == std::errc::operation_not_permitted ||
           error == std::errc::operation_not_supported || error == std::errc::cross_device_link ||
           error == std::errc::too_many_links || error == std::errc::function_not_supported;
}

// Keeps the first undo that failed.
void note_undo(const std::string& file, const std::error_code& error, CommitResult& result) {
    if (error && !result.undo_error) {
        result.undo_error = error;
        result.undo_file = file;
    }
}

enum class Backup { none, linked, renamed };

struct Progress {
    Backup backup = Backup::none;
    std::string backup_path;
    bool moved_in = false;
};

class Commit {
public:
    Commit(const std::vector<CommitPair>& pairs, const std::string& folder, FileSteps& steps)
        : pairs_(pairs), folder_(folder), steps_(steps), progress_(pairs.size()) {}

    CommitResult run() {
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
        }
        if (std::error_code error = steps_.sync_folder(folder_)) {
            return fail(CommitStep::sync, folder_, error);
        }
        for (const Progress& progress : progress_) {
            if (progress.backup != Backup::none) {
                steps_.remove(progress.backup_path);
            }
        }
        return {};
    }

private:
    std::error_code keep_earlier_file(std::size_t i) {
        const CommitPair& pair = pairs_[i];
        bool found = false;
        if (std::error_code error = steps_.exists(pair.final_path, found)) {
            return error;
        }
        if (!found) {
            return {};
        }
        std::string backup = backup_path_for(pair.temporary);
        bool taken = false;
        if (std::error_code error = steps_.exists(backup, taken)) {
            return error;
        }
        if (taken) {
            return std::make_error_code(std::errc::file_exists);
        }
        if (std::error_code error = steps_.copy_permissions(pair.final_path, pair.temporary)) {
            return error;
        }
        Backup kind = Backup::linked;
        std::error_code error = steps_.link(pair.final_path, backup);
        if (error && hard_links_refused(error)) {
            kind = Backup::renamed;
            error = steps_.rename(pair.final_path, backup);
        }
        if (!error) {
            progress_[i].backup = kind;
            progress_[i].backup_path = backup;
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

    // The earlier file moved back over the new one, with the permissions
    // that the new one took from it: on Windows a hard link shares its
    // attributes with the name it was made for, and replacing a read-only
    // file clears them.
    std::error_code undo_move_in(const Progress& progress, const std::string& final_path) {
        if (progress.backup == Backup::none) {
            return steps_.remove(final_path);
        }
        steps_.copy_permissions(final_path, progress.backup_path);
        return steps_.rename(progress.backup_path, final_path);
    }

    // The moves in first, then the backups, each in reverse. A backup link
    // that can't be removed leaves its final path as it was, and is left for
    // the sweep.
    void roll_back(CommitResult& result) {
        for (std::size_t i = pairs_.size(); i-- > 0;) {
            Progress& progress = progress_[i];
            const std::string& final_path = pairs_[i].final_path;
            if (progress.moved_in) {
                std::error_code error = undo_move_in(progress, final_path);
                note_undo(final_path, error, result);
                if (!error) {
                    progress = Progress{};
                }
            }
        }
        for (std::size_t i = pairs_.size(); i-- > 0;) {
            Progress& progress = progress_[i];
            if (progress.moved_in || progress.backup == Backup::none) {
                continue;
            }
            if (progress.backup == Backup::linked) {
                if (!steps_.remove(progress.backup_path)) {
                    progress = Progress{};
                }
            } else {
                std::error_code error = steps_.rename(progress.backup_path, pairs_[i].final_path);
                note_undo(pairs_[i].final_path, error, result);
                if (!error) {
                    progress = Progress{};
                }
            }
        }
        for (std::size_t i = 0; i < pairs_.size(); ++i) {
            if (!progress_[i].moved_in) {
                steps_.remove(pairs_[i].temporary);
            }
        }
        steps_.sync_folder(folder_);
        if (result.undo_error) {
            describe_states(result);
        }
    }

    void describe_states(CommitResult& result) const {
        for (std::size_t i = 0; i < pairs_.size(); ++i) {
            const Progress& progress = progress_[i];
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
    std::vector<Progress> progress_;
};

bool all_digits(const std::string& text, std::size_t begin, std::size_t end) {
    return begin < end && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(begin),
                                      text.begin() + static_cast<std::ptrdiff_t>(end),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The final name a leftover belongs to, or "" when `name` is none.
std::string leftover_owner(const std::string& name) {
    if (!ends_with(name, TEMPORARY_SUFFIX) && !ends_with(name, BACKUP_SUFFIX)) {
        return {};
    }
    std::size_t end = name.size() - SUFFIX_LENGTH;
    std::size_t dash = name.rfind('-', end);
    std::size_t dot = dash == std::string::npos ? std::string::npos : name.rfind('.', dash);
    if (dot == std::string::npos || !all_digits(name, dot + 1, dash) ||
        !all_digits(name, dash + 1, end)) {
        return {};
    }
    std::string owner = name.substr(0, dot);
    bool known =
        owner == OUTPUT_IMAGE_NAME ||
        std::find(part_file_names.begin(), part_file_names.end(), owner) != part_file_names.end();
    return known ? owner : std::string();
}

}  // namespace

CommitResult commit_files(const std::vector<CommitPair>& pairs, const std::string& folder,
                          FileSteps& steps) {
    CommitUnderway underway;
    return Commit(pairs, folder, steps).run();
}

bool is_leftover_name(const std::string& name) {
    return !leftover_owner(name).empty();
}

SweepResult sweep_leftovers(const std::string& folder, FileSteps& steps) {
    SweepResult result;
    std::vector<std::string> names;
    if (steps.list_folder(folder, names)) {
        return result;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string owner = leftover_owner(name);
        if (owner.empty()) {
            continue;
        }
        std::string path = path_in(folder, name);
        if (ends_with(name, BACKUP_SUFFIX)) {
            bool found = true;
            if (steps.exists(path_in(folder, owner), found)) {
                continue;
            }
            if (!found) {
                if (!steps.rename(path, path_in(folder, owner))) {
                    result.restored.push_back(owner);
                }
                continue;
            }
        }
        if (!steps.remove(path)) {
            result.removed.push_back(name);
        }
    }
    return result;
}

}  // namespace pim2nb0
