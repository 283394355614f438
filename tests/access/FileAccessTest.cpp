// File access: misuse lines and results, modes, seeking and end of file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "access/ASTFileAccess.h"
#include "tests/tool/Capture.h"

namespace {

// Writes bytes to a file in the test directory and returns its path; the caller unlinks it. The
// process id keeps test processes that run at the same time apart. The stream is a temporary,
// closed at the end of its statement, so the contents are complete before the path is used.
std::string tempFile(const char* name, const std::string& bytes)
{
    std::string path = testing::TempDir() + "vantrel-access-" + std::to_string(getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

const char kNotOpen[] = "[AST][ERR]File is NOT open.\n";

// Without a stream isOpen and close stay silent, and close even succeeds. The other operations
// print the same line and answer with their failure value: -1 for tell, read and write, false for
// seek, and true for isEof.
TEST(FileAccess, EveryOperationWithoutAStream)
{
    ASTFileAccess access;
    EXPECT_EQ(access.getMode(), ACCESS_BASE);
    EXPECT_EQ(captureStdout([&] { EXPECT_FALSE(access.isOpen()); }), "");
    EXPECT_EQ(captureStdout([&] { EXPECT_TRUE(access.isEof()); }), kNotOpen);
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(access.tell(), -1); }), kNotOpen);
    EXPECT_EQ(captureStdout([&] { EXPECT_FALSE(access.seek(0, 0)); }), kNotOpen);
    char buffer[4];
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(access.read(buffer, 4), -1); }), kNotOpen);
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(access.write("abcd", 4), -1); }), kNotOpen);
    EXPECT_EQ(captureStdout([&] { EXPECT_TRUE(access.close()); }), "");
}

TEST(FileAccess, OpenFailures)
{
    ASTFileAccess access;
    EXPECT_EQ(captureStdout([&] { EXPECT_FALSE(access.open(nullptr, 5)); }), "[AST][ERR]File path is NULL.\n");
    EXPECT_EQ(captureStdout([&] { EXPECT_FALSE(access.open("/no/such/file.wav", 5)); }),
              "[AST][ERR]Failed to open file '/no/such/file.wav'.\n");
    EXPECT_FALSE(access.isOpen());
    EXPECT_EQ(access.getMode(), ACCESS_BASE) << "a failed open keeps the previous mode";
    // ESC, BEL, CR and a C1 byte of a missing path reach the line as '.'.
    EXPECT_EQ(captureStdout([&] {
                  EXPECT_FALSE(access.open("/no/such/\033]0;t\007\r\x9b"
                                           "2J.wav",
                                           5));
              }),
              "[AST][ERR]Failed to open file '/no/such/.]0;t...2J.wav'.\n");
    // A directory opens as a stream but holds no bytes; every mode refuses it.
    const std::string directory = testing::TempDir();
    // The braces give the last element the type int like the other two, since the list needs one
    // common type.
    for (int mode : {ACCESS_READ_ONLY | ACCESS_BASE, ACCESS_WRITE_ONLY | ACCESS_BASE, int{ACCESS_BASE}}) {
        EXPECT_EQ(captureStdout([&] { EXPECT_FALSE(access.open(directory.c_str(), mode)); }),
                  "[AST][ERR]Failed to open file '" + directory + "'.\n")
            << "mode " << mode;
        EXPECT_FALSE(access.isOpen());
    }
}

// The old contents are longer than what is written, so without truncation the file would end up as
// "new contents".
TEST(FileAccess, WriteOnlyTruncatesAndRefusesReads)
{
    const std::string path = tempFile("wo", "old contents");
    ASTFileAccess access;
    ASSERT_TRUE(access.open(path.c_str(), ACCESS_WRITE_ONLY | ACCESS_BASE));
    EXPECT_EQ(access.tell(), 0);
    char buffer[4];
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(access.read(buffer, 4), -1); }),
              "[AST][ERR]File is NOT readable, please check READ permission.\n");
    EXPECT_EQ(access.write("new", 3), 3);
    // Closed before the file is read back, so that no written byte is still waiting in a buffer.
    access.close();
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "new");
    unlink(path.c_str());
}

TEST(FileAccess, ReadOnlyRefusesWritesAndReportsTheEnd)
{
    const std::string path = tempFile("ro", "0123456789");
    ASTFileAccess access;
    ASSERT_TRUE(access.open(path.c_str(), ACCESS_READ_ONLY | ACCESS_BASE));
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(access.write("x", 1), -1); }),
              "[AST][ERR]File is NOT writable, please check WRITE permission.\n");
    // Whence 2 counts from the end and 1 from the current position: the seeks lead to 10, then 6,
    // then 6 - 2 = 4.
    ASSERT_TRUE(access.seek(0, 2));
    EXPECT_EQ(access.tell(), 10);
    ASSERT_TRUE(access.seek(6, 7));  // any other whence: from the start
    EXPECT_EQ(access.tell(), 6);
    ASSERT_TRUE(access.seek(-2, 1));
    EXPECT_EQ(access.tell(), 4);
    char buffer[16];
    EXPECT_EQ(access.read(buffer, 6), 6);  // ends exactly at the last byte
    // Reading the last byte does not yet report the end; that takes a read that asks for more than
    // is left, as the next one does with 10 bytes wanted and 4 available.
    EXPECT_FALSE(access.isEof());
    ASSERT_TRUE(access.seek(6, 0));
    EXPECT_EQ(access.read(buffer, 10), 4);
    EXPECT_TRUE(access.isEof());
    // Built with a length, because read puts no terminator after the bytes.
    EXPECT_EQ(std::string(buffer, 4), "6789");
    access.close();
    EXPECT_FALSE(access.isOpen());
    unlink(path.c_str());
}

TEST(FileAccess, ModeFourReadsAndWritesAnExistingFile)
{
    const std::string path = tempFile("rw", "abcdef");
    ASTFileAccess access;
    ASSERT_TRUE(access.open(path.c_str(), ACCESS_BASE));
    char buffer[3];
    EXPECT_EQ(access.read(buffer, 3), 3);
    // C streams open for both directions need a positioning call between a read and a write.
    // Moving by 0 from the current position meets that and stays at offset 3, so "XY" replaces
    // "de" and the "f" survives.
    ASSERT_TRUE(access.seek(0, 1));  // switch from reading to writing
    EXPECT_EQ(access.write("XY", 2), 2);
    access.close();
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "abcXYf");
    EXPECT_FALSE(access.open("/no/such/dir/f", ACCESS_BASE)) << "mode 4 does not create";
    unlink(path.c_str());
}

}  // namespace
