// Runs a program under a computer name of the test's choosing, in a namespace of its own
// (started by unshare -r -u), so that the name holds for that child alone.
//   host-named NAME PROGRAM [ARGUMENT...]
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fputs("usage: host-named NAME PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    if (::sethostname(argv[1], std::strlen(argv[1])) != 0) {
        std::perror("host-named");
        return 2;
    }
    ::execv(argv[2], argv + 2);
    std::perror("host-named");
    return 2;
}
