// CD access over a Linux CD-ROM drive or a CD image description.
#include "becdrom.h"

#include "platform/cddevice.h"

#include "PebXML_DocObject.h"
#include "PebXML_Node.h"
#include "PebXML_Pattern.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

BeCDROM* cdrom = nullptr;
// What HostInitialize hands to Open: text starting with "xci:" names an image description, other
// text is taken as a drive's path. It is read at each initialize call, so a change takes effect at
// the next one.
std::string cdrom_device;

// ---- the looping file sound --------------------------------------------------

ForceLoopFileGameSound::ForceLoopFileGameSound(int descriptor, bool looping)
    : platform::FileGameSound(descriptor, looping)
{
}

// Runs on the audio thread with the mixer's lock held; starting again from
// here is what the mixer allows (the lock is recursive and the restarted
// sound stays in the mixer).
void ForceLoopFileGameSound::FillBuffer(void* buffer, size_t bytes)
{
    // The state is sampled before the base class fills the buffer, because that call may end the
    // sound. Playing before and stopped after means the file ended in this buffer; a sound that
    // was already stopped is not started again.
    const bool wasPlaying = IsPlaying();
    platform::FileGameSound::FillBuffer(buffer, bytes);
    if (!forceLoop || !wasPlaying || IsPlaying()) {
        // A buffer that passes without an end re-arms the restart, so a file can repeat any number
        // of times.
        restartedLastBuffer = false;
        return;
    }
    // Stopped at the end of its file within this buffer.
    if (restartedLastBuffer) {
        // Two ends in consecutive buffers break the loop. The first end restarts the sound and
        // sets the flag, the second clears it and returns, and the sound stays stopped instead of
        // restarting in every buffer.
        restartedLastBuffer = false;   // nothing to play: let it end
        return;
    }
    std::printf("!!! force loop !!!");
    std::fflush(stdout);
    restartedLastBuffer = StartPlaying() == platform::StatusOk;
}

// ---- host record -------------------------------------------------------------

namespace {

// The cast is unchecked: the context must be the BeCDROM pointer the constructor stored in the
// host record.
BeCDROM& Self(void* context) { return *static_cast<BeCDROM*>(context); }

int HostInitialize(void* context) { return Self(context).Open(cdrom_device.c_str()); }
int HostFinalize(void* context) { return Self(context).Close(); }
// The record has no way to return a failure here. The buffer then keeps its former content, since
// both read paths copy into it only after a whole sector has arrived.
void HostReadSector(void* context, uint8_t* buffer, int sector) { (void)Self(context).Read(sector, buffer); }
void HostPlayFrame(void* context, int start, int end) { (void)Self(context).Play(start, end); }
void HostPlayTrack(void* context, int first, int last)
{
    // Track numbers become start addresses, so playing runs up to the beginning of the last track
    // given. Equal numbers make an empty range, for which Play merely stops what was sounding.
    BeCDROM& self = Self(context);
    (void)self.Play(self.GetTrackAddress(first), self.GetTrackAddress(last));
}
void HostStop(void* context) { (void)Self(context).Stop(); }
int HostTrackMax(void* context) { return Self(context).TrackMax(); }
int HostTrackInfo(void* context, int track) { return Self(context).TrackInfo(track); }
int HostLength(void* context) { return Self(context).Length(); }

// Errors as the negative error numbers of the results.
int ErrorNumber() { return errno > 0 ? -errno : -EIO; }

// Reads up to `size` bytes at `offset` (whole unless the file ends); the
// count read, or -1.
long long ReadFully(int fd, void* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        // A read may deliver less than asked, so each round continues behind the bytes already
        // stored.
        ssize_t got = read(fd, static_cast<uint8_t*>(buffer) + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        // End of file is not an error here. The count comes back short, and callers compare it
        // with the size they need.
        if (got == 0) break;
        done += size_t(got);
    }
    return (long long)done;
}

}  // namespace

// ---- object ------------------------------------------------------------------

