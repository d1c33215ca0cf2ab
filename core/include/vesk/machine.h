// What the machines use of the core: the single open image and the tagged
// state-file primitives, memory and string helpers, random numbers, the log,
// the per-frame call, the sound lock, the recorder's register log and the
// on-screen text. Machines touch files and memory only through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "vesk/emulator.h"

// ---- Image file and tag primitives (one image open at a time) ------------
// Opens the game itself (extension null) or the side file basePath +
// extension. Reading: the size in bytes (regular files of 1..INT32_MAX bytes
// only); writing: 1; 0 = failure. Writing needs Cartridge flags bit 4, never
// reaches the game file itself, and is refused for a memory image. A side
// file that is a symbolic link is followed, for reading and for writing,
// only when the file it leads to has a name with the same ending (a ".sav"
// to a "*.sav"); otherwise it fails and nothing is read or made there.
//
// A file opened for writing is a new file that replaces the target (its
// links followed, its mode kept) only through CommitImage, and only when
// every write and the close succeeded; CloseImage (or any other open) drops
// it and leaves the old file as it was; a process killed meanwhile leaves
// nothing behind (vesk/replacefile.h). Who commits: the core, after a
// machine's Save returned 0 (state files), after a capture, when a
// recording ends, and in WriteBatteryFile.
[[nodiscard]] uint32_t OpenImage(const char* extension, int write);
void CloseImage();
// Makes the written file replace its target when no write failed, then
// closes it: 0, or -1 when something failed (the old file then stays).
[[nodiscard]] int CommitImage();
uint32_t GetImagePointer();
// The size of the open image in bytes (0 when none). A loader reads an
// optional trailing section only when GetImagePointer() < GetImageSize(), so
// probing for it never counts as a short read.
uint32_t GetImageSize();
// Nonzero when a read from the open image came short since it was opened.
// The core treats a state Load that returned 0 after a short read as failed
// ("Load Error"), since the values read past the end are all ones.
int ImageShortRead();
// After a failed read of the game image by a loader: when the file ended
// before it, logs "  ... Failed: the file is shorter than WHAT (SIZE bytes
// for WANTED)", sizes grouped by thousands, on a line of its own (after
// ending the log's open line when `lineOpen`: a step that prints its result
// at its end), and returns true; the hosts show that line's reason to the
// player. Otherwise logs nothing: false.
bool LogImageTooShort(const char* what, uint64_t wanted, bool lineOpen = false);

// ---- Battery and clock files ----------------------------------------------
// The one way a machine writes its battery RAM (".sav") or clock (".tim") in
// its Trash: basePath + extension receives the blocks in order and replaces
// the old file only when all of it was written. 0 when written, and also
// when the game may have no side files (a game in memory, or side files not
// allowed: nothing is written then). -1 when it failed: "  ... Failed" is
// logged, a warning naming the file and the reason goes to standard error,
// the failure counts in WriteFailureCount and the old file stays. -1 also,
// with nothing written or said again, for a file ReadBatteryFile found
// unreadable in this run. Bytes of the file beyond the RAM that
// ReadBatteryFile kept follow the blocks.
struct ImageBlock {
    const void* data;
    uint32_t length;
};
[[nodiscard]] int WriteBatteryFile(const char* extension, const ImageBlock* blocks, size_t count);

// The one way a machine reads its battery RAM or clock in its Init: the
// side file basePath + extension fills the buffers in order, as far as it
// goes; the result is the number of bytes placed. 0 when there is nothing to
// read: no such file, an empty one, a game held in memory. A file that
// exists but cannot be read (no permission, a folder, an I/O error, a link
// the file layer refuses) also gives 0, and the buffers stay zero: "  ...
// Failed" is logged, a warning naming the file and why goes to standard
// error, it counts in WriteFailureCount, and WriteBatteryFile leaves that
// file as it is for the rest of the run.
//   `wanted` is what the game's RAM holds: a shorter file is warned about
// (the rest stays zero) but is no failure. Bytes of the file beyond the
// buffers are kept and written back after them by WriteBatteryFile (when it
// writes as many bytes as the buffers held), so nothing of the file is lost.
struct ImageBuffer {
    void* data;
    uint32_t length;
};
[[nodiscard]] uint32_t ReadBatteryFile(const char* extension, const ImageBuffer* buffers, size_t count,
                                       uint32_t wanted);

