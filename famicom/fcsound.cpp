// The Famicom sound unit as a wave-table synthesiser.
//
// Each channel plays a small waveform table at a phase step derived from its
// period register (8.24 fixed point per output sample) and at a volume kept
// per channel. Register writes set the channel parameters, a 60 Hz frame
// step runs lengths, envelopes and sweeps, and the mixer sums the five
// channels into 16-bit stereo (the same mono mix on both sides).
//
// State section "FAMICOM Sound" (little-endian):
//   tag "FAMICOM Sound"                           13 bytes
//   per channel 0-4 (pulse 1, pulse 2, triangle, noise, samples),
//   22 values of 32 bits in this order:
//     waveform bank index, position, step, phase, length, volume,
//     last mixing volume, left sample, envelope accumulator,
//     sweep accumulator, right sample, $4015 switch, control,
//     volume/envelope period/linear counter, envelope on,
//     envelope period + 1, sweep on, sweep period + 1, sweep sign,
//     sweep shift, period, last length written
//   sample start code, sample length code, delta level  3 x 32 bits
// The same bytes follow the header of a Famicom sound file.
//
// Threads: the mixer runs on the host's audio thread. Every function here
// that reads or changes channel state takes the core's sound lock, the mixer
// for the whole buffer, so the mixer never sees half-updated channels or
// banks being switched or freed. Reading a state section into its scratch
// copy touches no channel and runs without it; applying it takes it.

#include "fcsound.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "famicom_internal.h"
#include "vesk/machine.h"

