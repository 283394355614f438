// Frame loop of every reader: frames/s and MB/s over files in the page cache.
// Usage: reader_bench [benchmark flags] FILE...
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "ReaderDrain.h"

namespace {

void drainBenchmark(benchmark::State& state, const std::string& path)
{
    int64_t frames = 0;
    int64_t bytes = 0;
    {
        // Spans the whole loop, so redirecting the output isn't timed per iteration; each
        // iteration does include creating its own reader.
        StdoutSilencer quiet;
        for (auto _ : state) {
            DrainResult result = drainReader(path.c_str());
            if (!result.ok) {
                state.SkipWithError("reader invalid");
                // SkipWithError doesn't leave the loop by itself.
                break;
            }
            frames += result.frames;
            bytes += result.bytes;
        }
    }
    // Both totals cover all iterations; the library divides them by the elapsed time.
    state.SetBytesProcessed(bytes);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv)
{
    // Takes out the flags it recognises, so the rest of argv is read as files.
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::cerr << "usage: reader_bench [benchmark flags] FILE...\n";
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::string path = argv[i];
        // Without a slash, npos + 1 wraps to 0 and the whole path is the name. The lambda copies
        // path because it runs after this loop has ended.
        benchmark::RegisterBenchmark(("drain/" + path.substr(path.find_last_of('/') + 1)).c_str(),
                                     [path](benchmark::State& state) { drainBenchmark(state, path); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
