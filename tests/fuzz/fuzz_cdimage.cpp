// libFuzzer target: the desktop shell's CD access (BeCDROM).
//  - An input that does not start with a zero byte is a CD image
//    description (".xci"), written into a folder in memory that holds a few
//    track files of every kind (whole and partial sectors, an empty file, a
//    sound file, a file in a sub-folder, a link, a folder, a named pipe).
//  - An input that starts with a zero byte is a drive: the rest are the
//    answers of the raw drive calls (the platform's CDDevice), one after
//    another, so the table of contents and every read come from the input.
// Each opens the source, reads the whole table of contents through the
// object and its host record, and reads sectors around the start of every
// track and beyond the disc; a drive also plays and stops. A crash, a leak,
// undefined behaviour, a run that never ends or a failed read that changed
// the buffer fails.
#include <linux/cdrom.h>
#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "becdrom.h"
#include "fuzz_support.h"
#include "platform/cddevice.h"

namespace {

std::filesystem::path Folder;

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_cdimage: %s\n", what);
    std::abort();
}

// Drive answers taken from the input; zeros once it is used up.
class ScriptedDrive : public platform::CDDevice {
public:
    void Start(const uint8_t* data, size_t size) {
        next_ = data;
        end_ = data + size;
    }
    int Open(const char*) override { return Byte() < 0xF0 ? 7 : -ENOENT; }
    int Close(int) override { return Byte() < 0xF0 ? 0 : -EIO; }
    int Control(int, unsigned long request, void* argument) override {
        const uint8_t verdict = Byte();
        if (verdict >= 0xF0) return -EIO;
        switch (request) {
        case CDROM_GET_CAPABILITY:
            return Byte();
        case CDROMREADTOCHDR: {
            auto* header = static_cast<cdrom_tochdr*>(argument);
            header->cdth_trk0 = Byte();
            header->cdth_trk1 = Byte();
            return 0;
        }
        case CDROMREADTOCENTRY: {
            auto* entry = static_cast<cdrom_tocentry*>(argument);
            const uint8_t control = Byte();
            entry->cdte_adr = control >> 4;
            entry->cdte_ctrl = control & 0x0F;
            if (entry->cdte_format == CDROM_MSF) {
                entry->cdte_addr.msf.minute = Byte();
                entry->cdte_addr.msf.second = Byte();
                entry->cdte_addr.msf.frame = Byte();
            } else {
                entry->cdte_addr.lba = static_cast<int>(Byte()) << 8 | Byte();
            }
            return 0;
        }
        default:
            return 0;
        }
    }
    int64_t Seek(int, int64_t offset) override {
        const uint8_t verdict = Byte();
        if (verdict >= 0xF0) return -EIO;
        return verdict >= 0xE0 ? offset + 1 : offset;
    }
    int64_t Read(int, void* buffer, size_t size) override {
        const uint8_t verdict = Byte();
        if (verdict >= 0xF0) return -EIO;
        // A whole read, a short one or the end of the disc.
        size_t count = verdict < 0xC0 ? size : verdict < 0xE0 ? size / (verdict - 0xBF) : 0;
        std::memset(buffer, verdict, count);
        return static_cast<int64_t>(count);
    }

private:
    uint8_t Byte() { return next_ < end_ ? *next_++ : 0; }
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
};

ScriptedDrive Drive;

void WriteTrackFile(const char* name, size_t bytes) {
    std::string content(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) content[i] = static_cast<char>(i / 2048 * 31 + i * 7);
    if (!vfuzz::WriteFile(Folder / name, reinterpret_cast<const uint8_t*>(content.data()), content.size()))
        Fail("can not write the track files");
}

// A failed read leaves the buffer as it was.
void ReadAndCheck(BeCDROM& cd, int sector) {
    uint8_t buffer[BeCDROM::SectorSize];
    std::memset(buffer, 0xA5, sizeof buffer);
    if (cd.Read(sector, buffer) == 0) return;
    for (uint8_t byte : buffer)
        if (byte != 0xA5) Fail("a failed read changed the buffer");
}

