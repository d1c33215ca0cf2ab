// The emulation core as a host sees it: the records a host fills and the
// calls it makes. A host fills a Cartridge, runs Emulate on a thread of its
// own, answers the frame call-back (inside which it calls MakeImage,
// SetPadState, SetParameter and the request functions) and calls MakeSound
// from its audio thread whenever it needs samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The game handed to Emulate and Reload.
struct Cartridge {
    int source;               // 1: the memory block image; 2: the file path
    const char* path;         // full file name of the game (source 2)
    const char* basePath;     // prefix of side files; null: derived from path
    const unsigned char* image;   // the game in memory (source 1)
    uint32_t imageSize;
    int flags;                // bits 0-3: forced MachineType 1-5; bit 4: side files may be written
    int (*frameCallback)(int width, int height);  // once per emulated frame
};

enum CartridgeSource : int { CartridgeFromMemory = 1, CartridgeFromFile = 2 };
constexpr int CartridgeForcedTypeMask = 0x0F;
constexpr int CartridgeAllowSideFiles = 0x10;

// The value of VirtualMachine.
enum MachineType : int {
    MachineDemo = 0,
    MachinePCEngine = 1,
    MachineFamicom = 2,
    MachineGameBoy = 3,
    MachineSuperFamicom = 4,
    MachineSoundPlayer = 5,
};

// The host pixel buffer handed to MakeImage.
struct EmuScreen {
    void* pixels;
    int width;
    int height;
    int pitch;                // bytes per row
    int bitsPerPixel;         // 8, 16, 24 or 32
    int paletteBase;          // 8 bits: first host palette index of the 216-entry colour cube
    uint32_t redMask;         // 16, 24 and 32 bits
    uint32_t greenMask;
    uint32_t blueMask;
    int flags;                // EmuScreenBottomUp | EmuScreenDouble | EmuScreenScanLines
};

constexpr int EmuScreenBottomUp = 0x1;   // rows stored bottom row first
constexpr int EmuScreenDouble = 0x2;     // every emulated pixel drawn 2x2
constexpr int EmuScreenScanLines = 0x4;  // with EmuScreenDouble: only the first line of each pair

// The sound buffer handed to MakeSound.
struct EmuSoundBuffer {
    int16_t* samples;         // interleaved stereo
    int rate;                 // Hz
    int bitsPerSample;        // 16
    int stereo;               // 1
    int frames;               // sample frames to produce in this call
    int quality;              // nonzero: interpolate and smooth
};

// Four pad words, players 1-4.
struct EmuPadState {
    uint32_t pad[4];
};

enum EmuPadBits : uint32_t {
    PadButton1 = 1u << 0,
    PadButton2 = 1u << 1,
    PadSelect = 1u << 2,
    PadRun = 1u << 3,
    PadUp = 1u << 4,
    PadDown = 1u << 5,
    PadLeft = 1u << 6,
    PadRight = 1u << 7,
    PadButton3 = 1u << 8,
    PadButton4 = 1u << 9,
    PadButton5 = 1u << 10,
    PadButton6 = 1u << 11,
};

// Runs the whole emulation on the calling thread: 0 after a quit request,
// -1 when the first game cannot be built.
[[nodiscard]] int Emulate(const Cartridge* cart);

// Requests, carried out by Emulate between two runs of the machine. Each does
// nothing while another request is pending. The texts are copied.
void Reload(const Cartridge* cart);
void LoadState(const char* extension);     // null: ".sta"
void SaveState(const char* extension);     // null: ".sta"
void CaptureScreen(const char* extension); // null: ".bmp"
// As CaptureScreen(".bmp"), but the picture goes to the host's own file
// `file` (a full name, not a side file): that file alone is written, as a
// new file that replaces it only once complete (its mode kept, a link
// followed to its target); the game file itself is never written. Null:
// CaptureScreen(nullptr).
void CaptureScreenToFile(const char* file);
void RecordSound(const char* extension);   // ".snd", ".raw" or ".wav"; null: ".snd"
void RecordEnd();
void Reset();
void Quit();
void InternalDebugger();

// 0: a new picture is in the buffer; -1: no new picture.
int MakeImage(EmuScreen* screen);
// The mixer's result; -1 when the running machine has no sound (silence written).
// Called on the host's audio thread.
int MakeSound(EmuSoundBuffer* buffer);
void SetPadState(const EmuPadState* pads);
int GetParameter(int id);
void SetParameter(int id, int value);

// Files the core was asked to write since the process started (state
// saves, captures, recordings, the machines' battery and clock files) that
// could not be written, or that were not, to keep them: a battery or clock
// file that exists but could not be read, a side file that is a link to a
// file of another kind (read or written). Each also gave a warning on
// standard error. A host
// that reports success or failure (vesk-headless's exit status) reads it
// once Emulate has returned.
int WriteFailureCount();
// What was said of each of those files, oldest first, one line each
// ("/d/game.gb.sav: Permission denied (the older file is kept)", "... (nothing
// was written)" when there was none, "/d/game.gb.sav: could not be read
// (Permission denied); it is kept as it is and not written over" for a
// battery file that exists but cannot be read, "/d/game.gb.sav: a link to
// /home/u/.bashrc, which is not a .sav file: not read or written"): the text of
// the warning without its "VESK: can not write " prefix. Any thread.
std::vector<std::string> WriteFailureTexts();

// Machine parameter numbers the hosts use.
constexpr int ParameterSkipFrames = 1;
constexpr int ParameterHighScore = 4;
constexpr int ParameterCPUSpeed = 8;

// Core globals.
extern int VirtualMachine;
extern int CPURunning;
extern int SkipFrames;
extern int KeyBreak;
extern int CyclesPerTimer;
