// For the end-to-end suite under wine: holds a file open as another Windows
// program would, sharing reading and writing, and with --share-delete
// deletion too, as many editors and viewers do. Says "held" once it holds
// it, and lets go when its standard input ends.

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    bool share_delete = argc == 3 && std::wcscmp(argv[1], L"--share-delete") == 0;
    if (argc != (share_delete ? 3 : 2)) {
        std::fputs("usage: hold_open [--share-delete] <file>\n", stderr);
        return 2;
    }
    DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | (share_delete ? FILE_SHARE_DELETE : 0);
    HANDLE file = CreateFileW(argv[argc - 1], GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_open: cannot open the file (error %lu)\n", GetLastError());
        return 1;
    }
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    CloseHandle(file);
    return 0;
}
