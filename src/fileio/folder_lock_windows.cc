#include <windows.h>

#include "fileio/file.h"
#include "fileio/folder_lock.h"
#include "fileio/interrupts.h"
#include "fileio/windows_error.h"
#include "fileio/windows_path.h"
#include "fileio/windows_text.h"

namespace pim2nb0 {

FolderLock::~FolderLock() {
    release();
}

void FolderLock::release() {
    if (held_ != -1) {
        track_folder_lock(-1);
        CloseHandle(reinterpret_cast<HANDLE>(held_));
        held_ = -1;
    }
}

std::error_code FolderLock::acquire(const std::string& folder) {
    std::wstring path;
    if (std::error_code error = windows_path(path_in(folder, "pim2nb0.lock"), path)) {
        return error;
    }
    // A lock file that an ending run has just closed is deleted a moment
    // later; until then it can't be opened at all (access denied).
    DWORD code = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 10; ++attempt) {
        HANDLE handle =
            CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            held_ = reinterpret_cast<std::intptr_t>(handle);
            track_folder_lock(held_);
            return {};
        }
        code = GetLastError();
        if (code != ERROR_ACCESS_DENIED) {
            break;
        }
        Sleep(10);
    }
    return code == ERROR_SHARING_VIOLATION ? folder_busy() : windows_error(code);
}

}  // namespace pim2nb0
