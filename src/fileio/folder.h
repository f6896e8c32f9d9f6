#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "fileio/file.h"

// A folder a run works in: the names in it, making it and putting it on
// disk, the lock of one run per folder, and the file-system steps that a
// commit of several files and the sweep of a folder are made of.
namespace pim2nb0 {

// What ends a folder's name in a path.
#ifdef _WIN32
constexpr const char FOLDER_SEPARATORS[] = "/\\";
#else
constexpr const char FOLDER_SEPARATORS[] = "/";
#endif

// `name` inside `folder`: the one way every file, lock and listing in a
// folder is named. The name alone when the folder is empty or ".", which
// stand for the working directory; no separator added after one that ends
// the folder (a root: "/", and on Windows "\", "C:\", "\\?\C:\",
// "\\server\share\"). On Windows a trailing "." component is dropped, and
// the dots and blanks that end the last component, as the system drops
// them; in a \\?\ folder, which the system takes literally, every "."
// component and empty one.
std::string path_in(const std::string& folder, const std::string& name);

// The name of the entry that Windows opens for `name`, a name within a
// folder: without the dots and blanks that end it, which Windows drops
// ("part4.nb0. " opens part4.nb0); "" where nothing else is left, a name
// that opens no file there. Plain text work, the same on every system.
std::string windows_entry_name(const std::string& name);

// The name of the entry that `name` opens within a folder: on Windows
// windows_entry_name's, on POSIX `name` itself.
std::string entry_name(const std::string& name);

// Whether a path names a stream of a file rather than a file of its own:
// on Windows a path with a ':' past its drive's ("part1.nb0::$DATA" is
// part1.nb0 itself on NTFS, "part1.nb0:x" a stream of it); never on POSIX.
bool names_a_stream(const std::string& path);

// Whether two names within one folder may open one entry: equal once
// windows_entry_name has dropped what ends them, ASCII letters compared
// without regard to case. So Windows takes them, and so FAT and exFAT do
// on Linux too; a name that may be another's is refused on every system.
bool same_entry_name(const std::string& a, const std::string& b);

// The folder of a path as Windows reads it: everything up to and with its
// last "\" or "/" ("C:\x.pim" -> "C:\", "\\server\share\x.pim" ->
// "\\server\share\", "C:\a\x.pim" -> "C:\a\"), the drive of a path relative
// to one ("C:x.pim" -> "C:"), and "." for a bare name.
std::string folder_of(const std::string& path);

// A folder without the separator that ends it, unless that is a root:
// "C:\Flash\" -> "C:\Flash", but "C:\" and "\" stay.
std::string without_trailing_separator(std::string folder);

// The folder as a name to open or show: "." for the working directory ("").
inline const char* folder_or_here(const std::string& folder) {
    return folder.empty() ? "." : folder.c_str();
}

// The folder a run works in, to be named once at the start and handed to
// path_in: on Windows a folder relative to a drive's current folder ("C:",
// "C:parts") made full against it, so that the lock, the sweep and the
// files are in one place; any other folder as given.
std::string working_folder(const std::string& folder);

// The full path of `path`, "." and ".." resolved; as given where there is none.
std::string full_path(const std::string& path);

// The folder a path names its file in, up to and with its last separator
// ("out/" of "out/a.pim"; Windows: "C:" of "C:a.pim" too); empty for a name
// alone, which is in the working directory.
std::string parent_folder(const std::string& path);

// Makes the folder and any parents it lacks, adding each it makes to
// `made`, outermost first; an existing folder is fine.
std::error_code make_directories(const std::string& folder, std::vector<std::string>& made);

// Removes the folders, innermost first, where they are empty; for a run that
// made them and then failed. Whether the innermost went.
bool remove_empty_directories(const std::vector<std::string>& made);

// Puts a folder the run made on disk: syncs the folder that holds it
// (nothing to do on Windows, whose folders are made writing through).
std::error_code sync_parent_folder(const std::string& folder);

// One run per folder that writes there, or any number that only read there.
// A run takes the lock on its folder before it touches anything there, and
// holds it until it ends, however it ends: the system lets go of it with the
// process.

// The file that holds a folder's lock on Windows, in the folder itself;
// POSIX locks the folder and has none.
inline constexpr char FOLDER_LOCK_FILE[] = "pim2nb0.lock";

// Whether the name, within a folder that a run locks, opens that folder's
// lock file: a run can write no file of its own there (never on POSIX).
bool is_folder_lock_name(const std::string& name);

// The error of a folder that another run holds, "another pim2nb0 is working there".
std::error_code folder_busy();

// A run that writes in the folder has it alone; runs that only read share it
// with one another, never with a writer.
enum class LockKind { write, read };

class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    // Fails at once, with folder_busy() where another run holds the folder
    // in a way that excludes this one, or where the folder went between its
    // opening and its lock (removed by a run that failed and held it until
    // then). Reading needs no more than read access to the folder.
    // POSIX: a flock on the open folder, exclusive to write, shared to read.
    // Windows: the hidden file pim2nb0.lock in it, which a writer opens
    // without sharing and removed when closed, and readers open sharing
    // reading alone, the last of them removing it. Where a reader may not
    // make that file (a folder read-only to it, a read-only medium) and no
    // one holds it, the reader goes on without a lock: no run of its user can
    // write there.
    std::error_code acquire(const std::string& folder, LockKind kind = LockKind::write);
    bool held() const { return held_ != -1; }
    // Lets go of the folder before the end of the run.
    void release();

private:
    std::intptr_t held_ = -1;  // the descriptor or handle, or -1
    std::string shared_file_;  // Windows: a reader's lock file, to remove at the end
};

// What a look at a name in a folder tells of the file there: whether it is
// a regular file itself (not a link, not a folder), and what knows it again
// after a rename or a restart: its size, the time of its last write, and
// which file it is. `id_kept` says whether the file system keeps `id`
// across a rename and a remount; FAT and exFAT, and FUSE file systems that
// number their files as they meet them, don't.
struct FileIdentity {
    bool regular = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since 1970
    FileId id;
    bool id_kept = false;
};

// The file-system steps that a commit of several files (convert/commit.h)
// and the recovery and sweep of a folder (convert/recovery.h) are made of,
// one call each, so that a test can stand in for the system and fail any
// one of them.
class FileSteps {
public:
    FileSteps() = default;
    FileSteps(const FileSteps&) = delete;
    FileSteps& operator=(const FileSteps&) = delete;
    virtual ~FileSteps() = default;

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
    // The names of the files and links in the folder, not of folders or other kinds.
    virtual std::error_code list_folder(const std::string& folder,
                                        std::vector<std::string>& names) = 0;
};

// Whether a step failed because another program holds the file open, which
// no other way round helps with (never on POSIX, whose files can always be
// moved and linked while open).
bool held_by_another_program(const std::error_code& error);

// The system's own steps.
class SystemFileSteps final : public FileSteps {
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
