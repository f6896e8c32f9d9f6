#include "convert/commit.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "fileio/interrupts.h"
#include "fileio/names.h"

namespace pim2nb0 {

namespace {

// The record's first line, and those of the earlier forms: the first had
// no identities, neither had a name's escapes nor an earlier file's kind.
constexpr const char RECORD_HEADING[] = "pim2nb0 commit record 3\n";
constexpr const char SECOND_RECORD_HEADING[] = "pim2nb0 commit record 2\n";
constexpr const char FIRST_RECORD_HEADING[] = "pim2nb0 commit record\n";

// The kind of an earlier file, as the record's last field gives it.
constexpr const char FILE_KIND[] = "file";
constexpr const char LINK_KIND[] = "link";

// A name with every byte that would break a line or a field, and the
// escape's own backslash, as "\x" and two hex digits: every name the system
// takes comes back exactly, bytes that are not UTF-8 included.
std::string escaped(const std::string& name) {
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\') {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            text += escape;
        } else {
            text += c;
        }
    }
    return text;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The name escaped() wrote; false for any other backslash.
bool unescape(const std::string& text, std::string& name) {
    name.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            name += text[i];
            continue;
        }
        if (i + 3 >= text.size() || text[i + 1] != 'x' || hex_digit(text[i + 2]) < 0 ||
            hex_digit(text[i + 3]) < 0) {
            return false;
        }
        name += static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
        i += 3;
    }
    return true;
}

// The name in `folder` that `path` is.
std::string name_in(const std::string& folder, const std::string& path) {
    std::string prefix = path_in(folder, "");
    return starts_with(path, prefix) ? path.substr(prefix.size()) : path;
}

// Keeps the first undo that failed.
void note_undo(const std::string& file, const std::error_code& error, CommitResult& result) {
    if (error && !result.undo_error) {
        result.undo_error = error;
        result.undo_file = file;
    }
}

// "<size>,<time>", and ",<high>,<low>" of the ID where the file system
// keeps it. The volume is left out: a disk's device number may change
// between one start of the system and the next.
std::string identity_text(const FileIdentity& file) {
    std::string text = std::to_string(file.size) + "," + std::to_string(file.modified);
    if (file.id_kept) {
        text += "," + std::to_string(file.id.high) + "," + std::to_string(file.id.low);
    }
    return text;
}

