// The emulation core: the running game and the next one, recognition of the
// machine a game needs, the dispatch loop with its requests, the single open
// image with the tagged-file primitives, the host calls (picture, sound, pads,
// parameters), the per-frame call, screen capture and sound recording.
//
// Threads: everything runs on the emulation thread except MakeSound, which
// the host calls from its audio thread. MakeSound holds the core's sound lock
// for its whole body; the emulation thread holds it while it carries out a
// request (building and trashing machines included) and while it opens,
// closes or writes the image, so the audio thread never sees a machine or a
// recording file half built or half gone.

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vesk/core_internal.h"
#include "vesk/machine.h"
#include "vesk/machines.h"

// ---- Core globals ------------------------------------------------------------------
int VirtualMachine = MachineDemo;
// Emulate sets this to -1 before it enters a machine and Request sets it to 0. The pending request
// is looked at only after MachineExecute has returned.
int CPURunning = 0;
int SkipFrames = 0;
int KeyBreak = -1;
int CyclesPerTimer = 192;

namespace {

// Request codes kept in VirtualMachineFlag.
enum RequestCode : int {
    RequestNone = 0,
    RequestReload = 1,
    RequestLoadState = 2,
    RequestSaveState = 3,
    RequestCaptureScreen = 4,
    RequestRecordSound = 5,
    RequestRecordEnd = 6,
    RequestReset = 7,
    RequestQuit = 8,
};

// The kinds differ in where their data comes from: a sound file gets its bytes from RecordByte and
// its frame marks from InternalCallback, while raw and WAV files get the host buffers that
// MakeSound passes to RecordSamples. Only WAV has a header to patch at the end.
enum RecordKind : int { RecordNone = 0, RecordSoundFile = 1, RecordRaw = 2, RecordWave = 3 };

// The core's own copy of a Cartridge: path and basePath always point at the
// texts kept here, so the host's record need not outlive the call. Texts are
// kept whole, whatever their length: a long name is never cut into another.
struct CoreCartridge {
    // The path and basePath in here are only as good as the two strings below: after either string
    // changes, PointRecords must run before the record is read.
    Cartridge record{};
    std::string filename;
    std::string basename;
};

CoreCartridge Cart;     // the running game
// Filled by Emulate and Reload and copied into Cart by VirtualMachine_Init, so a game that is
// still running keeps its own record until its machine has been trashed.
CoreCartridge NewCart;  // the game built at the next initialisation

int VirtualMachineFlag = RequestNone;  // the pending request
// The extensions handed to the requests, as owned copies (none = the default).
std::optional<std::string> StateExtention;
std::optional<std::string> CaptureExtention;
std::optional<std::string> CaptureFile;  // the host's file for the capture, in place of a side file
std::optional<std::string> SoundExtention;

std::string ErrorMessage;
bool ErrorMessageSet = false;
// Pictures the message still has to appear on; MakeImage counts it down, so it runs in drawn
// pictures and not in time.
int ErrorMessageCount = 0;
// Any value but 0 makes the next successful MakeImage write a capture.
int CaptureMode = 0;
int RecordMode = RecordNone;

// The memory image (source 1).
bool MemoryImageOpen = false;
uint32_t MemoryImagePointer = 0;
bool MemoryImageShort = false;

// Overlay state of MakeImage.
bool RecordMarkDrawn = false;
// Remembers that text is on the screen, so that MakeImage draws it over once with ErasePalette
// when the countdown has ended.
bool ErrorTextDrawn = false;
constexpr uint16_t TextPalette[4] = {0x0000, 0x0000, 0x001F, 0x7FFF};
constexpr uint16_t ErasePalette[4] = {0, 0, 0, 0};

// ---- WAV header ------------------------------------------------------------------------
// One record for every recording: a rate set by one recording stays for the next.
constexpr uint8_t WaveTemplate[44] = {
    'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
    16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0,
    4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0,
};
uint8_t WaveHeader[44] = {};
bool WaveHeaderBuilt = false;

// The working header is filled from the template on first use only. Later calls hand out the same
// bytes, with the rate and sizes patched in so far, until ResetCoreForTest clears the flag.
uint8_t* Wave() {
    if (!WaveHeaderBuilt) {
        CopyBlock(WaveHeader, WaveTemplate, sizeof WaveHeader);
        WaveHeaderBuilt = true;
    }
    return WaveHeader;
}
// Sample bytes the running WAV recording holds, and the most it may hold:
// the RIFF size (file size - 8) must fit in 32 bits, in whole sample frames.
constexpr uint64_t WaveDataLimitDefault = 0xFFFFFFFFull - 36 - 3;
// The default is 4294967295 - 39 = 4294967256, a multiple of 4. Adding the 36 header bytes that
// the RIFF size counts gives 4294967292, which still fits in 32 bits.
uint64_t WaveDataLimit = WaveDataLimitDefault;
// Set to 0 when a recording starts and raised only after a successful write. Raw recordings count
// here too, but the limit is applied to WAV alone.
uint64_t WaveDataBytes = 0;

// Stores the low byte first and drops what lies above 16 bits, so Put32 can pass its whole value
// for the lower half: 0x00012345 becomes 45 23 01 00.
void Put16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
    Put16(at, value);
    Put16(at + 2, value >> 16);
}

// ---- Machine dispatch ------------------------------------------------------------------
// A machine whose subsystem is not built is not compiled in: its Init fails
// like any failed build, and nothing else of it can run.

int MachineInit(int type) {
    // There is no default case: an unknown type, or one whose case only breaks, drops out of the
    // switch to the message and -1. A new machine needs its own case in each of the dispatch
    // functions that follow.
    switch (static_cast<MachineType>(type)) {
    case MachineDemo:
#if defined(VESK_HAVE_DEMO)
        return VESK4STAR_Init();
#else
        break;
#endif
    case MachinePCEngine:
#if defined(VESK_HAVE_PCENGINE)
        return PCEngine_Init();
#else
        break;
#endif
    case MachineFamicom:
#if defined(VESK_HAVE_FAMICOM)
        return FAMICOM_Init();
#else
        break;
#endif
    case MachineGameBoy:
#if defined(VESK_HAVE_GAMEBOY)
        return GAMEBOY_Init();
#else
        break;
#endif
    case MachineSuperFamicom:
#if defined(VESK_HAVE_SUPERFAMICOM)
        return SUPERFAMICOM_Init();
#else
        break;
#endif
    case MachineSoundPlayer:
        return SoundPlayer_Init();
    }
    OutputInfo("  Machine %d is not built in\n", type);
    return -1;
}

void MachineExecute(int type) {
    // The call lasts as long as the machine runs. Emulate does not hold the sound lock around it,
    // so the audio thread can mix meanwhile.
    switch (static_cast<MachineType>(type)) {
    case MachineDemo:
#if defined(VESK_HAVE_DEMO)
        VESK4STAR_Execute();
#endif
        break;
    case MachinePCEngine:
#if defined(VESK_HAVE_PCENGINE)
        PCEngine_Execute();
#endif
        break;
    case MachineFamicom:
#if defined(VESK_HAVE_FAMICOM)
        FAMICOM_Execute();
#endif
        break;
    case MachineGameBoy:
#if defined(VESK_HAVE_GAMEBOY)
        GAMEBOY_Execute();
#endif
        break;
    case MachineSuperFamicom:
#if defined(VESK_HAVE_SUPERFAMICOM)
        SUPERFAMICOM_Execute();
#endif
        break;
    case MachineSoundPlayer:
        SoundPlayer_Execute();
        break;
    }
}

