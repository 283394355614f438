// The save file: WAVE sizes (whole frames, 64-bit, saturated above 4 GiB),
// failures that the file system reports late, and the crash path that
// writes out what the writer holds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Capture.h"
#include "access/ASTFileAccess.h"
#include "tests/e2e/Process.h"
#include "tool/OutputFile.h"
#include "tool/Signals.h"
#include "tool/WavAudioDataWriter.h"
#include "tool/WaveHeader.h"

namespace {

constexpr int64_t kGiB = 1024LL * 1024 * 1024;

std::string tempPath(const char* name)
{
    return std::string(testing::TempDir()) + "vantrel-of-" + std::to_string(getpid()) + "-" + name;
}

uint32_t le32At(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    memcpy(&value, bytes.data() + at, 4);
    return value;
}

AudioDataFormat stereo16(int32_t rate)
{
    AudioDataFormat format{};
    format.sampleFrequency = rate;
    format.channelMap = 2;
    format.pcm.bitDepth = PCM_FORMAT_S16LE;
    return format;
}

TEST(WaveSizes, WholeFramesAndTheFourGigabyteLimit)
{
    const struct {
        int64_t dataBytes;
        uint32_t frameBytes;
        uint32_t riffSize;
        uint32_t dataSize;
        bool fits;
    } rows[] = {
        {0, 4, 36, 0, true},
        {3048, 4, 3084, 3048, true},
        {3049, 4, 3084, 3048, true},  // a torn frame does not count
        {3051, 4, 3084, 3048, true},
        {7, 1, 43, 7, true},
        {7, 0, 43, 7, true},  // unknown frame size: every byte
        {-5, 4, 36, 0, true},
        {3 * kGiB, 4, static_cast<uint32_t>(3 * kGiB + 36), static_cast<uint32_t>(3 * kGiB), true},
        // The largest that fits: riffSize 4 GiB - 1.
        {4 * kGiB - 1 - 36, 1, UINT32_MAX, static_cast<uint32_t>(4 * kGiB - 1 - 36), true},
        {4 * kGiB - 36, 1, UINT32_MAX, UINT32_MAX, false},
        {5 * kGiB, 4, UINT32_MAX, UINT32_MAX, false},
    };
    for (const auto& row : rows) {
        const WaveSizes sizes = waveSizesFor(row.dataBytes, row.frameBytes);
        EXPECT_EQ(sizes.riffSize, row.riffSize) << row.dataBytes;
        EXPECT_EQ(sizes.dataSize, row.dataSize) << row.dataBytes;
        EXPECT_EQ(sizes.fits, row.fits) << row.dataBytes;
    }
}

// A saved file that grew past 2 GiB and past 4 GiB (made sparse under the
// writer) gets 64-bit sizes patched, or both fields saturated with a warning.
TEST(WavAudioDataWriter, PatchesSizesOfLargeFiles)
{
    const struct {
        int64_t fileLength;
        uint32_t riffSize;
        uint32_t dataSize;
        bool warns;
    } rows[] = {
        {44 + 2 * kGiB + 400, static_cast<uint32_t>(2 * kGiB + 436), static_cast<uint32_t>(2 * kGiB + 400), false},
        {44 + 4 * kGiB - 100, static_cast<uint32_t>(4 * kGiB - 64), static_cast<uint32_t>(4 * kGiB - 100), false},
        {44 + 5 * kGiB, UINT32_MAX, UINT32_MAX, true},
    };
    for (const auto& row : rows) {
        const std::string path = tempPath("large.wav");
        bool finished = false;
        std::string out = captureStdout([&] {
            WavAudioDataWriter writer(path.c_str(), stereo16(48000), true);
            const std::string pcm(4000, 'p');
            AudioFrame frame{reinterpret_cast<uint8_t*>(const_cast<char*>(pcm.data())), 4000};
            ASSERT_EQ(writer.write(frame), 4000);
            ASSERT_EQ(truncate(path.c_str(), row.fileLength), 0);
            finished = writer.finish();
        });
        EXPECT_TRUE(finished) << out;
        std::ifstream in(path, std::ios::binary);
        std::string head(44, '\0');
        in.read(&head[0], 44);
        EXPECT_EQ(le32At(head, 4), row.riffSize) << row.fileLength;
        EXPECT_EQ(le32At(head, 40), row.dataSize) << row.fileLength;
        const std::string warning = "[AST][WRN]Saved file of " + std::to_string(row.fileLength) +
                                    " bytes is too large for the WAVE sizes, both are set to 0xFFFFFFFF.\n";
        EXPECT_EQ(out, row.warns ? warning : "") << row.fileLength;
        unlink(path.c_str());
    }
}

// A full device refuses the header at once, or the buffered PCM when the
// writer finishes: the write line, and the output counts as failed.
TEST(WavAudioDataWriter, FullDeviceFailsAtTheWriteThatMeetsIt)
{
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    const std::string pcm(300, 'x');
    AudioFrame frame{reinterpret_cast<uint8_t*>(const_cast<char*>(pcm.data())), 300};
    std::string out = captureStdout([&] {
        WavAudioDataWriter wave("/dev/full", stereo16(8000), true);
        EXPECT_EQ(wave.write(frame), 0) << "the header failed: the output has ended";
        EXPECT_FALSE(wave.finish());
    });
    EXPECT_EQ(out, "[AST][ERR]Failed to write:0.\n");
    out = captureStdout([&] {
        WavAudioDataWriter raw("/dev/full", stereo16(8000), false);
        EXPECT_EQ(raw.write(frame), 300);  // buffered
        EXPECT_FALSE(raw.finish());
        EXPECT_EQ(raw.bytesDelivered(), 0);
    });
    EXPECT_EQ(out, "[AST][ERR]Failed to write:0.\n");
}

// More than the buffer holds reaches the file while the run lasts, and a
// failure there ends the output at that write.
TEST(WavAudioDataWriter, BufferIsWrittenWhenItFills)
{
    const std::string path = tempPath("fill.pcm");
    std::string chunk(2048, '\0');
    for (size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = static_cast<char>(i * 7);
    }
    AudioFrame frame{reinterpret_cast<uint8_t*>(&chunk[0]), 2048};
    captureStdout([&] {
        WavAudioDataWriter writer(path.c_str(), stereo16(48000), false);
        for (uint32_t i = 0; i < OutputFile::kBufferBytes / 2048 + 1; ++i) {
            ASSERT_EQ(writer.write(frame), 2048);
        }
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, OutputFile::kBufferBytes) << "one full buffer is on disk before the end";
        EXPECT_TRUE(writer.finish());
        EXPECT_EQ(writer.bytesDelivered(), OutputFile::kBufferBytes + 2048);
    });
    unlink(path.c_str());
}

