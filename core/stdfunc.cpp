// The thin layer over the C library that the core and the machines use: the
// single open file, memory blocks, texts and random numbers.
//
// Reading opens regular files only, so a directory or a FIFO named like a
// game never opens (and never blocks). Writing goes to a new file that
// replaces the target (links followed, mode kept) only through
// CommitFileImage, and only when every write and the close succeeded, so a
// failed or interrupted save never destroys the old file (vesk/replacefile.h).
//
// A side file (OpenSideFileImage) that is a symbolic link is followed only
// to a file whose name has the side file's own ending: a save linked into a
// synchronised folder works, a game folder from elsewhere whose "g.sav"
// leads to a file of the player's (or to where one would be made) is
// neither read nor written.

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
#include "vesk/gamefile.h"
#include "vesk/machine.h"
#include "vesk/replacefile.h"

namespace {

FILE* StateFP = nullptr;         // the one open file, null when none
bool FileIsWritten = false;      // opened for writing (a replacement file)
bool FileWriteFailed = false;    // a write to it came short
bool FileReadShort = false;      // a read from it came short
int FileError = 0;               // errno of the last failure, 0 when none
const char* FileFailureText = nullptr;  // said in place of errno's text when set
std::string RefusedLink;         // where a refused side-file link leads ("" when none)
vesk::ReplacementFile Replacement;   // the file being written

void Fail(int error, const char* text = nullptr) {
    FileError = error;
    FileFailureText = text;
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when the last component of `path` ends in `ending`.
bool HasEnding(const std::string& path, const char* ending) {
    const std::string name = NameOf(path);
    const size_t length = std::strlen(ending);
    return name.size() >= length && name.compare(name.size() - length, length, ending) == 0;
}

// `path` as a person reads it: its folder without "." and ".." and links.
std::string Shown(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string shown = real;
    std::free(real);
    return (shown == "/" ? shown : shown + "/") + NameOf(path);
}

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

// Opens `path` for reading (logged as `name`); `follow` false: a link at
// its last component is refused (ELOOP).
uint32_t OpenForReading(const char* name, const char* path, bool follow) {
    OutputInfo("  Reading from %s\n", name);
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        Fail(errno);
        OutputInfo("  ... Failed\n");
        return 0;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        Fail(errno);
    } else if (const int error = vesk::UnreadableFileError(info); error != 0) {
        Fail(error, error == EINVAL ? "not a regular file" : nullptr);
    }
    if (FileError != 0) {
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

// Opens the replacement of `path` (logged as `name`); `ending` non-null:
// the file it replaces once links are followed must have that ending.
uint32_t OpenForWriting(const char* name, const char* path, const char* ending) {
    OutputInfo("  Writing to %s\n", name);
    int fd = Replacement.Open(path);
    if (fd >= 0 && ending != nullptr && !HasEnding(Replacement.FinalPath(), ending)) {
        // The file changed into such a link after it was looked at.
        RefusedLink = Shown(Replacement.FinalPath());
        Replacement.Abort();
        OutputInfo("  ... Failed\n");
        return 0;
    }
    // The stream writes through a second descriptor of the same file, so
    // closing it leaves the replacement's own open until it is committed.
    int streamFd = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    StateFP = streamFd < 0 ? nullptr : ::fdopen(streamFd, "w+b");
    if (StateFP == nullptr) {
        Fail(errno);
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
    Fail(0);
    if (name == nullptr) {
        Fail(ENOENT);
        return 0;
    }
    return write ? OpenForWriting(name, name, nullptr) : OpenForReading(name, name, true);
}

uint32_t OpenSideFileImage(const char* name, const char* ending, int write) {
    CloseFileImage();
    Fail(0);
    if (name == nullptr || ending == nullptr) {
        Fail(ENOENT);
        return 0;
    }
    // Where the name leads once its links are followed; the name itself
    // when it is no link (it has the ending: it is base path + ending).
    const std::string final = vesk::FollowLinks(name);
    if (final.empty()) {
        Fail(errno);
    } else if (!HasEnding(final, ending)) {
        RefusedLink = Shown(final);
    } else {
        // Opened by the followed name, refusing a link there: a link made in
        // the meantime is not followed past the check.
        return write ? OpenForWriting(name, final.c_str(), ending) : OpenForReading(name, final.c_str(), false);
    }
    OutputInfo(write ? "  Writing to %s\n" : "  Reading from %s\n", name);
    OutputInfo("  ... Failed\n");
    return 0;
}

void CloseFileImage() {
    DropFile();
    RefusedLink.clear();
}

int CommitFileImage() {
    if (StateFP == nullptr || !FileIsWritten) {
        DropFile();
        Fail(EBADF);
        return -1;
    }
    bool failed = FileWriteFailed;
    if (std::fflush(StateFP) != 0) {
        failed = true;
        Fail(errno);
    }
    if (std::fclose(StateFP) != 0 && !failed) {
        failed = true;
        Fail(errno);
    }
    StateFP = nullptr;
    if (!failed && Replacement.Commit() != 0) {
        failed = true;
        Fail(errno);
    }
    DropFile();
    return failed ? -1 : 0;
}

const char* FileImageFailure() {
    if (FileError == 0) return nullptr;
    return FileFailureText != nullptr ? FileFailureText : std::strerror(FileError);
}

int FileImageError() { return FileError; }

const char* FileImageRefusedLink() { return RefusedLink.empty() ? nullptr : RefusedLink.c_str(); }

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
        if (std::ferror(StateFP)) {
            Fail(errno != 0 ? errno : EIO);
        } else {
            Fail(EIO, "it ended before its size");
        }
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
        if (!FileWriteFailed) Fail(errno);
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