void MachineReset(int type) {
    switch (static_cast<MachineType>(type)) {
    case MachineDemo:
#if defined(VESK_HAVE_DEMO)
        VESK4STAR_Reset();
#endif
        break;
    case MachinePCEngine:
#if defined(VESK_HAVE_PCENGINE)
        PCEngine_Reset();
#endif
        break;
    case MachineFamicom:
#if defined(VESK_HAVE_FAMICOM)
        FAMICOM_Reset();
#endif
        break;
    case MachineGameBoy:
#if defined(VESK_HAVE_GAMEBOY)
        GAMEBOY_Reset();
#endif
        break;
    case MachineSuperFamicom:
#if defined(VESK_HAVE_SUPERFAMICOM)
        SUPERFAMICOM_Reset();
#endif
        break;
    case MachineSoundPlayer:
        SoundPlayer_Reset();
        break;
    }
}

// The sound-file player has no state: its load and save count as done.
int MachineLoad(int type) {
    switch (static_cast<MachineType>(type)) {
    case MachineDemo:
#if defined(VESK_HAVE_DEMO)
        return VESK4STAR_Load();
#else
        break;
#endif
    case MachinePCEngine:
#if defined(VESK_HAVE_PCENGINE)
        return PCEngine_Load();
#else
        break;
#endif
    case MachineFamicom:
#if defined(VESK_HAVE_FAMICOM)
        return FAMICOM_Load();
#else
        break;
#endif
    case MachineGameBoy:
#if defined(VESK_HAVE_GAMEBOY)
        return GAMEBOY_Load();
#else
        break;
#endif
    case MachineSuperFamicom:
#if defined(VESK_HAVE_SUPERFAMICOM)
        return SUPERFAMICOM_Load();
#else
        break;
#endif
    case MachineSoundPlayer:
        return 0;
    }
    return -1;
}

int MachineSave(int type) {
    switch (static_cast<MachineType>(type)) {
    case MachineDemo:
#if defined(VESK_HAVE_DEMO)
        return VESK4STAR_Save();
#else
        break;
#endif
    case MachinePCEngine:
#if defined(VESK_HAVE_PCENGINE)
        return PCEngine_Save();
#else
        break;
#endif
    case MachineFamicom:
#if defined(VESK_HAVE_FAMICOM)
        return FAMICOM_Save();
#else
        break;
#endif
    case MachineGameBoy:
#if defined(VESK_HAVE_GAMEBOY)
        return GAMEBOY_Save();
#else
        break;
#endif
    case MachineSuperFamicom:
#if defined(VESK_HAVE_SUPERFAMICOM)
        return SUPERFAMICOM_Save();
#else
        break;
#endif
    case MachineSoundPlayer:
        return 0;
    }
    return -1;
}

void MachineTrash(int type) {
    // Emulate also comes here after a failed Init during a reload, so the Trash of a machine has
    // to cope with one that was only partly built.
    switch (static_cast<MachineType>(type)) {
    case MachineDemo:
#if defined(VESK_HAVE_DEMO)
        VESK4STAR_Trash();
#endif
        break;
    case MachinePCEngine:
#if defined(VESK_HAVE_PCENGINE)
        PCEngine_Trash();
#endif
        break;
    case MachineFamicom:
#if defined(VESK_HAVE_FAMICOM)
        FAMICOM_Trash();
#endif
        break;
    case MachineGameBoy:
#if defined(VESK_HAVE_GAMEBOY)
        GAMEBOY_Trash();
#endif
        break;
    case MachineSuperFamicom:
#if defined(VESK_HAVE_SUPERFAMICOM)
        SUPERFAMICOM_Trash();
#endif
        break;
    case MachineSoundPlayer:
        SoundPlayer_Trash();
        break;
    }
}

// -1: no picture (frame dropped, or no machine with a picture).
int MachineMakeImage(int type, EmuScreen* screen) {
    switch (static_cast<MachineType>(type)) {
    case MachineDemo:
#if defined(VESK_HAVE_DEMO)
        return VESK4STAR_MakeImage(screen);
#else
        break;
#endif
    case MachinePCEngine:
#if defined(VESK_HAVE_PCENGINE)
        return PCEngine_MakeImage(screen);
#else
        break;
#endif
    case MachineFamicom:
#if defined(VESK_HAVE_FAMICOM)
        return FAMICOM_MakeImage(screen);
#else
        break;
#endif
    case MachineGameBoy:
#if defined(VESK_HAVE_GAMEBOY)
        return GAMEBOY_MakeImage(screen);
#else
        break;
#endif
    case MachineSuperFamicom:
#if defined(VESK_HAVE_SUPERFAMICOM)
        return SUPERFAMICOM_MakeImage(screen);
#else
        break;
#endif
    case MachineSoundPlayer:
        // The sound player draws nothing, so MakeImage returns -1 for it before overlays and
        // captures are handled.
        break;
    }
    (void)screen;
    return -1;
}

void WriteSilence(EmuSoundBuffer* buffer) {
    // The tests come before the casts because a negative count turned into size_t would become a
    // huge length. A buffer refused here is left as it was.
    if (buffer->samples == nullptr || buffer->frames <= 0 || buffer->bitsPerSample <= 0) {
        return;
    }
    // Bytes are frames times bytes per sample times channels: 512 frames of 16-bit stereo give 512
    // * 2 * 2 = 2048.
    size_t bytes = static_cast<size_t>(buffer->frames) * static_cast<size_t>(buffer->bitsPerSample / 8) *
                   (buffer->stereo ? 2u : 1u);
    SetBlock(buffer->samples, 0, bytes);
}

// -1 when the running machine has no sound (silence written).
int MachineMakeSound(int type, EmuSoundBuffer* buffer) {
    switch (static_cast<MachineType>(type)) {
    // Emulate relies on this case: it sets VirtualMachine to MachineDemo whenever a machine is
    // gone, so that an audio callback arriving later gets silence and calls no mixer.
    case MachineDemo:
        break;
    case MachinePCEngine:
#if defined(VESK_HAVE_PCENGINE)
        return PCEngine_MakeSound(buffer);
#else
        break;
#endif
    case MachineFamicom:
#if defined(VESK_HAVE_FAMICOM)
        return FAMICOM_MakeSound(buffer);
#else
        break;
#endif
    case MachineGameBoy:
#if defined(VESK_HAVE_GAMEBOY)
        return GAMEBOY_MakeSound(buffer);
#else
        break;
#endif
    case MachineSuperFamicom:
#if defined(VESK_HAVE_SUPERFAMICOM)
        return SUPERFAMICOM_MakeSound(buffer);
#else
        break;
#endif
    case MachineSoundPlayer:
        return SoundPlayer_MakeSound(buffer);
    }
    // The buffer is filled even though the result is -1, so a host that plays it regardless does
    // not repeat old samples.
    WriteSilence(buffer);
    return -1;
}

void MachineSetPadState(int type, const EmuPadState* pads) {
    switch (static_cast<MachineType>(type)) {
    case MachineDemo:
#if defined(VESK_HAVE_DEMO)
        VESK4STAR_SetPadState(pads);
#endif
        break;
    case MachinePCEngine:
#if defined(VESK_HAVE_PCENGINE)
        PCEngine_SetPadState(pads);
#endif
        break;
    case MachineFamicom:
#if defined(VESK_HAVE_FAMICOM)
        FAMICOM_SetPadState(pads);
#endif
        break;
    case MachineGameBoy:
#if defined(VESK_HAVE_GAMEBOY)
        GAMEBOY_SetPadState(pads);
#endif
        break;
    case MachineSuperFamicom:
#if defined(VESK_HAVE_SUPERFAMICOM)
        SUPERFAMICOM_SetPadState(pads);
#endif
        break;
    case MachineSoundPlayer:
        break;
    }
    (void)pads;
}

