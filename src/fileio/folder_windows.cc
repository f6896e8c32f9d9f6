#include <windows.h>

#include "fileio/file.h"
#include "fileio/folder.h"
#include "fileio/interrupts.h"
#include "fileio/names.h"
#include "fileio/windows_support.h"

namespace pim2nb0 {

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

// "C:" and "C:parts", but not "C:\parts" nor "C:/parts".
std::string working_folder(const std::string& folder) {
    bool drive_relative =
        begins_with_drive(folder) && (folder.size() == 2 || !is_separator(folder[2]));
    // "C:NUL" is the device, whose full path "\\.\NUL" is no name the user gave.
    if (!drive_relative || is_windows_device_name(folder)) {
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

namespace {

// Whether a folder still to be made has a device's name: a long path is
// made verbatim, where Windows would make "NUL" a folder that its own tools
// then can't open. A folder that is there already is the user's, and a
// path in the \\?\ form is taken as it is written.
bool makes_a_device_folder(const std::wstring& wide) {
    for (std::size_t end = wide.find_first_of(L"\\/", 1);;
         end = wide.find_first_of(L"\\/", end + 1)) {
        const std::wstring prefix = wide.substr(0, end);
        const std::wstring last = prefix.substr(prefix.find_last_of(L"\\/") + 1);
        if (GetFileAttributesW(prefix.c_str()) == INVALID_FILE_ATTRIBUTES &&
            is_windows_device_name(utf8_from_wide(last.c_str()))) {
            return true;
        }
        if (end == std::wstring::npos) {
            return false;
        }
    }
}

}  // namespace

std::error_code make_directories(const std::string& folder, std::vector<std::string>& made) {
    std::wstring wide;
    if (std::error_code error = windows_path(tidy_folder(folder), wide)) {
        return error;
    }
    const bool as_written = folder.size() >= 4 && is_separator(folder[0]) &&
                            is_separator(folder[1]) && (folder[2] == '?' || folder[2] == '.') &&
                            is_separator(folder[3]);
    if (!as_written && makes_a_device_folder(wide)) {
        return device_name_error();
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

std::error_code sync_parent_folder(const std::string&) {
    return {};
}

std::error_code sync_folder(const std::string&) {
    return {};
}

}  // namespace pim2nb0
