// The HuC6280 sound generator: register writes, the mixer the audio thread
// calls for each buffer, the channel switches and the sound section.

#include <algorithm>
#include <climits>
#include <cstring>

#include "pcengine_internal.h"

namespace pcengine {
namespace {

// RegisterSelect and RegisterMainVolume are global and kept in channel 0's slot; numbers 2-7
// belong to the channel that RegisterSelect names at the time of the write.
inline constexpr int RegisterSelect = 0;
inline constexpr int RegisterMainVolume = 1;
inline constexpr int RegisterPeriodLow = 2;
inline constexpr int RegisterPeriodHigh = 3;
inline constexpr int RegisterControl = 4;
inline constexpr int RegisterBalance = 5;
inline constexpr int RegisterData = 6;
inline constexpr int RegisterNoise = 7;

inline constexpr uint8_t ControlOn = 0x80;
inline constexpr uint8_t ControlDirect = 0x40;
inline constexpr uint8_t NoiseOn = 0x80;

// Phases count in 1/2^24 of a source sample: the bits from 24 up are whole samples to advance, and
// PhaseFraction keeps the rest.
inline constexpr int64_t PhaseOne = 1 << 24;       // one source sample in 8.24
inline constexpr int32_t PhaseFraction = PhaseOne - 1;
// These masks wrap indexes with a bitwise and, so each of the three sizes must be a power of two.
inline constexpr int WaveMask = WaveSamples - 1;
inline constexpr int DirectMask = DirectSamples - 1;
inline constexpr int NoiseMask = NoiseSamples - 1;
inline constexpr int64_t SilentStep = 10;           // a step below this outputs nothing
inline constexpr int64_t BlendStepLimit = 15728639; // just under 15/16 of a sample per frame

// Bound on the kept output values a section may hold: above any sample byte
// times the largest volume (128 x 277), and small enough that the blending
// arithmetic cannot overflow.
inline constexpr int32_t KeptValueLimit = 65536;
static_assert(128 * 277 < KeptValueLimit && KeptValueLimit * 256LL * 2 < INT32_MAX);

// Indexed by the 5-bit channel volume directly and by the 4-bit balance values doubled, so balance
// reaches entry 30 (222) at most.
constexpr int LogVolumeTable[32] = {0,  4,  4,  5,  6,  6,  8,   9,   10,  12,  13,
                                    16, 18, 21, 24, 27, 32,  36,  42,  48,  55,  64,
                                    73, 84, 97, 111, 128, 147, 168, 194, 222, 256};
// Full volume on one side: 256 x 222 x 15 / 3072 = 277.5, cut to 277. KeptValueLimit rests on this
// number, so a change to the table or the divisor has to keep both asserts true.
static_assert(LogVolumeTable[31] * LogVolumeTable[30] * 15 / 3072 == 277, "the largest volume target");

// ---- State -----------------------------------------------------------------------
uint8_t HuC6280Register[SoundRegisters * SoundChannels];   // register r of channel c at r x 6 + c
int8_t NormalWaveData[SoundChannels][WaveSamples];
// One write index serves the waveforms of all channels; selecting another channel does not move
// it.
int NormalWaveDataX = 0;
int8_t DirectWaveData[SoundChannels][DirectSamples];
// Write index of the direct-mode ring; DirectWaveDataPointer is its read index. Equal indexes mean
// the ring is empty.
int DirectWaveDataX[SoundChannels];
int DirectWaveDataPointer[SoundChannels];
int8_t NoiseData[NoiseSamples];
int WaveDataPointer[SoundChannels];
// Only the fraction below one source sample is kept between buffers; the whole samples have
// already moved the position.
int32_t FrequencySum[SoundChannels];
int64_t Frequency[SoundChannels];   // 64-bit: the step passes 2^31 at low output rates
// The volumes in use now, which may still be on their way to the targets worked out from the
// registers.
int LeftVolume[SoundChannels];
int RightVolume[SoundChannels];
// Volume-scaled output kept across buffers, so that blending goes on from the last value instead
// of starting with a click.
int LeftData[SoundChannels];
int RightData[SoundChannels];
// Parameters 12-17: they outlive Init and Trash, like every machine parameter.
int SoundOn[SoundChannels] = {1, 1, 1, 1, 1, 1};

// A section read by PCEngine_LoadSoundSection and not yet applied.
struct LoadedSound {
    uint8_t registers[SoundChannels][SoundRegisters];
    int32_t phase[SoundChannels];
    int32_t position[SoundChannels];
    int32_t left[SoundChannels];
    int32_t right[SoundChannels];
    int8_t wave[SoundChannels][WaveSamples];
    int32_t waveIndex;
};
LoadedSound Loaded;
bool LoadedValid = false;

uint8_t& Register(int reg, int channel) { return HuC6280Register[reg * SoundChannels + channel]; }

// Callers hold the sound lock, since the mixer reads all of this. SoundOn is left alone on
// purpose: it is a machine parameter.
void ResetSoundState() {
    std::memset(HuC6280Register, 0, sizeof HuC6280Register);
    for (int c = 0; c < SoundChannels; c++) {
        for (int n = 0; n < WaveSamples; n++) NormalWaveData[c][n] = static_cast<int8_t>(n < 16 ? -16 : 16);
        std::memset(DirectWaveData[c], 0, sizeof DirectWaveData[c]);
        DirectWaveDataX[c] = 0;
        DirectWaveDataPointer[c] = 0;
        WaveDataPointer[c] = 0;
        FrequencySum[c] = 0;
        Frequency[c] = 0;
        LeftVolume[c] = 0;
        RightVolume[c] = 0;
        LeftData[c] = 0;
        RightData[c] = 0;
    }
    for (int8_t& sample : NoiseData) sample = static_cast<int8_t>(Random(32) - 16);
    NormalWaveDataX = 0;
}

// Samples per second of the channel's source, or 0.
int64_t SourceRate(int c, const int8_t*& source, int& mask, bool& noise, bool& direct) {
    const uint8_t control = Register(RegisterControl, c);
    const uint8_t noiseRegister = Register(RegisterNoise, c);
    noise = false;
    direct = false;
    // Noise is tested first, so it wins over direct mode when both bits are set, and only channels
    // 4 and 5 have it.
    if (c >= 4 && (noiseRegister & NoiseOn)) {
        noise = true;
        source = NoiseData;
        mask = NoiseMask;
        // Bit 0 of the noise register has no effect, and the + 1 keeps the divisor above zero: a
        // field of 0 gives 903,168 samples per second, 0x1E gives 7,464.
        return 903168000LL / ((noiseRegister & 0x1E) * 4 + 1) / 1000;
    }
    if (control & ControlDirect) {
        direct = true;
        source = DirectWaveData[c];
        mask = DirectMask;
        // The ring is drained at 59.5 samples per second for each sample waiting, so a fuller ring
        // plays faster. The mask makes the difference right after the write index has wrapped.
        // With 100 waiting the rate is 5,950; an empty ring gives 0, which MixChannel takes as
        // nothing to play.
        return static_cast<int64_t>((DirectWaveDataX[c] - DirectWaveDataPointer[c]) & DirectMask) * 119 / 2;
    }
    source = NormalWaveData[c];
    mask = WaveMask;
    // The 12-bit period runs from 0 to 4095, and the + 1 avoids a division by zero. Period 4095
    // gives 903168000 / 4096 / 250 = 882 samples per second.
    const int period = ((Register(RegisterPeriodHigh, c) & 0x0F) << 8) + Register(RegisterPeriodLow, c);
    return 903168000LL / (period + 1) / 250;
}

// Moves a volume by one unit per output frame, so even the longest way, 0 to 277, takes 277 frames
// and is heard as a short fade rather than a click.
int StepTowards(int value, int target) {
    if (value < target) return value + 1;
    if (value > target) return value - 1;
    return value;
}

// Channels add up past the 16-bit range (waveform bytes from a loaded
// section are taken as stored, and the ADPCM voice adds on top): the sum
// saturates instead of wrapping round to the other sign.
void AddSaturated(int16_t& sample, int32_t value) {
    // The sum is formed in 32 bits before the clamp: 30000 + 5000 becomes 32767.
    sample = static_cast<int16_t>(std::clamp<int32_t>(sample + value, INT16_MIN, INT16_MAX));
}

// Adds one channel to the interleaved stereo buffer. The caller holds the sound lock, has cleared
// the buffer and passes a rate above zero, since the rate is a divisor here. The channel's state
// is worked on in local copies and written back only at the end, so the early returns leave phase
// and position where they were.
void MixChannel(int c, int16_t* samples, int frames, int rate, int quality) {
    const uint8_t control = Register(RegisterControl, c);
    const uint8_t balance = Register(RegisterBalance, c);
    const uint8_t mainVolume = Register(RegisterMainVolume, 0);
    // A channel that is switched off keeps targets of 0; at quality 1 and up it then fades out
    // over the following frames instead of stopping dead.
    int targetLeft = 0;
    int targetRight = 0;
    if (control & ControlOn) {
        const int volume = LogVolumeTable[control & 0x1F];
        // The high nibbles of balance and main volume belong to the left side, the low ones to the
        // right. Control 0x9F, balance 0xF0 and main volume 0xFF give 277 on the left and 0 on the
        // right.
        targetLeft = volume * LogVolumeTable[(balance >> 4) * 2] * (mainVolume >> 4) / 3072;
        targetRight = volume * LogVolumeTable[(balance & 0x0F) * 2] * (mainVolume & 0x0F) / 3072;
    }

    const int8_t* source = nullptr;
    int mask = 0;
    bool noise = false;
    bool direct = false;
    const int64_t sourceRate = SourceRate(c, source, mask, noise, direct);
    // Source samples per output frame in 8.24. A rate of 882 played at 44,100 Hz gives 335,544,
    // about 1/50 of a sample per frame. The product needs 64 bits.
    const int64_t step = sourceRate * PhaseOne / rate;

    int leftVolume = LeftVolume[c];
    int rightVolume = RightVolume[c];
    // Above quality 0 the channel may be skipped only once its fade has reached zero on both
    // sides. The kept values are cleared then, so the next note blends in from silence.
    if (targetLeft == 0 && targetRight == 0 && (quality == 0 || (leftVolume == 0 && rightVolume == 0))) {
        if (quality != 0) {
            LeftData[c] = 0;
            RightData[c] = 0;
        }
        return;
    }
    // An empty direct ring has step 0 and leaves here, so past this line a direct channel has at
    // least one sample to play.
    if (step < SilentStep) return;

    // WaveDataPointer may hold a position from a longer source, left by a mode change or a loaded
    // section; the mask brings it back inside the current one.
    int position = (direct ? DirectWaveDataPointer[c] : WaveDataPointer[c]) & mask;
    const int writeIndex = DirectWaveDataX[c] & DirectMask;
    int64_t phase = FrequencySum[c] & PhaseFraction;
    int leftData = LeftData[c];
    int rightData = RightData[c];

    // Quality 1 blends only where samples change, which works while a step is shorter than a
    // sample. Faster sources, and other nonzero qualities, interpolate on every frame.
    const bool blendNew = quality == 1 && step <= BlendStepLimit;
    const bool interpolate = quality != 0 && !blendNew;
    if (quality != 0) {
        const int64_t previous = Frequency[c];
        // When the step more than doubles or halves, the volume jumps to its target, so a new note
        // does not begin with the old note's fade. A stored step of 0, after a reset or after
        // noise, always counts as such a jump.
        if (step > previous * 2 || step * 2 < previous) {
            leftVolume = targetLeft;
            rightVolume = targetRight;
        }
    }
    // The first frame after a new source sample blends it in (quality 1).
    bool fresh = false;
    // Dividing phase x 16 by step / 16 gives phase / step in 256ths: step 8388608 and phase
    // 4194304 give 128, an even mix. The shift drops low bits, so small steps could pass 256;
    // hence the cap below.
    const int64_t blendDivisor = step >> 4;

    for (int i = 0; i < frames; i++) {
        if (quality != 0) {
            leftVolume = StepTowards(leftVolume, targetLeft);
            rightVolume = StepTowards(rightVolume, targetRight);
        }
        const int sample = source[position];
        const int left = sample * leftVolume;
        const int right = sample * rightVolume;
        int outLeft = left;
        int outRight = right;
        if (blendNew) {
            if (fresh) {
                // Weight of the new sample: how far the phase has gone past it,
                // out of 256 (a step under 16 has no fraction to weigh).
                const int weight = blendDivisor > 0
                                       ? static_cast<int>(std::min<int64_t>(phase * 16 / blendDivisor, 256))
                                       : 256;
                outLeft = (leftData * (256 - weight) + left * weight) >> 8;
                outRight = (rightData * (256 - weight) + right * weight) >> 8;
            }
            leftData = outLeft;
            rightData = outRight;
        } else if (interpolate) {
            // Between the previous source sample's value and this one's.
            const int f = static_cast<int>((phase >> 16) & 0xFF);
            // With a kept value of 0, a new value of 1000 and f = 64, this gives 250.
            // KeptValueLimit on the kept value keeps the sum inside 32 bits.
            outLeft = (leftData * (256 - f) + left * f) >> 8;
            outRight = (rightData * (256 - f) + right * f) >> 8;
        }
        AddSaturated(samples[2 * i], outLeft);
        AddSaturated(samples[2 * i + 1], outRight);

        phase += step;
        // Can be well above 1: period 0 at 44,100 Hz passes 81 or 82 source samples per frame.
        const int64_t passed = phase >> 24;
        phase &= PhaseFraction;
        fresh = passed > 0;
        if (passed > 0) {
            if (interpolate) {
                // The sample just before the new position becomes the starting point for the next
                // frames' interpolation.
                const int last = source[(position + passed - 1) & mask];
                leftData = last * leftVolume;
                rightData = last * rightVolume;
            }
            if (quality == 0) {
                // Quality 0 has no fade: a volume change takes effect when the next source sample
                // begins.
                leftVolume = targetLeft;
                rightVolume = targetRight;
            }
            if (direct) {
                // The ring plays out what was written and stops at the write index.
                bool emptied = false;
                // The ring is walked one sample at a time because a jump could pass over the write
                // index, and the ring would then look nearly full of old samples.
                for (int64_t k = 0; k < passed; k++) {
                    position = (position + 1) & mask;
                    if (position == writeIndex) {
                        emptied = true;
                        break;
                    }
                }
                // Ends the channel's part of this buffer; the remaining frames keep what the other
                // channels add. The position now equals the write index, so the next call finds
                // the ring empty.
                if (emptied) break;
            } else {
                position = static_cast<int>((position + passed) & mask);
            }
        }
    }

    FrequencySum[c] = static_cast<int32_t>(phase);
    // Stored for direct mode too, which is why a saved position may go up to DirectMask.
    WaveDataPointer[c] = position;
    if (direct) DirectWaveDataPointer[c] = position;
    LeftData[c] = leftData;
    RightData[c] = rightData;
    LeftVolume[c] = leftVolume;
    RightVolume[c] = rightVolume;
    // Storing 0 for noise makes the next buffer take its target volume at once, whatever source
    // the channel then has.
    Frequency[c] = noise ? 0 : step;
}

bool InRange(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

}  // namespace

int PCEngine_ReadHuC6280PSG() { return 0; }

void PCEngine_TrashSound() {
    // Nothing to free; the lock lets a mixer call still running finish first.
    VESK_SOUND_LOCK();
    // Drops a section that was read but not applied, so a later PCEngine_CommitSound does nothing.
    LoadedValid = false;
}

int PCEngine_LoadSoundSection() {
    // Read into a scratch copy and check it; nothing is applied here. The
    // section also comes from sound files, which are outside input.
    LoadedValid = false;
    if (CheckTag("PC-Engine Sound")) return -1;
    LoadedSound loaded{};
    for (int c = 0; c < SoundChannels; c++) {
        uint8_t record[32];
        // The order of the reads has to match PCEngine_SaveSound: a 32-byte register record, four
        // integers and the waveform for each channel, then the wave index.
        if (LoadBlock(record, sizeof record)) return -1;
        std::memcpy(loaded.registers[c], record, SoundRegisters);   // bytes 16-31 are not used
        loaded.phase[c] = LoadInt();
        loaded.position[c] = LoadInt();
        loaded.left[c] = LoadInt();
        loaded.right[c] = LoadInt();
        if (LoadBlock(loaded.wave[c], WaveSamples)) return -1;
    }
    loaded.waveIndex = LoadInt();
    // LoadInt has no failure result of its own, so integers missing from a short section are
    // caught here, before their values are judged.
    if (ImageShortRead()) return -1;
    for (int c = 0; c < SoundChannels; c++) {
        // Phase and position must lie in the ranges the mixer itself keeps, and the kept values
        // within the bound that the blending arithmetic relies on.
        if (!InRange(loaded.phase[c], 0, PhaseFraction)) return -1;
        if (!InRange(loaded.position[c], 0, DirectMask)) return -1;
        if (!InRange(loaded.left[c], -KeptValueLimit, KeptValueLimit)) return -1;
        if (!InRange(loaded.right[c], -KeptValueLimit, KeptValueLimit)) return -1;
    }
    if (!InRange(loaded.waveIndex, 0, WaveMask)) return -1;
    // Reached only when the whole section has passed, so a failed load never leaves a half-filled
    // copy for the commit.
    Loaded = loaded;
    LoadedValid = true;
    return 0;
}

void PCEngine_CommitSound() {
    VESK_SOUND_LOCK();
    if (!LoadedValid) return;
    for (int c = 0; c < SoundChannels; c++) {
        for (int r = 0; r < SoundRegisters; r++) Register(r, c) = Loaded.registers[c][r];
        FrequencySum[c] = Loaded.phase[c];
        WaveDataPointer[c] = Loaded.position[c];
        LeftData[c] = Loaded.left[c];
        RightData[c] = Loaded.right[c];
        std::memcpy(NormalWaveData[c], Loaded.wave[c], WaveSamples);
        // Volumes and ring contents are not part of the section. Volumes start from zero and find
        // their targets in the next mix; equal ring indexes make direct channels silent until new
        // samples are written.
        LeftVolume[c] = 0;
        RightVolume[c] = 0;
        DirectWaveDataX[c] = 0;
        DirectWaveDataPointer[c] = 0;
    }
    NormalWaveDataX = Loaded.waveIndex;
    // A loaded section is applied once; a second commit without a new load changes nothing.
    LoadedValid = false;
}

int PCEngine_GetSoundParameter(int id) {
    if (id < ParameterSoundChannelFirst || id > ParameterSoundChannelLast) return 0;
    VESK_SOUND_LOCK();
    return SoundOn[id - ParameterSoundChannelFirst];
}

void PCEngine_SetSoundParameter(int id, int value) {
    if (id < ParameterSoundChannelFirst || id > ParameterSoundChannelLast) return;
    VESK_SOUND_LOCK();
    // Stored as given: any nonzero value lets the channel play.
    SoundOn[id - ParameterSoundChannelFirst] = value;
}

// Copies the channel's whole state under one lock, so the values belong together even while audio
// is running. A channel number out of range gives a view of zeros.
SoundChannelView PCEngine_SoundChannel(int channel) {
    VESK_SOUND_LOCK();
    SoundChannelView view{};
    if (channel < 0 || channel >= SoundChannels) return view;
    for (int r = 0; r < SoundRegisters; r++) view.registers[r] = Register(r, channel);
    std::memcpy(view.wave, NormalWaveData[channel], WaveSamples);
    view.directWrite = DirectWaveDataX[channel];
    view.directRead = DirectWaveDataPointer[channel];
    std::memcpy(view.direct, DirectWaveData[channel], DirectSamples);
    view.position = WaveDataPointer[channel];
    view.phase = FrequencySum[channel];
    view.step = Frequency[channel];
    view.leftVolume = LeftVolume[channel];
    view.rightVolume = RightVolume[channel];
    view.leftData = LeftData[channel];
    view.rightData = RightData[channel];
    view.on = SoundOn[channel];
    return view;
}

int PCEngine_SoundWaveIndex() {
    VESK_SOUND_LOCK();
    return NormalWaveDataX;
}

uint8_t PCEngine_SoundGlobalRegister(int reg) {
    VESK_SOUND_LOCK();
    // Meant for registers kept in channel 0's slot; for a per-channel register number it returns
    // channel 0's value.
    return Register(reg & 15, 0);
}

int8_t PCEngine_NoiseSample(int index) {
    VESK_SOUND_LOCK();
    return NoiseData[index & NoiseMask];
}

}  // namespace pcengine

using namespace pcengine;

int PCEngine_InitSound() {
    VESK_SOUND_LOCK();
    ResetSoundState();
    LoadedValid = false;
    return 0;
}

int PCEngine_LoadSound() {
    // A section that fails its checks leaves the playing sound as it was, because nothing is
    // applied before the commit.
    if (PCEngine_LoadSoundSection()) return -1;
    PCEngine_CommitSound();
    return 0;
}

int PCEngine_SaveSound() {
    // Held for the whole section, so the mixer cannot move on between one channel and the next.
    VESK_SOUND_LOCK();
    if (SaveTag("PC-Engine Sound")) return -1;
    for (int c = 0; c < SoundChannels; c++) {
        // Zero-filled first, so the bytes after the registers are the same in every save.
        uint8_t record[32] = {};
        for (int r = 0; r < SoundRegisters; r++) record[r] = Register(r, c);
        if (SaveBlock(record, sizeof record)) return -1;
        if (SaveInt(static_cast<uint32_t>(FrequencySum[c]))) return -1;
        if (SaveInt(static_cast<uint32_t>(WaveDataPointer[c]))) return -1;
        if (SaveInt(static_cast<uint32_t>(LeftData[c]))) return -1;
        if (SaveInt(static_cast<uint32_t>(RightData[c]))) return -1;
        if (SaveBlock(NormalWaveData[c], WaveSamples)) return -1;
    }
    if (SaveInt(static_cast<uint32_t>(NormalWaveDataX))) return -1;
    return 0;
}

void PCEngine_WriteHuC6280PSG(uint32_t address, uint32_t value) {
    VESK_SOUND_LOCK();
    const int reg = static_cast<int>(address & 15);
    const uint8_t v = static_cast<uint8_t>(value);
    // Recorded before any decoding, so writes to channels 6 and 7, which are dropped below, are
    // passed on as well.
    RecordByte(static_cast<uint32_t>(reg), v);
    switch (reg) {
    case RegisterSelect:
    case RegisterMainVolume:
    case 8:
    case 9:
        // Kept in slot 0 whichever channel is selected, and done before the channel check, so that
        // a program which selected channel 6 or 7 can still select another.
        Register(reg, 0) = v;
        return;
    default:
        break;
    }
    const int c = Register(RegisterSelect, 0) & 7;
    // Without this check the register layout would put a write for channel 6 into the next
    // register of channel 0.
    if (c >= SoundChannels) return;   // channels 6 and 7 do not exist
    switch (reg) {
    case RegisterControl: {
        const uint8_t old = Register(RegisterControl, c);
        // Leaving direct mode empties the ring, so old samples are not played when the mode is
        // switched on again.
        if ((old & ControlDirect) && !(v & ControlDirect)) {
            DirectWaveDataX[c] = 0;
            DirectWaveDataPointer[c] = 0;
        }
        // A change of source in either direction starts from volume zero, so the jump between two
        // unrelated samples is not heard at full level.
        if ((old ^ v) & ControlDirect) {
            LeftVolume[c] = 0;
            RightVolume[c] = 0;
        }
        Register(RegisterControl, c) = v;
        break;
    }
    case RegisterData: {
        // Five bits centred on zero: 0 becomes -16, 16 becomes 0 and 31 becomes 15.
        const int8_t sample = static_cast<int8_t>((v & 0x1F) - 16);
        if (Register(RegisterControl, c) & ControlDirect) {
            DirectWaveData[c][DirectWaveDataX[c] & DirectMask] = sample;
            DirectWaveDataX[c] = (DirectWaveDataX[c] + 1) & DirectMask;
        } else {
            NormalWaveData[c][NormalWaveDataX & WaveMask] = sample;
            NormalWaveDataX = (NormalWaveDataX + 1) & WaveMask;
        }
        break;
    }
    default:
        Register(reg, c) = v;
        break;
    }
}

int PCEngine_MakeSound(EmuSoundBuffer* buffer) {
    VESK_SOUND_LOCK();
    if (buffer == nullptr || buffer->samples == nullptr) return 0;
    const int frames = buffer->frames > 0 ? buffer->frames : 0;
    int16_t* samples = buffer->samples;
    // Has to come first: the channels add to the buffer, and the early return below hands it back
    // as silence.
    SetBlock(samples, 0, static_cast<size_t>(frames) * 2 * sizeof(int16_t));
    // A rate of 0 (or below) has no phase step: the buffer stays silent.
    if (buffer->rate <= 0 || frames == 0) return 0;
    for (int c = 0; c < SoundChannels; c++) {
        // A channel switched off by its parameter is not advanced either; it goes on from the same
        // position when switched on again.
        if (SoundOn[c]) MixChannel(c, samples, frames, buffer->rate, buffer->quality);
    }
    // The ADPCM voice is added last, on top of the mixed channels and still under the lock; its
    // result is the result of the call.
    return PCEngine_MakeADPCMSound(buffer);
}
