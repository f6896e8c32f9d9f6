#include <windows.h>

#include "fileio/disk.h"
#include "fileio/file.h"
#include "fileio/folder.h"
#include "fileio/interrupts.h"
#include "fileio/windows_support.h"

namespace pim2nb0 {

namespace {

class Search {
public:
    Search(const std::wstring& pattern, WIN32_FIND_DATAW& found)
        : search_(FindFirstFileW(pattern.c_str(), &found)) {}
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    ~Search() {
        if (search_ != INVALID_HANDLE_VALUE) {
            FindClose(search_);
        }
    }
    HANDLE get() const { return search_; }

private:
    HANDLE search_;
};

constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// What a new file takes of the earlier file it replaces: not the archive
// attribute, which tells that a file's bytes are not backed up yet.
constexpr DWORD COPIED_ATTRIBUTES =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
constexpr DWORD NOT_A_FILE_ATTRIBUTES = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

// Runs `step` on `path`; where Windows refuses it for the file's read-only
// attribute alone, clears the attribute and runs it once more, and puts the
// attribute back if the step still fails.
template <typename Step>
std::error_code past_read_only(const std::wstring& path, Step step) {
    if (step()) {
        return {};
    }
    std::error_code error = last_windows_error();
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (error != std::errc::permission_denied || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        !SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        return error;
    }
    if (step()) {
        return {};
    }
    error = last_windows_error();
    SetFileAttributesW(path.c_str(), attributes);
    return error;
}

// Windows refuses to replace a file that another program holds open with
// "access denied", even where that program shares deletion. A look at it
// without any sharing tells that apart from a read-only file or one an ACL
// guards, which keep their own reason.
std::error_code held_open_or(const std::wstring& path, std::error_code error) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return error;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION ? windows_error(ERROR_SHARING_VIOLATION)
                                                     : error;
}

std::error_code widen_both(const std::string& from, const std::string& to, std::wstring& wide_from,
                           std::wstring& wide_to) {
    std::error_code error = windows_path(from, wide_from);
    return error ? error : windows_path(to, wide_to);
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// Whether the file open as `file` is the one `path` names, not the target
// of a link: wine shows a POSIX symbolic link as the file it leads to,
// attributes and all, and only the name that an open of it ends at tells
// them apart. Where the name can't be had (wine past MAX_PATH), the
// attributes tell, and this is true.
bool opened_under_its_name(HANDLE file, const std::wstring& path) {
    std::wstring final_path(32768, L'\0');
    DWORD length =
        GetFinalPathNameByHandleW(file, &final_path[0], static_cast<DWORD>(final_path.size()), 0);
    if (length == 0 || length >= final_path.size()) {
        return true;
    }
    final_path.resize(length);
    std::wstring asked = path.substr(path.find_last_of(L"\\/") + 1);
    std::wstring found = final_path.substr(final_path.find_last_of(L"\\/") + 1);
    return CompareStringOrdinal(asked.c_str(), static_cast<int>(asked.size()), found.c_str(),
                                static_cast<int>(found.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

// "C:" and "C:parts", but not "C:\parts" nor "C:/parts".
std::string working_folder(const std::string& folder) {
    bool drive_relative =
        folder.size() >= 2 && folder[1] == ':' &&
        ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z')) &&
        (folder.size() == 2 || !is_separator(folder[2]));
    if (!drive_relative) {
        return folder;
    }
    std::string full = full_path(folder);  // "C:\\work\\" where cmd set the drive's folder
    if (full.size() > 3 && is_separator(full.back())) {
        full.pop_back();
    }
    return full;
}

std::string full_path(const std::string& path) {
    std::wstring wide;
    if (widen(path, wide) || wide.empty()) {
        return path;
    }
    DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    DWORD length = needed ? GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr) : 0;
    if (length == 0 || length >= needed) {
        return path;
    }
    full.resize(length);
    return utf8_from_wide(full.c_str());
}

std::error_code make_directories(const std::string& folder, std::vector<std::string>& made) {
    std::wstring wide;
    if (std::error_code error = windows_path(tidy_folder(folder), wide)) {
        return error;
    }
    // Each step's folder in turn; a failure on the way (a drive such as "C:"
    // can't be made) shows in the last step's.
    for (std::size_t end = wide.find_first_of(L"\\/", 1);;
         end = wide.find_first_of(L"\\/", end + 1)) {
        bool whole = end == std::wstring::npos;
        std::wstring prefix = wide.substr(0, end);
        if (CreateDirectoryW(prefix.c_str(), nullptr)) {
            made.push_back(utf8_from_wide(prefix.c_str()));
        } else if (whole && GetLastError() != ERROR_ALREADY_EXISTS) {
            return last_windows_error();
        }
        if (whole) {
            break;
        }
    }
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return last_windows_error();
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
               ? std::error_code{}
               : std::make_error_code(std::errc::not_a_directory);
}

bool remove_empty_directories(const std::vector<std::string>& made) {
    bool innermost_removed = false;
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
        std::wstring wide;
        bool removed = !windows_path(*folder, wide) && RemoveDirectoryW(wide.c_str());
        innermost_removed = folder == made.rbegin() ? removed : innermost_removed;
    }
    return innermost_removed;
}

FolderLock::~FolderLock() {
    release();
}

namespace {

// What a run makes its lock file: empty and hidden, neither read-only nor
// a system file, a plain file. Anything else of that name is a file of the
// user's, which no run opens to write, empties or removes.
bool own_lock_file(DWORD attributes, std::uint64_t size) {
    constexpr DWORD NOT_OURS = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                               FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;
    return size == 0 && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0 && (attributes & NOT_OURS) == 0;
}

// The file open as `file` under the lock file's name `path`: never a link's
// target.
bool own_lock_file(HANDLE file, const std::wstring& path, std::error_code& error) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        error = last_windows_error();
        return false;
    }
    return own_lock_file(info.dwFileAttributes,
                         std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow) &&
           opened_under_its_name(file, path);
}

// The lock file that another program holds open: another run's, or else
// not the program's own at all. The program's own is always empty.
std::error_code held_lock_file(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return folder_busy();  // gone with the run that held it
    }
    const std::uint64_t size = std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
    const DWORD not_a_file = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    return size == 0 && (data.dwFileAttributes & not_a_file) == 0 ? folder_busy()
                                                                  : foreign_lock_file();
}

// Removes the lock file where it is the program's own and no other run has
// it open, through a handle that shares nothing: no file of the user's can
// take its place between the look and the removal. Nothing where another
// run holds it; `removed` tells whether it went.
std::error_code remove_own_lock_file(const std::wstring& path, bool& removed) {
    removed = false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        return code == ERROR_SHARING_VIOLATION ? held_lock_file(path) : windows_error(code);
    }
    std::error_code error;
    if (own_lock_file(file, path, error)) {
        FILE_DISPOSITION_INFO dispose{};
        dispose.DeleteFile = TRUE;
        removed = SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose);
        error = removed ? std::error_code{} : last_windows_error();
    } else if (!error) {
        error = foreign_lock_file();
    }
    CloseHandle(file);
    return error;
}

}  // namespace