// Decimal digits, and for a time a leading "-", as std::to_string writes
// them; false where there are none or the number does not fit.
bool parse_number(const std::string& text, bool is_time, std::uint64_t& value) {
    const bool negative = is_time && !text.empty() && text[0] == '-';
    const std::size_t begin = negative ? 1 : 0;
    if (!all_digits(text, begin, text.size())) {
        return false;
    }
    const std::uint64_t limit = is_time ? std::uint64_t{1} << 63 : ~std::uint64_t{0};
    value = 0;
    for (std::size_t i = begin; i < text.size(); ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (value > (limit - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    if (is_time && !negative && value == limit) {
        return false;
    }
    if (negative) {
        value = ~value + 1;  // two's complement, read back as std::int64_t
    }
    return true;
}

bool parse_identity(const std::string& text, FileIdentity& file) {
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
        std::size_t comma = text.find(',', at);
        fields.push_back(text.substr(at, comma - at));
        if (comma == std::string::npos) {
            break;
        }
        at = comma + 1;
    }
    std::uint64_t numbers[4] = {};
    if (fields.size() != 2 && fields.size() != 4) {
        return false;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!parse_number(fields[i], i == 1, numbers[i])) {
            return false;
        }
    }
    file.regular = true;
    file.size = numbers[0];
    file.modified = static_cast<std::int64_t>(numbers[1]);
    file.id_kept = fields.size() == 4;
    file.id = {0, numbers[2], numbers[3]};
    return true;
}

std::string record_text(const std::vector<RecordEntry>& entries) {
    std::string text = RECORD_HEADING;
    for (const RecordEntry& entry : entries) {
        char bits[16];
        std::snprintf(bits, sizeof bits, "%o", entry.bits);
        const bool earlier = !entry.backup.empty();
        text += escaped(entry.final_name) + "\t" + escaped(entry.temporary) + "\t" +
                escaped(entry.backup) + "\t" + bits + "\t" + identity_text(entry.new_file) + "\t" +
                (earlier ? identity_text(entry.earlier_file) : "") + "\t" +
                (!earlier                  ? ""
                 : entry.earlier_file.link ? LINK_KIND
                                           : FILE_KIND) +
                "\n";
    }
    return text;
}

enum class Backup { none, linked, renamed };

struct FileInCommit {
    bool earlier = false;  // the final path existed
    unsigned bits = 0;     // its permissions
    FileIdentity new_file;
    FileIdentity earlier_file;
    Backup backup = Backup::none;
    std::string backup_path;
    bool moved_in = false;
};

class Commit {
public:
    Commit(const std::vector<CommitPair>& pairs, const std::string& folder, CommitSteps& steps)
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
        if (std::error_code error = steps_.sync_folder(folder_)) {
            return fail(CommitStep::sync, folder_, error);
        }
        bool kept_any = false;
        for (std::size_t i = 0; i < pairs_.size(); ++i) {
            if (std::error_code error = keep_earlier_file(i)) {
                return fail(CommitStep::replace, pairs_[i].final_path, error);
            }
            kept_any = kept_any || progress_[i].earlier;
        }
        // No move in may reach the disk before the backup of the file it replaces.
        if (kept_any) {
            if (std::error_code error = steps_.sync_folder(folder_)) {
                return fail(CommitStep::sync, folder_, error);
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
        return mark_done();
    }

private:
    // The commit point. A rename that fails may still have reached the disk
    // (a file system that fails under the run): only a look that finds the
    // record unmarked lets the commit be undone.
    CommitResult mark_done() {
        if (std::error_code error = steps_.rename(record_, done_)) {
            bool done_found = false;
            bool record_found = false;
            std::error_code look = steps_.exists(done_, done_found);
            if (!look && !done_found) {
                look = steps_.exists(record_, record_found);
            }
            if (!look && !done_found && record_found) {
                return fail(CommitStep::record, record_, error);
            }
            return committed(CommitStep::record, record_, error,
                             !look && done_found ? Committed::yes : Committed::maybe);
        }
        // Until the mark is on disk, every backup is needed for a roll back.
        if (std::error_code error = steps_.sync_folder(folder_)) {
            return committed(CommitStep::sync, folder_, error, Committed::yes);
        }
        // What can't be removed now, the next run removes, for the record says so.
        CommitResult result;
        for (const FileInCommit& progress : progress_) {
            if (progress.backup == Backup::none) {
                continue;
            }
            if (std::error_code error = steps_.remove(progress.backup_path)) {
                note_left(result, progress.backup_path, error);
                result.left.push_back(progress.backup_path);
            }
        }
        if (result.left.empty()) {
            if (std::error_code error = steps_.sync_folder(folder_)) {
                note_left(result, folder_, error);
            } else if ((error = steps_.remove(done_))) {
                note_left(result, done_, error);
            }
        }
        if (result.left_error) {
            result.left.push_back(done_);
        }
        return result;
    }

    static void note_left(CommitResult& result, const std::string& file,
                          const std::error_code& error) {
        if (!result.left_error) {
            result.left_error = error;
            result.left_file = file;
        }
    }

    CommitResult committed(CommitStep step, const std::string& file, const std::error_code& error,
                           Committed committed) const {
        CommitResult result;
        result.error = error;
        result.step = step;
        result.file = file;
        result.committed = committed;
        for (const FileInCommit& progress : progress_) {
            if (progress.backup != Backup::none) {
                result.backups.push_back(progress.backup_path);
            }
        }
        return result;
    }

    // The temporary is given its final permissions before its last sync,
    // which puts its mode on disk with its bytes; then both files are
    // looked at for the record.
    std::error_code look_at_earlier_file(std::size_t i) {
        const CommitPair& pair = pairs_[i];
        FileInCommit& progress = progress_[i];
        if (std::error_code error = steps_.exists(pair.final_path, progress.earlier)) {
            return error;
        }
        std::error_code error;
        // A new file stays hidden until it has its name.
        if (progress.earlier) {
            bool taken = false;
            error = steps_.exists(backup_name_for(pair.temporary), taken);
            if (!error && taken) {
                error = std::make_error_code(std::errc::file_exists);
            }
            if (!error) {
                error = steps_.permissions(pair.final_path, progress.bits);
            }
            if (!error) {
                error = steps_.copy_permissions(pair.final_path, pair.temporary);
            }
            if (!error) {
                error = steps_.identify(pair.final_path, progress.earlier_file);
            }
        }
        if (!error) {
            error = steps_.sync_file(pair.temporary);
        }
        if (!error) {
            error = steps_.identify(pair.temporary, progress.new_file);
        }
        return error;
    }

    // ".pim2nb0-<process>-<n>.commit", the process's as its temporaries
    // have it, with the first attempt number whose names are free. It is
    // written under its temporary's name, which the sweep removes, and
    // renamed once it is on disk whole: a record is never seen half made.
    std::error_code write_record() {
        std::string stem = name_in(folder_, pairs_[0].temporary);
        stem.resize(stem.rfind('-', identity_length(stem)) + 1);
        const std::string text = record_text(entries());
        for (unsigned attempt = 0;; ++attempt) {
            std::string name = stem + std::to_string(attempt);
            record_ = path_in(folder_, name + RECORD_SUFFIX);
            done_ = path_in(folder_, name + DONE_SUFFIX);
            const std::string written = record_ + TEMPORARY_SUFFIX;
            bool taken = false;
            std::error_code error = steps_.exists(record_, taken);
            if (!error && !taken) {
                error = steps_.exists(done_, taken);
            }
            if (!error && taken) {
                error = std::make_error_code(std::errc::file_exists);
            }
            if (!error) {
                error = steps_.write_record(written, text);
            }
            if (!error) {
                if ((error = steps_.rename(written, record_))) {
                    steps_.remove(written);
                    return error;
                }
                record_kept_ = record_;
                return {};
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
                              name_in(folder_, pairs_[i].temporary),
                              "",
                              progress.bits,
                              true,
                              progress.new_file,
                              progress.earlier_file};
            if (progress.earlier) {
                entry.backup = name_in(folder_, backup_name_for(pairs_[i].temporary));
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
        std::string backup = backup_name_for(pair.temporary);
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
    // last, once the folder is synced. Whatever can't be undone stays in the
    // record for the next run.
    void roll_back(CommitResult& result) {
        bool left = false;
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
    CommitSteps& steps_;
    std::vector<FileInCommit> progress_;
    std::string record_;
    std::string done_;
    std::string record_kept_;  // the record's name while it is on disk
};

}  // namespace

bool same_file(const FileIdentity& recorded, const FileIdentity& found, std::int64_t record_time) {
    constexpr std::int64_t SLACK = 2'000'000'000;  // nanoseconds
    const bool same_kind = found.regular ? recorded.regular : found.link && recorded.link;
    return same_kind && found.size == recorded.size &&
           found.modified >= recorded.modified - SLACK &&
           found.modified <= std::max(recorded.modified, record_time) &&
           (!recorded.id_kept ||
            (found.id.high == recorded.id.high && found.id.low == recorded.id.low));
}

namespace {

// A line's fields, split at its tabs.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// One line of a record of the form `form` (1, 2 or 3).
bool parse_entry(const std::string& line, int form, RecordEntry& entry) {
    std::vector<std::string> fields = fields_of(line);
    const std::size_t count = form == 1 ? 4 : form == 2 ? 6 : 7;
    const std::string& bits = fields.size() > 3 ? fields[3] : std::string();
    if (fields.size() != count || bits.empty() || bits.size() > 5 ||
        bits.find_first_not_of("01234567") != std::string::npos) {
        return false;
    }
    if (form == 3) {
        for (std::size_t i = 0; i < 3; ++i) {
            if (!unescape(std::string(fields[i]), fields[i])) {
                return false;
            }
        }
    }
    entry.final_name = fields[0];
    entry.temporary = fields[1];
    entry.backup = fields[2];
    entry.bits = static_cast<unsigned>(std::stoul(bits, nullptr, 8));
    entry.known = form != 1;
    if (!is_name_in_folder(entry.final_name) ||
        !is_own_file_of(entry.temporary, entry.final_name, TEMPORARY_SUFFIX) ||
        (!entry.backup.empty() && !is_own_file_of(entry.backup, entry.final_name, BACKUP_SUFFIX))) {
        return false;
    }
    if (form == 1) {
        return true;
    }
    const bool earlier = !entry.backup.empty();
    if (!parse_identity(fields[4], entry.new_file) ||
        (earlier ? !parse_identity(fields[5], entry.earlier_file) : !fields[5].empty())) {
        return false;
    }
    if (form == 3) {
        const std::string& kind = fields[6];
        if (!earlier ? !kind.empty() : kind != FILE_KIND && kind != LINK_KIND) {
            return false;
        }
        entry.earlier_file.link = kind == LINK_KIND;
        entry.earlier_file.regular = earlier && !entry.earlier_file.link;
    }
    return true;
}

}  // namespace

// Each line: the final name, the temporary, the backup or "", the earlier
// file's permissions in octal; then, but in the first form, the new file's
// identity and the earlier one's or ""; in the third the names escaped, and
// the earlier file's kind or "".
bool parse_record(const std::string& text, std::vector<RecordEntry>& entries) {
    const int form = starts_with(text, RECORD_HEADING)          ? 3
                     : starts_with(text, SECOND_RECORD_HEADING) ? 2
                     : starts_with(text, FIRST_RECORD_HEADING)  ? 1
                                                                : 0;
    if (form == 0 || !ends_with(text, "\n")) {
        return false;
    }
    std::size_t at = text.find('\n') + 1;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        RecordEntry entry;
        if (!parse_entry(text.substr(at, end - at), form, entry)) {
            return false;
        }
        entries.push_back(entry);
        at = end + 1;
    }
    return !entries.empty();
}

CommitResult commit_files(const std::vector<CommitPair>& pairs, const std::string& folder,
                          CommitSteps& steps) {
    CommitUnderway underway;
    return Commit(pairs, folder, steps).run();
}

}  // namespace pim2nb0