BeCDROM::BeCDROM()
{
    // The record holds plain functions plus this address, so the object must stay in place for as
    // long as the record is in use.
    host.context = this;
    host.initialize = HostInitialize;
    host.finalize = HostFinalize;
    host.readSector = HostReadSector;
    host.playFrame = HostPlayFrame;
    host.playTrack = HostPlayTrack;
    host.stop = HostStop;
    host.trackMax = HostTrackMax;
    host.trackInfo = HostTrackInfo;
    host.length = HostLength;
}

BeCDROM::~BeCDROM()
{
    (void)Close();
}

int BeCDROM::Open(const char* source)
{
    // The lock has to be recursive: Open holds it while Close, Stop and the drive methods below
    // take it again on the same thread.
    platform::Autolock hold(lock);
    (void)Close();
    if (source == nullptr) source = "";
    if (std::strncmp(source, "xci:", 4) == 0) {
        // The mode may change only after Close, because Stop picks the drive or the image by this
        // flag and must still reach the old source.
        imageMode = true;
        return ImageOpen(source);
    }
    imageMode = false;
    return DeviceOpen(source);
}

int BeCDROM::Close()
{
    platform::Autolock hold(lock);
    (void)Stop();
    int result = -1;
    if (descriptor >= 0) {
        result = platform::CurrentCDDevice().Close(descriptor);
        descriptor = -1;
    }
    deviceAudioStarted = false;
    trackFiles.clear();
    // The table goes with the track files: a table left behind would name
    // files that are no longer listed.
    ClearTable();
    return result;
}

int BeCDROM::Read(int sector, uint8_t* buffer)
{
    platform::Autolock hold(lock);
    (void)Stop();
    // Checked after Stop, so even a refused read ends the audio.
    if (buffer == nullptr) return -1;
    return imageMode ? ImageRead(sector, buffer) : DeviceRead(sector, buffer);
}

int BeCDROM::Play(int start, int end)
{
    platform::Autolock hold(lock);
    (void)Stop();
    // The start-position command plays with an end of 0: to the end of the disc.
    if (end == 0) end = EndOfDisc();
    if (start >= end) return 0;
    return imageMode ? ImagePlay(start, end) : DevicePlay(start, end);
}

int BeCDROM::Stop()
{
    platform::Autolock hold(lock);
    return imageMode ? ImageStop() : DeviceStop();
}

int BeCDROM::GetTrackAddress(int track) const
{
    // Numbers outside the table give 0, the same as an entry that was never filled. The entry
    // after the last track is valid to ask for, as it holds the lead-out.
    if (track < 1 || track > TocEntries) return 0;
    // Four header bytes come first, then eight bytes per track, counted from 1. Track 3 starts at
    // 4 + 8 * 2 = 20, with its minutes, seconds and frames at 25, 26 and 27.
    const uint8_t* entry = toc + 4 + 8 * (track - 1);
    return MSF2Address(entry[5], entry[6], entry[7]);
}

bool BeCDROM::IsDataTrack(int track) const
{
    if (track < 1 || track > TocEntries) return false;
    return (toc[4 + 8 * (track - 1) + 1] & DataTrackBit) != 0;
}

bool BeCDROM::ImageAudioPlaying() const
{
    return imageAudio != nullptr && imageAudio->IsPlaying();
}

int BeCDROM::ValidLastTrack() const
{
    // A count outside 1 to 99 becomes 0, which the image methods take as having no tracks.
    const int last = CountTrack();
    return last >= 1 && last <= 99 ? last : 0;
}

int BeCDROM::TrackMax() const
{
    return ValidLastTrack();
}

bool BeCDROM::HasLeadOut() const
{
    const int last = ValidLastTrack();
    return last != 0 && toc[4 + 8 * last + 2] == LeadOutId;
}

int BeCDROM::EndOfDisc() const
{
    return HasLeadOut() ? GetTrackAddress(ValidLastTrack() + 1) : AddressLimit - 1;
}