// Writes the machine code and the machine's sound state of a sound file.
int MachineSaveSound(int type) {
    switch (static_cast<MachineType>(type)) {
    case MachineDemo:
        return 0;
    case MachinePCEngine:
#if defined(VESK_HAVE_PCENGINE)
        // The two letters follow directly on the 16-character heading written by
        // VirtualMachine_RecordSound, and the machine's sound state follows them. If they can't be
        // written the state is not tried, and the caller drops the file.
        if (SaveTag("PC") != 0) {
            return -1;
        }
        return PCEngine_SaveSound();
#else
        break;
#endif
    case MachineFamicom:
#if defined(VESK_HAVE_FAMICOM)
        if (SaveTag("FC") != 0) {
            return -1;
        }
        return FAMICOM_SaveSound();
#else
        break;
#endif
    case MachineGameBoy:
#if defined(VESK_HAVE_GAMEBOY)
        if (SaveTag("GB") != 0) {
            return -1;
        }
        return GAMEBOY_SaveSound();
#else
        break;
#endif
    case MachineSuperFamicom:
#if defined(VESK_HAVE_SUPERFAMICOM)
        if (SaveTag("SF") != 0) {
            return -1;
        }
        return SUPERFAMICOM_SaveSound();
#else
        break;
#endif
    case MachineSoundPlayer:
        return 0;
    }
    return 0;
}

// ---- The running game and the next one ---------------------------------------------------

// Base path from a game path: cut at the last '.' of the last path component
// (not at a leading one, which names a hidden file, and never in a folder name).
std::string DeriveBasePath(const std::string& path) {
    size_t component = path.find_last_of('/');
    component = component == std::string::npos ? 0 : component + 1;
    size_t dot = path.find_last_of('.');
    // In "/a.b/game.nes" the last component starts at 5 and the dot is at 9, so the result is
    // "/a.b/game". In "/a.b/game" the last dot is at 2, before the component, and the path stays
    // whole. For ".nes" both are 0, and the dot is kept as a leading one.
    if (dot == std::string::npos || dot < component + 1) {
        return path;
    }
    return path.substr(0, dot);
}

// Assigning or moving a string can free or relocate its text, which would leave the old pointers
// dangling. Both records are refreshed together, so the caller need not know which one changed.
void PointRecords() {
    Cart.record.path = Cart.filename.c_str();
    Cart.record.basePath = Cart.basename.c_str();
    NewCart.record.path = NewCart.filename.c_str();
    NewCart.record.basePath = NewCart.basename.c_str();
}

int SetCartridge(CoreCartridge& destination, const Cartridge* source) {
    // Done before the source is read as well as at the end: the source may be NewCart.record, and
    // with a null source the function leaves early, yet the records must still point at valid,
    // possibly empty, texts.
    PointRecords();
    StateExtention.reset();
    SoundExtention.reset();
    if (source == nullptr) {
        // A null source keeps the game already in the destination. Only the state and sound
        // extensions go back to their defaults.
        return 0;
    }
    // Copy the texts first: the source may be one of the core's own records.
    std::optional<std::string> path;
    std::optional<std::string> base;
    if (source->path != nullptr) {
        path = source->path;
    }
    if (source->basePath != nullptr) {
        base = source->basePath;
    }
    destination.record.source = source->source;
    // Only the pointer is copied, not the bytes. LoadBlock reads from it later, so the host has to
    // keep a memory image alive for as long as the game may read it.
    destination.record.image = source->image;
    destination.record.imageSize = source->imageSize;
    destination.record.flags = source->flags;
    destination.record.frameCallback = source->frameCallback;
    if (path) {
        destination.filename = std::move(*path);
    }
    // A null path leaves the former file name in place, and the base is then derived from that
    // name. A base given by the host is used as it stands.
    destination.basename = base ? std::move(*base) : DeriveBasePath(destination.filename);
    PointRecords();
    return 0;
}

// Asked only for writing. A state file can still be read when the flag is off.
bool SideFilesAllowed() { return (Cart.record.flags & CartridgeAllowSideFiles) != 0; }

// Files asked for that could not be written (WriteFailureCount), and what
// was said of each (WriteFailureTexts): written on the emulation thread,
// read by the host from any thread.
std::atomic<int> WriteFailures{0};
std::mutex WriteFailureLock;
std::vector<std::string> WriteFailureLines;

void CountWriteFailure(std::string text) {
    std::lock_guard<std::mutex> hold(WriteFailureLock);
    WriteFailureLines.push_back(std::move(text));
    WriteFailures.fetch_add(1);
}

// The full name of the side file basePath + extension; "" for a game held
// in memory, which has none.
std::string SideFilePath(const char* extension) {
    return Cart.record.source == CartridgeFromFile ? Cart.basename + extension : std::string();
}

// What became of the file `path` ("" for none) that could not be written.
const char* WriteOutcome(const std::string& path) {
    struct stat info {};
    const bool kept = !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    return kept ? " (the older file is kept)" : " (nothing was written)";
}

// Said of a side file that is a link refused by the file layer's rule
// (OpenSideFileImage): it was neither read nor written.
std::string RefusedLinkReason(const char* target, const char* ending) {
    return std::string("a link to ") + target + ", which is not a " + ending + " file: not read or written";
}

// Why the file `path` (a side file with the ending `ending`, or the host's
// own file when `ending` is null) could not be opened for writing or
// written, and what became of the file there; `otherwise` when no file
// operation failed (the writer itself gave up).
std::string WriteFailureReasonOf(const std::string& path, const char* ending, const char* otherwise) {
    const char* reason = otherwise;
    if (Cart.record.source != CartridgeFromFile) {
        reason = "a game held in memory has no side files";
    } else if (!SideFilesAllowed()) {
        reason = "side files may not be written for this game";
    } else if (const char* target = FileImageRefusedLink(); target != nullptr && ending != nullptr) {
        return RefusedLinkReason(target, ending);
    } else if (const char* failure = FileImageFailure(); failure != nullptr) {
        reason = failure;
    }
    return reason + std::string(WriteOutcome(path));
}

std::string WriteFailureReason(const char* extension, const char* otherwise = "the file could not be written") {
    return WriteFailureReasonOf(SideFilePath(extension), extension, otherwise);
}

// A file the core or a machine was asked to write could not be written (or
// was not, to keep it): a warning on standard error, and the count and the
// line the host reads. The progress log has its "  ... Failed" line already.
void WarnWriteFailureOf(const std::string& name, const std::string& reason) {
    std::fflush(stdout);
    std::string text = name + ": " + reason;
    std::fprintf(stderr, "VESK: can not write %s\n", text.c_str());
    CountWriteFailure(std::move(text));
}

// Named by its full name; a game held in memory has none, so by its ending.
void WarnWriteFailure(const char* extension, const std::string& reason) {
    const std::string path = SideFilePath(extension);
    WarnWriteFailureOf(path.empty() ? std::string(extension) : path, reason);
}

// ---- Battery and clock files ------------------------------------------------------------

