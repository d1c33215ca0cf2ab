// The Game Boy sound unit: register writes FF10-FF3F, the per-frame step of
// lengths, envelopes and sweep, the mixer, and the "GAMEBOY Sound" section
// (also the body of a Game Boy sound file).
//
// Channel values in the section, int32 each, channel by channel:
//    1 wave-table number (0-6)   9 LeftData          17 SoundFrequency
//    2 WaveDataPointer          10 RightData         18 SoundCutTime
//    3 Frequency                11 EnvelopeTime      19 SoundConsecutive
//    4 FrequencySum             12 SweepTime         20 SoundEnvelopeTime
//    5 Release                  13 SoundSwitch       21 SoundEnvelopeSign
//    6 Volume                   14 SoundLeftSwitch   22 SoundSweepTime
//    7 LastLeftVolume           15 SoundRightSwitch  23 SoundSweepSign
//    8 LastRightVolume          16 SoundVolume       24 SoundSweepShift

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gameboy_internal.h"

namespace gameboy {

// Nonzero lets the channel sound. Of the register writes only FF1A changes it, for channel 2; the
// other channels keep the 1 set at reset.
int32_t SoundSwitch[SoundChannels];
int32_t SoundLeftSwitch[SoundChannels];
int32_t SoundRightSwitch[SoundChannels];
int32_t SoundVolume[SoundChannels];
int32_t SoundFrequency[SoundChannels];
// Note length in frames, held until a trigger copies it into Release. Writing a length alone does
// not restart the count.
int32_t SoundCutTime[SoundChannels];
// Nonzero means the note plays without a length limit; 0 makes the frame step count Release down.
int32_t SoundConsecutive[SoundChannels];
int32_t SoundEnvelopeTime[SoundChannels];
int32_t SoundEnvelopeSign[SoundChannels];
int32_t SoundSweepTime[SoundChannels];
int32_t SoundSweepSign[SoundChannels];
int32_t SoundSweepShift[SoundChannels];

// Frames left of the current note. Reaching 0 silences the channel only while SoundConsecutive is
// 0, as ChannelSounds tests both.
int32_t Release[SoundChannels];
int32_t Volume[SoundChannels];
// Envelope countdown: the frame step takes 64 off per call and adds 60 times the envelope period
// for each volume step.
int32_t EnvelopeTime[SoundChannels];
// Sweep accumulator, counted up by 3 per frame step and paid down by twice the sweep period for
// each frequency change.
int32_t SweepTime[SoundChannels];
const int8_t* WaveData[SoundChannels];
const int8_t* OldWaveData[SoundChannels];
// Must be a power of two, because MixChannel wraps positions with length - 1 as a bit mask.
int32_t WaveDataLength[SoundChannels];
int32_t WaveDataPointer[SoundChannels];
// The table step used by the last mix, with 24 fraction bits, not the register's frequency value,
// which is in SoundFrequency.
int32_t Frequency[SoundChannels];
// Fraction of a table step carried between buffers; it stays below PhaseOne so that the waveform
// continues without a jump.
int32_t FrequencySum[SoundChannels];
// Volume actually reached at the end of the last buffer. It can lag behind the target while a ramp
// is under way.
int32_t LastLeftVolume[SoundChannels];
int32_t LastRightVolume[SoundChannels];
int32_t LeftData[SoundChannels];
int32_t RightData[SoundChannels];

int32_t SoundLeftVolume;
int32_t SoundRightVolume;
int32_t SoundOn[SoundChannels] = {1, 1, 1, 1, 1};
uint8_t SoundRegister[64];
// Next write index in the PCM ring. MixChannel compares it with the channel's WaveDataPointer to
// find how much is waiting.
int32_t PCMDataPointer;
int32_t SoundDMAAddress;
int32_t SoundDMALength;

// Four duty tables of 32 entries end to end. A duty change only moves the WaveData pointer, and
// the position stays valid because the tables are equally long.
int8_t SquareWaveData[4 * ToneTableLength];
int8_t PulseWaveData[ToneTableLength];
int8_t NoiseData[LongTableLength];
int8_t PCMData[LongTableLength];

namespace {

constexpr const char* SoundTag = "GAMEBOY Sound";
constexpr int64_t PhaseOne = int64_t{1} << 24;   // one table step in the phase accumulator
constexpr int32_t PCMVolume = 1260;
// Lowest frequency value a noise register can give: 2048 - (14 << 15).
constexpr int32_t MinFrequencyValue = 2048 - (14 << 15);
// Bound on loaded accumulators, so a damaged file cannot make the frame step
// loop for millions of rounds.
constexpr int32_t AccumulatorBound = 1 << 20;
// Where a sweeping frequency is held inside the frame step (far outside 0-2,047).
constexpr int32_t SweepFrequencyBound = 1 << 24;

// The seven table starts; the index is the section's wave-table number.
const int8_t* WaveTableStart(int number) {
    // These numbers are stored in the section, so changing their order would make existing
    // sections select other tables. Cases 0-3 match the duty bits of FF11 and FF16.
    switch (number) {
    case 0: return SquareWaveData + 0 * ToneTableLength;
    case 1: return SquareWaveData + 1 * ToneTableLength;
    case 2: return SquareWaveData + 2 * ToneTableLength;
    case 3: return SquareWaveData + 3 * ToneTableLength;
    case 4: return PulseWaveData;
    case 5: return NoiseData;
    case 6: return PCMData;
    default: return SquareWaveData;
    }
}

void BuildSquareTables() {
    // Duty d: (2, 4, 8, 12) entries of +16 then the rest of 16 at -16, twice.
    constexpr int high[4] = {2, 4, 8, 12};
    for (int duty = 0; duty < 4; duty++) {
        for (int i = 0; i < ToneTableLength; i++) {
            SquareWaveData[duty * ToneTableLength + i] = static_cast<int8_t>((i & 15) < high[duty] ? 16 : -16);
        }
    }
}

// Takes no lock itself, so callers must hold the sound lock. SoundRegister and SoundOn are left
// alone. The channels start silent because volume and frequency are both 0.
void ResetChannels() {
    BuildSquareTables();
    for (int i = 0; i < ToneTableLength; i++) {
        // A triangle of even values: it climbs from -16 at entry 0 to 14 at entry 15, then falls
        // from 16 at entry 16 to -14 at entry 31. Writes to FF30-FF3F replace it.
        PulseWaveData[i] = static_cast<int8_t>(i < 16 ? 2 * i - 16 : 48 - 2 * i);
    }
    for (int i = 0; i < LongTableLength; i++) NoiseData[i] = static_cast<int8_t>(Random(32) - 16);
    std::memset(PCMData, 0, sizeof(PCMData));
    for (int c = 0; c < SoundChannels; c++) {
        SoundSwitch[c] = 1;
        SoundLeftSwitch[c] = 1;
        SoundRightSwitch[c] = 1;
        SoundVolume[c] = 0;
        SoundFrequency[c] = 0;
        SoundCutTime[c] = 0;
        // Any nonzero value means no length limit, so 3 acts like the 1 that register writes
        // store.
        SoundConsecutive[c] = 3;
        SoundEnvelopeTime[c] = 0;
        SoundEnvelopeSign[c] = 0;
        SoundSweepTime[c] = 0;
        SoundSweepSign[c] = 0;
        SoundSweepShift[c] = 0;
        Release[c] = 1;
        Volume[c] = 0;
        EnvelopeTime[c] = 0;
        SweepTime[c] = 0;
        WaveDataPointer[c] = 0;
        Frequency[c] = 0;
        FrequencySum[c] = 0;
        LastLeftVolume[c] = 0;
        LastRightVolume[c] = 0;
        LeftData[c] = 0;
        RightData[c] = 0;
    }
    WaveData[0] = WaveData[1] = WaveTableStart(0);
    WaveData[2] = PulseWaveData;
    WaveData[3] = NoiseData;
    WaveData[4] = PCMData;
    for (int c = 0; c < SoundChannels; c++) {
        // Equal pointers keep the first mix after a reset from treating the table as changed and
        // starting a fade for that reason.
        OldWaveData[c] = WaveData[c];
        WaveDataLength[c] = c < 3 ? ToneTableLength : LongTableLength;
    }
    SoundLeftVolume = 7;
    SoundRightVolume = 7;
    PCMDataPointer = 0;
    SoundDMAAddress = 0;
    SoundDMALength = 256;
}

// A PCM sample goes into the ring twice, followed by a 0 that the next sample
// overwrites.
void AppendPCMSample(int sample) {
    const auto value = static_cast<int8_t>(sample);
    PCMData[PCMDataPointer] = value;
    // The index is masked here as well because the write position can be odd after a load. From
    // 8191 the second copy goes to entry 0 instead of past the end.
    PCMData[(PCMDataPointer + 1) & (LongTableLength - 1)] = value;
    PCMDataPointer = (PCMDataPointer + 2) & (LongTableLength - 1);
    PCMData[PCMDataPointer] = 0;
}

// Sound length in frames of NRx1 (square and noise channels).
int32_t CutTime(uint32_t value) { return static_cast<int32_t>(((64 - (value & 0x3F)) * 60) >> 8) + 1; }

// Both values count as silence. They are also the two limits the frame step clamps to, so a sweep
// that runs out of range mutes its channel even when no length is set.
bool FrequencySounds(int32_t f) { return f != 0 && f != 0x7FF; }

// Shared by the mixer and the NR52 status bits, so a channel reported as active is judged by the
// same test that lets it be heard.
bool ChannelSounds(int c) {
    return SoundSwitch[c] != 0 && FrequencySounds(SoundFrequency[c]) && (Release[c] != 0 || SoundConsecutive[c] != 0);
}

// The channels add up in 32 bits; the sum is held to 16 bits once all are in.
inline void AddSample(int32_t& sample, int32_t value) { sample += value; }

inline int16_t Saturate16(int32_t value) {
    if (value > 32767) return 32767;
    if (value < -32768) return -32768;
    return static_cast<int16_t>(value);
}

// Blends two neighbouring entries by the top 8 bits of the phase fraction. Halfway through a step
// frac is 128, so 0 and 400 give 200.
inline int32_t Interpolate(int32_t previous, int32_t current, int64_t sum) {
    const auto frac = static_cast<int32_t>((sum >> 16) & 0xFF);
    return (previous * (256 - frac) + current * frac) >> 8;
}

// Moves a volume by one unit per output sample to avoid clicks. Going from 0 to the peak tone
// volume of 420 takes 420 samples, about 9.5 ms at 44100 Hz.
inline int32_t TowardTarget(int32_t value, int32_t target) {
    if (value < target) return value + 1;
    if (value > target) return value - 1;
    return value;
}

// Table steps per output sample, 24 fraction bits, for channel c.
int32_t ToneStep(int32_t f, int32_t previous, int rate) {
    // A silent channel keeps its previous step, so its waveform still moves while the volume ramps
    // down, and no change of pitch sets off a fade.
    if (!FrequencySounds(f)) return previous;
    // Table entries per second. A value of 1750 gives 2097152 / 298, floored to 7037; with 16
    // entries per square cycle that is about 440 Hz. The divisor is at least 1 because frequency
    // values stop at 2047.
    const double perSecond = std::floor(2097152.0 / static_cast<double>(2048 - f));
    const double step = perSecond * static_cast<double>(PhaseOne) / static_cast<double>(rate);
    // Steps beyond the 32-bit field (very low host rates) are held at its top.
    if (step >= 2147483647.0) return 2147483647;
    return static_cast<int32_t>(step);
}

void MixChannel(int c, int32_t* samples, int frames, int rate, int quality) {
    const int32_t mask = WaveDataLength[c] - 1;
    int32_t pos = WaveDataPointer[c] & mask;
    int64_t sum = FrequencySum[c];
    const int8_t* table = WaveData[c];
    const int32_t f = SoundFrequency[c];
    const int on = ((SoundRegister[0x26] & 0x80) != 0 && ChannelSounds(c)) ? 1 : 0;

    int32_t vL = 4 * on * Volume[c] * SoundLeftVolume * SoundLeftSwitch[c];
    int32_t vR = 4 * on * Volume[c] * SoundRightVolume * SoundRightSwitch[c];
    int32_t pL = LastLeftVolume[c];
    int32_t pR = LastRightVolume[c];
    int32_t dL = LeftData[c];
    int32_t dR = RightData[c];
    int32_t cL = pL * table[pos];
    int32_t cR = pR * table[pos];

    int64_t step = 0;
    if (c != SoundChannelPCM) {
        step = ToneStep(f, Frequency[c], rate);
    } else {
        const int32_t pending = (PCMDataPointer - pos) & (LongTableLength - 1);
        const double pcmStep = static_cast<double>(pending) * 59.0 * static_cast<double>(PhaseOne) / static_cast<double>(rate);
        step = pcmStep >= 2147483647.0 ? 2147483647 : static_cast<int64_t>(pcmStep);
        vL = vR = pL = pR = PCMVolume;
        if (pending < 15) {
            // Too few entries to be a stream: drop them and wait at the write position.
            step = 0;
            pos = PCMDataPointer;
            PCMData[pos] = 0;
            dL = cL = cR = 0;
        }
    }

    // A channel that adds nothing to this buffer only moves its waveform on,
    // to where the frames would have taken it: no volume and nothing left of
    // the last samples, or no step at all. (With quality, a cross-fade of
    // nothing leaves everything at 0 too.)
    bool addsNothing = false;
    if (quality == 0) {
        addsNothing = cL == 0 && cR == 0 && ((vL == 0 && vR == 0) || step == 0);
    } else {
        const int64_t previousStep = Frequency[c];
        const bool fades = c < 3 && (OldWaveData[c] != WaveData[c] || 3 * step < previousStep || 3 * previousStep < step);
        const bool nothingLeft = dL == 0 && dR == 0 && cL == 0 && cR == 0;
        addsNothing = fades ? nothingLeft && pL == 0 && pR == 0 && vL == 0 && vR == 0
                            : nothingLeft && pL == vL && pR == vR && ((vL == 0 && vR == 0) || step == 0);
    }
    if (addsNothing) {
        const int64_t total = sum + step * frames;
        Frequency[c] = static_cast<int32_t>(step);
        FrequencySum[c] = static_cast<int32_t>(total % PhaseOne);
        WaveDataPointer[c] = static_cast<int32_t>((pos + total / PhaseOne) & mask);
        LastLeftVolume[c] = quality == 0 ? vL : pL;
        LastRightVolume[c] = quality == 0 ? vR : pR;
        LeftData[c] = 0;
        RightData[c] = 0;
        OldWaveData[c] = WaveData[c];
        return;
    }

    if (quality == 0) {
        for (int i = 0; i < frames; i++) {
            AddSample(samples[2 * i], cL);
            AddSample(samples[2 * i + 1], cR);
            sum += step;
            while (sum >= PhaseOne) {
                pos = (pos + 1) & mask;
                sum -= PhaseOne;
                cL = vL * table[pos];
                cR = vR * table[pos];
            }
        }
        Frequency[c] = static_cast<int32_t>(step);
        FrequencySum[c] = static_cast<int32_t>(sum);
        WaveDataPointer[c] = pos;
        LastLeftVolume[c] = vL;
        LastRightVolume[c] = vR;
        LeftData[c] = cL;
        RightData[c] = cR;
    } else {
        const int64_t previousStep = Frequency[c];
        if (c < 3 && (OldWaveData[c] != WaveData[c] || 3 * step < previousStep || 3 * previousStep < step)) {
            // Fade the old sound out across the buffer before the new one comes in.
            const int8_t* old = OldWaveData[c];
            int32_t fadePos = pos;
            int64_t fadeSum = sum;
            for (int i = 0; i < frames; i++) {
                AddSample(samples[2 * i], Interpolate(dL, cL, fadeSum));
                AddSample(samples[2 * i + 1], Interpolate(dR, cR, fadeSum));
                if (pL > 0) {
                    pL -= 1;
                    cL = pL * old[fadePos];
                }
                if (pR > 0) {
                    pR -= 1;
                    cR = pR * old[fadePos];
                }
                fadeSum += previousStep;
                while (fadeSum >= PhaseOne) {
                    fadePos = (fadePos + 1) & mask;
                    dL = cL;
                    dR = cR;
                    fadeSum -= PhaseOne;
                    cL = pL * old[fadePos];
                    cR = pR * old[fadePos];
                }
            }
            pL = pR = dL = dR = cL = cR = 0;
        }
        for (int i = 0; i < frames; i++) {
            AddSample(samples[2 * i], Interpolate(dL, cL, sum));
            AddSample(samples[2 * i + 1], Interpolate(dR, cR, sum));
            if (pL != vL) {
                pL = TowardTarget(pL, vL);
                cL = pL * table[pos];
            }
            if (pR != vR) {
                pR = TowardTarget(pR, vR);
                cR = pR * table[pos];
            }
            sum += step;
            while (sum >= PhaseOne) {
                pos = (pos + 1) & mask;
                dL = cL;
                dR = cR;
                sum -= PhaseOne;
                cL = pL * table[pos];
                cR = pR * table[pos];
            }
        }
        Frequency[c] = static_cast<int32_t>(step);
        FrequencySum[c] = static_cast<int32_t>(sum);
        WaveDataPointer[c] = pos;
        LastLeftVolume[c] = pL;
        LastRightVolume[c] = pR;
        LeftData[c] = dL;
        RightData[c] = dR;
    }
    OldWaveData[c] = WaveData[c];
}

// The frequency write of NRx4 for a tone channel; returns whether it triggers.
bool WriteHighFrequency(int c, uint32_t value) {
    // Replaces the top three bits and keeps the low byte from NRx3. With a low byte of 0xD6,
    // writing 0x86 gives 0x6D6 (1750), no length limit and a trigger. What a trigger restarts is
    // left to the caller, as the wave channel has no envelope.
    SoundFrequency[c] = (SoundFrequency[c] & 0xFF) | static_cast<int32_t>((value & 7) << 8);
    SoundConsecutive[c] = (value & 0x40) == 0 ? 1 : 0;
    return (value & 0x80) != 0;
}

// The new volume applies at once, without a trigger, while the running envelope countdown is left
// as it is. Writing 0xF3 sets volume 15, falling, period 3.
void WriteEnvelope(int c, uint32_t value) {
    Volume[c] = SoundVolume[c] = static_cast<int32_t>(value >> 4);
    SoundEnvelopeSign[c] = (value & 0x08) != 0 ? 1 : -1;
    SoundEnvelopeTime[c] = static_cast<int32_t>(value & 7);
}

// Restarts volume, length and envelope from the stored register values. The table position is
// kept, so a retriggered note continues its waveform.
void TriggerWithEnvelope(int c) {
    Volume[c] = SoundVolume[c];
    Release[c] = SoundCutTime[c];
    EnvelopeTime[c] = SoundEnvelopeTime[c];
}

// ---- The section -------------------------------------------------------------------

void GatherChannel(int c, int32_t out[SoundValuesPerChannel]) {
    // The order is the section's layout and must match ApplyChannel and the list at the top.
    // Indexes there start at 1, here at 0. The table pointer is stored as a number because an
    // address means nothing in another run.
    const int32_t fields[SoundValuesPerChannel] = {
        SoundWaveTableNumber(WaveData[c]), WaveDataPointer[c], Frequency[c], FrequencySum[c],
        Release[c], Volume[c], LastLeftVolume[c], LastRightVolume[c],
        LeftData[c], RightData[c], EnvelopeTime[c], SweepTime[c],
        SoundSwitch[c], SoundLeftSwitch[c], SoundRightSwitch[c], SoundVolume[c],
        SoundFrequency[c], SoundCutTime[c], SoundConsecutive[c], SoundEnvelopeTime[c],
        SoundEnvelopeSign[c], SoundSweepTime[c], SoundSweepSign[c], SoundSweepShift[c],
    };
    std::memcpy(out, fields, sizeof(fields));
}

void ApplyChannel(int c, const int32_t v[SoundValuesPerChannel]) {
    // Setting both pointers keeps the next mix from fading out the table used before the load. The
    // number must already be validated.
    WaveData[c] = OldWaveData[c] = WaveTableStart(v[0]);
    WaveDataPointer[c] = v[1];
    Frequency[c] = v[2];
    FrequencySum[c] = v[3];
    Release[c] = v[4];
    Volume[c] = v[5];
    LastLeftVolume[c] = v[6];
    LastRightVolume[c] = v[7];
    LeftData[c] = v[8];
    RightData[c] = v[9];
    EnvelopeTime[c] = v[10];
    SweepTime[c] = v[11];
    SoundSwitch[c] = v[12];
    SoundLeftSwitch[c] = v[13];
    SoundRightSwitch[c] = v[14];
    SoundVolume[c] = v[15];
    SoundFrequency[c] = v[16];
    SoundCutTime[c] = v[17];
    SoundConsecutive[c] = v[18];
    SoundEnvelopeTime[c] = v[19];
    SoundEnvelopeSign[c] = v[20];
    SoundSweepTime[c] = v[21];
    SoundSweepSign[c] = v[22];
    SoundSweepShift[c] = v[23];
}

bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// The values the mixer and the frame step use as table numbers, shifts,
// divisors, multipliers and loop counters must be ones the unit can produce.
bool ChannelValuesValid(const int32_t v[SoundValuesPerChannel]) {
    // The largest product the mixer forms: PCM volume 1260 times a table value of magnitude 16, or
    // 20160.
    const int32_t sampleBound = PCMVolume * 16;
    // The position, Release, SoundSwitch, SoundCutTime and SoundConsecutive are not checked: the
    // position is masked before use, and the others are only copied, tested against zero or
    // counted down. A negative step or a phase of PhaseOne or more would break the stepping loops.
    return InRange(v[0], 0, WaveTableCount - 1) && v[2] >= 0 && InRange(v[3], 0, PhaseOne - 1) &&
           InRange(v[5], 0, 15) && InRange(v[6], 0, PCMVolume) && InRange(v[7], 0, PCMVolume) &&
           InRange(v[8], -sampleBound, sampleBound) && InRange(v[9], -sampleBound, sampleBound) &&
           InRange(v[10], -AccumulatorBound, AccumulatorBound) && InRange(v[11], -AccumulatorBound, AccumulatorBound) &&
           InRange(v[13], 0, 1) && InRange(v[14], 0, 1) && InRange(v[15], 0, 15) &&
           InRange(v[16], MinFrequencyValue, 2047) && InRange(v[19], 0, 7) && InRange(v[20], -1, 1) &&
           InRange(v[21], 0, 7) && InRange(v[22], -1, 1) && InRange(v[23], 0, 7);
}

int32_t ReadInt32(const uint8_t* bytes) {
    // Assembled byte by byte, so the result does not depend on the host's byte order. Each byte is
    // widened first so that the shift by 24 stays unsigned.
    const uint32_t word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                          static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return static_cast<int32_t>(word);
}

}  // namespace

int SoundWaveTableNumber(const int8_t* table) {
    for (int number = 0; number < WaveTableCount; number++) {
        if (table == WaveTableStart(number)) return number;
    }
    return 0;
}

}  // namespace gameboy

