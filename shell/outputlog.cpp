#include "outputlog.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace outputlog {

namespace {

constexpr size_t KeptBytes = 16384;

std::mutex copyLock;
bool copying = false;
std::string copy;

ssize_t WriteOut(void*, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;   // a closed or full output loses the log, not the copy
        done += size_t(n);
    }
    std::lock_guard guard(copyLock);
    if (copying) {
        copy.append(data, size);
        if (copy.size() > KeptBytes) copy.erase(0, copy.size() - KeptBytes);
    }
    return ssize_t(size);
}

}  // namespace

bool Install()
{
    cookie_io_functions_t functions{};
    functions.write = WriteOut;
    FILE* stream = fopencookie(nullptr, "w", functions);
    if (stream == nullptr) return false;
    std::fflush(stdout);
    std::setvbuf(stream, nullptr, _IOLBF, 0);
    // The C library's stdout is a variable that may be set; everything
    // printed through it (the core's log included) now passes here.
    stdout = stream;
    return true;
}

void BeginCapture()
{
    std::lock_guard guard(copyLock);
    copying = true;
    copy.clear();
}

std::string EndCapture()
{
    std::fflush(stdout);
    std::lock_guard guard(copyLock);
    copying = false;
    std::string result;
    result.swap(copy);
    return result;
}

}  // namespace outputlog