// Everything the emulation may ask of an open disc.
void Exercise(BeCDROM& cd, bool drive) {
    const CDROMHost* host = cd.Host();
    volatile int sink = cd.CountTrack() + cd.FirstTrack() + cd.GetLastAddress() + cd.EndOfDisc() + cd.TrackMax() +
                        cd.Length() + host->trackMax(host->context) + host->length(host->context) +
                        (cd.HasLeadOut() ? 1 : 0);
    for (int i = 0; i < BeCDROM::TocSize; ++i) sink = sink + cd.TableOfContents()[i];
    for (int track = -1; track <= BeCDROM::TocEntries + 1; ++track) {
        sink = sink + cd.GetTrackAddress(track) + cd.TrackInfo(track) + host->trackInfo(host->context, track) +
               (cd.IsDataTrack(track) ? 1 : 0);
        (void)BeCDROM::Address2MSF(cd.GetTrackAddress(track));
    }
    for (const std::string& file : cd.TrackFiles()) sink = sink + static_cast<int>(file.size());
    (void)sink;

    for (int sector : {0, 1, -1, -2, INT_MAX, INT_MIN, BeCDROM::AddressLimit}) ReadAndCheck(cd, sector);
    const int first = cd.GetTrackAddress(1);
    for (int track = 1; track <= cd.TrackMax() + 1; ++track) {
        const int start = cd.GetTrackAddress(track) - first;
        for (int step : {-1, 0, 1, 2, 3}) ReadAndCheck(cd, start + step);
    }
    // Audio only from a drive: an image's sound track would need the sound device.
    if (drive) {
        (void)cd.Play(cd.GetTrackAddress(1), 0);
        (void)cd.Play(0, INT_MAX);
        (void)cd.Play(cd.GetTrackAddress(2), cd.GetTrackAddress(1));
        host->playTrack(host->context, 1, cd.TrackMax());
        host->playFrame(host->context, first, first + 75);
        ReadAndCheck(cd, 0);
        host->stop(host->context);
        (void)cd.Stop();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vfuzz::QuietLog();
    Folder = vfuzz::ScratchFolder("vesk-fuzz-cd-");
    WriteTrackFile("data.iso", 4 * 2048);
    WriteTrackFile("half.iso", 3 * 1024);
    WriteTrackFile("empty.iso", 0);
    WriteTrackFile("tone.wav", 4000);
    std::error_code error;
    std::filesystem::create_directory(Folder / "sub", error);
    WriteTrackFile("sub/inner.iso", 2 * 2048);
    std::filesystem::create_directory(Folder / "folder", error);
    std::filesystem::create_symlink("data.iso", Folder / "link.iso", error);
    if (::mkfifo((Folder / "pipe").c_str(), 0600) != 0) Fail("can not make the named pipe");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return -1;
    BeCDROM cd;
    if (data[0] == 0) {
        Drive.Start(data + 1, size - 1);
        platform::SetCDDevice(&Drive);
        cdrom_device = "/dev/fuzzed-drive";
        if (cd.Open(cdrom_device.c_str()) == 0) Exercise(cd, true);
        (void)cd.Close();
        // Once more through the host record, as the emulation opens it.
        if (cd.Host()->initialize(cd.Host()->context) == 0) Exercise(cd, true);
        (void)cd.Host()->finalize(cd.Host()->context);
        platform::SetCDDevice(nullptr);
        return 0;
    }
    const std::filesystem::path description = Folder / "disc.xci";
    if (!vfuzz::WriteFile(description, data, size)) Fail("can not write the description");
    const std::string source = "xci:" + description.string();
    if (cd.Open(source.c_str()) >= 0) Exercise(cd, false);
    (void)cd.Close();
    // Opening twice replaces the first disc.
    cdrom_device = source;
    if (cd.Host()->initialize(cd.Host()->context) >= 0 && cd.Open(source.c_str()) >= 0) Exercise(cd, false);
    return 0;
}
