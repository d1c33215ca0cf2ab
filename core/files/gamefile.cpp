#include "vesk/gamefile.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

std::string GameFileProblem(const std::string& path) {
    // Not blocking on a named pipe: it is refused below all the same.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return std::strerror(errno);
    struct stat status {};
    const int result = ::fstat(descriptor, &status);
    const int error = errno;
    ::close(descriptor);
    if (result != 0) return std::strerror(error);
    if (S_ISDIR(status.st_mode)) return "is a folder";
    if (!S_ISREG(status.st_mode)) return "is not a file";
    if (status.st_size == 0) return "empty file";
    if (status.st_size < SmallestGameFile)
        return "the file is too short to be a game (" + std::to_string(status.st_size) + " bytes)";
    // The core's reader refuses what an int32_t can not count.
    if (status.st_size > INT32_MAX) return std::strerror(EFBIG);
    return {};
}

}  // namespace vesk
