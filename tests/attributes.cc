// For the end-to-end suite under wine: shows a file's read-only, hidden and
// system attributes as the letters R, H and S (or "-" for none of them),
// after giving it those of its second argument ("RH", "-") where there is one.

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: attributes <file> [<letters>]\n", stderr);
        return 2;
    }
    const DWORD letters[] = {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM};
    const char names[] = "RHS";
    DWORD attributes = GetFileAttributesW(argv[1]);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "attributes: cannot look at the file (error %lu)\n", GetLastError());
        return 1;
    }
    if (argc == 3) {
        for (int i = 0; i < 3; ++i) {
            attributes &= ~letters[i];
            if (std::wcschr(argv[2], static_cast<wchar_t>(names[i])) != nullptr) {
                attributes |= letters[i];
            }
        }
        if (!SetFileAttributesW(argv[1], attributes ? attributes : FILE_ATTRIBUTE_NORMAL)) {
            std::fprintf(stderr, "attributes: cannot set them (error %lu)\n", GetLastError());
            return 1;
        }
    }
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        if ((attributes & letters[i]) != 0) {
            std::putchar(names[i]);
            any = true;
        }
    }
    std::fputs(any ? "\n" : "-\n", stdout);
    return 0;
}