void FolderLock::release() {
    if (held_ != -1) {
        if (shared_file_.empty()) {
            track_folder_lock(-1);
        }
        CloseHandle(reinterpret_cast<HANDLE>(held_));
        held_ = -1;
    }
    // Another reader's open, or a writer's, shares no deletion: the file
    // goes only with the last reader, and only where it is still the
    // program's own.
    std::wstring path;
    if (!shared_file_.empty() && !windows_path(shared_file_, path)) {
        bool removed = false;
        remove_own_lock_file(path, removed);
    }
    shared_file_.clear();
}

namespace {

// How each kind of run opens the lock file. A writer makes it anew, and its
// handle shares nothing and goes with the file when it closes; readers
// share reading alone, so that any of them keeps a writer out but lets
// other readers in. They share no deletion, so that a reader's removal of
// the file at its end fails while any other run has it open.
HANDLE open_lock_file(const std::wstring& path, LockKind kind, DWORD disposition) {
    if (kind == LockKind::write) {
        return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    }
    // One there already is opened as it is, a link or a folder too, to be
    // told apart from the program's own.
    const DWORD as_it_is = disposition == OPEN_EXISTING
                               ? FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS
                               : 0;
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, disposition,
                       FILE_ATTRIBUTE_HIDDEN | as_it_is, nullptr);
}

}  // namespace