using namespace gameboy;

int GAMEBOY_InitSound() {
    VESK_SOUND_LOCK();
    std::memset(SoundRegister, 0, sizeof(SoundRegister));
    // The unit starts switched on (NR52 bit 7), as the console leaves it after
    // power-on. The sound section does not carry NR52, so a sound file
    // recorded in mid-game relies on this to be heard at all.
    SoundRegister[0x26] = 0x80;
    ResetChannels();
    return 0;
}

void GAMEBOY_ResetSound() {
    VESK_SOUND_LOCK();
    // Unlike GAMEBOY_InitSound, this keeps the register bytes, including the NR52 master switch.
    ResetChannels();
}

void gameboy::GAMEBOY_TrashSound() {
    VESK_SOUND_LOCK();
}

void GAMEBOY_WriteSound(uint32_t address, uint32_t value) {
    VESK_SOUND_LOCK();
    address &= 0xFFFF;
    value &= 0xFF;
    // Comes before the range check, so writes outside the sound registers are passed on too.
    RecordByte(address, value);
    if (address < 0xFF10 || address > 0xFF3F) return;
    SoundRegister[address & 0x3F] = static_cast<uint8_t>(value);
    switch (address) {
    case 0xFF10:
        SoundSweepTime[0] = static_cast<int32_t>((value >> 4) & 7);
        SoundSweepSign[0] = (value & 0x08) != 0 ? -1 : 1;
        SoundSweepShift[0] = static_cast<int32_t>(value & 7);
        break;
    case 0xFF11:
        // The top two bits pick the duty table. MixChannel notices the changed pointer and, in the
        // interpolating mode, fades between the two.
        WaveData[0] = SquareWaveData + (value >> 6) * ToneTableLength;
        SoundCutTime[0] = CutTime(value);
        Volume[0] = SoundVolume[0];
        EnvelopeTime[0] = SoundEnvelopeTime[0];
        break;
    case 0xFF12:
        WriteEnvelope(0, value);
        // Maps the volume 0-15 to the odd values -15 to 15, so rapid volume writes become a
        // waveform: 0xF0 appends 15 and 0x00 appends -15.
        AppendPCMSample(static_cast<int>(value >> 4) * 2 - 15);
        break;
    case 0xFF13: SoundFrequency[0] = (SoundFrequency[0] & 0x700) | static_cast<int32_t>(value); break;
    case 0xFF14:
        if (WriteHighFrequency(0, value)) TriggerWithEnvelope(0);
        AppendPCMSample(static_cast<int>(value >> 4) * 2 - 15);
        break;
    case 0xFF16:
        WaveData[1] = SquareWaveData + (value >> 6) * ToneTableLength;
        SoundCutTime[1] = CutTime(value);
        break;
    case 0xFF17: WriteEnvelope(1, value); break;
    case 0xFF18: SoundFrequency[1] = (SoundFrequency[1] & 0x700) | static_cast<int32_t>(value); break;
    case 0xFF19:
        if (WriteHighFrequency(1, value)) TriggerWithEnvelope(1);
        break;
    case 0xFF1A: SoundSwitch[2] = (value >> 7) & 1; break;
    case 0xFF1B: SoundCutTime[2] = static_cast<int32_t>(256 - value) * 30; break;
    case 0xFF1C: {
        // The level codes mean mute, full, half and quarter: writing 0x40 selects entry 2, which
        // is 4.
        constexpr int32_t levels[4] = {0, 8, 4, 2};
        SoundVolume[2] = Volume[2] = levels[(value >> 5) & 3];
        break;
    }
    case 0xFF1D: SoundFrequency[2] = (SoundFrequency[2] & 0x700) | static_cast<int32_t>(value); break;
    case 0xFF1E:
        if (WriteHighFrequency(2, value)) {
            Volume[2] = SoundVolume[2];
            Release[2] = SoundCutTime[2];
        }
        break;
    case 0xFF20: SoundCutTime[3] = CutTime(value); break;
    case 0xFF21: WriteEnvelope(3, value); break;
    case 0xFF22: {
        const int32_t r = static_cast<int32_t>(value & 7);
        // Divider 0 counts as half of divider 1. Noise is expressed as a tone frequency value so
        // ToneStep can serve it: 0x34 gives 8 << 3 = 64, value 1984, and 32768 table entries per
        // second.
        const int32_t divisor = r == 0 ? 1 : 2 * r;
        SoundFrequency[3] = 2048 - (divisor << (value >> 4));
        break;
    }
    case 0xFF23:
        SoundConsecutive[3] = (value & 0x40) == 0 ? 1 : 0;
        if ((value & 0x80) != 0) TriggerWithEnvelope(3);
        break;
    case 0xFF24:
        SoundLeftVolume = static_cast<int32_t>(value & 7);
        SoundRightVolume = static_cast<int32_t>((value >> 4) & 7);
        AppendPCMSample(static_cast<int>(value & 7) + static_cast<int>((value >> 4) & 7) - 7);
        break;
    case 0xFF25:
        // Channel 4 has no bits in this register and is not touched.
        for (int c = 0; c < 4; c++) {
            SoundLeftSwitch[c] = static_cast<int32_t>((value >> c) & 1);
            SoundRightSwitch[c] = static_cast<int32_t>((value >> (c + 4)) & 1);
        }
        break;
    default:
        if (address >= 0xFF30) {
            const uint32_t k = address & 0xF;
            // Each byte holds two samples, high nibble first, mapped from 0-15 to -16 to 14.
            // Writing 0xF0 to FF31 sets entry 2 to 14 and entry 3 to -16.
            PulseWaveData[2 * k] = static_cast<int8_t>((value >> 4) * 2 - 16);
            PulseWaveData[2 * k + 1] = static_cast<int8_t>((value & 0xF) * 2 - 16);
        }
        break;  // FF15, FF1F, FF26-FF2F are stored only
    }
}