// Every write after the first starts at a multiple of the buffer size (and
// so of the page size) in the file, behind a WAVE header as in raw PCM: the
// file's size, looked at after every chunk, only ever steps to such a
// multiple while the run lasts, and the file holds every byte in order.
TEST(WavAudioDataWriter, WritesStartAtBufferMultiplesInTheFile)
{
    static_assert(OutputFile::kBufferBytes % 4096 == 0, "whole pages");
    for (const bool header : {true, false}) {
        SCOPED_TRACE(header ? "WAVE" : "raw");
        const std::string path = tempPath(header ? "aligned.wav" : "aligned.pcm");
        const int64_t pcmStart = header ? kWaveHeaderBytes : 0;
        std::string expected;
        std::vector<int64_t> sizes;  // the file's size after each chunk, when it changed
        uint32_t seed = 7;
        captureStdout([&] {
            WavAudioDataWriter writer(path.c_str(), stereo16(44100), header);
            while (expected.size() < 4 * OutputFile::kBufferBytes) {
                seed = seed * 1103515245u + 12345u;
                // 2048-byte chunks as the output thread reads them, and other
                // whole sample frames.
                const int32_t length = (seed >> 28) < 8 ? 2048 : 4 * (1 + static_cast<int32_t>((seed >> 8) % 1000));
                std::string chunk(static_cast<size_t>(length), '\0');
                for (auto& c : chunk) {
                    seed = seed * 1103515245u + 12345u;
                    c = static_cast<char>(seed >> 16);
                }
                if (uint8_t* place = writer.placeFor(length)) {
                    memcpy(place, chunk.data(), chunk.size());
                    ASSERT_EQ(writer.writePlaced(length), length);
                } else {
                    AudioFrame frame{reinterpret_cast<uint8_t*>(&chunk[0]), length};
                    ASSERT_EQ(writer.write(frame), length);
                }
                expected += chunk;
                struct stat st {};
                ASSERT_EQ(stat(path.c_str(), &st), 0);
                if (sizes.empty() || sizes.back() != st.st_size) {
                    sizes.push_back(st.st_size);
                }
            }
            EXPECT_TRUE(writer.finish());
        });
        ASSERT_GE(sizes.size(), 3u);
        for (size_t i = 0; i < sizes.size(); ++i) {
            if (i == 0 && sizes[i] == pcmStart) {
                continue;  // the header alone
            }
            EXPECT_EQ(sizes[i] % OutputFile::kBufferBytes, 0) << "write " << i << " ends at " << sizes[i];
        }
        std::ifstream in(path, std::ios::binary);
        const std::string onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(onDisk.size(), static_cast<size_t>(pcmStart) + expected.size());
        EXPECT_TRUE(onDisk.compare(static_cast<size_t>(pcmStart), std::string::npos, expected) == 0);
        if (header) {
            EXPECT_EQ(le32At(onDisk, 40), expected.size()) << "dataSize";
        }
        unlink(path.c_str());
    }
}

