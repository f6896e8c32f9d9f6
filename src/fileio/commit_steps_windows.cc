#include <windows.h>

#include "fileio/commit_steps.h"
#include "fileio/file.h"
#include "fileio/folder.h"
#include "fileio/names.h"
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
    // Once more, where the first search failed.
    void retry(const std::wstring& pattern, WIN32_FIND_DATAW& found) {
        search_ = FindFirstFileW(pattern.c_str(), &found);
    }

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

}  // namespace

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
std::error_code SystemCommitSteps::link(const std::string& from, const std::string& to) {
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
std::error_code SystemCommitSteps::rename(const std::string& from, const std::string& to) {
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
std::error_code SystemCommitSteps::remove(const std::string& path) {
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

std::error_code SystemCommitSteps::copy_permissions(const std::string& from,
                                                    const std::string& to) {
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

std::error_code SystemCommitSteps::permissions(const std::string& path, unsigned& bits) {
    std::wstring wide;
    DWORD attributes = 0;
    if (std::error_code error = attributes_of(path, wide, attributes)) {
        return error;
    }
    bits = attributes & KEPT_ATTRIBUTES;
    return {};
}

std::error_code SystemCommitSteps::set_permissions(const std::string& path, unsigned bits) {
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

std::error_code SystemCommitSteps::show(const std::string& path, unsigned bits) {
    unsigned own = 0;
    if (std::error_code error = permissions(path, own)) {
        return error;
    }
    const unsigned hidden = FILE_ATTRIBUTE_HIDDEN;
    return set_permissions(path, (own & ~hidden) | (bits & hidden));
}

std::error_code SystemCommitSteps::hide(const std::string& path) {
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

std::error_code SystemCommitSteps::identify(const std::string& path, FileIdentity& identity) {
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
std::error_code SystemCommitSteps::sync_file(const std::string&) {
    return {};
}

std::error_code SystemCommitSteps::sync_folder(const std::string& folder) {
    return pim2nb0::sync_folder(folder);
}

std::error_code SystemCommitSteps::list_folder(const std::string& folder,
                                               std::vector<std::string>& names) {
    names.clear();
    std::wstring pattern;
    if (std::error_code error = windows_path(path_in(folder, "*"), pattern)) {
        return error;
    }
    WIN32_FIND_DATAW found{};
    Search search(pattern, found);
    // A failed run's RemoveDirectoryW of the folder it made, which a run has
    // just locked again, holds the folder for that moment (under wine).
    for (int attempt = 0; search.get() == INVALID_HANDLE_VALUE &&
                          GetLastError() == ERROR_SHARING_VIOLATION && attempt < 10;
         ++attempt) {
        Sleep(10);
        search.retry(pattern, found);
    }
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
