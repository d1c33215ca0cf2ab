// Pieces of the core shared between its own source files, and the few hooks
// its tests use. Machines and hosts do not include this header.
#pragma once

#include <cstdint>

#include "vesk/emulator.h"

// ---- File layer (stdfunc) -----------------------------------------------------
// Puts the new file in its target's place (vesk/replacefile.h) when every
// write and the close succeeded, else drops it; the file is closed either
// way. 0 or -1.
[[nodiscard]] int CommitFileImage();
// Opens a side file (`name` = base path + `ending`) as OpenFileImage does,
// but a symbolic link there is followed only when the file it finally leads
// to has a name ending in `ending` too; otherwise nothing is opened (0) and
// FileImageRefusedLink says where it leads. The same for reading and
// writing.
[[nodiscard]] uint32_t OpenSideFileImage(const char* name, const char* ending, int write);
// Where the side-file link refused by the last open leads (a full name);
// null when the last open refused none.
const char* FileImageRefusedLink();
// Why the last open, read, write or commit of a file failed (the C
// library's text, or a few words of our own); null when none of them
// failed since the file was opened.
const char* FileImageFailure();
// The errno behind FileImageFailure; 0 when nothing failed (an empty file
// read as missing included).
int FileImageError();
int FileImageIsOpen();
int FileImageIsWritten();
int FileImageReadShort();
void MarkFileImageReadShort();

// Carries out a state load (request 2) with the file basePath + extension;
// 0, or -1 when the file cannot be opened or the machine's Load fails.
[[nodiscard]] int LoadMachineState(const char* extension);

// ---- Test hooks (emulator) --------------------------------------------------------
// The running game as the core holds it (its own copies of the texts).
const Cartridge* CoreRunningCartridge();
// The next game (after Reload).
const Cartridge* CoreNextCartridge();
// The text shown over the picture, null when none, and its remaining count.
const char* CoreErrorMessage();
int CoreErrorMessageCount();
// 0 no recording, 1 sound file, 2 raw, 3 WAV.
int CoreRecordMode();
// Largest number of sample bytes a WAV recording may hold (the header's
// 32-bit sizes must stay valid). Tests lower it; 0 restores the default.
void SetWaveDataLimitForTest(uint64_t bytes);
// Back to the state of a fresh process: no message, no capture armed, the
// WAV template as built in, the default WAV limit.
void ResetCoreForTest();
