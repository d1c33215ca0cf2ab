// The thin layer over the C library that the core and the machines use: the
// single open file, memory blocks, texts and random numbers.
//
// Reading opens regular files only, so a directory or a FIFO named like a
// game never opens (and never blocks). Writing goes to a new file that
// replaces the target (links followed, mode kept) only through
// CommitFileImage, and only when every write and the close succeeded, so a
// failed or interrupted save never destroys the old file (vesk/replacefile.h).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vesk/core_internal.h"
#include "vesk/machine.h"
#include "vesk/replacefile.h"

namespace {

FILE* StateFP = nullptr;         // the one open file, null when none
bool FileIsWritten = false;      // opened for writing (a replacement file)
bool FileWriteFailed = false;    // a write to it came short
bool FileReadShort = false;      // a read from it came short
int FileError = 0;               // errno of the last failure, 0 when none
vesk::ReplacementFile Replacement;   // the file being written

// Closes the file; a replacement that is not committed is dropped.
void DropFile() {
    if (StateFP != nullptr) {
        std::fclose(StateFP);
        StateFP = nullptr;
    }
    Replacement.Abort();
    FileIsWritten = false;
    FileWriteFailed = false;
}

uint32_t OpenForReading(const char* name) {
    OutputInfo("  Reading from %s\n", name);
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
    int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        FileError = errno;
        OutputInfo("  ... Failed\n");
        return 0;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > INT32_MAX) {
        FileError = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        OutputInfo("  ... Failed\n");
        return 0;
    }
    if (info.st_size == 0) {
        ::close(fd);
        return 0;  // an empty file counts as missing
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    StateFP = ::fdopen(fd, "rb");
    if (StateFP == nullptr) {
        ::close(fd);
        OutputInfo("  ... Failed\n");
        return 0;
    }
    FileIsWritten = false;
    FileReadShort = false;
    return static_cast<uint32_t>(info.st_size);
}

uint32_t OpenForWriting(const char* name) {
    OutputInfo("  Writing to %s\n", name);
    int fd = Replacement.Open(name);
    // The stream writes through a second descriptor of the same file, so
    // closing it leaves the replacement's own open until it is committed.
    int streamFd = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    StateFP = streamFd < 0 ? nullptr : ::fdopen(streamFd, "w+b");
    if (StateFP == nullptr) {
        FileError = errno;
        if (streamFd >= 0) ::close(streamFd);
        Replacement.Abort();
        OutputInfo("  ... Failed\n");
        return 0;
    }
    FileIsWritten = true;
    FileWriteFailed = false;
    FileReadShort = false;
    return 1;
}

}  // namespace

// ---- File layer ---------------------------------------------------------------

uint32_t OpenFileImage(const char* name, int write) {
    CloseFileImage();
    FileError = 0;
    if (name == nullptr) {
        FileError = ENOENT;
        return 0;
    }
    return write ? OpenForWriting(name) : OpenForReading(name);
}

void CloseFileImage() { DropFile(); }

int CommitFileImage() {
    if (StateFP == nullptr || !FileIsWritten) {
        DropFile();
        FileError = EBADF;
        return -1;
    }
    bool failed = FileWriteFailed;
    if (std::fflush(StateFP) != 0) {
        failed = true;
        FileError = errno;
    }
    if (std::fclose(StateFP) != 0 && !failed) {
        failed = true;
        FileError = errno;
    }
    StateFP = nullptr;
    if (!failed && Replacement.Commit() != 0) {
        failed = true;
        FileError = errno;
    }
    DropFile();
    return failed ? -1 : 0;
}

const char* FileImageFailure() { return FileError != 0 ? std::strerror(FileError) : nullptr; }

int FileImageIsOpen() { return StateFP != nullptr; }
int FileImageIsWritten() { return StateFP != nullptr && FileIsWritten; }
int FileImageReadShort() { return FileReadShort; }
void MarkFileImageReadShort() { FileReadShort = true; }

int ReadFileImage(void* buffer, uint32_t length) {
    if (StateFP == nullptr || FileIsWritten) {
        FileReadShort = true;
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    if (std::fread(buffer, 1, length, StateFP) != length) {
        FileReadShort = true;
        return -1;
    }
    return 0;
}

int WriteFileImage(const void* buffer, uint32_t length) {
    if (StateFP == nullptr || !FileIsWritten) {
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    if (std::fwrite(buffer, 1, length, StateFP) != length) {
        if (!FileWriteFailed) FileError = errno;
        FileWriteFailed = true;
        return -1;
    }
    return 0;
}

int SeekFileImage(long offset, int origin) {
    if (StateFP == nullptr) {
        return -1;
    }
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    return std::fseek(StateFP, offset, whence);
}

long GetFileImagePointer() {
    if (StateFP == nullptr) {
        return 0;
    }
    long offset = std::ftell(StateFP);
    return offset < 0 ? 0 : offset;
}

// ---- Memory -----------------------------------------------------------------------

void* AllocateMemory(size_t size) { return std::calloc(size == 0 ? 1 : size, 1); }

void FreeMemoryBlock(void** pointer) {
    if (pointer != nullptr && *pointer != nullptr) {
        std::free(*pointer);
        *pointer = nullptr;
    }
}

void SetBlock(void* destination, int value, size_t length) {
    if (length != 0) {
        std::memset(destination, value, length);
    }
}

void CopyBlock(void* destination, const void* source, size_t length) {
    if (length != 0) {
        std::memcpy(destination, source, length);
    }
}

// ---- Texts ------------------------------------------------------------------------------

char* CopyString(char* destination, const char* source) { return std::strcpy(destination, source); }
char* CatenateString(char* destination, const char* source) { return std::strcat(destination, source); }
int CompString(const char* a, const char* b) { return std::strcmp(a, b); }
size_t StringLength(const char* text) { return std::strlen(text); }

// ---- Random numbers -------------------------------------------------------------------
// r from the C library's generator (0 .. 2,147,483,647 here), scaled to 0..n
// by r / (2,147,483,647 / n); n itself comes only for the top few r.

int Random(int n) {
    if (n <= 0) {
        return 0;  // nothing to scale to (and no division by zero)
    }
    int r = std::rand();
    return r / (INT32_MAX / n);
}

void SeedRandom(unsigned seed) { std::srand(seed); }