int BeCDROM::TrackInfo(int track) const
{
    const int last = ValidLastTrack();
    const bool onDisc = last != 0 && track >= FirstTrack() && (track <= last || (track == last + 1 && HasLeadOut()));
    if (!onDisc) return -1;
    const int address = GetTrackAddress(track);
    return IsDataTrack(track) ? -address : address;
}

int BeCDROM::Length() const
{
    const int last = ValidLastTrack();
    return GetTrackAddress(HasLeadOut() ? last + 1 : last);
}

BeCDROM::MSF BeCDROM::Address2MSF(int address)
{
    // With 75 frames to a second, address 10000 splits into 10000 / 4500 = 2 minutes, 133 % 60 =
    // 13 seconds and 10000 % 75 = 25 frames. MSF2Address turns it back: (2 * 60 + 13) * 75 + 25 =
    // 10000.
    return MSF{address / FramesPerMinute, (address / FramesPerSecond) % 60, address % FramesPerSecond};
}

int BeCDROM::MSF2Address(int minutes, int seconds, int frames)
{
    return (minutes * 60 + seconds) * FramesPerSecond + frames;
}

int BeCDROM::GetHex(const char* text, int length)
{
    // Digits are read up to the length or the first other character, so "1F4" gives 500 and "0x10"
    // gives 0. Null or empty text gives 0 as well.
    long long value = 0;
    for (int i = 0; text != nullptr && i < length; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        // The wider type holds this step without overflow, since the value was at most INT_MAX
        // before it. A saturated address later fails the range check in ImageOpen.
        value = value * 16 + digit;
        if (value > INT_MAX) value = INT_MAX;   // saturate: many digits cannot wrap round
    }
    return int(value);
}

void BeCDROM::ClearTable()
{
    std::memset(toc, 0, sizeof toc);
}

int BeCDROM::FindImageTrack(long long frame) const
{
    const int last = ValidLastTrack();
    // Each track covers its own start up to, but not including, the next start. The last track
    // therefore needs the lead-out entry at last + 1 as its upper bound. Frames before track 1 or
    // outside each range give 0.
    for (int t = 1; t <= last; ++t)
        if (GetTrackAddress(t) <= frame && frame < GetTrackAddress(t + 1)) return t;
    return 0;
}

// ---- drive -------------------------------------------------------------------

namespace {

platform::CDDevice& Drive() { return platform::CurrentCDDevice(); }

// The system error of a negative error number for the path, as perror says it.
void PrintError(const char* path, int error)
{
    errno = -error;
    std::perror(path);
}

}  // namespace

int BeCDROM::DeviceOpen(const char* path)
{
    platform::Autolock hold(lock);
    const int fd = Drive().Open(path);
    if (fd < 0) {
        PrintError(path, fd);
        std::fprintf(stderr, "device can not open: %s\n", path);
        return fd;
    }
    descriptor = fd;

    const int capability = Drive().Control(fd, CDROM_GET_CAPABILITY, nullptr);
    if (capability < 0) {
        PrintError(path, capability);
        std::fprintf(stderr, "can not get geometry: %s\n", path);
        return capability;
    }
    geometry = capability;

    auto tocError = [path](int error) {
        PrintError(path, error);
        std::fprintf(stderr, "can not get toc: %s\n", path);
        return error;
    };
    cdrom_tochdr header{};
    if (const int result = Drive().Control(fd, CDROMREADTOCHDR, &header); result < 0) return tocError(result);
    const int first = header.cdth_trk0;
    const int last = header.cdth_trk1;
    if (first < 1 || last > 99 || first > last) return tocError(-EIO);
    uint8_t table[TocSize] = {};
    // The tracks, then the lead-out into the entry after the last track.
    for (int t = first; t <= last + 1; ++t) {
        cdrom_tocentry entry{};
        entry.cdte_track = uint8_t(t <= last ? t : CDROM_LEADOUT);
        entry.cdte_format = CDROM_MSF;
        if (const int result = Drive().Control(fd, CDROMREADTOCENTRY, &entry); result < 0) return tocError(result);
        uint8_t* slot = table + 4 + 8 * (t - 1);
        slot[1] = uint8_t((entry.cdte_adr << 4) | (entry.cdte_ctrl & 0x0F));
        slot[2] = entry.cdte_track;
        slot[5] = entry.cdte_addr.msf.minute;
        slot[6] = entry.cdte_addr.msf.second;
        slot[7] = entry.cdte_addr.msf.frame;
    }
    const int length = 2 + 8 * (last - first + 2);   // the drive's own count
    table[0] = uint8_t(length >> 8);
    table[1] = uint8_t(length);
    table[2] = uint8_t(first);
    table[3] = uint8_t(last);
    std::memcpy(toc, table, sizeof toc);
    return 0;
}

