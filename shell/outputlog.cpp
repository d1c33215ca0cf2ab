#include "outputlog.h"

#include <atomic>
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
// The last byte the log wrote to file descriptor 1 was not a newline: a
// step of the core that prints its result later ("  Allocate 4 x 16k ROM
// Bank " ... " Ok\n") is still on its line.
std::atomic<bool> lineOpen{false};
bool installed = false;

// A closed or full output loses what was written, not the copy.
void WriteAll(int descriptor, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(descriptor, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
}

ssize_t WriteOut(void*, const char* data, size_t size)
{
    WriteAll(STDOUT_FILENO, data, size);
    if (size > 0) lineOpen = data[size - 1] != '\n';
    std::lock_guard guard(copyLock);
    if (copying) {
        copy.append(data, size);
        if (copy.size() > KeptBytes) copy.erase(0, copy.size() - KeptBytes);
    }
    return ssize_t(size);
}

// Every message on standard error starts on a line of its own: standard
// output and standard error are mostly the same terminal or file, and a
// message written while the log's line is still open would run on at its
// end. That line is ended first (in the log, where it belongs).
ssize_t WriteError(void*, const char* data, size_t size)
{
    std::fflush(stdout);
    if (lineOpen) (void)WriteOut(nullptr, "\n", 1);
    WriteAll(STDERR_FILENO, data, size);
    return ssize_t(size);
}

FILE* OpenStream(ssize_t (*write)(void*, const char*, size_t), int buffering)
{
    cookie_io_functions_t functions{};
    functions.write = write;
    FILE* stream = fopencookie(nullptr, "w", functions);
    if (stream != nullptr) std::setvbuf(stream, nullptr, buffering, 0);
    return stream;
}

}  // namespace

bool Install()
{
    if (installed) return true;
    FILE* out = OpenStream(WriteOut, _IOLBF);
    FILE* error = OpenStream(WriteError, _IONBF);
    if (out == nullptr || error == nullptr) {
        if (out != nullptr) std::fclose(out);
        if (error != nullptr) std::fclose(error);
        return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // The C library's stdout and stderr are variables that may be set;
    // everything printed through them (the core's log and warnings
    // included) now passes here.
    stdout = out;
    stderr = error;
    installed = true;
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