// The output thread has the decoder place chunks straight into the buffer
// when they fit and hands the rest over as copies: either way the file gets
// every byte in order, and a failed output offers no place.
TEST(WavAudioDataWriter, PlacedAndCopiedChunksKeepTheirOrder)
{
    const std::string path = tempPath("placed.pcm");
    std::string expected;
    uint32_t seed = 1;
    int placed = 0;
    int copied = 0;
    captureStdout([&] {
        WavAudioDataWriter writer(path.c_str(), stereo16(48000), false);
        while (expected.size() < 3 * OutputFile::kBufferBytes) {
            seed = seed * 1103515245u + 12345u;
            const int32_t length = 1 + static_cast<int32_t>((seed >> 8) % 2048);  // odd sizes break the alignment
            std::string chunk(static_cast<size_t>(length), '\0');
            for (auto& c : chunk) {
                seed = seed * 1103515245u + 12345u;
                c = static_cast<char>(seed >> 16);
            }
            if (uint8_t* place = writer.placeFor(2048)) {
                memcpy(place, chunk.data(), chunk.size());
                ASSERT_EQ(writer.writePlaced(length), length);
                ++placed;
            } else {
                AudioFrame frame{reinterpret_cast<uint8_t*>(&chunk[0]), length};
                ASSERT_EQ(writer.write(frame), length);
                ++copied;
            }
            expected += chunk;
        }
        EXPECT_TRUE(writer.finish());
        EXPECT_EQ(writer.bytesDelivered(), static_cast<int64_t>(expected.size()));
    });
    EXPECT_GT(placed, 0);
    EXPECT_GT(copied, 0) << "a buffer with less room than asked for offers no place";
    std::ifstream in(path, std::ios::binary);
    const std::string onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(onDisk == expected);
    unlink(path.c_str());

    if (access("/dev/full", W_OK) == 0) {
        captureStdout([&] {
            WavAudioDataWriter full("/dev/full", stereo16(8000), false);
            std::string chunk(2048, 'x');
            AudioFrame frame{reinterpret_cast<uint8_t*>(&chunk[0]), 2048};
            for (uint32_t i = 0; i < OutputFile::kBufferBytes / 2048; ++i) {
                full.write(frame);  // the last one fills the buffer, whose write fails
            }
            EXPECT_EQ(full.placeFor(2048), nullptr);
            EXPECT_EQ(full.writePlaced(2048), 0);
        });
    }
}

// This process's descriptor open on path, or -1.
int descriptorOf(const std::string& path)
{
    for (int fd = 3; fd < 1024; ++fd) {
        char link[4096] = {};
        const std::string entry = "/proc/self/fd/" + std::to_string(fd);
        if (readlink(entry.c_str(), link, sizeof(link) - 1) > 0 && path == link) {
            return fd;
        }
    }
    return -1;
}

// A failing close (the descriptor taken away under the stream) is reported.
TEST(WavAudioDataWriter, FailedCloseFailsTheOutput)
{
    const std::string path = tempPath("close.pcm");
    std::string out = captureStdout([&] {
        WavAudioDataWriter writer(path.c_str(), stereo16(48000), false);
        const int fd = descriptorOf(path);
        ASSERT_GE(fd, 0);
        close(fd);
        EXPECT_FALSE(writer.finish());
    });
    EXPECT_EQ(out, "[AST][ERR]Failed to close file '" + path + "'.\n");
    unlink(path.c_str());
}