int BeCDROM::DeviceRead(int sector, uint8_t* buffer)
{
    platform::Autolock hold(lock);
    if (descriptor < 0) return -1;
    uint8_t data[SectorSize];
    const int64_t offset = int64_t(sector) * SectorSize;
    const int64_t reached = sector < 0 ? -EINVAL : Drive().Seek(descriptor, offset);
    if (reached != offset) {
        std::fprintf(stderr, "seek error to sect.%d\n", sector);
        return reached < 0 ? int(reached) : -EIO;
    }
    size_t done = 0;
    int64_t got = 0;
    while (done < sizeof data && (got = Drive().Read(descriptor, data + done, sizeof data - done)) > 0)
        done += size_t(got);
    if (done != sizeof data) {
        std::fprintf(stderr, "read error at sect.%d\n", sector);
        return got < 0 ? int(got) : -EIO;
    }
    std::memcpy(buffer, data, sizeof data);
    return 0;
}

int BeCDROM::DevicePlay(int start, int end)
{
    platform::Autolock hold(lock);
    if (descriptor < 0 || ValidLastTrack() == 0) return -1;   // no drive, or no table read
    if (start < 0 || end >= AddressLimit) return -1;   // no position the drive could be given
    const MSF from = Address2MSF(start);
    const MSF to = Address2MSF(end);
    cdrom_msf position{};
    position.cdmsf_min0 = uint8_t(from.minutes);
    position.cdmsf_sec0 = uint8_t(from.seconds);
    position.cdmsf_frame0 = uint8_t(from.frames);
    position.cdmsf_min1 = uint8_t(to.minutes);
    position.cdmsf_sec1 = uint8_t(to.seconds);
    position.cdmsf_frame1 = uint8_t(to.frames);
    if (Drive().Control(descriptor, CDROMPLAYMSF, &position) < 0) return -1;
    deviceAudioStarted = true;
    return 0;
}

int BeCDROM::DeviceStop()
{
    platform::Autolock hold(lock);
    if (descriptor < 0) return -1;
    // Stopping audio pauses the play: the drive's stop control would also
    // spin the disc down, and the next sector read would wait for it to spin
    // up again. Every read stops first, so the pause goes out only after a
    // play.
    if (!deviceAudioStarted) return 0;
    deviceAudioStarted = false;
    return Drive().Control(descriptor, CDROMPAUSE, nullptr) < 0 ? -1 : 0;
}

// ---- image -------------------------------------------------------------------