[[nodiscard]] int LoadBlock(void* destination, uint32_t length);
uint8_t LoadByte();    // 255 when it cannot be read
uint16_t LoadWord();   // 65535 when it cannot be read
int32_t LoadInt();     // -1 when it cannot be read
[[nodiscard]] int CheckTag(const char* tag);
[[nodiscard]] int SaveBlock(const void* source, uint32_t length);
[[nodiscard]] int SaveByte(uint32_t value);
[[nodiscard]] int SaveWord(uint32_t value);
[[nodiscard]] int SaveInt(uint32_t value);
[[nodiscard]] int SaveTag(const char* tag);

// ---- File layer over the C library ---------------------------------------
[[nodiscard]] uint32_t OpenFileImage(const char* name, int write);
void CloseFileImage();
[[nodiscard]] int ReadFileImage(void* buffer, uint32_t length);
[[nodiscard]] int WriteFileImage(const void* buffer, uint32_t length);
int SeekFileImage(long offset, int origin);
long GetFileImagePointer();

// ---- Memory, strings, numbers ---------------------------------------------
[[nodiscard]] void* AllocateMemory(size_t size);   // zero-filled; null on failure
// Frees the block and clears the pointer; harmless on a null pointer.
template <typename T> void FreeMemory(T** pointer);
void FreeMemoryBlock(void** pointer);
void SetBlock(void* destination, int value, size_t length);
void CopyBlock(void* destination, const void* source, size_t length);
char* CopyString(char* destination, const char* source);
char* CatenateString(char* destination, const char* source);
int CompString(const char* a, const char* b);
size_t StringLength(const char* text);
// A pseudo-random integer in 0..n (n itself only for the top few draws); 0 for n <= 0.
int Random(int n);
void SeedRandom(unsigned seed);

template <typename T> inline void FreeMemory(T** pointer) {
    void* block = *pointer;
    FreeMemoryBlock(&block);
    *pointer = nullptr;
}

// ---- Log --------------------------------------------------------------------
// printf-style progress log on standard output; the number of characters written.
[[gnu::format(printf, 1, 2)]] int OutputInfo(const char* format, ...);

// ---- Per-frame call ---------------------------------------------------------
// Each machine calls it once per emulated frame, when the picture is complete;
// it returns the host call-back's result (0 when there is none). While a
// sound file is recorded it first writes the file's end-of-frame mark.
int InternalCallback(int width, int height);

// ---- Sound lock ---------------------------------------------------------------
// MakeSound runs on the host's audio thread. It holds this lock for its whole
// body; the emulation thread takes it around every change of the state a mixer
// reads (sound register writers, sound load/save/init/reset/trash, building
// and trashing a machine, opening and closing the image). Recursive, so a
// writer may be reached from code that already holds it.
std::recursive_mutex& CoreSoundMutex();
using SoundLockGuard = std::lock_guard<std::recursive_mutex>;
#define VESK_SOUND_LOCK() SoundLockGuard soundLockGuard(CoreSoundMutex())

// ---- Sound recording --------------------------------------------------------
// One sound-register write (16-bit register address, 8-bit value), offered
// to a running sound-file recording. Sound writers call it for every write,
// before they change their own state; it stores a 3-byte record only while a
// sound file is recorded. Returns 0.
int RecordByte(uint32_t address, uint32_t value);

// ---- Messages over the picture ------------------------------------------------
// Shows text over the picture at (8, 8) for the next 100 drawn pictures.
void ShowError(const char* text);

// ---- Text font -----------------------------------------------------------------
// 256 glyphs x 8 rows; pixel i (0 leftmost) of a row is (row >> 2i) & 3,
// 0 transparent, 1-3 a colour.
extern const uint16_t (&Fonts)[256 * 8];
int PutFont(EmuScreen* screen, int x, int y, int glyph, const uint16_t palette[4]);
int PutString(EmuScreen* screen, int x, int y, const char* text, const uint16_t palette[4]);
int WriteFont(uint8_t* buffer, int x, int y, int pitch, int glyph, int colour);
int WriteString(uint8_t* buffer, int x, int y, int pitch, const char* text, int colour);
