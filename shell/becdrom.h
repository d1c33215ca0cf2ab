// CD access: one object serving the CD-ROM functions from a raw CD drive (the
// Linux CD-ROM controls, sent through the platform's CDDevice) or from a CD
// image description, an XML file (".xci") naming one file per track:
//
//   <cdromimage>
//     <track id="1" address="96" src="track01.iso" type="data"/>
//     <track id="2" address="2A30" src="track02.wav"/>
//     <track id="170" address="5DC0"/>
//   </cdromimage>
//
// "id" is the track number 1-99 (170 = the lead-out), "address" the track's
// start as a CD frame address in hexadecimal, "src" its file relative to the
// description's folder (and inside it: a name that leaves it, by ".." or
// through a link, fails its track), "type" "data" for a data track
// (anything else is audio). Data files hold raw 2,048-byte sectors from the track's start;
// audio files are any sound file the platform's file sound reads.
//
// Positions are CD frame addresses: 75 frames per second,
// address = (minutes x 60 + seconds) x 75 + frames.
#pragma once

#include "vesk/cdrom.h"

#include "platform/locker.h"
#include "platform/sound.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A looping file sound that also starts again by itself when it stops at the
// end of its file (printing "!!! force loop !!!" on standard output).
class ForceLoopFileGameSound : public platform::FileGameSound {
public:
    ForceLoopFileGameSound(int descriptor, bool looping);   // takes the descriptor over
    void SetForceLoop(bool on) { forceLoop = on; }
    bool ForceLoop() const { return forceLoop; }
    void FillBuffer(void* buffer, size_t bytes) override;

private:
    bool forceLoop = false;
    // Set while the buffer just filled followed a forced restart: a file that
    // ends again at once (an empty one) is not restarted a second time.
    bool restartedLastBuffer = false;
};

class BeCDROM {
public:
    // CD frames per second and data sector size.
    static constexpr int FramesPerSecond = 75;
    static constexpr int FramesPerMinute = 60 * FramesPerSecond;   // 4,500
    static constexpr int SectorSize = 2048;
    // The table of contents, in the drive's layout: a 4-byte header (data
    // length big-endian, first track, last track) and 100 entries of 8 bytes
    // (reserved, ADR and control with bit 2 = data track, track number,
    // reserved, then 0, minutes, seconds, frames).
    static constexpr int TocEntries = 100;
    static constexpr int TocSize = 4 + 8 * TocEntries;   // 804
    static constexpr uint8_t DataTrackBit = 0x04;
    static constexpr int LeadOutId = 170;
    // Addresses of 100 minutes and more cannot be written as the two BCD
    // digits of a CD position; an image description giving one is refused.
    static constexpr int AddressLimit = 100 * FramesPerMinute;
    // An image description is a short text; a bigger file is not one.
    static constexpr long long DescriptionSizeLimit = 1 << 20;

    struct MSF {
        int minutes;
        int seconds;
        int frames;
    };

    BeCDROM();
    ~BeCDROM();   // Close
    BeCDROM(const BeCDROM&) = delete;
    BeCDROM& operator=(const BeCDROM&) = delete;

    // Closes, then opens the source: "xci:" + path is an image description,
    // anything else a drive device. Drive: 0 or a negative error number;
    // image: the description's size in bytes, a negative error number, or -1.
    int Open(const char* source);
    // Stops playback, closes the drive; the close status, -1 when no drive
    // was open. Forgets the track files and the table of contents.
    int Close();
    // Stops audio, then reads the data sector (0 = the block at the start of
    // track 1) into 2,048 bytes at `buffer`; 0, or -1 / a negative error
    // number. A failed read leaves the buffer as it was.
    int Read(int sector, uint8_t* buffer);
    // Stops, then plays start..end (frame addresses); an end of 0 plays to
    // the end of the disc (EndOfDisc); otherwise start >= end only stops.
    int Play(int start, int end);
    int Stop();