// Battery and clock files (full names) that exist but could not be read, or
// that are links refused by the file layer: kept as they are for the rest of
// the run, never written over, and counted once, when they were read.
std::set<std::string> HeldBatteryFiles;

// The bytes of a battery or clock file beyond the RAM read from it (another
// program's clock block after the RAM, say): written back after that RAM,
// so none of the file is lost. `offset` is where they lay, the RAM's size.
struct KeptTail {
    uint32_t offset;
    std::vector<uint8_t> bytes;
};
std::map<std::string, KeptTail> BatteryTails;
constexpr uint32_t BatteryTailLimit = 1u << 20;  // more than any real save holds

std::string CouldNotBeRead(const char* why) {
    return std::string("could not be read (") + why + "); it is kept as it is and not written over";
}

// What was said of them: a file found unreadable again (the same game
// built once more) is said again only for a new reason.
std::set<std::string> HeldBatteryFileLines;

void KeepBatteryFile(const std::string& path, const std::string& reason) {
    HeldBatteryFiles.insert(path);
    if (HeldBatteryFileLines.insert(path + ": " + reason).second) WarnWriteFailureOf(path, reason);
}

// True when `name` is the game file itself (under any name): never written.
bool IsGameFile(const std::string& name) {
    struct stat side {};
    struct stat game {};
    // Device and inode are compared, so another spelling, a hard link or a symbolic link to the
    // game is caught as well. A game "song.snd" recorded with ".snd" would otherwise overwrite
    // itself. A name that does not exist yet fails the stat and counts as a different file.
    if (::stat(name.c_str(), &side) != 0 || ::stat(Cart.filename.c_str(), &game) != 0) {
        return false;
    }
    return side.st_dev == game.st_dev && side.st_ino == game.st_ino;
}

// ---- Recognition ---------------------------------------------------------------------------

bool EndsWith(const std::string& path, const char* ending) {
    size_t length = std::strlen(ending);
    if (path.size() < length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        // Only the path is lowered, so the ending must be passed in lower case: "GAME.NES" matches
        // "nes".
        char c = path[path.size() - length + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != ending[i]) {
            return false;
        }
    }
    return true;
}

int GetROMType() {
    // A type set in the flags skips recognition, and the image is not even opened. A value outside
    // the range from PC Engine to sound player counts as no choice, and the header and name
    // decide.
    int forced = Cart.record.flags & CartridgeForcedTypeMask;
    if (forced >= MachinePCEngine && forced <= MachineSoundPlayer) {
        return forced;
    }
    OutputInfo("Check ROM\n");
    // A 0 means the image could not be opened or has no bytes. The demo is chosen then, so a bad
    // path still leads to a machine.
    if (OpenImage(nullptr, 0) == 0) {
        return MachineDemo;
    }
    OutputInfo("  Reading Header\n");
    uint8_t header[17];
    // A failed read ends the recognition here, before the name is looked at, so a file that is too
    // short becomes the demo whatever its ending.
    if (LoadBlock(header, sizeof header) != 0) {
        OutputInfo("  ... Failed\n");
        CloseImage();
        return MachineDemo;
    }
    int type = MachineDemo;
    if (std::memcmp(header, "VESK Sound File ", 16) == 0) {
        type = MachineSoundPlayer;
    }
    if (header[0] == 'N' && header[1] == 'E' && header[2] == 'S' && header[3] == 0x1A) {
        type = MachineFamicom;
    }
    // A known name ending wins over the header; later tests win over earlier ones.
    if (Cart.record.source == CartridgeFromFile) {
        const std::string& path = Cart.filename;
        if (EndsWith(path, "pce")) type = MachinePCEngine;
        if (EndsWith(path, "rom")) type = MachinePCEngine;
        if (EndsWith(path, "nes")) type = MachineFamicom;
        if (EndsWith(path, "gb")) type = MachineGameBoy;
        if (EndsWith(path, "gbc")) type = MachineGameBoy;
        if (EndsWith(path, "smc") || EndsWith(path, "smd")) type = MachineSuperFamicom;
    }
    OutputInfo("  Type = %d\n", type);
    CloseImage();
    return type;
}

int VirtualMachine_Init() {
    // The order matters. Closing comes first because it may finish a recording and because an open
    // memory image takes its size from Cart. Cart must be replaced before GetROMType, which reads
    // its flags and opens the image through it.
    CloseImage();
    SetCartridge(Cart, &NewCart.record);
    // Stored before the build is tried, so that after a failure the caller still knows which
    // machine to trash.
    VirtualMachine = GetROMType();
    return MachineInit(VirtualMachine) == 0 ? 0 : -1;
}

// ---- Recording -------------------------------------------------------------------------------

// Ends the running recording: patches the WAV sizes, then makes the file
// replace its target. A failure (a write or the close) shows "Rec. Error".
int EndRecording(bool log) {
    if (log) {
        OutputInfo("Record End\n");
    }
    int mode = RecordMode;
    RecordMode = RecordNone;
    int result = 0;
    if (mode == RecordWave) {
        long size = GetFileImagePointer();
        Put32(Wave() + 4, static_cast<uint32_t>(size - 8));
        Put32(Wave() + 40, static_cast<uint32_t>(size - 44));
        if (SeekFileImage(0, 0) != 0 || WriteFileImage(Wave(), sizeof WaveHeader) != 0) {
            result = -1;
        }
    }
    if (CommitImage() != 0) {
        result = -1;
    }
    if (result != 0) {
        OutputInfo("  ... Failed\n");
        ShowError("Rec. Error");
        const std::string extension = SoundExtention.value_or(".snd");
        WarnWriteFailure(extension.c_str(), WriteFailureReason(extension.c_str()));
    }
    return result;
}

int VirtualMachine_RecordSound() {
    std::string extension = SoundExtention.value_or(".snd");
    OutputInfo("Record Sound\n");
    if (OpenImage(extension.c_str(), 1) == 0) {
        OutputInfo("  ... Failed\n");
        WarnWriteFailure(extension.c_str(), WriteFailureReason(extension.c_str()));
        return -1;
    }
    int mode = extension == ".snd" ? RecordSoundFile
             : extension == ".raw" ? RecordRaw
             : extension == ".wav" ? RecordWave
                                   : RecordNone;
    if (mode == RecordNone) {
        // Nothing is recorded; the file is left empty and the request counts as done.
        (void)CommitImage();
        return 0;
    }
    int result = 0;
    if (mode == RecordSoundFile) {
        (void)SaveTag("VESK Sound File ");
        result = MachineSaveSound(VirtualMachine);
    } else if (mode == RecordWave) {
        result = SaveBlock(Wave(), sizeof WaveHeader);
    }
    if (result != 0) {
        OutputInfo("  ... Failed\n");
        WarnWriteFailure(extension.c_str(),
                         WriteFailureReason(extension.c_str(), "the machine can not record its sound"));
        CloseImage();  // the unfinished file is dropped; an older one stays
        return result;
    }
    WaveDataBytes = 0;
    RecordMode = mode;
    return 0;
}

