// The raw CD drive calls, passed to the kernel.
#include "platform/cddevice.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

// Call it straight after the failed call, before errno can change. The -EIO fallback keeps the
// result negative even if errno is 0.
int Error() { return errno > 0 ? -errno : -EIO; }

CDDevice systemDevice;
std::atomic<CDDevice*> installed{nullptr};

}  // namespace

int CDDevice::Open(const char* path) {
    // Non-blocking so that a drive without a disc still opens.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0 ? fd : Error();
}

int CDDevice::Close(int descriptor) { return close(descriptor) == 0 ? 0 : Error(); }

// Non-negative ioctl results pass through unchanged, as some requests return a value there.
int CDDevice::Control(int descriptor, unsigned long request, void* argument) {
    const int result = ioctl(descriptor, request, argument);
    return result >= 0 ? result : Error();
}

int64_t CDDevice::Seek(int descriptor, int64_t offset) {
    const off_t result = lseek(descriptor, off_t(offset), SEEK_SET);
    return result >= 0 ? int64_t(result) : Error();
}

// Retries only when a signal interrupts the read; a short count or 0 goes back to the caller as it
// is.
int64_t CDDevice::Read(int descriptor, void* buffer, size_t size) {
    for (;;) {
        const ssize_t got = read(descriptor, buffer, size);
        if (got >= 0) return int64_t(got);
        if (errno != EINTR) return Error();
    }
}

CDDevice& CurrentCDDevice() {
    // Loaded once, so the null test and the dereference see the same pointer.
    CDDevice* device = installed.load();
    return device != nullptr ? *device : systemDevice;
}

// Null restores systemDevice. The pointer is not owned, so the device must outlive its use.
void SetCDDevice(CDDevice* device) { installed.store(device); }

}  // namespace platform
