// A small disc in memory for the PC Engine's CD-ROM unit: a data track, an
// audio track, another data track and the lead-out. Every data sector holds
// a pattern of its own number, so reads anywhere give known bytes.
#pragma once

#include <cstdint>

#include "vesk/cdrom.h"

namespace vfuzz {

namespace fakedisc {
// Track starts as CD frame addresses; entry 4 is the lead-out.
inline constexpr int TrackStart[] = {0, 150, 3150, 6150, 9150};
inline constexpr int LastTrack = 3;

inline int Initialize(void*) { return 0; }
inline int Finalize(void*) { return 0; }
inline void ReadSector(void*, uint8_t* buffer, int sector) {
    // Past the disc's end a read fails and leaves the buffer alone.
    if (sector < 0 || sector >= TrackStart[4] - TrackStart[1]) return;
    for (int i = 0; i < CDSectorSize; ++i) buffer[i] = static_cast<uint8_t>(sector * 7 + i * 13);
}
inline void PlayFrame(void*, int, int) {}
inline void PlayTrack(void*, int, int) {}
inline void Stop(void*) {}
inline int TrackMax(void*) { return LastTrack; }
inline int TrackInfo(void*, int track) {
    if (track < 1 || track > LastTrack + 1) return -1;
    const int start = TrackStart[track];
    return track == 2 || track == LastTrack + 1 ? start : -start;
}
inline int Length(void*) { return TrackStart[4]; }
}  // namespace fakedisc

inline const CDROMHost* FakeDiscHost() {
    static const CDROMHost host = {nullptr,
                                   fakedisc::Initialize,
                                   fakedisc::Finalize,
                                   fakedisc::ReadSector,
                                   fakedisc::PlayFrame,
                                   fakedisc::PlayTrack,
                                   fakedisc::Stop,
                                   fakedisc::TrackMax,
                                   fakedisc::TrackInfo,
                                   fakedisc::Length};
    return &host;
}

}  // namespace vfuzz