int gameboy::GAMEBOY_ReadSound(uint32_t address) {
    VESK_SOUND_LOCK();
    const uint32_t index = address & 0x3F;
    if ((address & 0xFFFF) != 0xFF26) return SoundRegister[index];
    // With the master switch off the whole status reads 0. Otherwise bits 0-3 show the sounding
    // channels: channels 0 and 2 give 0x85.
    if ((SoundRegister[0x26] & 0x80) == 0) return 0;
    int result = 0x80;
    for (int c = 0; c < 4; c++) {
        if (ChannelSounds(c)) result |= 1 << c;
    }
    return result;
}

void GAMEBOY_SoundMixing() {
    VESK_SOUND_LOCK();
    for (int c = 0; c < SoundChannels; c++) {
        if (SoundConsecutive[c] == 0 && Release[c] > 0) Release[c] -= 1;
        const int32_t n = SoundEnvelopeTime[c];
        if (n != 0) {
            EnvelopeTime[c] -= 64;
            while (EnvelopeTime[c] < 0) {
                EnvelopeTime[c] += 60 * n;
                Volume[c] += SoundEnvelopeSign[c];
            }
            if (Volume[c] < 0) Volume[c] = 0;
            if (Volume[c] > 15) Volume[c] = 15;
        }
        int32_t& f = SoundFrequency[c];
        const int32_t t = SoundSweepTime[c];
        const int32_t s = SoundSweepShift[c];
        if (t != 0 && s != 0 && f != 0) {
            SweepTime[c] += 3;
            while (SweepTime[c] > 0) {
                SweepTime[c] -= 2 * t;
                int32_t change = f;
                for (int i = 0; i < s; i++) change /= 2;  // each halving rounds toward zero
                f += (change + 1) * SoundSweepSign[c];
                // A loaded accumulator can ask for half a million changes. Once
                // f has grown past 2^24 (beyond 2,047, or far below 0) the
                // changes only move it further out, so holding it there ends
                // the step as the unbounded sum would, without overflow.
                f = std::clamp(f, -SweepFrequencyBound, SweepFrequencyBound);
            }
        }
        if (f < 0) {
            f = 0;
            Release[c] = 0;
        } else if (f > 2047) {
            f = 2047;
            Release[c] = 0;
        }
    }
}