// Appends one host sound buffer to a raw or WAV recording. Only a 16-bit
// stereo buffer with samples is taken; a WAV file stops growing before its
// 32-bit sizes would overflow.
void RecordSamples(const EmuSoundBuffer* buffer) {
    if (buffer->samples == nullptr || buffer->frames <= 0 || buffer->rate <= 0 ||
        buffer->bitsPerSample != 16 || buffer->stereo == 0) {
        return;
    }
    // Repeated for each buffer, so the header ends up with the rate of the last one: 48000 gives a
    // byte rate of 192000, at 4 bytes per stereo frame. In the file itself this shows only when
    // EndRecording rewrites the header.
    uint32_t rate = static_cast<uint32_t>(buffer->rate);
    Put32(Wave() + 24, rate);
    Put32(Wave() + 28, rate * 4u);
    Put16(Wave() + 32, 4);
    uint64_t bytes = static_cast<uint64_t>(buffer->frames) * 4u;
    if (RecordMode == RecordWave) {
        // The room is cut down to whole frames so that left and right stay paired: with a limit of
        // 10 and 4 bytes written, 6 are left and one frame of 4 is taken. If the limit is below
        // the count, the room is 0 and not a wrapped number.
        uint64_t room = WaveDataLimit > WaveDataBytes ? WaveDataLimit - WaveDataBytes : 0;
        room -= room % 4u;
        if (bytes > room) {
            bytes = room;
        }
    }
    if (bytes == 0) {
        return;
    }
    if (SaveBlock(buffer->samples, static_cast<uint32_t>(bytes)) == 0) {
        WaveDataBytes += bytes;
    }
}

// ---- Screen capture ------------------------------------------------------------------------------

// A file the host names for a capture, opened for writing by the rules of
// OpenImage for side files: the image closed first, writing allowed only
// with side files and a game file, never the game file itself.
uint32_t OpenHostFileForWriting(const std::string& name) {
    VESK_SOUND_LOCK();
    CloseImage();
    if (!SideFilesAllowed() || Cart.record.source != CartridgeFromFile) {
        return 0;
    }
    if (IsGameFile(name)) {
        OutputInfo("  Writing to %s\n", name.c_str());
        OutputInfo("  ... Failed\n");
        return 0;
    }
    return OpenFileImage(name.c_str(), 1);
}

// The capture's file: the host's own, or the side file.
std::string CapturePath() {
    return CaptureFile ? *CaptureFile : SideFilePath(CaptureExtention.value_or(".bmp").c_str());
}

std::string CaptureFailureReason(const char* otherwise = "the file could not be written") {
    const std::string extension = CaptureExtention.value_or(".bmp");
    return WriteFailureReasonOf(CapturePath(), CaptureFile ? nullptr : extension.c_str(), otherwise);
}

// 0, or -1 with *reason saying why.
int WriteCapture(const EmuScreen* screen, std::string* reason) {
    *reason = std::string("the picture can not be stored as a BMP file") + WriteOutcome(CapturePath());
    int bits = screen->bitsPerPixel;
    if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || screen->width <= 0 ||
        screen->height <= 0 || screen->pixels == nullptr) {
        return -1;
    }
    uint64_t pixelBytes = static_cast<uint64_t>(bits) * static_cast<uint64_t>(screen->width) / 8u;
    uint64_t rowBytes = (static_cast<uint64_t>(bits) * static_cast<uint64_t>(screen->width) + 24u) / 32u * 4u;
    if (screen->pitch < 0 || static_cast<uint64_t>(screen->pitch) < pixelBytes) {
        return -1;
    }
    uint32_t offset = bits == 8 ? 1078u : 54u;
    uint64_t fileSize = offset + rowBytes * static_cast<uint64_t>(screen->height);
    if (fileSize > 0xFFFFFFFFull) {
        return -1;
    }
    std::string extension = CaptureExtention.value_or(".bmp");
    if ((CaptureFile ? OpenHostFileForWriting(*CaptureFile) : OpenImage(extension.c_str(), 1)) == 0) {
        *reason = CaptureFailureReason();
        return -1;
    }
    uint8_t header[54] = {'B', 'M'};
    Put32(header + 2, static_cast<uint32_t>(fileSize));
    Put32(header + 10, offset);
    Put32(header + 14, 40);
    Put32(header + 18, static_cast<uint32_t>(screen->width));
    Put32(header + 22, static_cast<uint32_t>(screen->height));
    Put16(header + 26, 1);
    Put16(header + 28, static_cast<uint32_t>(bits));
    bool failed = SaveBlock(header, sizeof header) != 0;
    if (!failed && bits == 8) {
        // Always 256 entries: entry j is cube colour j - paletteBase, else black.
        uint8_t table[256 * 4] = {};
        for (int j = 0; j < 256; ++j) {
            int i = j - screen->paletteBase;
            if (i >= 0 && i < 216) {
                table[j * 4 + 0] = static_cast<uint8_t>(51 * (i / 36 % 6));
                table[j * 4 + 1] = static_cast<uint8_t>(51 * (i / 6 % 6));
                table[j * 4 + 2] = static_cast<uint8_t>(51 * (i % 6));
            }
        }
        failed = SaveBlock(table, sizeof table) != 0;
    }
    static const uint8_t zeros[4] = {};
    const uint8_t* pixels = static_cast<const uint8_t*>(screen->pixels);
    for (int i = 0; i < screen->height && !failed; ++i) {
        int row = (screen->flags & EmuScreenBottomUp) ? i : screen->height - 1 - i;
        const uint8_t* line = pixels + static_cast<size_t>(row) * static_cast<size_t>(screen->pitch);
        failed = SaveBlock(line, static_cast<uint32_t>(pixelBytes)) != 0 ||
                 SaveBlock(zeros, static_cast<uint32_t>(rowBytes - pixelBytes)) != 0;
    }
    if (failed || CommitImage() != 0) {
        *reason = CaptureFailureReason();
        CloseImage();
        return -1;
    }
    return 0;
}

}  // namespace

// ---- Sound lock --------------------------------------------------------------------------

std::recursive_mutex& CoreSoundMutex() {
    // Recursive because locked functions call each other: MakeSound holds it while RecordSamples
    // goes through SaveBlock, which takes it again. As a local static it is built on first use,
    // whatever the order of the other globals.
    static std::recursive_mutex mutex;
    return mutex;
}

// ---- Image primitives ---------------------------------------------------------------------

uint32_t OpenImage(const char* extension, int write) {
    VESK_SOUND_LOCK();
    CloseImage();
    if (write && !SideFilesAllowed()) {
        return 0;
    }
    switch (Cart.record.source) {
    case CartridgeFromMemory:
        if (extension != nullptr || write || Cart.record.image == nullptr) {
            return 0;  // a memory image has no side files and is never written
        }
        MemoryImageOpen = true;
        MemoryImagePointer = 0;
        MemoryImageShort = false;
        return Cart.record.imageSize;
    case CartridgeFromFile: {
        if (extension == nullptr) {
            if (write) {
                return 0;  // the game file is read only
            }
            return OpenFileImage(Cart.filename.c_str(), 0);
        }
        std::string name = Cart.basename + extension;
        if (write && IsGameFile(name)) {
            OutputInfo("  Writing to %s\n", name.c_str());
            OutputInfo("  ... Failed\n");
            return 0;
        }
        return OpenSideFileImage(name.c_str(), extension, write);
    }
    default:
        return 0;
    }
}

void CloseImage() {
    VESK_SOUND_LOCK();
    // A recording is kept when its image is closed, unlike any other unfinished write.
    // EndRecording clears the mode first, so calls back into this function take the ordinary path
    // below.
    if (RecordMode != RecordNone) {
        (void)EndRecording(true);
        return;
    }
    MemoryImageOpen = false;
    MemoryImagePointer = 0;
    CloseFileImage();
}