    // The table of contents.
    int CountTrack() const { return toc[3]; }
    int FirstTrack() const { return toc[2]; }
    // Address and data flag of entry t (1-100); 0 / false outside the table.
    int GetTrackAddress(int track) const;
    bool IsDataTrack(int track) const;
    int GetLastAddress() const { return GetTrackAddress(CountTrack()); }
    // The entry after the last track holds the lead-out (track number 170).
    bool HasLeadOut() const;
    // Where the disc ends: the lead-out's start, or without one the last
    // address a CD position can name (99:59:74).
    int EndOfDisc() const;
    const uint8_t* TableOfContents() const { return toc; }

    bool ImageMode() const { return imageMode; }
    // Image mode: entry 0 = the description's folder (with its trailing '/',
    // or empty), entry k = the file of track k, relative to the folder; empty
    // for the lead-out and for a track whose file was refused (an absolute
    // name, a ".." component, no such file, not a regular file): reading or
    // playing that track fails.
    const std::vector<std::string>& TrackFiles() const { return trackFiles; }
    // True while an image audio track is playing.
    bool ImageAudioPlaying() const;
    const ForceLoopFileGameSound* ImageAudio() const { return imageAudio.get(); }
    // Test seam: track files are held inside the description's folder by
    // the resolved-path check alone, as on a kernel without openat2.
    static void UseResolvedPathCheckForTesting(bool on);

    // The CD-ROM functions' answers (what the host record gives the core).
    // TrackMax: the last track, 0 without tracks. TrackInfo: the start of
    // track 1..last (negated for a data track) or of the lead-out (last + 1);
    // any other track is not on the disc and answers -1, as without a disc.
    // Length: the lead-out's start, or the last track's without a lead-out;
    // 0 without tracks.
    int TrackMax() const;
    int TrackInfo(int track) const;
    int Length() const;

    // The host record for SetCDROMHost: every CD-ROM function forwards to
    // this object, opening the source named by `cdrom_device`.
    const CDROMHost* Host() const { return &host; }

    // Address arithmetic.
    static MSF Address2MSF(int address);
    static int MSF2Address(int minutes, int seconds, int frames);
    // The value of the leading hexadecimal digits (0-9, a-f, A-F) of the
    // counted text; reading stops at the first other byte. Values beyond the
    // range of int saturate at INT_MAX.
    static int GetHex(const char* text, int length);

private:
    int DeviceOpen(const char* path);
    int DeviceRead(int sector, uint8_t* buffer);
    int DevicePlay(int start, int end);
    int DeviceStop();
    int ImageOpen(const char* source);
    int ImageRead(int sector, uint8_t* buffer);
    int ImagePlay(int start, int end);
    int ImageStop();
    // The track t (1 <= t <= last) with start(t) <= frame < start of the
    // entry after it; 0 when none.
    int FindImageTrack(long long frame) const;
    // The last track number when it lies in 1-99, else 0.
    int ValidLastTrack() const;
    void ClearTable();

    int descriptor = -1;                 // the open drive, -1 when none
    int geometry = 0;                    // the drive's capability mask, not used further
    uint8_t toc[TocSize] = {};
    platform::Locker lock{"BeCDROM"};    // guards the descriptor
    bool imageMode = false;
    std::vector<std::string> trackFiles;
    std::unique_ptr<ForceLoopFileGameSound> imageAudio;
    // A drive play was started and not stopped since: the stop control also
    // stops the drive's motor, so a sector read sends it only after a play.
    bool deviceAudioStarted = false;
    CDROMHost host{};
};

// The CD access object, made by main before the application and deleted
// after it; NULL when none.
extern BeCDROM* cdrom;
// The CD source from the option "cdrom": "xci:" + the path of an image
// description, or a drive device path. Set at start-up on the application
// thread before the emulation thread runs.
extern std::string cdrom_device;
