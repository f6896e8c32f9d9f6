// Windows: backups are hard links where the file system has them, as on
// POSIX. Moving a file to its backup name instead would, under wine, move
// the target of a POSIX symbolic link standing where a part file belongs.

#include <windows.h>

#include "fileio/file.h"
#include "fileio/file_platform.h"
#include "fileio/replace.h"
#include "fileio/windows_error.h"
#include "fileio/windows_path.h"
#include "fileio/windows_text.h"

namespace pim2nb0 {

namespace {

// Owns a find handle for the length of a scope, so that each way out of a listing closes it.
// FindFirstFileW already fills `found` with the first entry, so a caller must use that one before
// it asks for the next.
class Search {
public:
    Search(const std::wstring& pattern, WIN32_FIND_DATAW& found)
        : search_(FindFirstFileW(pattern.c_str(), &found)) {}
    // A copy would close the same handle a second time.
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

// The attributes that the permission calls read, carry over and set; the others a file has, such
// as archive, stay as they are.
constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// Runs `step` on `path`; where Windows refuses it for the file's read-only
// attribute alone, clears the attribute and runs it once more, and puts the
// attribute back if the step still fails.
template <typename Step>
std::error_code past_read_only(const std::wstring& path, Step step) {
    if (step()) {
        return {};
    }
    // Taken before the next system call, which may overwrite the thread's last error.
    std::error_code error = last_windows_error();
    DWORD attributes = GetFileAttributesW(path.c_str());
    // A sharing violation compares equal to permission_denied as well, so the attribute itself is
    // checked too. Where it is not set, or can't be cleared, the first failure is what the caller
    // gets.
    if (error != std::errc::permission_denied || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        !SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        return error;
    }
    // After success nothing is put back: both steps used here, a replace and a delete, leave no
    // file with the old attributes under that name.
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
    // A share mode of 0 clashes with a handle another program has open for reading, writing or
    // deletion, and Windows then reports a sharing violation. If the open works or fails for
    // another reason, the caller's error stands; a file that isn't there is one such case.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return error;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION ? windows_error(ERROR_SHARING_VIOLATION)
                                                     : error;
}

// Stops at the first path that can't be converted, so `wide_to` is only filled once `wide_from`
// is.
std::error_code widen_both(const std::string& from, const std::string& to, std::wstring& wide_from,
                           std::wstring& wide_to) {
    std::error_code error = windows_path(from, wide_from);
    return error ? error : windows_path(to, wide_to);
}

}  // namespace

// Compares the exact codes rather than errc::permission_denied, which a plain "access denied"
// would match as well.
bool held_by_another_program(const std::error_code& error) {
    return error == windows_error(ERROR_SHARING_VIOLATION) ||
           error == windows_error(ERROR_LOCK_VIOLATION);
}

std::error_code SystemFileSteps::exists(const std::string& path, bool& found) {
    std::wstring wide;
    if (std::error_code error = windows_path(path, wide)) {
        return error;
    }
    // The attributes are those of the name itself, so a link counts as found even where its target
    // is gone.
    found = GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
    DWORD code = found ? ERROR_SUCCESS : GetLastError();
    // Only these two codes prove that the name is absent. Another failure, such as a refused
    // access, is returned as an error, since `found` being false would then claim too much.
    if (!found && code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
        return windows_error(code);
    }
    return {};
}

// The file is opened for deletion first, and without sharing: a program
// that holds it open, even one that shares deletion, would make the replace
// fail; it shows here, before any file was moved, and as a sharing
// violation rather than the "access denied" of a failed replace.
std::error_code SystemFileSteps::link(const std::string& from, const std::string& to) {
    std::wstring wide_from;
    std::wstring wide_to;
    if (std::error_code error = widen_both(from, to, wide_from, wide_to)) {
        return error;
    }
    // The flags open a link itself instead of its target, and let a folder be opened at all. The
    // handle is only a test and is closed before the link is made.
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
    // The first three codes become one portable error that says hard links are not to be had here,
    // apart from failures of this one file. Too many links has its own, as the file system does
    // support them.
    switch (code) {
        case ERROR_INVALID_FUNCTION:  // FAT and exFAT
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_PARAMETER:
            return std::make_error_code(std::errc::operation_not_supported);
        case ERROR_TOO_MANY_LINKS: return std::make_error_code(std::errc::too_many_links);
        default: return windows_error(code);
    }
}

// Write-through: the move is on disk when it returns, so there is no folder to sync.
std::error_code SystemFileSteps::rename(const std::string& from, const std::string& to) {
    std::wstring wide_from;
    std::wstring wide_to;
    if (std::error_code error = widen_both(from, to, wide_from, wide_to)) {
        return error;
    }
    // The attribute that matters is the target's: a read-only file at `to` is what makes Windows
    // refuse the replace.
    std::error_code error = past_read_only(wide_to, [&] {
        return MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
    // Looks at the target only after a refusal, to learn whether an open handle was the cause; a
    // sharing violation found there is what held_by_another_program recognises.
    return error == std::errc::permission_denied ? held_open_or(wide_to, error) : error;
}

std::error_code SystemFileSteps::remove(const std::string& path) {
    std::wstring wide;
    if (std::error_code error = windows_path(path, wide)) {
        return error;
    }
    // DeleteFileW refuses a read-only file, hence the second try; it removes a link rather than
    // its target, and fails on a folder.
    return past_read_only(wide, [&] { return DeleteFileW(wide.c_str()) != 0; });
}

namespace {

// Reparse points include symbolic links and junctions, so a name with either bit is not treated as
// a plain file.
constexpr DWORD NOT_A_FILE = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

// Gives back the converted path along with the attributes, so that a caller can go on to use it.
// GetFileAttributesW does not follow a link, so these are the link's own.
std::error_code attributes_of(const std::string& path, std::wstring& wide, DWORD& attributes) {
    if (std::error_code error = windows_path(path, wide)) {
        return error;
    }
    attributes = GetFileAttributesW(wide.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? last_windows_error() : std::error_code{};
}

}  // namespace

std::error_code SystemFileSteps::copy_permissions(const std::string& from, const std::string& to) {
    std::wstring wide;
    DWORD kept = 0;
    if (std::error_code error = attributes_of(from, wide, kept)) {
        return error;
    }
    // A source that is a link or folder is no error: the call succeeds and leaves `to` alone.
    // set_permissions makes the same check on `to`.
    return (kept & NOT_A_FILE) != 0 ? std::error_code{}
                                    : set_permissions(to, kept & KEPT_ATTRIBUTES);
}

std::error_code SystemFileSteps::permissions(const std::string& path, unsigned& bits) {
    std::wstring wide;
    DWORD attributes = 0;
    if (std::error_code error = attributes_of(path, wide, attributes)) {
        return error;
    }
    bits = attributes & KEPT_ATTRIBUTES;
    return {};
}

std::error_code SystemFileSteps::set_permissions(const std::string& path, unsigned bits) {
    std::wstring wide;
    DWORD attributes = 0;
    if (std::error_code error = attributes_of(path, wide, attributes)) {
        return error;
    }
    // Swaps just the kept bits. With archive and hidden set (0x22) and `bits` read-only (0x01),
    // 0x20 remains and the result is 0x21. FILE_ATTRIBUTE_NORMAL is dropped because it is only
    // valid alone.
    DWORD wanted = (attributes & ~KEPT_ATTRIBUTES & ~FILE_ATTRIBUTE_NORMAL) |
                   (static_cast<DWORD>(bits) & KEPT_ATTRIBUTES);
    if ((attributes & NOT_A_FILE) != 0 || wanted == attributes) {
        return {};
    }
    // FILE_ATTRIBUTE_NORMAL is how Windows spells "no attributes": a file that was only hidden
    // (0x02), given `bits` 0, comes to 0 and is set to that.
    if (!SetFileAttributesW(wide.c_str(), wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL)) {
        return last_windows_error();
    }
    return {};
}

// Goes through the kept bits, so a read-only file stays read-only while it becomes visible.
std::error_code SystemFileSteps::show(const std::string& path) {
    unsigned bits = 0;
    if (std::error_code error = permissions(path, bits)) {
        return error;
    }
    return set_permissions(path, bits & ~static_cast<unsigned>(FILE_ATTRIBUTE_HIDDEN));
}

std::error_code SystemFileSteps::own_file(const std::string& path, bool& regular, FileId& id) {
    std::wstring wide;
    DWORD attributes = 0;
    if (std::error_code error = attributes_of(path, wide, attributes)) {
        return error;
    }
    // For a link or a folder the call succeeds with `regular` false and leaves `id` unset, so `id`
    // may be read only when `regular` is true.
    regular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    FileStatus status;
    if (!regular) {
        return {};
    }
    // Wine shows a POSIX symbolic link as the file it leads to, attributes
    // and all; only the name that an open of it ends at tells them apart.
    HANDLE file = CreateFileW(
        wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return last_windows_error();
    }
    std::wstring final_path(32768, L'\0');
    // Where the path fits, the call returns its length without the closing null; where it doesn't,
    // the size it needs. A length at or above the buffer's size is therefore a failure too.
    DWORD length =
        GetFinalPathNameByHandleW(file, &final_path[0], static_cast<DWORD>(final_path.size()), 0);
    CloseHandle(file);
    if (length == 0 || length >= final_path.size()) {
        return last_windows_error();
    }
    final_path.resize(length);
    // Compares last names only, as the folders may be spelled differently. "C:\out\part.pim" has
    // its last separator at 6, so the name starts at 7; with no separator, npos + 1 wraps to 0 and
    // the whole text is kept.
    std::wstring asked = wide.substr(wide.find_last_of(L"\\/") + 1);
    std::wstring found = final_path.substr(final_path.find_last_of(L"\\/") + 1);
    // The last argument ignores case, so asking for PART.PIM still matches a file stored as
    // part.pim.
    regular = CompareStringOrdinal(asked.c_str(), static_cast<int>(asked.size()), found.c_str(),
                                   static_cast<int>(found.size()), TRUE) == CSTR_EQUAL;
    if (!regular) {
        return {};
    }
    if (std::error_code error = path_status(path, status)) {
        return error;
    }
    id = status.id;
    return {};
}

std::error_code SystemFileSteps::write_record(const std::string& path, const std::string& text) {
    std::wstring wide;
    if (std::error_code error = windows_path(path, wide)) {
        return error;
    }
    // CREATE_NEW makes the check for a taken name and the creation one step. When it fails, the
    // function returns before the clean-up below, so a file that was already there is never
    // deleted.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return last_windows_error();
    }
    DWORD wrote = 0;
    std::error_code error;
    // The flush has to succeed as well, since a written record may still be only in the system's
    // cache.
    if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) ||
        wrote != text.size() || !FlushFileBuffers(file)) {
        error = last_windows_error();
    }
    // The handle is closed whatever happened before, but an earlier error is kept over one from
    // closing.
    if (!CloseHandle(file) && !error) {
        error = last_windows_error();
    }
    // Takes away a record that may be incomplete, so that a later run does not find it. This must
    // come after the close, as the handle shares nothing.
    if (error) {
        DeleteFileW(wide.c_str());
    }
    return error;
}

std::error_code SystemFileSteps::read_record(const std::string& path, std::string& text) {
    text.clear();
    std::wstring wide;
    if (std::error_code error = windows_path(path, wide)) {
        return error;
    }
    // Sharing only reads makes this fail while another program has the file open for writing. The
    // flag opens a link itself, not what it leads to.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return last_windows_error();
    }
    std::error_code error;
    char chunk[4096];
    DWORD got = 0;
    // Bounds what a wrong or huge file can cost: reading stops after the chunk that passes 65536
    // bytes, so `text` never grows beyond 65536 + 4096. Exactly 65536 bytes are accepted, as the
    // next read returns 0; one byte more is an error.
    while (text.size() <= 65536) {
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            error = last_windows_error();
            break;
        }
        if (got == 0) {
            break;
        }
        text.append(chunk, got);
    }
    CloseHandle(file);
    if (!error && text.size() > 65536) {
        error = std::make_error_code(std::errc::invalid_argument);
    }
    return error;
}

std::error_code sync_parent_folder(const std::string&) {
    return {};
}

// Best effort: it returns nothing, and a file whose attributes can't be read or set just stays
// visible.
void hide_file(const std::string& path) {
    std::wstring wide;
    if (!windows_path(path, wide)) {
        DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            SetFileAttributesW(wide.c_str(),
                               (attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_HIDDEN);
        }
    }
}

std::error_code SystemFileSteps::sync_folder(const std::string&) {
    return {};
}

std::error_code SystemFileSteps::list_folder(const std::string& folder,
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
    // Tests the entry the constructor fetched before it asks for another. The directory bit also
    // drops "." and "..", and links to folders.
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.push_back(utf8_from_wide(found.cFileName));
        }
    } while (FindNextFileW(search.get(), &found));
    // The loop ends both at the last entry and on a failure, and only this code tells them apart.
    // It is read before the search is closed. After a failure `names` holds just the entries seen
    // so far.
    DWORD code = GetLastError();
    return code == ERROR_NO_MORE_FILES ? std::error_code{} : windows_error(code);
}

}  // namespace pim2nb0