int CommitImage() {
    VESK_SOUND_LOCK();
    if (RecordMode != RecordNone) {
        return EndRecording(true);
    }
    // A memory image or a file opened for reading has nothing to commit. It is closed all the
    // same, so after this call the image is gone even when the result is -1.
    if (!FileImageIsWritten()) {
        CloseImage();
        return -1;
    }
    return CommitFileImage();
}

uint32_t ReadBatteryFile(const char* extension, const ImageBuffer* buffers, size_t count, uint32_t wanted) {
    VESK_SOUND_LOCK();
    CloseImage();
    // A game held in memory has no side files: its RAM starts empty.
    if (Cart.record.source != CartridgeFromFile || extension == nullptr) {
        return 0;
    }
    const std::string path = Cart.basename + extension;
    BatteryTails.erase(path);
    uint64_t room = 0;
    for (size_t i = 0; i < count; ++i) room += buffers[i].length;
    // The game runs with empty RAM, and the file stays as it is.
    const auto keep = [&](const std::string& reason) {
        for (size_t i = 0; i < count; ++i) SetBlock(buffers[i].data, 0, buffers[i].length);
        KeepBatteryFile(path, reason);
        return 0u;
    };
    const uint32_t size = OpenImage(extension, 0);
    if (size == 0) {
        if (const char* target = FileImageRefusedLink(); target != nullptr) {
            return keep(RefusedLinkReason(target, extension));
        }
        const int error = FileImageError();
        if (error == 0 || error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG) {
            HeldBatteryFiles.erase(path);  // none there (or an empty one): nothing to keep
            return 0;
        }
        return keep(CouldNotBeRead(FileImageFailure()));
    }
    // Load, then keep: a file that fails halfway leaves the RAM empty.
    const uint32_t loaded = static_cast<uint32_t>(std::min<uint64_t>(size, room));
    uint32_t left = loaded;
    bool failed = false;
    for (size_t i = 0; i < count && left > 0 && !failed; ++i) {
        const uint32_t piece = std::min(left, buffers[i].length);
        failed = LoadBlock(buffers[i].data, piece) != 0;
        left -= piece;
    }
    // What lies beyond the RAM goes back after it when the file is written.
    const uint32_t beyond = size - loaded;
    KeptTail tail{static_cast<uint32_t>(room), {}};
    if (!failed && beyond > BatteryTailLimit) {
        CloseImage();
        KeepBatteryFile(path, "holds " + std::to_string(size) + " bytes, too many to keep beyond the " +
                                  std::to_string(room) + " the game keeps in it; it is kept as it is and not "
                                  "written over");
        return loaded;
    }
    if (!failed && beyond > 0) {
        tail.bytes.resize(beyond);
        failed = LoadBlock(tail.bytes.data(), beyond) != 0;
    }
    if (failed) {
        const char* why = FileImageFailure();
        const std::string reason = CouldNotBeRead(why != nullptr ? why : "it ended before its size");
        CloseImage();
        OutputInfo("  ... Failed\n");
        return keep(reason);
    }
    CloseImage();
    HeldBatteryFiles.erase(path);  // read whole: the RAM holds what it held
    if (beyond > 0) {
        BatteryTails.emplace(path, std::move(tail));
    }
    if (size < wanted) {
        std::fflush(stdout);
        std::fprintf(stderr, "VESK: %s holds %u bytes, fewer than the %u the game keeps in it: the rest starts as "
                     "zeros\n", path.c_str(), static_cast<unsigned>(size), static_cast<unsigned>(wanted));
    }
    return loaded;
}

int WriteBatteryFile(const char* extension, const ImageBlock* blocks, size_t count) {
    VESK_SOUND_LOCK();
    CloseImage();
    // A game without side files keeps its battery RAM only while it runs.
    if (Cart.record.source != CartridgeFromFile || !SideFilesAllowed() || extension == nullptr) {
        return 0;
    }
    const std::string path = Cart.basename + extension;
    if (HeldBatteryFiles.count(path) != 0) {
        OutputInfo("  Keeping %s as it is\n", path.c_str());
        return -1;  // warned about and counted when it was read
    }
    if (OpenImage(extension, 1) == 0) {
        WarnWriteFailure(extension, WriteFailureReason(extension));  // the open logged its failure
        return -1;
    }
    bool failed = false;
    uint64_t written = 0;
    for (size_t i = 0; i < count && !failed; ++i) {
        failed = SaveBlock(blocks[i].data, blocks[i].length) != 0;
        written += blocks[i].length;
    }
    const auto tail = BatteryTails.find(path);
    if (!failed && tail != BatteryTails.end() && tail->second.offset == written) {
        failed = SaveBlock(tail->second.bytes.data(), static_cast<uint32_t>(tail->second.bytes.size())) != 0;
    }
    if (failed || CommitImage() != 0) {
        CloseImage();
        OutputInfo("  ... Failed\n");
        WarnWriteFailure(extension, WriteFailureReason(extension));
        return -1;
    }
    return 0;
}

int WriteFailureCount() { return WriteFailures.load(); }

std::vector<std::string> WriteFailureTexts() {
    std::lock_guard<std::mutex> hold(WriteFailureLock);
    return WriteFailureLines;
}

uint32_t GetImagePointer() {
    if (MemoryImageOpen) {
        return MemoryImagePointer;
    }
    return static_cast<uint32_t>(GetFileImagePointer());
}

uint32_t GetImageSize() {
    if (MemoryImageOpen) {
        return Cart.record.imageSize;
    }
    if (!FileImageIsOpen()) {
        return 0;
    }
    // The size is found by moving to the end, and the position is put back afterwards so that the
    // next read continues where the last one stopped.
    long here = GetFileImagePointer();
    if (SeekFileImage(0, 2) != 0) {
        return 0;
    }
    long size = GetFileImagePointer();
    (void)SeekFileImage(here, 0);
    return static_cast<uint32_t>(size);
}

int ImageShortRead() {
    // The memory flag is cleared by the next OpenImage and not by a successful read, so one check
    // after a long series of loads covers them together.
    if (MemoryImageOpen) {
        return MemoryImageShort;
    }
    return FileImageReadShort();
}

