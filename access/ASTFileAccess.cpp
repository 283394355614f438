#include "ASTFileAccess.h"

#include <new>

namespace {
constexpr size_t kWriteBufferBytes = 256 * 1024;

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
    if (opened == nullptr) {
        printf("[AST][ERR]Failed to open file '%s'.\n", path);
        return false;
    }
    if ((newMode & ACCESS_WRITE_ONLY) && !writeBuffer) {
        // Without the buffer the stream keeps stdio's own.
        writeBuffer.reset(new (std::nothrow) char[kWriteBufferBytes]);
        if (writeBuffer && setvbuf(opened, writeBuffer.get(), _IOFBF, kWriteBufferBytes) == 0) {
            bufferedFile = opened;
        } else {
            writeBuffer.reset();
        }
    }
    file = opened;
    mode = static_cast<uint16_t>(newMode);
    return true;
}

bool ASTFileAccess::close()
{
    if (file != nullptr) {
        fclose(file);
        if (file == bufferedFile) {
            writeBuffer.reset();
            bufferedFile = nullptr;
        }
        file = nullptr;
    }
    return true;
}

int32_t ASTFileAccess::tell()
{
    if (file == nullptr) {
        reportNotOpen();
        return -1;
    }
    return static_cast<int32_t>(ftello(file));
}

bool ASTFileAccess::seek(int32_t offset, int whence)
{
    if (file == nullptr) {
        return reportNotOpen();
    }
    int how = (whence == ACCESS_SEEK_CUR) ? SEEK_CUR : (whence == ACCESS_SEEK_END) ? SEEK_END : SEEK_SET;
    return fseeko(file, offset, how) == 0;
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
