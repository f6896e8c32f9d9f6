// For the end-to-end suite under wine: serves the bytes of a file through a
// named pipe, as a program that unpacks an image would, to the first client
// that connects, in writes of a given size; then closes the pipe, which is
// the end of its input to the client. Says "ready" once the pipe exists.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fputs("usage: serve_pipe <\\\\.\\pipe\\name> <file> <bytes a write>\n", stderr);
        return 2;
    }
    HANDLE pipe = CreateNamedPipeW(argv[1], PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                   65536, 65536, 0, nullptr);
    HANDLE file = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (pipe == INVALID_HANDLE_VALUE || file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "serve_pipe: cannot make the pipe or open the file (error %lu)\n",
                     GetLastError());
        return 1;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
        return 1;
    }
    std::vector<char> piece(static_cast<std::size_t>(std::wcstoul(argv[3], nullptr, 10)));
    DWORD got = 0;
    while (ReadFile(file, piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr) &&
           got > 0) {
        DWORD put = 0;
        if (!WriteFile(pipe, piece.data(), got, &put, nullptr)) {
            return 1;  // the client went away
        }
    }
    FlushFileBuffers(pipe);
    CloseHandle(pipe);
    return 0;
}