namespace {

// 65552 -> "65,552": sizes the player reads.
std::string Grouped(uint64_t value) {
    std::string digits = std::to_string(value);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

}  // namespace

bool LogImageTooShort(const char* what, uint64_t wanted, bool lineOpen) {
    if (!ImageShortRead()) return false;
    if (lineOpen) OutputInfo("\n");
    OutputInfo("  ... Failed: the file is shorter than %s (%s bytes for %s)\n", what,
               Grouped(GetImageSize()).c_str(), Grouped(wanted).c_str());
    return true;
}

int LoadBlock(void* destination, uint32_t length) {
    VESK_SOUND_LOCK();
    if (MemoryImageOpen) {
        // length > size - offset cannot wrap (the offset never passes the size).
        if (length > Cart.record.imageSize - MemoryImagePointer) {
            // A read that does not fit copies nothing and moves nothing: with 100 bytes and the
            // offset at 96, asking for 8 fails and the offset stays at 96. The flag keeps the
            // failure for loaders that ignore the result.
            MemoryImageShort = true;
            return -1;
        }
        CopyBlock(destination, Cart.record.image + MemoryImagePointer, length);
        MemoryImagePointer += length;
        return 0;
    }
    if (!FileImageIsOpen()) {
        return -1;
    }
    return ReadFileImage(destination, length);
}

uint8_t LoadByte() {
    uint8_t value[1];
    // A failed read and a stored 0xFF look the same to the caller; ImageShortRead tells them
    // apart. LoadWord and LoadInt share this rule with 0xFFFF and -1.
    return LoadBlock(value, 1) == 0 ? value[0] : 0xFF;
}

uint16_t LoadWord() {
    uint8_t value[2];
    if (LoadBlock(value, 2) != 0) {
        return 0xFFFF;
    }
    return static_cast<uint16_t>(value[0] | (value[1] << 8));
}

int32_t LoadInt() {
    uint8_t value[4];
    if (LoadBlock(value, 4) != 0) {
        return -1;
    }
    // Each byte is widened to unsigned before the shift, because a top byte of 0x80 or more would
    // reach the sign bit of an int. The low byte comes first, as SaveInt writes it.
    uint32_t word = static_cast<uint32_t>(value[0]) | (static_cast<uint32_t>(value[1]) << 8) |
                    (static_cast<uint32_t>(value[2]) << 16) | (static_cast<uint32_t>(value[3]) << 24);
    return static_cast<int32_t>(word);
}

int CheckTag(const char* tag) {
    std::string expected = tag;
    // As many bytes are read as the text has, without a terminator, which is just what SaveTag
    // writes. After a mismatch the position is already past the tag, so a caller can't simply try
    // another one.
    std::string read(expected.size(), '\0');
    if (LoadBlock(read.data(), static_cast<uint32_t>(read.size())) != 0) {
        OutputInfo("  Error in %s\n", tag);
        return -1;
    }
    if (read != expected) {
        OutputInfo("  Tag Error %s\n", tag);
        return -1;
    }
    return 0;
}

int SaveBlock(const void* source, uint32_t length) {
    VESK_SOUND_LOCK();
    if (MemoryImageOpen || !FileImageIsWritten()) {
        return -1;  // nothing can be written
    }
    return WriteFileImage(source, length);
}

int SaveByte(uint32_t value) {
    uint8_t bytes[1] = {static_cast<uint8_t>(value)};
    return SaveBlock(bytes, 1);
}

int SaveWord(uint32_t value) {
    uint8_t bytes[2];
    Put16(bytes, value);
    return SaveBlock(bytes, 2);
}

int SaveInt(uint32_t value) {
    uint8_t bytes[4];
    Put32(bytes, value);
    return SaveBlock(bytes, 4);
}

int SaveTag(const char* tag) { return SaveBlock(tag, static_cast<uint32_t>(std::strlen(tag))); }

// ---- Recording and messages ------------------------------------------------------------------

int RecordByte(uint32_t address, uint32_t value) {
    VESK_SOUND_LOCK();
    // Each write becomes three bytes, the address low byte first and then the value: 0x4015 with
    // 0x0F is stored as 15 40 0F. In other modes the call does nothing and still returns 0.
    if (RecordMode == RecordSoundFile) {
        uint8_t record[3] = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                             static_cast<uint8_t>(value)};
        (void)WriteFileImage(record, sizeof record);
    }
    return 0;
}

void ShowError(const char* text) {
    // The text is copied, so the caller may release its own. A new message replaces one still
    // showing and starts the count again.
    ErrorMessage = text != nullptr ? text : "";
    ErrorMessageSet = true;
    ErrorMessageCount = 100;
}

// ---- Requests --------------------------------------------------------------------------------------

namespace {
bool Request(int code) {
    // The result matters to the callers: they store their extension or game only when the request
    // was accepted, since otherwise they would change the argument of the one still waiting.
    if (VirtualMachineFlag != RequestNone) {
        return false;  // one request at a time; later ones are dropped
    }
    CPURunning = 0;
    VirtualMachineFlag = code;
    return true;
}

// The text is copied because the request is carried out later, when the host's string may be gone.
// Null stays distinct from an empty text, and only null gets the default.
std::optional<std::string> Extension(const char* text) {
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}
}  // namespace

void Reload(const Cartridge* cart) {
    if (Request(RequestReload)) {
        // With a null cart NewCart keeps its contents, so the game handed over last is built
        // again.
        SetCartridge(NewCart, cart);
    }
}

void LoadState(const char* extension) {
    if (Request(RequestLoadState)) {
        StateExtention = Extension(extension);
    }
}

void SaveState(const char* extension) {
    if (Request(RequestSaveState)) {
        StateExtention = Extension(extension);
    }
}

void CaptureScreen(const char* extension) {
    if (Request(RequestCaptureScreen)) {
        CaptureExtention = Extension(extension);
        CaptureFile.reset();
    }
}

void CaptureScreenToFile(const char* file) {
    if (Request(RequestCaptureScreen)) {
        CaptureExtention.reset();
        CaptureFile = Extension(file);
    }
}

void RecordSound(const char* extension) {
    if (Request(RequestRecordSound)) {
        SoundExtention = Extension(extension);
    }
}

void RecordEnd() { (void)Request(RequestRecordEnd); }
void Reset() { (void)Request(RequestReset); }
void Quit() { (void)Request(RequestQuit); }
void InternalDebugger() { KeyBreak = -1; }

// ---- The dispatch loop ---------------------------------------------------------------------------------

int LoadMachineState(const char* extension) {
    VESK_SOUND_LOCK();
    if (OpenImage(extension, 0) == 0) {
        if (const char* target = FileImageRefusedLink(); target != nullptr) {
            WarnWriteFailure(extension, RefusedLinkReason(target, extension));
        }
        return -1;
    }
    int result = MachineLoad(VirtualMachine);
    // Values read past the end are all ones: such a load is no load.
    if (result == 0 && VirtualMachine != MachineSoundPlayer && ImageShortRead()) {
        result = -1;
    }
    if (result != 0) {
        OutputInfo("  ... Failed\n");
    }
    CloseImage();
    return result != 0 ? -1 : 0;
}

int Emulate(const Cartridge* cart) {
    {
        VESK_SOUND_LOCK();
        RecordMode = RecordNone;
        SetCartridge(NewCart, cart);
        if (VirtualMachine_Init() != 0) {
            VirtualMachine = MachineDemo;  // the audio thread gets silence
            return -1;                     // the first game gets no fallback
        }
    }
    for (;;) {
        CPURunning = -1;
        VirtualMachineFlag = RequestNone;
        MachineExecute(VirtualMachine);

        VESK_SOUND_LOCK();
        switch (VirtualMachineFlag) {
        case RequestReload:
            CloseImage();
            MachineTrash(VirtualMachine);
            if (VirtualMachine_Init() != 0) {
                CloseImage();
                MachineTrash(VirtualMachine);
                ShowError("Init Error");
                VirtualMachine = MachineDemo;
                if (MachineInit(MachineDemo) != 0) {
                    return -1;
                }
            }
            break;
        case RequestLoadState:
            OutputInfo("Load State\n");
            if (LoadMachineState(StateExtention.value_or(".sta").c_str()) != 0) {
                ShowError("Load Error");
            }
            break;
        case RequestSaveState: {
            OutputInfo("Save State\n");
            std::string extension = StateExtention.value_or(".sta");
            if (OpenImage(extension.c_str(), 1) == 0) {
                ShowError("Save Error");
                WarnWriteFailure(extension.c_str(), WriteFailureReason(extension.c_str()));
                break;
            }
            // The old file is replaced only by a complete, successfully closed save.
            int result = MachineSave(VirtualMachine);
            if (result == 0) {
                result = CommitImage();
            } else {
                CloseImage();
            }
            if (result != 0) {
                OutputInfo("  ... Failed\n");
                ShowError("Save Error");
                WarnWriteFailure(extension.c_str(),
                                 WriteFailureReason(extension.c_str(), "the machine can not save its state"));
            }
            break;
        }
        case RequestCaptureScreen:
            OutputInfo("Capture Screen\n");
            if (CaptureExtention.value_or(".bmp") == ".bmp") {
                CaptureMode = 3;
            }
            break;
        case RequestRecordSound:
            if (VirtualMachine_RecordSound() != 0) {
                ShowError("Rec. Error");
            }
            break;
        case RequestRecordEnd:
            OutputInfo("Record End\n");
            if (RecordMode != RecordNone) {
                (void)EndRecording(false);
            } else {
                CloseImage();
            }
            break;
        case RequestReset:
            MachineReset(VirtualMachine);
            break;
        default:  // quit, or the machine stopped without a request
            CloseImage();
            MachineTrash(VirtualMachine);
            VirtualMachine = MachineDemo;  // no trashed mixer is ever called again
            return 0;
        }
    }
}

