// Holds a file the way another program may: on Windows opened without
// sharing (as spreadsheets open theirs), elsewhere under an exclusive lock.
// Prints "held" once it holds the file and lets go when its input closes.
//   file-holder PATH
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fputs("usage: file-holder PATH\n", stderr);
        return 2;
    }
#ifdef _WIN32
    const HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "file-holder: cannot open %s (%lu)\n", argv[1], GetLastError());
        return 1;
    }
#else
    const int file = ::open(argv[1], O_RDWR);
    if (file < 0 || ::flock(file, LOCK_EX) != 0) {
        std::perror("file-holder");
        return 1;
    }
#endif
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
#ifdef _WIN32
    CloseHandle(file);
#else
    ::close(file);
#endif
    return 0;
}