namespace {

// One track element of a description: the attribute values the loader
// reads, each NULL when missing.
struct TrackAttribute {
    // The text comes with its own length and must not be treated as ending in a zero byte.
    const char* value = nullptr;
    int length = 0;
};

TrackAttribute FindTrackAttribute(PebXML::Node* tree, int id, const char* name)
{
    char pattern[96];
    // For id 2 and name "src" the pattern reads /cdromimage/track[@id="2"]/@src.
    std::snprintf(pattern, sizeof pattern, "/cdromimage/track[@id=\"%d\"]/@%s", id, name);
    TrackAttribute found;
    const PebXML::Pattern query;
    // Both fields are reset on a miss, so callers need to test only the pointer.
    if (!query.FindAttribute(tree, pattern, found.value, found.length)) found = TrackAttribute{};
    return found;
}

bool resolvedPathCheckOnly = false;   // test seam: as on a kernel without openat2

// How openat2 walks a name from a folder: never above it, and also through
// no link at all.
enum class Walk { Beneath, BeneathThroughNoLink };

// openat2 from the folder `dir`: -1 with errno ENOSYS where the kernel (or
// the headers built against) has none.
int OpenAt2(int dir, const char* name, int flags, Walk walk)
{
#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
    if (!resolvedPathCheckOnly) {
        open_how how{};
        how.flags = (unsigned long long)flags;
        how.resolve = walk == Walk::Beneath ? RESOLVE_BENEATH : RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        long fd;
        do fd = syscall(SYS_openat2, dir, name, &how, sizeof how);
        while (fd < 0 && errno == EINTR);
        return int(fd);
    }
#else
    (void)dir, (void)name, (void)flags, (void)walk;
#endif
    errno = ENOSYS;
    return -1;
}

// Opens `name` inside the folder `dir` (`base` by name) only where it lies
// inside it once every link is followed: -1 with errno EXDEV when it lies
// outside. The name resolved is opened again from the folder with no link
// allowed on the way, so a link put in its place since the check is refused
// too (where openat2 exists; else only its last component is held to be no
// link).
int OpenResolvedInside(int dir, const std::string& base, const std::string& name, int flags)
{
    std::unique_ptr<char, decltype(&std::free)> folder(realpath(base.c_str(), nullptr), &std::free);
    std::unique_ptr<char, decltype(&std::free)> target(realpath((base + "/" + name).c_str(), nullptr), &std::free);
    if (!folder || !target) return -1;
    if (std::strcmp(target.get(), folder.get()) == 0) return openat(dir, ".", flags);   // the folder itself
    const std::string inside = std::strcmp(folder.get(), "/") == 0 ? std::string("/") : std::string(folder.get()) + "/";
    if (std::strncmp(target.get(), inside.c_str(), inside.size()) != 0) {
        errno = EXDEV;
        return -1;
    }
    const char* relative = target.get() + inside.size();
    const int fd = OpenAt2(dir, relative, flags, Walk::BeneathThroughNoLink);
    if (fd >= 0) return fd;
    if (errno == ELOOP) errno = EXDEV;   // a link put in since the check
    if (errno != ENOSYS) return -1;
    return openat(dir, relative, flags | O_NOFOLLOW);
}

// Opens a track's file, `name` relative to the description's folder
// (`folder`, with its trailing '/', or "" for the current folder), never
// outside it: -1 with errno EXDEV for a name that leads out through a link.
// The kernel walks the name beneath the folder (openat2 RESOLVE_BENEATH);
// a link that it will not follow so (an absolute one, or one through "..")
// and a kernel without openat2 leave it to where the name leads, resolved.
int OpenInsideFolder(const std::string& folder, const std::string& name, int flags)
{
    const std::string base = folder.empty() ? std::string(".") : folder;
    const int dir = open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    flags |= O_CLOEXEC;
    int fd = OpenAt2(dir, name.c_str(), flags, Walk::Beneath);
    if (fd < 0 && (errno == ENOSYS || errno == EXDEV)) fd = OpenResolvedInside(dir, base, name, flags);
    const int error = errno;
    close(dir);
    errno = error;
    return fd;
}

// Why the file named by a track's "src" cannot be used, or NULL when it can.
// The name is taken only relative to the description's folder and never
// leaves it: an absolute name or a ".." component is refused before the file
// system is asked anything, a name that leads out through a link when it is
// looked up, and only a regular file is a track (a pipe would stall the
// emulation thread, a folder is no track). Looked up without being opened:
// a pipe is never opened.
const char* TrackFileProblem(const std::string& folder, const std::string& name)
{
    if (name.empty()) return "no track file";
    if (name[0] == '/') return "absolute file name";
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return "file name leaves the description's folder";
        start = end + 1;
    }
    const int fd = OpenInsideFolder(folder, name, O_PATH);
    if (fd < 0) return errno == EXDEV ? "file leaves the description's folder through a link" : "no such track file";
    struct stat status{};
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    return regular ? nullptr : "track file is not a regular file";
}