// ---- Host calls ------------------------------------------------------------------------------------------

int MakeImage(EmuScreen* screen) {
    if (screen == nullptr) {
        return -1;
    }
    int result = MachineMakeImage(VirtualMachine, screen);
    if (result != 0) {
        return result;
    }
    if (RecordMode != RecordNone) {
        PutString(screen, 8, 8, "REC.", TextPalette);
        RecordMarkDrawn = true;
    } else if (RecordMarkDrawn) {
        PutString(screen, 8, 8, "REC.", ErasePalette);
        RecordMarkDrawn = false;
    }
    if (CaptureMode != 0) {
        CaptureMode = 0;
        std::string reason;
        if (WriteCapture(screen, &reason) != 0) {
            OutputInfo("  ... Failed\n");
            ShowError("Capture Error");
            if (CaptureFile) {
                WarnWriteFailureOf(*CaptureFile, reason);
            } else {
                WarnWriteFailure(CaptureExtention.value_or(".bmp").c_str(), reason);
            }
        }
    }
    if (ErrorMessageCount > 0) {
        PutString(screen, 8, 8, ErrorMessage.c_str(), TextPalette);
        --ErrorMessageCount;
        ErrorTextDrawn = true;
    } else if (ErrorTextDrawn) {
        PutString(screen, 8, 8, ErrorMessage.c_str(), ErasePalette);
        ErrorMessageCount = 0;
        ErrorTextDrawn = false;
    }
    return 0;
}

int MakeSound(EmuSoundBuffer* buffer) {
    if (buffer == nullptr) {
        return -1;
    }
    VESK_SOUND_LOCK();
    int result = MachineMakeSound(VirtualMachine, buffer);
    // Samples are recorded after mixing, whatever the result was, so the silence of a machine
    // without sound goes into the file too. A sound file takes nothing here.
    if (RecordMode == RecordRaw || RecordMode == RecordWave) {
        RecordSamples(buffer);
    }
    return result;
}

void SetPadState(const EmuPadState* pads) {
    if (pads != nullptr) {
        MachineSetPadState(VirtualMachine, pads);
    }
}

namespace {
bool InRange(int id, unsigned low, unsigned high) {
    // As unsigned, a negative id becomes a very large number and fails the upper test, so -1
    // belongs to no range.
    unsigned value = static_cast<unsigned>(id);
    return value >= low && value <= high;
}
}  // namespace

int GetParameter(int id) {
    // The id alone picks the machine, whichever one is running: 21 to 28 go to the Famicom even
    // during a Game Boy game. Ids in the gaps, such as 5 or 19, give 0 unless they are
    // ParameterSkipFrames. SetParameter must keep the same ranges.
    if (InRange(id, 4, 4)) {
#if defined(VESK_HAVE_DEMO)
        return VESK4STAR_GetParameter(id);
#else
        return 0;
#endif
    }
    if (InRange(id, 7, 18)) {
#if defined(VESK_HAVE_PCENGINE)
        return PCEngine_GetParameter(id);
#else
        return 0;
#endif
    }
    if (InRange(id, 21, 28)) {
#if defined(VESK_HAVE_FAMICOM)
        return FAMICOM_GetParameter(id);
#else
        return 0;
#endif
    }
    if (InRange(id, 31, 42)) {
#if defined(VESK_HAVE_GAMEBOY)
        return GAMEBOY_GetParameter(id);
#else
        return 0;
#endif
    }
    if (InRange(id, 45, 54)) {
#if defined(VESK_HAVE_SUPERFAMICOM)
        return SUPERFAMICOM_GetParameter(id);
#else
        return 0;
#endif
    }
    if (id == ParameterSkipFrames) {
        return SkipFrames;
    }
    return 0;
}

void SetParameter(int id, int value) {
    if (InRange(id, 4, 4)) {
#if defined(VESK_HAVE_DEMO)
        VESK4STAR_SetParameter(id, value);
#endif
        return;
    }
    if (InRange(id, 7, 18)) {
#if defined(VESK_HAVE_PCENGINE)
        PCEngine_SetParameter(id, value);
#endif
        return;
    }
    if (InRange(id, 21, 28)) {
#if defined(VESK_HAVE_FAMICOM)
        FAMICOM_SetParameter(id, value);
#endif
        return;
    }
    if (InRange(id, 31, 42)) {
#if defined(VESK_HAVE_GAMEBOY)
        GAMEBOY_SetParameter(id, value);
#endif
        return;
    }
    if (InRange(id, 45, 54)) {
#if defined(VESK_HAVE_SUPERFAMICOM)
        SUPERFAMICOM_SetParameter(id, value);
#endif
        return;
    }
    // Reached only by ids outside the machine ranges; other ids left over here are ignored.
    if (id == ParameterSkipFrames) {
        SkipFrames = value;
    }
    (void)value;
}

int InternalCallback(int width, int height) {
    // The end of one emulated frame in a sound file.
    if (RecordMode == RecordSoundFile) {
        (void)RecordByte(0xFFFF, 0xFF);
    }
    // The frame mark above is written whether or not a callback is set. Without one the machine
    // gets 0, otherwise whatever the host returned.
    if (Cart.record.frameCallback == nullptr) {
        return 0;
    }
    return Cart.record.frameCallback(width, height);
}

// ---- Test hooks --------------------------------------------------------------------------------------------

const Cartridge* CoreRunningCartridge() { return &Cart.record; }
const Cartridge* CoreNextCartridge() { return &NewCart.record; }
// Null means that no message was ever set, which differs from an empty message shown by
// ShowError(nullptr).
const char* CoreErrorMessage() { return ErrorMessageSet ? ErrorMessage.c_str() : nullptr; }
int CoreErrorMessageCount() { return ErrorMessageCount; }
int CoreRecordMode() { return RecordMode; }
// Zero brings the default back. A small value reaches the end quickly: 8 lets a WAV recording take
// two frames and ignore the rest.
void SetWaveDataLimitForTest(uint64_t bytes) { WaveDataLimit = bytes == 0 ? WaveDataLimitDefault : bytes; }

void ResetCoreForTest() {
    ErrorMessage.clear();
    ErrorMessageSet = false;
    ErrorMessageCount = 0;
    RecordMarkDrawn = false;
    ErrorTextDrawn = false;
    CaptureMode = 0;
    CaptureExtention.reset();
    CaptureFile.reset();
    WaveHeaderBuilt = false;
    WaveDataLimit = WaveDataLimitDefault;
    HeldBatteryFiles.clear();
    HeldBatteryFileLines.clear();
    BatteryTails.clear();
}
