// The machine entry points the core's dispatch calls, by MachineType:
//   0 VESK4STAR_ (demo game), 1 PCEngine_, 2 FAMICOM_, 3 GAMEBOY_,
//   4 SUPERFAMICOM_, 5 SoundPlayer_ (the core's sound-file player).
// The core dispatches with a switch on VirtualMachine; a machine whose
// subsystem is not built (VESK_HAVE_<MACHINE> undefined) is not compiled in,
// and a game for it is treated like a machine whose Init failed.
//
// The contract every machine keeps:
//  - Init builds the machine from the running Cartridge (the game image is
//    opened through OpenImage) and returns 0, or -1 after releasing what it
//    took (it calls its own Trash).
//  - Execute runs until CPURunning is 0 and calls InternalCallback once per
//    emulated frame.
//  - Load and Save read and write the state-file body (the file is already
//    open); 0 or -1. A Load reads and checks every section (every value that
//    becomes an index, bank, shift or address) before it applies any, so a
//    Load that fails leaves the machine exactly as it was.
//  - Trash writes the battery files the machine keeps and frees everything.
//    It may run after a failed Init and may run twice; it never writes a
//    battery file whose contents were not loaded or built by a successful
//    Init (a failed build must not overwrite the user's save with zeros).
//    A battery file is written with OpenImage(ext, 1), the Save primitives
//    and CommitImage (which replaces the old file only when everything was
//    written); state files are committed by the core after Save returned 0.
//  - MakeSound runs on the audio thread while the core holds the sound lock;
//    the emulation thread takes the lock around every change the mixer reads.
#pragma once

#include <cstdint>

#include "vesk/emulator.h"

// ---- 0: demo game -----------------------------------------------------------
[[nodiscard]] int VESK4STAR_Init();
int VESK4STAR_Execute();
int VESK4STAR_Reset();
[[nodiscard]] int VESK4STAR_Load();
[[nodiscard]] int VESK4STAR_Save();
int VESK4STAR_Trash();
int VESK4STAR_MakeImage(EmuScreen* screen);
void VESK4STAR_SetPadState(const EmuPadState* pads);
int VESK4STAR_GetParameter(int id);
void VESK4STAR_SetParameter(int id, int value);

// ---- 1: PC Engine -------------------------------------------------------------
[[nodiscard]] int PCEngine_Init();
int PCEngine_Execute();
int PCEngine_Reset();
[[nodiscard]] int PCEngine_Load();
[[nodiscard]] int PCEngine_Save();
int PCEngine_Trash();
int PCEngine_MakeImage(EmuScreen* screen);
int PCEngine_MakeSound(EmuSoundBuffer* buffer);
void PCEngine_SetPadState(const EmuPadState* pads);
int PCEngine_GetParameter(int id);
void PCEngine_SetParameter(int id, int value);
[[nodiscard]] int PCEngine_SaveSound();
[[nodiscard]] int PCEngine_InitSound();
[[nodiscard]] int PCEngine_LoadSound();
void PCEngine_WriteHuC6280PSG(uint32_t address, uint32_t value);

// ---- 2: Famicom ---------------------------------------------------------------
[[nodiscard]] int FAMICOM_Init();
int FAMICOM_Execute();
int FAMICOM_Reset();
[[nodiscard]] int FAMICOM_Load();
[[nodiscard]] int FAMICOM_Save();
int FAMICOM_Trash();
int FAMICOM_MakeImage(EmuScreen* screen);
int FAMICOM_MakeSound(EmuSoundBuffer* buffer);
void FAMICOM_SetPadState(const EmuPadState* pads);
int FAMICOM_GetParameter(int id);
void FAMICOM_SetParameter(int id, int value);
[[nodiscard]] int FAMICOM_SaveSound();
[[nodiscard]] int FAMICOM_InitSound();
[[nodiscard]] int FAMICOM_LoadSound();
void FAMICOM_WriteSound(uint32_t address, uint32_t value);
void FAMICOM_SoundMixing();
void FAMICOM_ResetSound();

// ---- 3: Game Boy ----------------------------------------------------------------
[[nodiscard]] int GAMEBOY_Init();
int GAMEBOY_Execute();
int GAMEBOY_Reset();
[[nodiscard]] int GAMEBOY_Load();
[[nodiscard]] int GAMEBOY_Save();
int GAMEBOY_Trash();
int GAMEBOY_MakeImage(EmuScreen* screen);
int GAMEBOY_MakeSound(EmuSoundBuffer* buffer);
void GAMEBOY_SetPadState(const EmuPadState* pads);
int GAMEBOY_GetParameter(int id);
void GAMEBOY_SetParameter(int id, int value);
[[nodiscard]] int GAMEBOY_SaveSound();
[[nodiscard]] int GAMEBOY_InitSound();
[[nodiscard]] int GAMEBOY_LoadSound();
void GAMEBOY_WriteSound(uint32_t address, uint32_t value);
void GAMEBOY_SoundMixing();
void GAMEBOY_ResetSound();

// ---- 4: Super Famicom -----------------------------------------------------------
[[nodiscard]] int SUPERFAMICOM_Init();
int SUPERFAMICOM_Execute();
int SUPERFAMICOM_Reset();
[[nodiscard]] int SUPERFAMICOM_Load();
[[nodiscard]] int SUPERFAMICOM_Save();
int SUPERFAMICOM_Trash();
int SUPERFAMICOM_MakeImage(EmuScreen* screen);
int SUPERFAMICOM_MakeSound(EmuSoundBuffer* buffer);
void SUPERFAMICOM_SetPadState(const EmuPadState* pads);
int SUPERFAMICOM_GetParameter(int id);
void SUPERFAMICOM_SetParameter(int id, int value);
[[nodiscard]] int SUPERFAMICOM_SaveSound();

// ---- 5: sound-file player (core) -------------------------------------------------
[[nodiscard]] int SoundPlayer_Init();
int SoundPlayer_Execute();
int SoundPlayer_Reset();
int SoundPlayer_Trash();
int SoundPlayer_MakeSound(EmuSoundBuffer* buffer);
