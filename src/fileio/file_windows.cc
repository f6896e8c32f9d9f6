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
#include "fileio/windows_support.h"

namespace pim2nb0 {

namespace {

// FileIdInfo and its FILE_ID_INFO, which the headers declare for Windows 8
// and later alone.
constexpr auto FILE_ID_INFO_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
struct FileIdInformation {
    ULONGLONG VolumeSerialNumber;
    BYTE Identifier[16];
};
static_assert(sizeof(FileIdInformation) == 24);

HANDLE as_handle(std::intptr_t native) {
    return reinterpret_cast<HANDLE>(native);
}

std::intptr_t as_native(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

bool missing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Anything at all, a link whose target is missing too, that has the name:
// the attributes are the link's own.
std::error_code name_status(const std::wstring& path, FileStatus& status) {
    status = FileStatus{};
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        return missing(code) ? std::error_code{} : windows_error(code);
    }
    status.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FileKind::other
                  : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? FileKind::directory
                                                                   : FileKind::regular;
    return {};
}

bool name_taken(const std::wstring& path) {
    FileStatus own;
    return !name_status(path, own) && own.kind != FileKind::missing;
}

// The 128-bit ID tells files apart on every volume, ReFS included; a volume
// without one (FAT), or a Windows before 8, which has not the class, leaves
// the 64-bit index of the older call.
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
    FileIdInformation id{};
    if (GetFileInformationByHandleEx(handle, FILE_ID_INFO_CLASS, &id, sizeof id)) {
        std::uint64_t halves[2] = {};
        static_assert(sizeof halves == sizeof id.Identifier);
        std::memcpy(halves, id.Identifier, sizeof halves);
        status.id = {id.VolumeSerialNumber, halves[1], halves[0]};
    }
    return {};
}

}  // namespace

// Opened for attributes alone, which follows links and needs no read access;
// backup semantics let it open a directory too.
std::error_code path_status(const std::string& path, FileStatus& status, Links links) {
    std::wstring wide;
    if (std::error_code error = windows_path(path, wide)) {
        return error;
    }
    if (links == Links::stop) {
        return name_status(wide, status);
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

void File::release() {
    if (native_ != NONE && owned_) {
        CloseHandle(as_handle(native_));
    }
    native_ = NONE;
    owned_ = true;
}

// Opening a pipe or a device returns at once on Windows; backup semantics
// let a directory open, so that it is told apart from a file that can't be read.
std::error_code File::open_to_read(const std::string& path, FileStatus& status, Links links) {
    release();
    std::wstring wide;
    if (std::error_code error = windows_path(path, wide)) {
        return error;
    }
    const DWORD stop = links == Links::stop ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
    HANDLE handle = CreateFileW(
        wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN | stop, nullptr);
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

void File::open_standard_output() {
    release();
    _setmode(_fileno(stdout), _O_BINARY);
    native_ = as_native(GetStdHandle(STD_OUTPUT_HANDLE));
    owned_ = false;
}

// Shared for deletion, so that an interrupt can remove it while it is open.
std::error_code File::create_new(const std::string& path, NewFile kind) {
    release();
    std::wstring wide;
    if (std::error_code error = windows_path(path, wide)) {
        return error;
    }
    const bool own = kind == NewFile::own;
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE,
                                own ? 0 : FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                own ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_windows_error();
    }
    native_ = as_native(handle);
    return {};
}

// A pipe at its end fails with ERROR_BROKEN_PIPE, or a named pipe that its
// server disconnected with ERROR_PIPE_NOT_CONNECTED: the end of the input here.
// A pipe's ReadFile can't be waited on with a timeout without a thread, or
// overlapped I/O, which an anonymous pipe has not.
void call_while_reads_wait(std::function<void(std::chrono::milliseconds waited)> /*tick*/) {}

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

// As Explorer shows the name: by its own attributes, so that a link is the
// kind it was made as, even where nothing stands at its target.
PathKind path_kind(const std::string& path) {
    std::wstring wide;
    if (windows_path(path, wide)) {
        return PathKind::missing;
    }
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder : PathKind::file;
}

}  // namespace pim2nb0
