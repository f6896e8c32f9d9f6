#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "fileio/file.h"

// The steps that a commit of several files (convert/commit.h) and the
// recovery and sweep of a folder (convert/recovery.h) are made of: one
// CommitSteps made by the program's entry and handed down with the Disk, so
// that a test can stand in for the system, fail any one step, kill the run
// there or cut the power.
namespace pim2nb0 {

// What a look at a name in a folder tells of the file there: whether it is
// a regular file itself or a symbolic link itself (neither for a folder or
// any other kind), and what knows it again after a rename or a restart:
// its size, the time of its last write, and which file it is. `id_kept` says whether the file
// system keeps `id` across a rename and a remount; FAT and exFAT, and FUSE file systems that number
// their files as they meet them, don't.
struct FileIdentity {
    bool regular = false;
    bool link = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since 1970
    FileId id;
    bool id_kept = false;
};

class CommitSteps {
public:
    CommitSteps() = default;
    CommitSteps(const CommitSteps&) = delete;
    CommitSteps& operator=(const CommitSteps&) = delete;
    virtual ~CommitSteps() = default;

    // Whether anything has that name, a dangling link included: the system's
    // is path_status stopping at links.
    virtual std::error_code exists(const std::string& path, bool& found) = 0;
    // A second name for the same file (not for a link's target). Fails where
    // the file system or the system's rules allow no hard link here.
    virtual std::error_code link(const std::string& from, const std::string& to) = 0;
    // Moves `from` to `to` in one step, replacing a file of that name.
    virtual std::error_code rename(const std::string& from, const std::string& to) = 0;
    // Removes a file or a link, never a folder.
    virtual std::error_code remove(const std::string& path) = 0;
    // Where both are files, not links or folders, gives `to`, a temporary,
    // the permissions of `from`: the mode's permission bits on POSIX; on
    // Windows the read-only and system attributes, `to` staying hidden until
    // show() gives it its final name's, and keeping its own archive attribute.
    virtual std::error_code copy_permissions(const std::string& from, const std::string& to) = 0;
    // A file's own permissions, and a file given them back: all twelve mode
    // bits on POSIX, the read-only, hidden, system and archive attributes on
    // Windows. Never through a link.
    virtual std::error_code permissions(const std::string& path, unsigned& bits) = 0;
    virtual std::error_code set_permissions(const std::string& path, unsigned bits) = 0;
    // Makes a temporary just moved to its final name as visible as the
    // earlier file of that name was, whose permissions() were `bits` (0
    // where there was none): Windows clears its hidden attribute unless
    // `bits` have it. Nothing on POSIX.
    virtual std::error_code show(const std::string& path, unsigned bits) = 0;
    // Hides a file kept under a name of the program's own (Windows: sets its
    // hidden attribute; nothing on POSIX, where the leading dot hides it).
    virtual std::error_code hide(const std::string& path) = 0;
    // What the name is, not through a link.
    virtual std::error_code identify(const std::string& path, FileIdentity& file) = 0;
    // Puts a file's bytes and its mode on disk (Windows: nothing, see there).
    virtual std::error_code sync_file(const std::string& path) = 0;
    // A new, hidden file holding `text`, on disk when this returns; fails
    // with file_exists if the name is taken.
    virtual std::error_code write_record(const std::string& path, const std::string& text) = 0;
    // A small regular file's bytes, not through a link.
    virtual std::error_code read_record(const std::string& path, std::string& text) = 0;
    // Puts the folder's entries, as the renames left them, on disk.
    virtual std::error_code sync_folder(const std::string& folder) = 0;
    // The names of every entry in the folder but "." and "..": a folder's
    // reader that missed one could take a record for none.
    virtual std::error_code list_folder(const std::string& folder,
                                        std::vector<std::string>& names) = 0;
};

// Whether a step failed because another program holds the file open, which
// no other way round helps with (never on POSIX, whose files can always be
// moved and linked while open).
bool held_by_another_program(const std::error_code& error);

// The system's own steps.
class SystemCommitSteps final : public CommitSteps {
public:
    std::error_code exists(const std::string& path, bool& found) override;
    std::error_code link(const std::string& from, const std::string& to) override;
    std::error_code rename(const std::string& from, const std::string& to) override;
    std::error_code remove(const std::string& path) override;
    std::error_code copy_permissions(const std::string& from, const std::string& to) override;
    std::error_code permissions(const std::string& path, unsigned& bits) override;
    std::error_code set_permissions(const std::string& path, unsigned bits) override;
    std::error_code show(const std::string& path, unsigned bits) override;
    std::error_code hide(const std::string& path) override;
    std::error_code identify(const std::string& path, FileIdentity& file) override;
    std::error_code sync_file(const std::string& path) override;
    std::error_code write_record(const std::string& path, const std::string& text) override;
    std::error_code read_record(const std::string& path, std::string& text) override;
    std::error_code sync_folder(const std::string& folder) override;
    std::error_code list_folder(const std::string& folder,
                                std::vector<std::string>& names) override;
};

}  // namespace pim2nb0