// A WAVE save onto a pipe cannot have its sizes patched: the seek line, and
// the output counts as failed (a header with sizes 0 is no usable file).
TEST(WavAudioDataWriter, UnpatchableSizesFailTheOutput)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
    const std::string pcm(400, 'x');
    AudioFrame frame{reinterpret_cast<uint8_t*>(const_cast<char*>(pcm.data())), 400};
    std::string out = captureStdout([&] {
        WavAudioDataWriter wave(path.c_str(), stereo16(8000), true);
        EXPECT_EQ(wave.write(frame), 400);
        EXPECT_FALSE(wave.finish());
    });
    EXPECT_EQ(out, "[AST][ERR]Failed to seek to 0 from 2, ret=0.\n");
    char got[1024];
    EXPECT_EQ(read(ends[0], got, sizeof(got)), 444) << "the header and the PCM still reached the pipe";
    close(ends[0]);
    close(ends[1]);
}

// ---- the crash path ---------------------------------------------------------

// Byte i of the PCM stream.
char patternByte(int64_t i)
{
    return static_cast<char>((i * 131 + (i >> 9)) & 0xFF);
}

struct Shared {
    std::atomic<int64_t> handed{0};    // bytes the writer took so far
    std::atomic<int64_t> atSignal{0};  // bytes it had taken when the signal was sent
};

// In a child: a thread writes the pattern in chunks of chunkBytes into a
// WAVE writer; once at least startAfter bytes were taken, the signal goes to
// the writer's thread (toWriter) or to the main thread. The crash path must
// leave a WAVE file with every taken byte and whole-frame sizes.
void crashWhileWriting(const std::string& path, int chunkBytes, int64_t startAfter, int signum, bool toWriter,
                       Shared* shared)
{
    makeStdoutLineBuffered();
    installSignalHandlers(astSignalHandler);
    WavAudioDataWriter* writer = new WavAudioDataWriter(path.c_str(), stereo16(48000), true);
    std::atomic<bool> started{false};
    pthread_t writerHandle{};
    std::thread thread([&] {
        writerHandle = pthread_self();
        started = true;
        std::string chunk(static_cast<size_t>(chunkBytes), '\0');
        int64_t at = 0;
        for (;;) {
            for (int i = 0; i < chunkBytes; ++i) {
                chunk[static_cast<size_t>(i)] = patternByte(at + i);
            }
            AudioFrame frame{reinterpret_cast<uint8_t*>(&chunk[0]), chunkBytes};
            if (writer->write(frame) != chunkBytes) {
                _exit(9);
            }
            at += chunkBytes;
            shared->handed.store(at);
        }
    });
    while (!started.load() || shared->handed.load() < startAfter) {
        usleep(100);
    }
    shared->atSignal.store(shared->handed.load());
    if (toWriter) {
        pthread_kill(writerHandle, signum);
    } else {
        raise(signum);
    }
    for (;;) {
        pause();  // the handler ends the process
    }
}

void expectCompletedWave(const std::string& path, int64_t handed, const std::string& what)
{
    bool ok = false;
    const std::string file = readFileBytes(path, &ok);
    ASSERT_TRUE(ok) << what;
    ASSERT_GE(file.size(), 44u) << what;
    const int64_t data = static_cast<int64_t>(file.size()) - 44;
    // Every whole frame the writer took is there; a torn last frame is cut.
    EXPECT_GE(data, handed - handed % 4) << what << ": a frame the writer took is missing";
    const uint32_t dataSize = le32At(file, 40);
    EXPECT_EQ(dataSize % 4, 0u) << what;
    EXPECT_EQ(dataSize, data) << what << ": the sizes count what is on disk, and nothing more is there";
    EXPECT_EQ(le32At(file, 4), dataSize + 36) << what;
    size_t wrong = 0;
    for (int64_t i = 0; i < data && wrong == 0; ++i) {
        if (file[static_cast<size_t>(44 + i)] != patternByte(i)) {
            wrong = static_cast<size_t>(i) + 1;
        }
    }
    EXPECT_EQ(wrong, 0u) << what << ": the data is not the written stream (byte " << wrong - 1 << ")";
}