int GAMEBOY_MakeSound(EmuSoundBuffer* buffer) {
    VESK_SOUND_LOCK();
    if (buffer == nullptr || buffer->samples == nullptr || buffer->frames <= 0) return 0;
    const int frames = buffer->frames;
    const size_t sampleCount = static_cast<size_t>(frames) * 2;
    std::memset(buffer->samples, 0, sampleCount * sizeof(int16_t));
    if (buffer->rate <= 0) return 0;  // no rate: silence
    // Only this function uses it, under the sound lock; it grows to the
    // largest buffer asked for and stays.
    static std::vector<int32_t> mix;
    if (mix.size() < sampleCount) mix.resize(sampleCount);
    std::fill_n(mix.begin(), sampleCount, 0);
    for (int c = 0; c < SoundChannels; c++) {
        if (SoundOn[c] != 0) MixChannel(c, mix.data(), frames, buffer->rate, buffer->quality);
    }
    for (size_t i = 0; i < sampleCount; i++) buffer->samples[i] = Saturate16(mix[i]);
    return 0;
}

// Noise, PCM samples, register bytes and SoundOn are not part of the section. The first failed
// write ends the save with -1.
int GAMEBOY_SaveSound() {
    VESK_SOUND_LOCK();
    if (SaveTag(SoundTag) != 0) return -1;
    if (SaveBlock(PulseWaveData, sizeof(PulseWaveData)) != 0) return -1;
    for (int c = 0; c < SoundChannels; c++) {
        int32_t values[SoundValuesPerChannel];
        GatherChannel(c, values);
        for (const int32_t value : values) {
            if (SaveInt(static_cast<uint32_t>(value)) != 0) return -1;
        }
    }
    const int32_t globals[4] = {SoundLeftVolume, SoundRightVolume, SoundDMAAddress, SoundDMALength};
    for (const int32_t value : globals) {
        if (SaveInt(static_cast<uint32_t>(value)) != 0) return -1;
    }
    return 0;
}

