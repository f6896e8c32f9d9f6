// Windows: files through handles, paths widened from UTF-8 for the wide
// functions; sizes and identities come from the open handle.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "fileio/file.h"
#include "fileio/file_platform.h"
#include "fileio/windows_entry.h"
#include "fileio/windows_error.h"
#include "fileio/windows_path.h"

namespace pim2nb0 {

namespace {

HANDLE as_handle(std::intptr_t native) {
    return reinterpret_cast<HANDLE>(native);
}

std::intptr_t as_native(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

bool missing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Whether anything at all, a link whose target is missing too, has the name:
// the attributes are the link's own.
bool name_taken(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The 128-bit ID tells files apart on every volume, ReFS included; a volume
// without one (FAT) answers with the 64-bit index of the older call.
std::error_code handle_status(HANDLE handle, FileStatus& status) {
    status = FileStatus{};
    DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_PIPE) {
        status.kind = FileKind::pipe;  // named or anonymous
        return {};
    }
    if (type != FILE_TYPE_DISK) {
        status.kind = FileKind::other;  // a console or a device such as NUL
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        return last_windows_error();
    }
    status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory
                                                                          : FileKind::regular;
    status.size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    status.id = {info.dwVolumeSerialNumber, 0,
                 std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        std::uint64_t halves[2] = {};
        static_assert(sizeof halves == sizeof id.FileId.Identifier);
        std::memcpy(halves, id.FileId.Identifier, sizeof halves);
        status.id = {id.VolumeSerialNumber, halves[1], halves[0]};
    }
    return {};
}

}  // namespace

// Opened for attributes alone, which follows links and needs no read access;
// backup semantics let it open a directory too.
std::error_code path_status(const std::string& path, FileStatus& status) {
    std::wstring wide;
    if (std::error_code error = windows_path(path, wide)) {
        return error;
    }
    HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (missing(GetLastError())) {
            status = FileStatus{};
            return {};
        }
        return last_windows_error();
    }
    std::error_code error = handle_status(handle, status);
    CloseHandle(handle);
    return error;
}

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// "\\?\" and its components but the "." and empty ones, each followed by "\".
std::string tidy_verbatim(const std::string& folder) {
    constexpr std::size_t PREFIX = sizeof "\\\\?\\" - 1;
    std::string tidy = folder.substr(0, PREFIX);
    for (std::size_t start = PREFIX; start < folder.size();) {
        std::size_t end = folder.find('\\', start);
        end = end == std::string::npos ? folder.size() : end;
        std::string component = folder.substr(start, end - start);
        if (!component.empty() && component != ".") {
            tidy += component + "\\";
        }
        start = end + 1;
    }
    return tidy;
}

// The folder without the "." components that path_in drops, and without
// the dots and blanks that end its last component: Windows drops those of
// a path's last component, so that CreateDirectoryW("parts ") makes
// "parts", where "parts \part1.nb0" would name a folder that isn't there.
std::string tidy_folder(const std::string& folder) {
    if (folder.rfind("\\\\?\\", 0) == 0) {
        return tidy_verbatim(folder);
    }
    std::string tidy = folder;
    while (tidy.size() >= 2 && tidy.back() == '.' && is_separator(tidy[tidy.size() - 2])) {
        tidy.pop_back();
    }
    std::size_t start = tidy.find_last_of("\\/:") + 1;  // 0 where there is none
    std::size_t end = tidy.find_last_not_of(". ");
    if (end != std::string::npos && end >= start) {
        tidy.erase(end + 1);
    }
    return tidy;
}

}  // namespace

std::string path_in(const std::string& folder, const std::string& name) {
    std::string base = tidy_folder(folder);
    if (base.empty() || base == ".") {
        return name;
    }
    char last = base.back();
    return is_separator(last) || last == ':' ? base + name : base + "\\" + name;
}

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

