// The raw CD drive as the CD access reaches it: open, close, seek, read and
// the drive controls (the Linux CD-ROM ioctl requests of linux/cdrom.h, with
// their kernel records). Every call goes through the installed CDDevice; the
// layer's own passes them to the kernel. Tests install one that answers as a
// drive does.
//
// Results are 0 or more on success (a descriptor, a count, an offset, the
// control's answer), or a negative error number (-errno).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class CDDevice {
public:
    virtual ~CDDevice() = default;
    // Opens the device read-only, without waiting for a disc; a descriptor.
    virtual int Open(const char* path);
    virtual int Close(int descriptor);
    // A drive control: `request` is the ioctl request, `argument` its record
    // or value.
    virtual int Control(int descriptor, unsigned long request, void* argument);
    // To `offset` bytes from the start; the new offset.
    virtual int64_t Seek(int descriptor, int64_t offset);
    // Up to `size` bytes; the count read (0 at the end).
    virtual int64_t Read(int descriptor, void* buffer, size_t size);
};

// The installed device calls (the layer's own unless a test installed
// others). Install only while nothing uses a drive; nullptr restores the
// layer's own.
CDDevice& CurrentCDDevice();
void SetCDDevice(CDDevice* device);

}  // namespace platform
