// Windows: the console's control handler runs on a thread of its own, while
// the run goes on.

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fileio/interrupts.h"
#include "fileio/windows_support.h"

namespace pim2nb0 {

namespace {

// The temporaries of uncommitted output files, and whether a commit has
// begun, guarded by a lock that an InterruptsHeld also takes.
struct Temporaries {
    Temporaries() : commit_ended(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        InitializeCriticalSection(&lock);
    }
    CRITICAL_SECTION lock;
    std::string paths[8];
    std::vector<std::string> folders;  // made by the run, outermost first
    HANDLE folder_lock = INVALID_HANDLE_VALUE;
    std::size_t terminal_line_columns = 0;  // of the progress line on standard error
    bool commit_begun = false;
    HANDLE commit_ended;  // set when the commit has ended, and left set
};

Temporaries& temporaries() {
    static Temporaries table;
    return table;
}

// Blanks the progress line, so that the prompt starts on a clean line.
void blank_terminal_line(std::size_t columns) {
    if (columns == 0) {
        return;
    }
    std::string blank = "\r" + std::string(columns, ' ') + "\r";
    DWORD wrote = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), blank.data(), static_cast<DWORD>(blank.size()),
              &wrote, nullptr);
}

// Ctrl+C, Ctrl+Break, closing the console. Before a commit: blank the
// progress line, remove every live temporary and end as the default handler
// would; the lock stays taken, so no commit follows. Once a commit has
// begun: wait until it has ended, then claim the event, which lets the run
// finish for Ctrl+C and Ctrl+Break. For a closed console Windows ends the process once this
// returns, or a few seconds after the event whatever it does; a commit that
// outlasts that grace is cut short, and the next run in that folder removes
// what it left.
BOOL WINAPI remove_temporaries_and_end(DWORD) {
    Temporaries& table = temporaries();
    EnterCriticalSection(&table.lock);
    if (table.commit_begun) {
        LeaveCriticalSection(&table.lock);
        WaitForSingleObject(table.commit_ended, INFINITE);
        return TRUE;
    }
    blank_terminal_line(table.terminal_line_columns);
    for (const std::string& path : table.paths) {
        std::wstring wide;
        if (!path.empty() && !windows_path(path, wide)) {
            DeleteFileW(wide.c_str());
        }
    }
    if (table.folder_lock != INVALID_HANDLE_VALUE && !table.folders.empty()) {
        CloseHandle(table.folder_lock);  // the lock's file goes, and the folder can
    }
    for (std::size_t i = table.folders.size(); i-- > 0;) {
        std::wstring wide;
        if (!windows_path(table.folders[i], wide)) {
            RemoveDirectoryW(wide.c_str());
        }
    }
    return FALSE;
}

}  // namespace

void install_interrupt_cleanup() {
    temporaries();
    SetConsoleCtrlHandler(remove_temporaries_and_end, TRUE);
}

InterruptsHeld::InterruptsHeld() {
    EnterCriticalSection(&temporaries().lock);
}

InterruptsHeld::~InterruptsHeld() {
    LeaveCriticalSection(&temporaries().lock);
}

bool track_temporary(const std::string& path) {
    InterruptsHeld held;
    for (std::string& slot : temporaries().paths) {
        if (slot.empty()) {
            slot = path;
            return true;
        }
    }
    return false;
}

void untrack_temporary(const std::string& path) {
    InterruptsHeld held;
    for (std::string& slot : temporaries().paths) {
        if (slot == path) {
            slot.clear();
            return;
        }
    }
}

bool track_folder(const std::string& path) {
    InterruptsHeld held;
    std::vector<std::string>& folders = temporaries().folders;
    if (std::find(folders.begin(), folders.end(), path) == folders.end()) {
        folders.push_back(path);
    }
    return true;
}

void track_folder_lock(std::intptr_t handle) {
    InterruptsHeld held;
    temporaries().folder_lock = reinterpret_cast<HANDLE>(handle);
}

void track_terminal_line(std::size_t columns) {
    InterruptsHeld held;
    temporaries().terminal_line_columns = columns;
}

CommitUnderway::CommitUnderway() {
    InterruptsHeld held;
    temporaries().commit_begun = true;
}

CommitUnderway::~CommitUnderway() {
    SetEvent(temporaries().commit_ended);
}

}  // namespace pim2nb0