std::string parent_folder(const std::string& path) {
    std::size_t last = path.find_last_of("\\/:");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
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

void File::release() {
    if (native_ != NONE && owned_) {
        CloseHandle(as_handle(native_));
    }
    native_ = NONE;
    owned_ = true;
}

// Opening a pipe or a device returns at once on Windows; backup semantics
// let a directory open, so that it is told apart from a file that can't be read.
std::error_code File::open_to_read(const std::string& path, FileStatus& status) {
    release();
    std::wstring wide;
    if (std::error_code error = windows_path(path, wide)) {
        return error;
    }
    HANDLE handle = CreateFileW(
        wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (missing(code) && !name_taken(wide)) {
            status = FileStatus{};
            return {};
        }
        return windows_error(code);
    }
    native_ = as_native(handle);
    if (std::error_code error = handle_status(handle, status)) {
        release();
        return error;
    }
    if (status.kind != FileKind::regular && status.kind != FileKind::pipe) {
        release();
    }
    return {};
}

std::error_code File::open_standard_input(FileStatus& status) {
    release();
    _setmode(_fileno(stdin), _O_BINARY);
    HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    status = FileStatus{};
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        return {};
    }
    // A handle that leads nowhere, as wine gives for a closed descriptor, is
    // no standard input either.
    SetLastError(NO_ERROR);
    if (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        return {};
    }
    native_ = as_native(handle);
    owned_ = false;
    // Wine can't tell of a redirected file behind standard input; it is then
    // read as a stream, as a pipe would be. Nor of a closed descriptor,
    // which fails even a read of nothing, where a file does not (a pipe
    // would wait for bytes: it is told apart before).
    if (handle_status(handle, status)) {
        status = FileStatus{};
        status.kind = FileKind::other;
        DWORD got = 0;
        std::uint8_t none = 0;
        if (GetFileType(handle) == FILE_TYPE_DISK && !ReadFile(handle, &none, 0, &got, nullptr)) {
            release();
            status = FileStatus{};
            return {};
        }
    }
    DWORD mode = 0;
    if (status.kind == FileKind::other && GetConsoleMode(handle, &mode)) {
        status.kind = FileKind::terminal;
    }
    return {};
}

// Shared for deletion, so that an interrupt can remove it while it is open.
std::error_code File::create_new(const std::string& path) {
    release();
    std::wstring wide;
    if (std::error_code error = windows_path(path, wide)) {
        return error;
    }
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_windows_error();
    }
    native_ = as_native(handle);
    return {};
}

// A pipe at its end fails with ERROR_BROKEN_PIPE, or a named pipe that its
// server disconnected with ERROR_PIPE_NOT_CONNECTED: the end of the input here.
std::size_t File::read(MutableByteView into, std::error_code& error) {
    std::size_t done = 0;
    while (done < into.size) {
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(as_handle(native_), into.data + done, want, &got, nullptr)) {
            DWORD code = GetLastError();
            if (code != ERROR_BROKEN_PIPE && code != ERROR_PIPE_NOT_CONNECTED) {
                error = windows_error(code);
            }
            break;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

std::error_code File::skip(std::uint64_t count) {
    LARGE_INTEGER distance{};
    if (count > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
        return std::make_error_code(std::errc::value_too_large);
    }
    distance.QuadPart = static_cast<LONGLONG>(count);
    if (!SetFilePointerEx(as_handle(native_), distance, nullptr, FILE_CURRENT)) {
        return last_windows_error();
    }
    return {};
}

std::error_code File::write(ByteView bytes) {
    std::size_t done = 0;
    while (done < bytes.size) {
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size - done, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(as_handle(native_), bytes.data + done, want, &put, nullptr)) {
            return last_windows_error();
        }
        if (put == 0) {
            return std::make_error_code(std::errc::io_error);
        }
        done += put;
    }
    return {};
}

std::error_code File::sync() {
    return FlushFileBuffers(as_handle(native_)) ? std::error_code{} : last_windows_error();
}

std::error_code File::close() {
    if (native_ == NONE) {
        return {};
    }
    std::error_code error;
    if (owned_ && !CloseHandle(as_handle(native_))) {
        error = last_windows_error();
    }
    native_ = NONE;
    owned_ = true;
    return error;
}

unsigned long process_id() {
    return GetCurrentProcessId();
}

void remove_file(const std::string& path) {
    std::wstring wide;
    if (!windows_path(path, wide)) {
        DeleteFileW(wide.c_str());
    }
}

void hold_standard_streams() {}

void use_binary_standard_streams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace pim2nb0