namespace famicom {

namespace {

constexpr int ChannelPulse1 = 0;
constexpr int ChannelPulse2 = 1;
constexpr int ChannelTriangle = 2;
constexpr int ChannelNoise = 3;
constexpr int ChannelSamples = 4;
constexpr int Channels = SoundChannelCount;

// Waveform banks, in the order the state file numbers them.
constexpr int BankSquare12 = 0;
constexpr int BankTriangle = 4;
constexpr int BankNoise = 5;
constexpr int BankSamples = 6;
constexpr int BankCount = 7;

constexpr int NoiseLength = 8192;
constexpr int SampleLength = 65536;
// The decoder writes up to 512 bytes (4,096 samples) past the last position.
constexpr int SampleSpare = 4096;

constexpr int BankLength[BankCount] = {32, 32, 32, 32, 32, NoiseLength, SampleLength};
constexpr int WaveDataLength[Channels] = {32, 32, 32, NoiseLength, SampleLength};
constexpr int ChannelBank[Channels] = {BankSquare12, BankSquare12, BankTriangle, BankNoise, BankSamples};

// Lengths in 60 Hz frames, indexed by bits 3-7 of a length write.
constexpr int WaveCutTimeTable[32] = {
    5, 120, 10, 1, 20, 2, 40, 3, 80, 4, 30, 5, 7, 6, 13, 7,
    6, 8, 12, 9, 24, 10, 48, 11, 96, 12, 36, 13, 8, 14, 16, 15,
};
constexpr const int* NoiseCutTimeTable = WaveCutTimeTable;
static_assert(WaveCutTimeTable[1] == 120, "entry 1 is 120 on this machine, not 127");

// Sample-channel periods, indexed by $4010 & $F.
constexpr int PCMFrequencyTable[16] = {
    428, 380, 342, 320, 286, 256, 226, 214, 190, 160, 140, 128, 106, 85, 72, 54,
};
static_assert(sizeof(PCMFrequencyTable) / sizeof(PCMFrequencyTable[0]) == 16);

constexpr int32_t PhaseOne = 0x1000000;     // one waveform entry in 8.24
constexpr int32_t PhaseMask = 0xFFFFFF;
constexpr int32_t SampleMagnitude = 64 * 320;  // |waveform| x largest mixing volume

// Waveform tables.
int8_t SquareWaveData[4 * 32];
int8_t PulseWaveData[32];
int8_t NoiseData[NoiseLength];
int8_t PCMData[SampleLength + SampleSpare];
const int8_t* const WaveDataBank[BankCount] = {
    SquareWaveData, SquareWaveData + 32, SquareWaveData + 64, SquareWaveData + 96,
    PulseWaveData, NoiseData, PCMData,
};

// Per-channel values; WaveData and OldWaveData are held as bank indices.
int32_t WaveData[Channels];
int32_t OldWaveData[Channels];
int32_t WaveDataPointer[Channels];
int32_t Frequency[Channels];
int32_t FrequencySum[Channels];
int32_t Release[Channels];
int32_t Volume[Channels];
int32_t LastVolume[Channels];
int32_t LeftData[Channels];
int32_t EnvelopeTime[Channels];
int32_t SweepTime[Channels];
int32_t RightData[Channels];
int32_t SoundSwitch[Channels];
int32_t SoundControl[Channels];
int32_t SoundVolume[Channels];
int32_t SoundEnvelopeOn[Channels];
int32_t SoundEnvelopeTime[Channels];
int32_t SoundSweepOn[Channels];
int32_t SoundSweepTime[Channels];
int32_t SoundSweepSign[Channels];
int32_t SoundSweepShift[Channels];
int32_t SoundFrequency[Channels];
int32_t SoundCutTime[Channels];

// Kept across Init and Reset: the parameter switches and the raw registers.
int32_t SoundOn[Channels] = {1, 1, 1, 1, 1};
uint8_t SoundRegister[64];

int32_t SoundDMAAddress = 0;
int32_t SoundDMALength = 256;
int32_t SoundDMACurrent = 0;
int32_t SoundDMAIRQEnable = 0;
int32_t SoundDMAIRQ = 0;

// A section read by FAMICOM_ReadSoundSection and not yet applied. Only the
// emulation thread touches it.
struct SoundSection {
    int32_t channels[Channels][SoundValuesPerChannel];
    int32_t address;
    int32_t length;
    int32_t level;
};
SoundSection LoadedSound;
bool LoadedSoundValid = false;

// The 22 per-channel values in state-file order.
int32_t* const ChannelValues[SoundValuesPerChannel] = {
    WaveData, WaveDataPointer, Frequency, FrequencySum, Release, Volume,
    LastVolume, LeftData, EnvelopeTime, SweepTime, RightData, SoundSwitch,
    SoundControl, SoundVolume, SoundEnvelopeOn, SoundEnvelopeTime, SoundSweepOn,
    SoundSweepTime, SoundSweepSign, SoundSweepShift, SoundFrequency, SoundCutTime,
};

void BuildWaveTables() {
    // Duty d: two cycles of 16 steps, 2, 4, 8 or 12 steps high.
    constexpr int HighSteps[4] = {2, 4, 8, 12};
    for (int duty = 0; duty < 4; duty++) {
        for (int k = 0; k < 32; k++) {
            SquareWaveData[duty * 32 + k] = static_cast<int8_t>((k & 15) < HighSteps[duty] ? 16 : -16);
        }
    }
    for (int k = 0; k < 32; k++) {
        PulseWaveData[k] = static_cast<int8_t>(k < 16 ? 2 * k - 16 : 48 - 2 * k);
    }
    for (int k = 0; k < NoiseLength; k++) {
        NoiseData[k] = static_cast<int8_t>(Random(32) - 16);
    }
    SetBlock(PCMData, 0, sizeof(PCMData));
}

void ResetChannels() {
    BuildWaveTables();
    for (int ch = 0; ch < Channels; ch++) {
        for (int32_t* values : ChannelValues) values[ch] = 0;
        WaveData[ch] = OldWaveData[ch] = ChannelBank[ch];
        Release[ch] = 1;
        SoundControl[ch] = 3;
    }
    Volume[ChannelTriangle] = 160;
    SoundDMAAddress = 0;
    SoundDMALength = 256;
    SoundDMACurrent = 0;
    SoundDMAIRQ = 0;
    SoundDMAIRQEnable = 0;
}

// $4000 / $4004 / $400C: duty (not for noise), control and volume.
void WriteVolumeRegister(int ch, uint32_t v, bool setsDuty) {
    const uint32_t u = v >> 4;
    if ((SoundControl[ch] & 1) && !(u & 1)) Volume[ch] = 120;
    if (setsDuty) WaveData[ch] = static_cast<int32_t>((v >> 6) & 3);
    SoundControl[ch] = static_cast<int32_t>(u & 3);
    SoundVolume[ch] = static_cast<int32_t>(v & 0xF);
    SoundEnvelopeOn[ch] = (SoundControl[ch] & 1) ? 0 : 1;
    SoundEnvelopeTime[ch] = SoundVolume[ch] + 1;
    if (u & 1) Volume[ch] = SoundVolume[ch] * 8;
}

void WriteSweepRegister(int ch, uint32_t v) {
    SoundSweepOn[ch] = static_cast<int32_t>(v & 0x80);
    SoundSweepTime[ch] = static_cast<int32_t>(((v >> 4) & 7) + 1);
    SoundSweepSign[ch] = (v & 8) ? -1 : 1;
    SoundSweepShift[ch] = static_cast<int32_t>(v & 7);
}

// $4003 / $4007 / $400F: length (and for the pulses the period's top bits).
void WriteLengthRegister(int ch, int32_t length) {
    Release[ch] = length;
    Volume[ch] = (SoundControl[ch] & 1) ? SoundVolume[ch] * 8 : 120;
    EnvelopeTime[ch] = 0;
    SweepTime[ch] = 0;
    SoundCutTime[ch] = Release[ch];
}

void TriangleLength() {
    Release[ChannelTriangle] = std::min(SoundCutTime[ChannelTriangle], (SoundVolume[ChannelTriangle] + 3) / 4);
}

void RestartSample() {
    WaveDataPointer[ChannelSamples] = 0;
    Volume[ChannelSamples] = 120;
    Release[ChannelSamples] = 1;
}

// The byte at a CPU address of the program area, read through the memory map.
uint8_t ReadProgramByte(uint32_t address) {
    const uint8_t* page = FAMICOM_MemoryMap[(address >> 11) & 31];
    return page ? page[address & 0x7FF] : 0;
}

// Decodes the next 512 bytes of sample data from the channel's position into
// PCMData. Reached only while the Famicom machine runs (the sound-file player
// has no cartridge memory).
void DMASetup() {
    if (!SoundSwitch[ChannelSamples] || Volume[ChannelSamples] <= 0) return;
    const int32_t position = WaveDataPointer[ChannelSamples] & (SampleLength - 1);
    int32_t byteIndex = position >> 3;
    int bit = position & 7;
    const int32_t sampleBytes = SoundDMALength * 16;
    const uint32_t start = 0xC000u + static_cast<uint32_t>(SoundDMAAddress) * 64u;
    for (int n = 0; n < 512; n++, byteIndex++, bit = 0) {
        int8_t* out = PCMData + byteIndex * 8;
        if (byteIndex < sampleBytes) {
            uint32_t address = start + static_cast<uint32_t>(byteIndex);
            // The chip's sample address counter wraps from $FFFF to $8000.
            if (address > 0xFFFF) address = 0x8000 + ((address - 0x8000) & 0x7FFF);
            const uint8_t data = ReadProgramByte(address);
            for (; bit < 8; bit++) {
                if ((data >> bit) & 1) {
                    if (SoundDMACurrent <= 125) SoundDMACurrent += 2;
                } else {
                    if (SoundDMACurrent > 1) SoundDMACurrent -= 2;
                }
                out[bit] = static_cast<int8_t>(SoundDMACurrent - 64);
            }
        } else {
            for (; bit < 8; bit++) out[bit] = static_cast<int8_t>(SoundDMACurrent - 64);
        }
    }
    if (position >= SoundDMALength * 128) {
        if (SoundDMAIRQEnable) SoundDMAIRQ = 1;
        Volume[ChannelSamples] = 0;
        Release[ChannelSamples] = 0;
    }
}

// Phase step for a period at the output rate, in 8.24 per output sample:
// trunc(2^24 x ((903,168,000 / (period + 1)) / 500) / rate), the first two
// divisions on integers. Held below 2^31 (only very low rates reach it).
int32_t PhaseStep(int32_t period, int rate) {
    const int64_t entriesPerSecond = (903168000LL / (period + 1)) / 500;
    const double step = 16777216.0 * static_cast<double>(entriesPerSecond) / static_cast<double>(rate);
    if (step >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(step);
}

// Both sides carry the same mono mix: the buffer starts silent and every
// channel adds the same value to both, so the left sample stands for both.
void AddSample(int16_t* frame, int32_t value) {
    const int32_t sum = frame[0] + value;
    frame[0] = frame[1] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
}

// Plays one channel into the buffer. Without quality the sample is held
// between waveform steps at the volume reached by the previous call; with it
// the output is interpolated between the previous and current sample and the
// volume ramps by one unit per output frame towards its target.
void MixChannel(int ch, int16_t* samples, int frames, int rate, bool quality) {
    const int32_t mask = WaveDataLength[ch] - 1;
    int32_t pos = WaveDataPointer[ch] & mask;
    int64_t phase = FrequencySum[ch];
    const int32_t target = (SoundSwitch[ch] && SoundFrequency[ch] && Release[ch]) ? 2 * Volume[ch] : 0;
    const int32_t step = SoundFrequency[ch] ? PhaseStep(SoundFrequency[ch], rate) : Frequency[ch];
    const int8_t* wave = WaveDataBank[WaveData[ch]];
    int32_t volume = LastVolume[ch];
    int32_t previous = LeftData[ch];
    int32_t current = wave[pos] * volume;

    if (volume == 0 && target == 0 && (!quality || previous == 0)) {
        // Silent all through the buffer (a fade of the old waveform starts
        // from silence too): every frame adds 0, so only the waveform
        // position moves, by the phase steps of the whole buffer at once.
        const int64_t total = phase + static_cast<int64_t>(step) * frames;
        pos = static_cast<int32_t>((pos + (total >> 24)) & mask);
        phase = total & PhaseMask;
        previous = 0;
    } else if (!quality) {
        for (int i = 0; i < frames; i++) {
            AddSample(samples + 2 * i, current);
            phase += step;
            while (phase > PhaseMask) {
                pos = (pos + 1) & mask;
                phase -= PhaseOne;
                current = wave[pos] * volume;
            }
        }
        previous = current;
    } else {
        const int32_t oldStep = Frequency[ch];
        const bool fades = (ch == ChannelPulse1 || ch == ChannelPulse2 || ch == ChannelNoise) &&
                           (WaveData[ch] != OldWaveData[ch] || static_cast<int64_t>(step) * 2 < oldStep ||
                            static_cast<int64_t>(oldStep) * 2 < step);
        if (fades) {
            // The replaced sound fades out over the buffer at its old step,
            // then the new one starts from silence at the same position.
            const int8_t* oldWave = WaveDataBank[OldWaveData[ch]];
            int32_t fadePos = pos;
            int64_t fadePhase = phase;
            int32_t fadeVolume = volume;
            int32_t fadeCurrent = oldWave[fadePos] * fadeVolume;
            for (int i = 0; i < frames; i++) {
                const int32_t f = static_cast<int32_t>((fadePhase >> 16) & 0xFF);
                AddSample(samples + 2 * i, (previous * (256 - f) + fadeCurrent * f) >> 8);
                if (fadeVolume > 0) {
                    fadeVolume--;
                    fadeCurrent = oldWave[fadePos] * fadeVolume;
                }
                fadePhase += oldStep;
                while (fadePhase > PhaseMask) {
                    fadePos = (fadePos + 1) & mask;
                    fadePhase -= PhaseOne;
                    previous = fadeCurrent;
                    fadeCurrent = oldWave[fadePos] * fadeVolume;
                }
            }
            previous = 0;
            volume = 0;
            current = 0;
        }
        for (int i = 0; i < frames; i++) {
            const int32_t f = static_cast<int32_t>((phase >> 16) & 0xFF);
            AddSample(samples + 2 * i, (previous * (256 - f) + current * f) >> 8);
            if (volume != target) {
                volume += (target > volume) ? 1 : -1;
                current = wave[pos] * volume;
            }
            phase += step;
            while (phase > PhaseMask) {
                pos = (pos + 1) & mask;
                phase -= PhaseOne;
                previous = current;
                current = wave[pos] * volume;
            }
        }
    }

    Frequency[ch] = step;
    FrequencySum[ch] = static_cast<int32_t>(phase);
    WaveDataPointer[ch] = pos;
    LastVolume[ch] = target;
    LeftData[ch] = previous;
    RightData[ch] = previous;
    OldWaveData[ch] = WaveData[ch];
}

bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// Checks one channel's values from a state or sound file: everything that
// selects a table, indexes it, loops on it, shifts or multiplies.
bool ChannelValuesValid(int ch, const int32_t (&v)[SoundValuesPerChannel]) {
    const int32_t bank = v[0];
    if (!InRange(bank, 0, BankCount - 1) || BankLength[bank] != WaveDataLength[ch]) return false;
    if (!InRange(v[1], 0, WaveDataLength[ch] - 1)) return false;          // position
    if (v[2] < 0) return false;                                           // step
    if (!InRange(v[3], 0, PhaseMask)) return false;                       // phase
    if (!InRange(v[5], 0, 160)) return false;                             // volume
    if (!InRange(v[6], 0, 320)) return false;                             // last mixing volume
    if (!InRange(v[7], -SampleMagnitude, SampleMagnitude)) return false;  // left sample
    if (!InRange(v[8], -16, 0)) return false;                             // envelope accumulator
    if (!InRange(v[9], -16, 0)) return false;                             // sweep accumulator
    if (!InRange(v[10], -SampleMagnitude, SampleMagnitude)) return false; // right sample
    if (!InRange(v[13], 0, ch == ChannelTriangle ? 127 : 15)) return false; // volume or linear counter
    if (!InRange(v[15], v[14] ? 1 : 0, 16)) return false;                 // envelope period + 1
    if (!InRange(v[17], 0, 8)) return false;                              // sweep period + 1
    if (!InRange(v[18], -1, 1)) return false;                             // sweep sign
    if (!InRange(v[19], 0, 7)) return false;                              // sweep shift
    if (!InRange(v[20], 0, 2047)) return false;                           // period
    return true;
}

}  // namespace

void FAMICOM_TrashSound() {
    VESK_SOUND_LOCK();
}

int FAMICOM_ReadSound(uint32_t address) {
    VESK_SOUND_LOCK();
    if ((address & 0xFFFF) == 0x4015) {
        int result = 0x60;
        for (int ch = 0; ch < Channels; ch++) {
            if (Volume[ch] && Release[ch] && SoundSwitch[ch]) result |= 1 << ch;
        }
        if (SoundDMAIRQ) result |= 0x80;
        return result;
    }
    return SoundRegister[address & 0x3F];
}

int FAMICOM_SoundInterrupt() { return 0; }

int FAMICOM_GetSoundParameter(int id) {
    VESK_SOUND_LOCK();
    if (id >= 23 && id <= 27) return SoundOn[id - 23];
    return 0;
}

void FAMICOM_SetSoundParameter(int id, int value) {
    VESK_SOUND_LOCK();
    if (id >= 23 && id <= 27) SoundOn[id - 23] = value;
}

int32_t SoundChannelValue(int channel, int valueNumber) {
    VESK_SOUND_LOCK();
    if (channel < 0 || channel >= Channels || valueNumber < 1 || valueNumber > SoundValuesPerChannel) return 0;
    return ChannelValues[valueNumber - 1][channel];
}

int32_t SoundDMAValue(int index) {
    VESK_SOUND_LOCK();
    switch (index) {
        case 0: return SoundDMAAddress;
        case 1: return SoundDMALength;
        case 2: return SoundDMACurrent;
        default: return 0;
    }
}

int FAMICOM_ReadSoundSection() {
    // Read everything into the scratch copy and check it; nothing is applied
    // here. The section also comes from sound files, which are outside input.
    LoadedSoundValid = false;
    if (CheckTag("FAMICOM Sound")) return -1;
    SoundSection loaded;
    for (auto& channel : loaded.channels) {
        for (int32_t& value : channel) value = LoadInt();
    }
    loaded.address = LoadInt();
    loaded.length = LoadInt();
    loaded.level = LoadInt();
    for (int ch = 0; ch < Channels; ch++) {
        if (!ChannelValuesValid(ch, loaded.channels[ch])) return -1;
    }
    if (!InRange(loaded.address, 0, 255) || !InRange(loaded.length, 0, 256) || !InRange(loaded.level, 0, 127)) {
        return -1;
    }
    LoadedSound = loaded;
    LoadedSoundValid = true;
    return 0;
}

void FAMICOM_CommitSound() {
    VESK_SOUND_LOCK();
    if (!LoadedSoundValid) return;
    for (int ch = 0; ch < Channels; ch++) {
        for (int n = 0; n < SoundValuesPerChannel; n++) ChannelValues[n][ch] = LoadedSound.channels[ch][n];
        OldWaveData[ch] = WaveData[ch];
    }
    SoundDMAAddress = LoadedSound.address;
    SoundDMALength = LoadedSound.length;
    SoundDMACurrent = LoadedSound.level;
    LoadedSoundValid = false;
}

}  // namespace famicom

using namespace famicom;

int FAMICOM_InitSound() {
    VESK_SOUND_LOCK();
    ResetChannels();
    LoadedSoundValid = false;
    return 0;
}

void FAMICOM_ResetSound() {
    VESK_SOUND_LOCK();
    ResetChannels();
}

int FAMICOM_SaveSound() {
    VESK_SOUND_LOCK();
    if (SaveTag("FAMICOM Sound")) return -1;
    for (int ch = 0; ch < Channels; ch++) {
        for (const int32_t* values : ChannelValues) {
            if (SaveInt(static_cast<uint32_t>(values[ch]))) return -1;
        }
    }
    if (SaveInt(static_cast<uint32_t>(SoundDMAAddress))) return -1;
    if (SaveInt(static_cast<uint32_t>(SoundDMALength))) return -1;
    if (SaveInt(static_cast<uint32_t>(SoundDMACurrent))) return -1;
    return 0;
}

// The sound-file player's one call: read, check and apply.
int FAMICOM_LoadSound() {
    if (FAMICOM_ReadSoundSection()) return -1;
    FAMICOM_CommitSound();
    return 0;
}

void FAMICOM_WriteSound(uint32_t address, uint32_t value) {
    VESK_SOUND_LOCK();
    RecordByte(address & 0xFFFF, value & 0xFF);
    const uint32_t v = value & 0xFF;
    SoundRegister[address & 0x3F] = static_cast<uint8_t>(v);
    switch (address & 0xFFFF) {
        case 0x4000: WriteVolumeRegister(ChannelPulse1, v, true); break;
        case 0x4004: WriteVolumeRegister(ChannelPulse2, v, true); break;
        case 0x400C: WriteVolumeRegister(ChannelNoise, v, false); break;
        case 0x4001: WriteSweepRegister(ChannelPulse1, v); break;
        case 0x4005: WriteSweepRegister(ChannelPulse2, v); break;
        case 0x4002:
        case 0x4006:
        case 0x400A: {
            const int ch = static_cast<int>((address >> 2) & 3);
            SoundFrequency[ch] = (SoundFrequency[ch] & 0x700) | static_cast<int32_t>(v);
            break;
        }
        case 0x4003:
        case 0x4007: {
            const int ch = static_cast<int>((address >> 2) & 3);
            SoundFrequency[ch] = (SoundFrequency[ch] & 0xFF) | static_cast<int32_t>((v & 7) << 8);
            // Pulse 2's length is one frame longer on this machine.
            WriteLengthRegister(ch, WaveCutTimeTable[v >> 3] + (ch == ChannelPulse2 ? 1 : 0));
            break;
        }
        case 0x4008:
            SoundControl[ChannelTriangle] = static_cast<int32_t>((v >> 6) | 1);
            SoundVolume[ChannelTriangle] = static_cast<int32_t>(v & 0x7F);
            TriangleLength();
            break;
        case 0x400B:
            SoundFrequency[ChannelTriangle] =
                (SoundFrequency[ChannelTriangle] & 0xFF) | static_cast<int32_t>((v & 7) << 8);
            SoundCutTime[ChannelTriangle] = WaveCutTimeTable[v >> 3];
            TriangleLength();
            break;
        case 0x400E: SoundFrequency[ChannelNoise] = static_cast<int32_t>((v & 0xF) * 32); break;
        case 0x400F: WriteLengthRegister(ChannelNoise, NoiseCutTimeTable[v >> 3]); break;
        case 0x4010: {
            const int period = PCMFrequencyTable[v & 0xF];
            SoundFrequency[ChannelSamples] = period ? period : 512;
            SoundDMAIRQEnable = static_cast<int32_t>(v & 0x80);
            break;
        }
        case 0x4012:
            SoundDMAAddress = static_cast<int32_t>(v);
            RestartSample();
            break;
        case 0x4013:
            SoundDMALength = static_cast<int32_t>(v);
            RestartSample();
            break;
        case 0x4015:
            for (int ch = 0; ch < Channels; ch++) {
                SoundSwitch[ch] = static_cast<int32_t>((v >> ch) & 1);
                if (ch != ChannelSamples && !SoundSwitch[ch]) Release[ch] = 0;
            }
            SoundDMAIRQ = 0;
            break;
        default:
            // $4009, $400D, $4011 and anything else: only the raw byte.
            break;
    }
}

void FAMICOM_SoundMixing() {
    VESK_SOUND_LOCK();
    for (int ch = 0; ch < Channels; ch++) {
        if (!(SoundControl[ch] & 2) && Release[ch] > 0) Release[ch]--;
        if (SoundEnvelopeOn[ch] && SoundEnvelopeTime[ch] > 0) {
            EnvelopeTime[ch] += 32;
            while (EnvelopeTime[ch] > 0) {
                EnvelopeTime[ch] -= SoundEnvelopeTime[ch];
                Volume[ch]--;
                if (Volume[ch] < 1) {
                    if ((SoundControl[ch] & 3) == 2) {
                        Volume[ch] = 120;  // looping envelope
                    } else {
                        Volume[ch] = 0;
                        Release[ch] = 0;
                    }
                }
            }
        }
        if (SoundSweepOn[ch] && SoundSweepTime[ch] > 0 && SoundSweepShift[ch] && SoundFrequency[ch]) {
            SweepTime[ch] += 3;
            while (SweepTime[ch] > 0) {
                SweepTime[ch] -= 2 * SoundSweepTime[ch];
                const int32_t change = SoundFrequency[ch] >> SoundSweepShift[ch];
                SoundFrequency[ch] += (change + 1) * SoundSweepSign[ch];
                if (SoundFrequency[ch] < 20 || SoundFrequency[ch] > 2047) {
                    SoundFrequency[ch] = 0;
                    Release[ch] = 0;
                }
            }
        }
        if (SoundFrequency[ch] >= 2048) SoundFrequency[ch] = 0;
    }
    SoundDMACurrent = PCMData[WaveDataPointer[ChannelSamples] & (SampleLength - 1)] + 64;
}

int FAMICOM_MakeSound(EmuSoundBuffer* buffer) {
    VESK_SOUND_LOCK();
    const int frames = buffer->frames > 0 ? buffer->frames : 0;
    int16_t* samples = buffer->samples;
    SetBlock(samples, 0, static_cast<size_t>(frames) * 2 * sizeof(int16_t));
    // A rate of 0 (or below) has no phase step: the buffer stays silent.
    if (buffer->rate <= 0 || frames == 0) return 0;
    if (VirtualMachine == MachineFamicom) DMASetup();
    const bool quality = buffer->quality != 0;
    for (int ch = 0; ch < Channels; ch++) {
        if (SoundOn[ch]) MixChannel(ch, samples, frames, buffer->rate, quality);
    }
    return 0;
}