// Load, then commit: the whole section is read and checked before anything
// changes, so a damaged or short section leaves the unit as it was.
int GAMEBOY_LoadSound() {
    if (CheckTag(SoundTag) != 0) return -1;
    // CheckTag has already consumed the 13 tag bytes, which leaves 528.
    constexpr uint32_t bodySize = SoundSectionSize - 13;
    uint8_t body[bodySize];
    if (LoadBlock(body, bodySize) != 0) return -1;
    int32_t channels[SoundChannels][SoundValuesPerChannel];
    const uint8_t* cursor = body + ToneTableLength;
    for (int c = 0; c < SoundChannels; c++) {
        for (int i = 0; i < SoundValuesPerChannel; i++, cursor += 4) channels[c][i] = ReadInt32(cursor);
        if (!ChannelValuesValid(channels[c])) return -1;
    }
    int32_t globals[4];
    for (int i = 0; i < 4; i++, cursor += 4) globals[i] = ReadInt32(cursor);
    if (!InRange(globals[0], 0, 7) || !InRange(globals[1], 0, 7)) return -1;
    // The noise and PCM channels step through 8,192 entries: only the two
    // long tables may serve them.
    for (int c = 3; c < SoundChannels; c++) {
        if (channels[c][0] != 5 && channels[c][0] != 6) return -1;
    }

    // Taken after all reading and checking, so the audio thread is not held up by the file and
    // sees the new state as a whole.
    VESK_SOUND_LOCK();
    std::memcpy(PulseWaveData, body, ToneTableLength);
    for (int c = 0; c < SoundChannels; c++) ApplyChannel(c, channels[c]);
    SoundLeftVolume = globals[0];
    SoundRightVolume = globals[1];
    SoundDMAAddress = globals[2];
    SoundDMALength = globals[3];
    // The PCM write index is not saved. Placing it at the read position makes the backlog 0, so
    // samples left in the ring from before the load are not played.
    PCMDataPointer = WaveDataPointer[SoundChannelPCM] & (LongTableLength - 1);
    return 0;
}

int gameboy::GAMEBOY_GetSoundParameter(int id) {
    if (id < 38 || id > 42) return 0;
    // Ids 38-42 map to channels 0-4; the range check above keeps the index inside the array.
    return SoundOn[id - 38];
}

void gameboy::GAMEBOY_SetSoundParameter(int id, int value) {
    if (id < 38 || id > 42) return;
    VESK_SOUND_LOCK();
    SoundOn[id - 38] = value;
}
