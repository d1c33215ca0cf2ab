// The CD-ROM functions, forwarded to the host's implementation.

#include "vesk/cdrom.h"

#include <atomic>

namespace {

// Set by the host before the emulation thread starts; atomic so a host that
// swaps it between runs is seen whole by the next run.
std::atomic<const CDROMHost*> InstalledHost{nullptr};

// The acquire load pairs with the release store in SetCDROMHost, so a thread that sees a new
// pointer also sees the fields filled in before it was installed. Only the pointer is kept, so the
// record must outlive the calls that use it.
const CDROMHost* Host() { return InstalledHost.load(std::memory_order_acquire); }

}  // namespace

void SetCDROMHost(const CDROMHost* host) { InstalledHost.store(host, std::memory_order_release); }

const CDROMHost* GetCDROMHost() { return Host(); }

int InitializeCD() {
    // The pointer is read once per call, so the null test and the call use the same host even when
    // another one is installed in between.
    const CDROMHost* host = Host();
    if (host == nullptr || host->initialize == nullptr) return -1;
    return host->initialize(host->context);
}

int FinalizeCD() {
    const CDROMHost* host = Host();
    // With no host, or none of this entry, the result is 0, while InitializeCD gives -1.
    if (host == nullptr || host->finalize == nullptr) return 0;
    return host->finalize(host->context);
}

void ReadCDSector(uint8_t* buffer, int sector) {
    const CDROMHost* host = Host();
    // When this returns early the buffer keeps its old bytes, and the caller gets no sign of it.
    if (host == nullptr || host->readSector == nullptr || buffer == nullptr) return;
    host->readSector(host->context, buffer, sector);
}

void PlayCDFrame(int start, int end) {
    const CDROMHost* host = Host();
    if (host == nullptr || host->playFrame == nullptr) return;
    host->playFrame(host->context, start, end);
}

void PlayCDTrack(int first, int last) {
    const CDROMHost* host = Host();
    if (host == nullptr || host->playTrack == nullptr) return;
    host->playTrack(host->context, first, last);
}

void StopCD() {
    const CDROMHost* host = Host();
    if (host == nullptr || host->stop == nullptr) return;
    host->stop(host->context);
}

int GetCDTrackMax() {
    const CDROMHost* host = Host();
    if (host == nullptr || host->trackMax == nullptr) return -1;
    return host->trackMax(host->context);
}

int GetCDTrackInfo(int track) {
    const CDROMHost* host = Host();
    if (host == nullptr || host->trackInfo == nullptr) return -1;
    return host->trackInfo(host->context, track);
}

int GetCDLength() {
    const CDROMHost* host = Host();
    if (host == nullptr || host->length == nullptr) return -1;
    return host->length(host->context);
}