std::error_code FolderLock::acquire(const std::string& folder, LockKind kind) {
    const std::string name = path_in(folder, FOLDER_LOCK_FILE);
    std::wstring path;
    // A folder of a device's name, as the lock file's path would not tell.
    if (std::error_code error = windows_path(tidy_folder(folder), path)) {
        return error;
    }
    if (std::error_code error = windows_path(name, path)) {
        return error;
    }
    // A lock file that an ending run has just closed is deleted a moment
    // later; until then it can't be opened at all (access denied).
    DWORD code = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 10; ++attempt) {
        HANDLE handle = open_lock_file(path, kind, CREATE_NEW);
        code = GetLastError();
        // Access denied or write-protected: a reader may not be allowed to
        // make the file; only one that is there already can be shared then.
        const bool may_not_make = kind == LockKind::read && handle == INVALID_HANDLE_VALUE &&
                                  (code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT);
        const bool taken = handle == INVALID_HANDLE_VALUE &&
                           (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS);
        if (kind == LockKind::write && taken) {
            // Another run's, a killed reader's, or the user's file.
            bool removed = false;
            if (std::error_code error = remove_own_lock_file(path, removed)) {
                if (error == std::errc::no_such_file_or_directory) {
                    continue;
                }
                if (error != std::errc::permission_denied) {
                    return error;
                }
            }
            if (removed) {
                continue;
            }
            code = ERROR_ACCESS_DENIED;
        } else if (may_not_make || taken) {
            handle = open_lock_file(path, kind, OPEN_EXISTING);
            DWORD existing = GetLastError();
            if (handle == INVALID_HANDLE_VALUE && existing == ERROR_FILE_NOT_FOUND) {
                if (taken) {
                    continue;  // gone with the reader that held it
                }
                return {};  // nobody holds the folder, and this user can't write there
            }
            if (handle == INVALID_HANDLE_VALUE && existing == ERROR_SHARING_VIOLATION) {
                return held_lock_file(path);
            }
            code = handle == INVALID_HANDLE_VALUE && taken ? existing : code;
            std::error_code error;
            if (handle != INVALID_HANDLE_VALUE && !own_lock_file(handle, path, error)) {
                CloseHandle(handle);
                return error ? error : foreign_lock_file();
            }
        }
        if (handle != INVALID_HANDLE_VALUE) {
            held_ = reinterpret_cast<std::intptr_t>(handle);
            if (kind == LockKind::write) {
                track_folder_lock(held_);
            } else {
                shared_file_ = name;
            }
            return {};
        }
        if (code != ERROR_ACCESS_DENIED) {
            break;
        }
        Sleep(10);
    }
    return code == ERROR_SHARING_VIOLATION ? folder_busy() : windows_error(code);
}

bool is_folder_lock_name(const std::string& name) {
    return same_entry_name(name, FOLDER_LOCK_FILE);
}

bool held_by_another_program(const std::error_code& error) {
    return error == windows_error(ERROR_SHARING_VIOLATION) ||
           error == windows_error(ERROR_LOCK_VIOLATION);
}

// Backups are hard links where the file system has them, as on
// POSIX. Moving a file to its backup name instead would, under wine, move
// the target of a POSIX symbolic link standing where a part file belongs.
//
// The file is opened for deletion first, and without sharing: a program
// that holds it open, even one that shares deletion, would make the replace
// fail; it shows here, before any file was moved, and as a sharing
// violation rather than the "access denied" of a failed replace.
std::error_code SystemDisk::link(const std::string& from, const std::string& to) {
    std::wstring wide_from;
    std::wstring wide_to;
    if (std::error_code error = widen_both(from, to, wide_from, wide_to)) {
        return error;
    }
    HANDLE probe = CreateFileW(wide_from.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return last_windows_error();
    }
    CloseHandle(probe);
    if (CreateHardLinkW(wide_to.c_str(), wide_from.c_str(), nullptr)) {
        return {};
    }
    DWORD code = GetLastError();
    switch (code) {
        case ERROR_INVALID_FUNCTION:  // FAT and exFAT
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_PARAMETER:
            return std::make_error_code(std::errc::operation_not_supported);
        case ERROR_TOO_MANY_LINKS: return std::make_error_code(std::errc::too_many_links);
        default: return windows_error(code);
    }
}

namespace {

// A file's attributes and times through a handle on it, which opens a
// read-only file too; false where it can't be opened.
bool basic_info(const std::wstring& path, bool set, FILE_BASIC_INFO& info) {
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool done = set ? SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) != 0
                    : GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info) != 0;
    CloseHandle(file);
    return done;
}

}  // namespace

