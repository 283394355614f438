// Memory access: every sequence of operations gives the results and lines
// that file access gives over a file of the same bytes, since readers fed
// from memory must behave as they do on files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "access/ASTFileAccess.h"
#include "access/ASTMemoryAccess.h"
#include "tests/tool/Capture.h"

namespace {

// The calls that transcript can replay on either kind of access.
enum class Op { Read, Seek, Tell, Eof, Write, Close, IsOpen };

// One call with its arguments. Only Seek looks at whence. For Write the value is a length taken
// from the two-character text "xy", so it must not exceed 2.
struct Step {
    Op op;
    int32_t value;  // read length or seek offset
    int whence;
};

// A stream's contents and the calls to make on it. It holds no expected results, because file
// access supplies them when the test runs.
struct Case {
    const char* name;
    std::string bytes;
    std::vector<Step> steps;
};

// What each step returned and printed, one line per step.
std::string transcript(ASTDataAccess& access, const std::vector<Step>& steps)
{
    std::string text;
    for (const Step& step : steps) {
        std::string result;
        // Each call is captured by itself, so that a printed line is tied to the step that caused
        // it. The lambda sets result through its reference capture.
        const std::string printed = captureStdout([&] {
            switch (step.op) {
            case Op::Read: {
                // A length of zero or less gets an empty buffer, but the access still receives the
                // original value, so its handling of negative lengths is compared too.
                std::string buffer(step.value > 0 ? static_cast<size_t>(step.value) : 0, '\0');
                const int32_t count = access.read(&buffer[0], step.value);
                result = "read " + std::to_string(count);
                // Only the bytes really read are shown; a count of -1 must not reach substr as a
                // length.
                if (count > 0) {
                    result += " '" + buffer.substr(0, static_cast<size_t>(count)) + "'";
                }
                break;
            }
            case Op::Seek: result = "seek " + std::to_string(access.seek(step.value, step.whence)); break;
            case Op::Tell: result = "tell " + std::to_string(access.tell()); break;
            case Op::Eof: result = "eof " + std::to_string(access.isEof()); break;
            case Op::Write: result = "write " + std::to_string(access.write("xy", step.value)); break;
            case Op::Close: result = "close " + std::to_string(access.close()); break;
            case Op::IsOpen: result = "open " + std::to_string(access.isOpen()); break;
            }
        });
        // read(4) over "0123456789" gives "read 4 '0123' | " and a newline; a message the call
        // printed would follow the bar.
        text += result + " | " + printed + "\n";
    }
    return text;
}

Step read(int32_t length)
{
    return {Op::Read, length, 0};
}
Step seek(int32_t offset, int whence)
{
    return {Op::Seek, offset, whence};
}
const Step kTell{Op::Tell, 0, 0};
const Step kEof{Op::Eof, 0, 0};

// The cases dwell on the end of the stream, where the two kinds could most easily differ. In the
// first, the reads of 4 return 4, 4 and then the 2 bytes left of ten, with the end flag checked in
// between. Whence 7 in the third stands for an origin outside the three named ones.
const Case kCases[] = {
    {"pieces across the end", "0123456789", {read(4), kEof, read(4), read(4), kEof, read(1), kEof, kTell}},
    {"a read that ends exactly at the end", "0123456789", {read(10), kEof, kTell, read(1), kEof}},
    {"seeks from each origin",
     "0123456789",
     {seek(3, ACCESS_SEEK_SET), read(2), seek(2, ACCESS_SEEK_CUR), read(1), seek(-3, ACCESS_SEEK_END), read(5),
      seek(6, 7), kTell, read(1)}},
    {"a seek clears the end", "0123", {read(8), kEof, seek(0, ACCESS_SEEK_SET), kEof, read(2)}},
    {"seeks past the end and before the start",
     "0123",
     {seek(10, ACCESS_SEEK_SET), kTell, kEof, read(1), kEof, seek(-5, ACCESS_SEEK_END), kTell, seek(-1, 0), kTell,
      seek(-11, ACCESS_SEEK_CUR), kTell}},
    {"reads of no bytes", "0123", {read(0), read(-3), kEof, kTell}},
    {"an empty stream", "", {kEof, read(1), kEof, seek(0, ACCESS_SEEK_END), kTell, read(0)}},
    {"writes are refused", "0123", {{Op::Write, 2, 0}, {Op::Write, 0, 0}, kTell}},
    {"after close",
     "0123",
     {{Op::Close, 0, 0}, {Op::IsOpen, 0, 0}, read(1), seek(0, 0), kTell, kEof, {Op::Write, 2, 0}, {Op::Close, 0, 0}}},
};

TEST(MemoryAccess, AnswersAsFileAccessOverTheSameBytes)
{
    for (const Case& c : kCases) {
        const std::string path = testing::TempDir() + "vantrel-memory-" + std::to_string(getpid());
        std::ofstream(path, std::ios::binary) << c.bytes;
        ASTFileAccess file;
        ASSERT_TRUE(file.open(path.c_str(), ACCESS_READ_ONLY | ACCESS_BASE));
        // The file's transcript is the expectation, so a change in how file access behaves or
        // words its messages has to be matched by memory access.
        const std::string expected = transcript(file, c.steps);
        // The "after close" case has closed the file already; closing again is harmless and prints
        // nothing.
        file.close();
        unlink(path.c_str());

        // The bytes belong to the case, which outlives this object, so the pointer stays valid
        // through the whole transcript.
        ASTMemoryAccess memory(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(transcript(memory, c.steps), expected) << c.name;
    }
}

// Memory access has no path to open: it refuses silently, without the error line that file access
// prints. It counts as open from construction, even over a null pointer and no bytes.
TEST(MemoryAccess, OpensNoPath)
{
    ASTMemoryAccess memory(nullptr, 0);
    EXPECT_EQ(captureStdout([&] { EXPECT_FALSE(memory.open("/dev/null", ACCESS_READ_ONLY | ACCESS_BASE)); }), "");
    EXPECT_TRUE(memory.isOpen()) << "a refused open leaves the bytes open";
}

}  // namespace