// Opens a listed track's file for reading: a regular file inside the
// description's folder, or -1. Non-blocking, so that a file turned into a
// pipe since the description was read cannot stall the emulation thread.
int OpenTrackFile(const std::string& folder, const std::string& name)
{
    if (name.empty()) return -1;   // a track whose file was refused
    const int fd = OpenInsideFolder(folder, name, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat status{};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Prints why a description is refused; the result for Open.
int Refuse(const char* path, const char* reason, int id)
{
    // An id of 0 stands for a complaint about the description as a whole.
    if (id > 0)
        std::fprintf(stderr, "xci error: %s: track %d: %s\n", path, id, reason);
    else
        std::fprintf(stderr, "xci error: %s: %s\n", path, reason);
    return -EINVAL;
}

}  // namespace

void BeCDROM::UseResolvedPathCheckForTesting(bool on)
{
    resolvedPathCheckOnly = on;
}

int BeCDROM::ImageOpen(const char* source)
{
    const char* path = source + 4;
    struct stat status{};
    if (stat(path, &status) != 0) {
        const int error = ErrorNumber();
        std::fprintf(stderr, "stat error: %s\n", path);
        return error;
    }
    // Only a regular file: a pipe or a device would block the read or never
    // end.
    if (!S_ISREG(status.st_mode)) {
        std::fprintf(stderr, "open error: %s\n", path);
        return -EINVAL;
    }
    if (status.st_size > DescriptionSizeLimit) return Refuse(path, "too large for a CD image description", 0);
    // Non-blocking: should the file have been swapped for a pipe since the
    // status, the read ends at once instead of waiting.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = ErrorNumber();
        std::fprintf(stderr, "open error: %s\n", path);
        return error;
    }
    const size_t size = size_t(status.st_size);
    std::unique_ptr<char[]> text(new (std::nothrow) char[size + 1]);
    if (!text) {
        close(fd);
        return -1;
    }
    const long long got = ReadFully(fd, text.get(), size);
    if (close(fd) != 0 || got != (long long)size) return -1;

    // The folder of the description, with its trailing '/', or empty.
    const std::string pathText(path);
    const size_t slash = pathText.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : pathText.substr(0, slash + 1);

    PebXML::DocObject builder;
    PebXML::Node* tree = builder.Construct(text.get(), int(size));
    text.reset();
    if (tree == nullptr) return Refuse(path, "not a well-formed XML text", 0);
    std::unique_ptr<PebXML::Node> owner(tree);

    // Build into scratch copies; the object takes them only when the whole
    // description checked out, so a refused one leaves no tracks.
    uint8_t table[TocSize] = {};
    std::vector<std::string> files{folder};
    int first = 0;
    int last = 0;
    bool gap = false;   // an id below the current one was missing
    int previousStart = -1;
    for (int id = 1; id <= LeadOutId; id = id < 99 ? id + 1 : LeadOutId) {
        const TrackAttribute address = FindTrackAttribute(tree, id, "address");
        if (address.value == nullptr) {
            if (id == LeadOutId) break;
            gap = true;
            continue;
        }
        if (id != LeadOutId && gap) return Refuse(path, "track numbers must run 1, 2, 3 ... without a gap", id);
        if (id == LeadOutId && last == 0) return Refuse(path, "a lead-out without tracks", id);
        const int start = GetHex(address.value, address.length);
        if (start >= AddressLimit) return Refuse(path, "address beyond 99:59:74", id);
        if (start <= previousStart) return Refuse(path, "address not after the previous track's", id);
        previousStart = start;

        const TrackAttribute src = FindTrackAttribute(tree, id, "src");
        std::string file = src.value != nullptr ? std::string(src.value, size_t(src.length)) : std::string();
        // A zero byte would cut the name short and open another file.
        if (file.find('\0') != std::string::npos) return Refuse(path, "file name holds a zero byte", id);
        if (id != LeadOutId) {
            // A track whose file cannot be used stays in the table with no
            // file: reading or playing it fails, the rest of the disc works.
            const char* problem = TrackFileProblem(folder, file);
            if (problem != nullptr) {
                std::fprintf(stderr, "xci error: %s: track %d: %s: \"%s\"\n", path, id, problem, file.c_str());
                file.clear();
            }
        }
        files.push_back(file);

        if (first == 0) first = id;
        const int number = id == LeadOutId ? last + 1 : id;
        if (id != LeadOutId) last = id;
        uint8_t* entry = table + 4 + 8 * (number - 1);
        const MSF msf = Address2MSF(start);
        entry[5] = uint8_t(msf.minutes);
        entry[6] = uint8_t(msf.seconds);
        entry[7] = uint8_t(msf.frames);
        const TrackAttribute type = FindTrackAttribute(tree, id, "type");
        if (type.value != nullptr && type.length == 4 && std::memcmp(type.value, "data", 4) == 0)
            entry[1] |= DataTrackBit;
        entry[2] = uint8_t(id);
        if (id == LeadOutId) break;
    }
    owner.reset();

    if (first == 0) first = last = 255;   // no tracks listed
    const int length = (last - first) * 8;
    table[0] = uint8_t(length >> 8);
    table[1] = uint8_t(length);
    table[2] = uint8_t(first);
    table[3] = uint8_t(last);
    std::memcpy(toc, table, sizeof toc);
    trackFiles = std::move(files);
    return int(size);
}

