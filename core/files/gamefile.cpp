/*
 * Checks whether a path can serve as a game file, answering with the reason it can't or an empty
 * string. Type and size are judged from the opened descriptor; the contents are not read.
 */
#include "vesk/gamefile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

int UnreadableFileError(const struct stat& status) {
    if (S_ISDIR(status.st_mode)) return EISDIR;
    if (!S_ISREG(status.st_mode)) return EINVAL;
    // A size of 2147483647 bytes still passes; one byte more gives EFBIG.
    if (status.st_size > INT32_MAX) return EFBIG;
    return 0;
}

std::string GameFileProblem(const std::string& path) {
    // Not blocking on a named pipe: it is refused below all the same.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return std::strerror(errno);
    struct stat status {};
    const int result = ::fstat(descriptor, &status);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(descriptor);
    if (result != 0) return std::strerror(error);
    switch (UnreadableFileError(status)) {
    case EISDIR: return "is a folder";
    case EINVAL: return "is not a file";
    case EFBIG: return std::strerror(EFBIG);
    default: break;
    }
    // Tested before the minimum size, so zero bytes gets its own message.
    if (status.st_size == 0) return "empty file";
    if (status.st_size < SmallestGameFile)
        return "the file is too short to be a game (" + std::to_string(status.st_size) + " bytes)";
    return {};
}

}  // namespace vesk
