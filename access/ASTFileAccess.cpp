#include "ASTFileAccess.h"

#include <limits.h>
#include <sys/stat.h>

#include <new>

#include "FieldCursor.h"

namespace {

constexpr size_t kReadBufferBytes = 64 * 1024;
// Longest path shown in a line; a longer one is cut there.
constexpr size_t kShownPathBytes = PATH_MAX;

bool reportNotOpen()
{
    printf("[AST][ERR]File is NOT open.\n");
    return false;
}

}  // namespace

bool ASTFileAccess::open(const char* path, int newMode)
{
    if (path == nullptr) {
        printf("[AST][ERR]File path is NULL.\n");
        return false;
    }
    const char* how = (newMode & ACCESS_READ_ONLY) ? "rb" : (newMode & ACCESS_WRITE_ONLY) ? "wb" : "rb+";
    FILE* opened = fopen(path, how);
    // A directory opens for reading but every read of it fails: refuse it here.
    struct stat status;
    if (opened != nullptr && fstat(fileno(opened), &status) == 0 && S_ISDIR(status.st_mode)) {
        fclose(opened);
        opened = nullptr;
    }
    if (opened == nullptr) {
        // The path comes from a command line or a manifest: as every name,
        // it reaches the terminal with its control bytes shown as '.'.
        char shown[kShownPathBytes + 1];
        copyPrintable(shown, sizeof(shown), path);
        printf("[AST][ERR]Failed to open file '%s'.\n", shown);
        return false;
    }
    if (!(newMode & ACCESS_READ_ONLY) && (newMode & ACCESS_WRITE_ONLY)) {
        // Every write reaches the kernel at once, so its failure shows at the
        // write that met it, not at a later flush. Writers of small pieces
        // keep a buffer of their own.
        setvbuf(opened, nullptr, _IONBF, 0);
    } else if (newMode & ACCESS_READ_ONLY) {
        // Readers take a frame of a few KiB at a time: 64 KiB per read(2)
        // instead of stdio's 4 KiB (a seek inside the buffer keeps it).
        readBuffer.reset(new (std::nothrow) char[kReadBufferBytes]);
        if (readBuffer != nullptr) {
            setvbuf(opened, readBuffer.get(), _IOFBF, kReadBufferBytes);
        }
    }
    file = opened;
    mode = static_cast<uint16_t>(newMode);
    return true;
}

ASTFileAccess::~ASTFileAccess()
{
    close();
}

bool ASTFileAccess::close()
{
    bool closed = true;
    if (file != nullptr) {
        closed = fclose(file) == 0;
        file = nullptr;
    }
    readBuffer.reset();
    return closed;
}

int32_t ASTFileAccess::tell()
{
    if (file == nullptr) {
        reportNotOpen();
        return -1;
    }
    return static_cast<int32_t>(ftello(file));
}

int64_t ASTFileAccess::tell64()
{
    if (file == nullptr) {
        reportNotOpen();
        return -1;
    }
    return static_cast<int64_t>(ftello(file));
}

bool ASTFileAccess::seek(int32_t offset, int whence)
{
    return seek64(offset, whence);
}

bool ASTFileAccess::seek64(int64_t offset, int whence)
{
    if (file == nullptr) {
        return reportNotOpen();
    }
    int how = (whence == ACCESS_SEEK_CUR) ? SEEK_CUR : (whence == ACCESS_SEEK_END) ? SEEK_END : SEEK_SET;
    return fseeko(file, static_cast<off_t>(offset), how) == 0;
}

int32_t ASTFileAccess::read(void* buffer, int32_t length)
{
    if (file == nullptr) {
        reportNotOpen();
        return -1;
    }
    if (mode & ACCESS_WRITE_ONLY) {
        printf("[AST][ERR]File is NOT readable, please check READ permission.\n");
        return -1;
    }
    if (length <= 0) {
        return 0;
    }
    return static_cast<int32_t>(fread(buffer, 1, static_cast<size_t>(length), file));
}

int32_t ASTFileAccess::write(const void* data, int32_t length)
{
    if (file == nullptr) {
        reportNotOpen();
        return -1;
    }
    if (mode & ACCESS_READ_ONLY) {
        printf("[AST][ERR]File is NOT writable, please check WRITE permission.\n");
        return -1;
    }
    if (length <= 0) {
        return 0;
    }
    return static_cast<int32_t>(fwrite(data, 1, static_cast<size_t>(length), file));
}

bool ASTFileAccess::isEof()
{
    if (file == nullptr) {
        reportNotOpen();
        return true;
    }
    return feof(file) != 0;
}

bool ASTFileAccess::isOpen()
{
    return file != nullptr;
}

int ASTFileAccess::descriptor() const
{
    return file != nullptr ? fileno(file) : -1;
}