int BeCDROM::ImageRead(int sector, uint8_t* buffer)
{
    if (ValidLastTrack() == 0) return -1;
    const long long frame = (long long)sector + GetTrackAddress(1);
    const int track = FindImageTrack(frame);
    if (track == 0 || size_t(track) >= trackFiles.size()) return -1;
    // Looked up again at every read: a link changed since the description
    // was read cannot lead outside its folder either.
    const int fd = OpenTrackFile(trackFiles[0], trackFiles[size_t(track)]);
    if (fd < 0) return -1;
    const long long relative = frame - GetTrackAddress(track);
    const off_t offset = off_t(relative) * SectorSize;
    uint8_t data[SectorSize];
    int result = -1;
    if (lseek(fd, offset, SEEK_SET) != offset) {
        std::fprintf(stderr, "seek error to sect.%d\n", int(relative));
    } else if (ReadFully(fd, data, sizeof data) != SectorSize) {
        std::fprintf(stderr, "read error at sect.%d\n", int(relative));
    } else {
        std::memcpy(buffer, data, sizeof data);
        result = 0;
    }
    close(fd);
    return result;
}

int BeCDROM::ImagePlay(int start, int end)
{
    (void)end;   // the whole file plays, repeating until stopped
    if (ValidLastTrack() == 0) return -1;
    const int track = FindImageTrack(start);
    if (track == 0 || size_t(track) >= trackFiles.size()) return -1;
    const int fd = OpenTrackFile(trackFiles[0], trackFiles[size_t(track)]);
    if (fd < 0) return -1;
    // The sound file library reads it blocking, as a regular file is read anyway.
    if (const int status = fcntl(fd, F_GETFL); status >= 0) (void)fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    auto sound = std::make_unique<ForceLoopFileGameSound>(fd, true);
    if (sound->InitCheck() != platform::StatusOk) return -1;
    sound->SetForceLoop(true);
    if (sound->StartPlaying() != platform::StatusOk) return -1;
    imageAudio = std::move(sound);
    return 0;
}

int BeCDROM::ImageStop()
{
    // Nothing to stop gives -1, which Open, Close, Read and Play ignore when they stop as a
    // precaution.
    if (imageAudio == nullptr) return -1;
    // Stopped before it is deleted, because FillBuffer runs on the audio thread and must not be
    // entered on a destroyed sound.
    const int result = imageAudio->StopPlaying();
    imageAudio.reset();
    return result;
}
