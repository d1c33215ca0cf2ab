// The CD-ROM functions: the nine plain calls through which the PC Engine's
// CD-ROM² interface reaches a CD. The core only forwards them to the host's
// implementation (a drive or a CD image, provided by the desktop shell, or a
// fake disc in the tests), installed with SetCDROMHost while no emulation
// thread runs. Without a host there is no disc: the calls answer as for a
// missing CD.
//
// Positions are absolute CD frame addresses: 75 frames per second,
// address = (minutes x 60 + seconds) x 75 + frames. Data sectors are
// 2,048 bytes. All calls run on the emulation thread.
#pragma once

#include <cstdint>

// A data sector's size in bytes.
inline constexpr int CDSectorSize = 2048;

// The host's implementation; every member may be null (treated as "no such
// operation": the call answers as without a host). `context` is handed back
// to every operation unchanged.
struct CDROMHost {
    void* context;
    // (Re)opens the disc: 0 or more on success, negative on failure.
    int (*initialize)(void* context);
    // Closes the disc; its result.
    int (*finalize)(void* context);
    // Reads the data sector (logical block, 0 = the block at the start of
    // track 1) into 2,048 bytes at `buffer`; on failure it leaves the buffer
    // as it was.
    void (*readSector)(void* context, uint8_t* buffer, int sector);
    // Plays CD audio from start to end (frame addresses); an end of 0 plays
    // to the end of the disc, otherwise start >= end only stops.
    void (*playFrame)(void* context, int start, int end);
    // Plays from the start of track `first` to the start of track `last`.
    void (*playTrack)(void* context, int first, int last);
    void (*stop)(void* context);
    // The last track's number as a plain number (not BCD).
    int (*trackMax)(void* context);
    // The start of a track (1-based; last + 1 is the lead-out) as a frame
    // address, negated for a data track; -1 for a track not on the disc.
    int (*trackInfo)(void* context, int track);
    // Where the disc ends: the lead-out's start (the last track's when
    // there is no lead-out).
    int (*length)(void* context);
};

// Installs the host's implementation (the record must outlive its use);
// null removes it. Call only while no emulation thread runs.
void SetCDROMHost(const CDROMHost* host);
const CDROMHost* GetCDROMHost();

// The CD-ROM functions. Without a host: InitializeCD -1, FinalizeCD 0,
// GetCDTrackMax, GetCDTrackInfo and GetCDLength -1, the others do nothing.
int InitializeCD();
int FinalizeCD();
void ReadCDSector(uint8_t* buffer, int sector);
void PlayCDFrame(int start, int end);
void PlayCDTrack(int first, int last);
void StopCD();
int GetCDTrackMax();
int GetCDTrackInfo(int track);
int GetCDLength();