// Write-through: the move is on disk when it returns, so there is no folder to sync.
// A move changes nothing but the file's name: Windows may set its archive
// attribute and give it the creation time of the file it replaces (the
// file system's tunnelling), which are put back as they were.
std::error_code SystemDisk::rename(const std::string& from, const std::string& to) {
    std::wstring wide_from;
    std::wstring wide_to;
    if (std::error_code error = widen_both(from, to, wide_from, wide_to)) {
        return error;
    }
    FILE_BASIC_INFO before{};
    bool known = basic_info(wide_from, false, before);
    std::error_code error = past_read_only(wide_to, [&] {
        return MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
    if (error) {
        return error == std::errc::permission_denied ? held_open_or(wide_to, error) : error;
    }
    FILE_BASIC_INFO after{};
    if (known && basic_info(wide_to, false, after) &&
        (after.FileAttributes != before.FileAttributes ||
         after.CreationTime.QuadPart != before.CreationTime.QuadPart ||
         after.LastWriteTime.QuadPart != before.LastWriteTime.QuadPart)) {
        FILE_BASIC_INFO kept{};  // a time of 0 is left as it is
        kept.CreationTime = before.CreationTime;
        kept.LastWriteTime = before.LastWriteTime;
        kept.FileAttributes = before.FileAttributes;
        basic_info(wide_to, true, kept);
    }
    return {};
}

// Windows removes a read-only file only without its attribute, which all
// its names share: a hard link's other name would lose it with this one.
// A handle open on the file while the name goes gives it back.
std::error_code SystemDisk::remove(const std::string& path) {
    std::wstring wide;
    if (std::error_code error = windows_path(path, wide)) {
        return error;
    }
    if (DeleteFileW(wide.c_str())) {
        return {};
    }
    std::error_code error = last_windows_error();
    FILE_BASIC_INFO info{};
    HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return error;
    }
    const bool read_only = error == std::errc::permission_denied &&
                           GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info) &&
                           (info.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0 &&
                           (info.FileAttributes & NOT_A_FILE_ATTRIBUTES) == 0;
    if (read_only) {
        const DWORD attributes = info.FileAttributes;
        FILE_BASIC_INFO writable{};
        writable.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
        writable.FileAttributes =
            writable.FileAttributes ? writable.FileAttributes : FILE_ATTRIBUTE_NORMAL;
        if (SetFileInformationByHandle(file, FileBasicInfo, &writable, sizeof writable)) {
            error = DeleteFileW(wide.c_str()) ? std::error_code{} : last_windows_error();
            FILE_BASIC_INFO kept{};
            kept.FileAttributes = attributes;
            SetFileInformationByHandle(file, FileBasicInfo, &kept, sizeof kept);
        }
    }
    CloseHandle(file);
    return error;
}

namespace {

std::error_code attributes_of(const std::string& path, std::wstring& wide, DWORD& attributes) {
    if (std::error_code error = windows_path(path, wide)) {
        return error;
    }
    attributes = GetFileAttributesW(wide.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? last_windows_error() : std::error_code{};
}

}  // namespace

std::error_code SystemDisk::copy_permissions(const std::string& from, const std::string& to) {
    std::wstring wide;
    DWORD kept = 0;
    if (std::error_code error = attributes_of(from, wide, kept)) {
        return error;
    }
    DWORD own = 0;
    if (std::error_code error = attributes_of(to, wide, own)) {
        return error;
    }
    return (kept & NOT_A_FILE_ATTRIBUTES) != 0
               ? std::error_code{}
               : set_permissions(to, (kept & COPIED_ATTRIBUTES) | FILE_ATTRIBUTE_HIDDEN |
                                         (own & FILE_ATTRIBUTE_ARCHIVE));
}

std::error_code SystemDisk::permissions(const std::string& path, unsigned& bits) {
    std::wstring wide;
    DWORD attributes = 0;
    if (std::error_code error = attributes_of(path, wide, attributes)) {
        return error;
    }
    bits = attributes & KEPT_ATTRIBUTES;
    return {};
}

std::error_code SystemDisk::set_permissions(const std::string& path, unsigned bits) {
    std::wstring wide;
    DWORD attributes = 0;
    if (std::error_code error = attributes_of(path, wide, attributes)) {
        return error;
    }
    DWORD wanted = (attributes & ~KEPT_ATTRIBUTES & ~FILE_ATTRIBUTE_NORMAL) |
                   (static_cast<DWORD>(bits) & KEPT_ATTRIBUTES);
    if ((attributes & NOT_A_FILE_ATTRIBUTES) != 0 || wanted == attributes) {
        return {};
    }
    if (!SetFileAttributesW(wide.c_str(), wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL)) {
        return last_windows_error();
    }
    return {};
}

std::error_code SystemDisk::show(const std::string& path, unsigned bits) {
    unsigned own = 0;
    if (std::error_code error = permissions(path, own)) {
        return error;
    }
    const unsigned hidden = FILE_ATTRIBUTE_HIDDEN;
    return set_permissions(path, (own & ~hidden) | (bits & hidden));
}

std::error_code SystemDisk::hide(const std::string& path) {
    unsigned own = 0;
    if (std::error_code error = permissions(path, own)) {
        return error;
    }
    return set_permissions(path, own | FILE_ATTRIBUTE_HIDDEN);
}

namespace {

// NTFS and ReFS keep a file's ID across a rename; FAT and exFAT number a
// file by where its entry lies.
bool keeps_file_ids(HANDLE file) {
    wchar_t system[MAX_PATH + 1] = {};
    if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, nullptr, system,
                                       MAX_PATH + 1)) {
        return false;
    }
    return CompareStringOrdinal(system, -1, L"NTFS", -1, TRUE) == CSTR_EQUAL ||
           CompareStringOrdinal(system, -1, L"ReFS", -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

std::error_code SystemDisk::identify(const std::string& path, FileIdentity& identity) {
    identity = FileIdentity{};
    std::wstring wide;
    DWORD attributes = 0;
    if (std::error_code error = attributes_of(path, wide, attributes)) {
        return error;
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        identity.link = (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        return {};
    }
    HANDLE file = CreateFileW(
        wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return last_windows_error();
    }
    const bool named = opened_under_its_name(file, wide);
    BY_HANDLE_FILE_INFORMATION info{};
    std::error_code error =
        GetFileInformationByHandle(file, &info) ? std::error_code{} : last_windows_error();
    bool ids_kept = !error && keeps_file_ids(file);
    CloseHandle(file);
    if (error) {
        return error;
    }
    // Wine shows a POSIX symbolic link as the file it leads to, attributes
    // and all; only the name that an open of it ends at tells them apart.
    if (!named) {
        identity.link = true;
        return {};
    }
    FileStatus status;
    if ((error = pim2nb0::path_status(path, status))) {
        return error;
    }
    identity.regular = true;
    identity.size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    // 100 ns since 1601.
    const std::uint64_t written = std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 |
                                  info.ftLastWriteTime.dwLowDateTime;
    identity.modified = (static_cast<std::int64_t>(written) - 116444736000000000) * 100;
    identity.id = status.id;
    identity.id_kept = ids_kept;
    return {};
}

// A file's bytes are on disk once its handle was flushed, which its writer
// did; its attributes are entries of the volume's log, which the
// write-through move that follows them puts on disk with itself.
std::error_code SystemDisk::sync_file(const std::string&) {
    return {};
}

std::error_code SystemDisk::write_record(const std::string& path, const std::string& text) {
    std::wstring wide;
    if (std::error_code error = windows_path(path, wide)) {
        return error;
    }
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return last_windows_error();
    }
    DWORD wrote = 0;
    std::error_code error;
    if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr)) {
        error = last_windows_error();
    } else if (wrote != text.size()) {
        error = std::make_error_code(std::errc::io_error);  // as File::write takes it
    } else if (!FlushFileBuffers(file)) {
        error = last_windows_error();
    }
    if (!CloseHandle(file) && !error) {
        error = last_windows_error();
    }
    if (error) {
        DeleteFileW(wide.c_str());
    }
    return error;
}

std::error_code sync_parent_folder(const std::string&) {
    return {};
}

std::error_code SystemDisk::sync_folder(const std::string&) {
    return {};
}

std::error_code SystemDisk::list_folder(const std::string& folder,
                                        std::vector<std::string>& names) {
    names.clear();
    std::wstring pattern;
    if (std::error_code error = windows_path(path_in(folder, "*"), pattern)) {
        return error;
    }
    WIN32_FIND_DATAW found{};
    Search search(pattern, found);
    if (search.get() == INVALID_HANDLE_VALUE) {
        return last_windows_error();
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(utf8_from_wide(name.c_str()));
        }
    } while (FindNextFileW(search.get(), &found));
    DWORD code = GetLastError();
    return code == ERROR_NO_MORE_FILES ? std::error_code{} : windows_error(code);
}

}  // namespace pim2nb0