// The handler runs on the writing thread (in the middle of a copy, or kept
// off until a write is over) or on another thread while the writer goes on;
// chunk sizes cross the buffer's end and tear frames; every signal that ends
// the run with the crash report.
TEST(OutputFileCrash, SignalOnAnyThreadKeepsEveryTakenByte)
{
    auto* shared =
        static_cast<Shared*>(mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    const struct {
        int chunkBytes;
        int64_t startAfter;
        int signum;
    } rows[] = {
        {2048, 0, SIGINT},           {2048, 100 * 1024, SIGTERM},  {1002, 3 * 64 * 1024 + 5, SIGINT},
        {4, 64 * 1024 - 4, SIGABRT}, {65537, 300 * 1024, SIGQUIT},
    };
    for (bool toWriter : {true, false}) {
        for (const auto& row : rows) {
            const std::string path = tempPath("crash.wav");
            new (shared) Shared();
            ChildResult child = runInChild(
                [&] { crashWhileWriting(path, row.chunkBytes, row.startAfter, row.signum, toWriter, shared); });
            const std::string what = "signal " + std::to_string(row.signum) + " to the " +
                                     (toWriter ? "writer thread" : "main thread") + ", chunks of " +
                                     std::to_string(row.chunkBytes) + " after " + std::to_string(row.startAfter);
            ASSERT_TRUE(child.exited) << what << " signal " << child.termSignal;
            EXPECT_EQ(child.status, 255) << what;
            const std::string number = std::to_string(row.signum);
            EXPECT_NE(child.out.find("[AST][WRN]Signal " + number + " received.\nsignum = " + number + "\n"),
                      std::string::npos)
                << what;
            expectCompletedWave(path, shared->atSignal.load(), what);
            unlink(path.c_str());
        }
    }
    munmap(shared, sizeof(Shared));
}

// A SIGSEGV or SIGBUS that another process sent (si_code SI_USER, no fault
// of the program's own) to the thread that is writing the save file ends
// the run as SIGTERM does: after that write. The interrupted code goes on
// to the end of its write section, then the crash path completes the file
// with every byte the writer held. (A real fault keeps its own path: the
// Signals tests.)
TEST(OutputFileCrash, SentSegvOrBusWaitsForTheWriteInProgress)
{
    auto* continued = static_cast<std::atomic<int>*>(
        mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(continued, MAP_FAILED);
    constexpr int kHeld = 10000;  // stays in the buffer until the write
    for (int signum : {SIGSEGV, SIGBUS}) {
        const std::string what = "signal " + std::to_string(signum);
        const std::string path = tempPath("sent-fault.wav");
        continued->store(0);
        ChildResult child = runInChild([&] {
            makeStdoutLineBuffered();
            installSignalHandlers(astSignalHandler);
            ASTFileAccess file;
            file.open(path.c_str(), ACCESS_WRITE_ONLY | ACCESS_BASE);
            const std::string header(44, '\0');
            file.write(header.data(), 44);
            OutputFile output(&file, 4, true);
            std::string held(kHeld, '\0');
            for (int i = 0; i < kHeld; ++i) {
                held[static_cast<size_t>(i)] = patternByte(i);
            }
            int32_t written = 0;
            output.append(reinterpret_cast<const uint8_t*>(held.data()), kHeld, &written);
            {
                OutputFile::Exclusive hold(output);
                siginfo_t info{};
                info.si_signo = signum;
                info.si_code = SI_USER;
                info.si_pid = getpid();
                info.si_uid = getuid();
                syscall(SYS_rt_tgsigqueueinfo, getpid(), static_cast<pid_t>(syscall(SYS_gettid)), signum, &info);
                continued->store(1);
                output.flushWithin(hold, &written);
            }
            _exit(7);  // not reached: the end of the section resumes the crash path
        });
        ASSERT_TRUE(child.exited) << what << ": signal " << child.termSignal;
        EXPECT_EQ(child.status, 255) << what;
        EXPECT_EQ(continued->load(), 1) << what << ": the handler cut the write section short";
        EXPECT_NE(child.out.find("[AST][WRN]Signal " + std::to_string(signum) + " received.\n"), std::string::npos)
            << what << child.out;
        if (signum == SIGSEGV) {
            EXPECT_NE(child.out.find("info.si_code  = 0 ()\n"), std::string::npos) << child.out;
        }
        expectCompletedWave(path, kHeld, what);
        unlink(path.c_str());
    }
    munmap(continued, sizeof(int));
}

// A second signal that ends the run while the first one's crash path is
// still writing out the save file (the user presses Ctrl-C twice) must not
// end the process before that write is done, on the same thread or another.
// The save file is a pipe that the parent leaves full until both signals
// were sent, so the first crash path is held inside its write.
TEST(OutputFileCrash, SecondSignalWaitsForTheFirstCrashPath)
{
    constexpr int kChunk = 2048;
    constexpr int kChunks = 48;  // 64 KiB written when the buffer fills, 32 KiB held
    constexpr int kTotal = kChunk * kChunks;
    for (bool sameThread : {true, false}) {
        const std::string what =
            sameThread ? "second signal on the crashing thread" : "second signal on another thread";
        int data[2];
        ASSERT_EQ(pipe(data), 0);
        ASSERT_EQ(fcntl(data[1], F_SETPIPE_SZ, OutputFile::kBufferBytes), static_cast<int>(OutputFile::kBufferBytes));
        fflush(stdout);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(data[0]);
            const int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
            makeStdoutLineBuffered();
            installSignalHandlers(astSignalHandler);
            const std::string path = "/dev/fd/" + std::to_string(data[1]);
            WavAudioDataWriter* writer = new WavAudioDataWriter(path.c_str(), stereo16(48000), false);
            std::string chunk(kChunk, '\0');
            for (int64_t at = 0; at < kTotal; at += kChunk) {
                for (int i = 0; i < kChunk; ++i) {
                    chunk[static_cast<size_t>(i)] = patternByte(at + i);
                }
                AudioFrame frame{reinterpret_cast<uint8_t*>(&chunk[0]), kChunk};
                if (writer->write(frame) != kChunk) {
                    _exit(9);
                }
            }
            const pthread_t crashing = pthread_self();
            std::thread second([&] {
                usleep(200 * 1000);  // the first crash path is inside its write by now
                pthread_kill(sameThread ? crashing : pthread_self(), SIGTERM);
                for (;;) {
                    pause();
                }
            });
            raise(SIGINT);
            _exit(8);  // not reached: the handler ends the process
        }
        close(data[1]);
        usleep(600 * 1000);  // both signals were sent; only then is the pipe read
        std::string received;
        char buffer[4096];
        ssize_t n;
        while ((n = read(data[0], buffer, sizeof(buffer))) > 0) {
            received.append(buffer, static_cast<size_t>(n));
        }
        close(data[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << what << ": signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 255) << what;
        EXPECT_EQ(received.size(), static_cast<size_t>(kTotal)) << what << ": bytes the writer took are missing";
        bool pattern = true;
        for (size_t i = 0; i < received.size() && pattern; ++i) {
            pattern = received[i] == patternByte(static_cast<int64_t>(i));
        }
        EXPECT_TRUE(pattern) << what;
    }
}

// The first signal's report waits on a standard output that nobody reads,
// with the handled signals held off on its thread, while the writer thread
// goes on towards its next write. A second SIGTERM from outside must still
// end the process (the crash path's later-signal wait), whichever thread the
// writer was in, and the file stays complete.
TEST(OutputFileCrash, SecondSignalEndsTheRunWhileTheReportIsStuck)
{
    auto* shared =
        static_cast<Shared*>(mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    for (int round = 0; round < 3; ++round) {
        const std::string path = tempPath("stuck-report.wav");
        new (shared) Shared();
        int log[2];
        ASSERT_EQ(pipe(log), 0);
        ASSERT_EQ(fcntl(log[1], F_SETFL, O_NONBLOCK), 0);
        while (write(log[1], "x", 1) == 1) {
        }  // full: the report's first write blocks
        ASSERT_EQ(fcntl(log[1], F_SETFL, 0), 0);
        fflush(stdout);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(log[0]);
            dup2(log[1], STDOUT_FILENO);
            crashWhileWriting(path, 2048, 256 * 1024, SIGTERM, false, shared);
        }
        close(log[1]);
        usleep(1000 * 1000);  // the first report is stuck by now
        kill(pid, SIGTERM);
        int status = 0;
        pid_t ended = 0;
        for (int waited = 0; waited < 200 && ended == 0; ++waited) {
            usleep(100 * 1000);
            ended = waitpid(pid, &status, WNOHANG);
        }
        if (ended == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        close(log[0]);
        ASSERT_NE(ended, 0) << "round " << round << ": the second SIGTERM did not end the run";
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 255);
        expectCompletedWave(path, shared->atSignal.load(), "round " + std::to_string(round));
        unlink(path.c_str());
    }
    munmap(shared, sizeof(Shared));
}

}  // namespace
