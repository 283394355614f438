// vantrel-frames FILE: prints the golden frame list of FILE on standard
// output; the reader's own log lines go to standard error.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "FrameList.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: vantrel-frames FILE > FILE.frames\n");
        return 2;
    }
    fflush(stdout);
    int listFd = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::string list;
    std::string error;
    bool ok = describeFrames(argv[1], &list, &error);
    fflush(stdout);
    if (!ok) {
        fprintf(stderr, "vantrel-frames: %s\n", error.c_str());
        return 1;
    }
    FILE* out = fdopen(listFd, "w");
    if (out == nullptr) {
        return 1;
    }
    fputs(list.c_str(), out);
    return fclose(out) == 0 ? 0 : 1;
}
