// One pass of the reader over a file, for timing the demux alone.
// Usage: vantrel-demux FILE   (prints frames and bytes on standard error)
#include <cstdio>

#include "ReaderDrain.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: vantrel-demux FILE\n");
        return 2;
    }
    DrainResult result;
    {
        StdoutSilencer quiet;
        result = drainReader(argv[1]);
    }
    if (!result.ok) {
        fprintf(stderr, "vantrel-demux: no valid reader for %s\n", argv[1]);
        return 1;
    }
    fprintf(stderr, "frames=%lld bytes=%lld\n", static_cast<long long>(result.frames),
            static_cast<long long>(result.bytes));
    return 0;
}
