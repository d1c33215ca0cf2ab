// The CD-ROM² unit: the register window, the command executor, the sector
// buffer, the 75 Hz busy countdown and CD audio position, and the ADPCM voice
// with its RAM, transfers, decoder and interrupt bits.

#include <algorithm>
#include <atomic>
#include <cstring>

#include "pcengine_internal.h"
#include "vesk/cdrom.h"

namespace pcengine {
namespace {

// ---- Window registers ------------------------------------------------------------
inline constexpr int RegStatus = 0;
inline constexpr int RegCommand = 1;
inline constexpr int RegAcknowledge = 2;
inline constexpr int RegADPCMFlags = 3;
inline constexpr int RegReset = 4;
inline constexpr int RegData = 8;          // also the ADPCM address / length, low byte
inline constexpr int RegAddressHigh = 9;
inline constexpr int RegADPCMPort = 10;
inline constexpr int RegTransfer = 11;
inline constexpr int RegVoiceStatus = 12;
inline constexpr int RegPlayback = 13;
inline constexpr int RegRate = 14;
inline constexpr int RegFade = 15;

// The program tells the phases apart by these bits together. 0xD0 (busy, request, control) takes
// command bytes, 0xC8 (busy, request, input) hands out data, and 0xD8 (control and input both set)
// is the status phase.
inline constexpr uint8_t StatusBusy = 0x80;
inline constexpr uint8_t StatusRequest = 0x40;
inline constexpr uint8_t StatusMessage = 0x20;
inline constexpr uint8_t StatusControl = 0x10;
inline constexpr uint8_t StatusInput = 0x08;

// TickCDROM adds 75 per call and steps when it reaches 38400, so 512 calls make one 75 Hz step
// with nothing left over.
inline constexpr int TicksPerSecondCD = 38400;
inline constexpr int CDFramesPerSecond = 75;
inline constexpr int FramesPerMinute = 4500;
// Must stay below zero: a countdown of 0 still has work to do, as it clears the busy bit on the
// next step, while -1 leaves the bit alone.
inline constexpr int NoCountdown = -1;
inline constexpr int CommandBytes = 16;

// Indexed by the low two bits of the offset, so a read at 0xC1 gives 0xAA, 0xC2 gives 0x55, 0xC3
// gives 0x08 and 0xC4 gives 0x00 again.
constexpr uint8_t Signature[4] = {0x00, 0xAA, 0x55, 0x08};

struct BCDTables {
    uint8_t bcd[256];
    uint8_t unbcd[256];
};
// Each ten adds 6 to skip the unused hex digits: 59 becomes 59 + 30 = 89 = 0x59. The way back
// takes 6 off per high digit: 0x74 is 116, less 42 gives 74. Only 0 to 99 convert to true
// two-digit BCD; larger inputs still give a byte, but not a decimal one.
constexpr BCDTables MakeBCDTables() {
    BCDTables t{};
    for (int i = 0; i < 256; i++) {
        t.bcd[i] = static_cast<uint8_t>((i + 6 * (i / 10)) & 0xFF);
        t.unbcd[i] = static_cast<uint8_t>(i - 6 * (i >> 4));
    }
    return t;
}
constexpr BCDTables Tables = MakeBCDTables();
constexpr const uint8_t (&BCDTable)[256] = Tables.bcd;
constexpr const uint8_t (&UNBCDTable)[256] = Tables.unbcd;
static_assert(BCDTable[22] == 0x22 && BCDTable[59] == 0x59 && UNBCDTable[0x74] == 74);

// The step sizes of the 4-bit Dialogic (OKI) ADPCM.
constexpr int indexvalues[49] = {16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,  50,
                                 55,  60,  66,  73,  80,  88,  97,  107, 118, 130, 143, 157, 173,
                                 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598,
                                 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
static_assert(indexvalues[8] == 34 && indexvalues[16] == 73 && indexvalues[48] == 1552);
// Bit 3 of a code is the sign and the low three bits the size, as odd eighths of the step: code 2
// adds 5/8 of it, code 10 takes 5/8 away.
constexpr int muls[16] = {1, 3, 5, 7, 9, 11, 13, 15, -1, -3, -5, -7, -9, -11, -13, -15};
// The sign bit has no effect here, so both halves are equal. Small codes shrink the step slowly
// and large ones grow it fast.
constexpr int indexdiffs[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// ---- State of the interface (emulation thread) -------------------------------------
// Registers 3, 12, 13 and 14 are shared with the voice: changed only under the
// sound lock.
uint8_t CDXRegister[16];
uint8_t CDXCommand[CommandBytes];
// Index of the next command byte. Zero means the next byte is an opcode; a finished or dropped
// command has to put it back to zero.
int CDXCommandPointer = 0;
uint8_t* CDXBuffer = nullptr;
int CDXBufferPointer = 0;
// Count of valid bytes in the buffer. It equals CDSectorSize only while a sector of a read is
// loaded, which is what TransferToADPCM tests, and is shorter for a reply.
int CDXBufferNum = 0;
// The next sector to fetch, not the one in the buffer.
int CDXSector = 0;
// Sectors still to fetch after the one in the buffer. Zero or less makes NextSector end the data
// phase.
int CDXLastSector = 0;
int CDAudioStart = 0;
int CDAudioEnd = 0;
int CDAudioControl = 0;
// The playing position in disc frames, advanced by the 75 Hz step. Zero means that no position is
// running, and the sub-channel reply then reports it so.
int CDAudioPointer = 0;
// Steps left until the busy bit falls. The step that finds 0 clears the bit, so a value of 5
// clears it on the sixth step.
int Reset80 = NoCountdown;
int ReadSectorReady = 0;
int CDXTimerCycles = 0;   // phase of the 75 Hz step

// ---- The ADPCM voice (shared with the audio thread: sound lock) ---------------------
uint8_t* ADPCMBuffer = nullptr;
uint16_t ADPCMReadPointer = 0;
uint16_t ADPCMWritePointer = 0;
uint16_t ADPCMCounter = 0;
// Reads of the ADPCM port that still return 0 without moving the read pointer; loading the read
// pointer sets it to 2.
int ADPCMBufferInvalid = 0;
// Set by the audio thread and the emulation thread, taken by the tick end.
std::atomic<int> ADPCMInterrupt{0};
int ADPCMPlaying = 0;
uint16_t ADPCMPlayPointer = 0;
uint16_t ADPCMStopPointer = 0;
int ADPCMHighNible = 0;   // spelled as the system names it
int ADPCMCurrent = 0;
// The previous value already multiplied by 12, unlike ADPCMCurrent, which is scaled when it is
// mixed. The interpolation in MakeADPCMSound relies on this difference.
int ADPCMOldCurrent = 0;
// The fraction of a code carried from one sound buffer to the next, in 24 bits, so that the pitch
// does not depend on how the output is cut up.
int32_t ADPCMFrequencySum = 0;
int ADPCMIndex = 0;
// Parameter 18: outlives Init and Trash.
int ADPCMSoundOn = 1;

// The clamp keeps the index inside the table: a negative value from the disc functions becomes 0
// and a huge one 255.
int BCD(int value) { return BCDTable[std::clamp(value, 0, 255)]; }
int UNBCD(int value) { return UNBCDTable[value & 0xFF]; }

void RaiseInterrupt(int bit) {
    // fetch_or returns the bits from before the call, so the new bit is joined again to get the
    // value now pending. Bits add up until ADPCMInterrupt takes them, and raising one that is
    // already pending changes nothing.
    const int pending = ADPCMInterrupt.fetch_or(bit, std::memory_order_acq_rel) | bit;
    OutputInfo("ADPCM Interrupt Set %02X %02X\n", pending, bit);
}

void RaiseVoiceInterrupt(int bit) {
    const int pending = ADPCMInterrupt.fetch_or(bit, std::memory_order_acq_rel) | bit;
    OutputInfo("ADPCM Interrupt Set %04X %04X %02X %02X\n", ADPCMStopPointer, ADPCMStopPointer, pending, bit);
}

// Under the sound lock.
void StopADPCM() {
    // ADPCMCurrent is left as it is, because MakeADPCMSound fades from that value to silence;
    // clearing it here would cut the wave off with a click.
    CDXRegister[RegVoiceStatus] = static_cast<uint8_t>((CDXRegister[RegVoiceStatus] & 0xF2) | 1);
    CDXRegister[RegADPCMFlags] &= 0xF3;
    ADPCMPlaying = 0;
}

// Under the sound lock: the voice reports its end.
void ReportEnd() {
    // ADPCMPlaying stays set: the voice runs on past its stop pointer until the program stops it
    // through register 13, the fade register or a reset.
    CDXRegister[RegADPCMFlags] = static_cast<uint8_t>((CDXRegister[RegADPCMFlags] & 0x93) | ADPCMEndReached);
    CDXRegister[RegVoiceStatus] = static_cast<uint8_t>((CDXRegister[RegVoiceStatus] & 0xF2) | 8);
    RaiseVoiceInterrupt(ADPCMEndReached);
}

// Registers 8 and 9 hold a 16-bit value, low byte first: 0x34 and 0x12 give 0x1234. WritePlayback
// decides whether it is loaded as a write address, a read address or a length.
uint16_t AddressRegisters() {
    return static_cast<uint16_t>(CDXRegister[RegData] | (CDXRegister[RegAddressHigh] << 8));
}

// Clears the shared voice registers too, so the caller has to hold the sound lock. The buffer
// memory itself is not touched.
void ResetInterfaceValues() {
    std::memset(CDXRegister, 0, sizeof CDXRegister);
    std::memset(CDXCommand, 0, sizeof CDXCommand);
    CDXCommandPointer = 0;
    CDXBufferPointer = 0;
    CDXBufferNum = 0;
    CDXSector = 0;
    CDXLastSector = 0;
    CDAudioStart = 0;
    CDAudioEnd = 0;
    CDAudioControl = 0;
    CDAudioPointer = 0;
    Reset80 = NoCountdown;
    ReadSectorReady = 0;
    CDXTimerCycles = 0;
}

// Under the sound lock.
void ResetVoiceValues() {
    ADPCMReadPointer = 0;
    ADPCMWritePointer = 0;
    ADPCMCounter = 0;
    ADPCMBufferInvalid = 0;
    ADPCMInterrupt.store(0, std::memory_order_release);
    ADPCMPlaying = 0;
    ADPCMPlayPointer = 0;
    ADPCMStopPointer = 0;
    ADPCMHighNible = 0;
    ADPCMCurrent = 0;
    ADPCMOldCurrent = 0;
    ADPCMFrequencySum = 0;
    ADPCMIndex = 0;
}

// Fills the sector buffer with the next sector of a read, or, after the last,
// ends the data phase.
void NextSector() {
    // Called when the buffer has been used up, either byte by byte through AdvanceBuffer or as a
    // whole sector by TransferToADPCM. Setting CDXBufferNum to 0 at the end of a read is also what
    // stops the loop in TransferToADPCM.
    if (CDXBuffer == nullptr) return;
    if (CDXLastSector > 0) {
        OutputInfo("num = %3d ", CDXLastSector);
        ReadCDSector(CDXBuffer, CDXSector);
        CDXLastSector--;
        CDXSector++;
        CDXBufferPointer = 0;
        CDXBufferNum = CDSectorSize;
    } else if (CDXBufferNum > 0) {
        CDXRegister[RegStatus] |= StatusControl;   // the status phase follows
        // CDXCommand still holds the command being answered, so a sector read keeps busy for
        // longer than a short reply does.
        Reset80 = CDXCommand[0] == 0x08 ? 15 : 5;
        CDXBuffer[0] = 0;                           // the status byte the program reads next
        CDXBufferPointer = 0;
        CDXBufferNum = 0;
    } else {
        Reset80 = 5;
        CDXBuffer[0] = 0;
        CDXBufferPointer = 0;
    }
}

// Hands out one buffer byte; the pointer never passes the valid count.
void AdvanceBuffer() {
    // With nothing valid in the buffer an acknowledge changes nothing here, so extra acknowledges
    // after the data cannot start another sector.
    if (CDXBufferPointer >= CDXBufferNum) return;
    CDXBufferPointer++;
    if (CDXBufferPointer == CDXBufferNum) NextSector();
}

// Looks at the current byte without consuming it. Past the valid count it gives 0, which is also
// the status byte after a finished transfer.
int BufferByte() {
    if (CDXBuffer == nullptr || CDXBufferPointer >= CDXBufferNum) return 0;
    return CDXBuffer[CDXBufferPointer];
}

// Offers a short reply through the same path as sector data. CDXLastSector has to be 0, or using
// up the reply would make NextSector fetch a sector left over from an earlier read. The length
// must fit in the sector buffer.
void PlaceReply(const uint8_t* reply, int length) {
    if (CDXBuffer == nullptr) return;
    std::memcpy(CDXBuffer, reply, static_cast<size_t>(length));
    CDXBufferPointer = 0;
    CDXBufferNum = length;
    CDXLastSector = 0;
}

// The CD-ROM functions answer -1 for a track that is not on the disc (and
// for every track without a disc); any other negative answer is a data
// track's start.
inline constexpr int NoSuchTrack = -1;

// Minutes, seconds and frames of the command bytes 2-4. A whole number of
// minutes from 1 to the last track + 1 (the lead-out) names that track
// instead: its start, a data track's too. A track the disc does not have
// leaves the plain position.
int CommandPosition() {
    // Bytes 0x02 0x10 0x30 give 2 * 4500 + 10 * 75 + 30 = 9780 frames, a plain position. Bytes
    // 0x03 0x00 0x00 give 13500, a whole three minutes, and so name track 3.
    const int position = UNBCD(CDXCommand[2]) * FramesPerMinute + UNBCD(CDXCommand[3]) * CDFramesPerSecond +
                         UNBCD(CDXCommand[4]);
    if (position % FramesPerMinute != 0) return position;
    const int track = position / FramesPerMinute;
    // The sum is made in 64 bits, so a track count of INT32_MAX does not overflow when the
    // lead-out is added.
    if (track < 1 || track > static_cast<long long>(GetCDTrackMax()) + 1) return position;
    const int start = GetCDTrackInfo(track);
    if (start == NoSuchTrack) return position;
    // Data tracks come back negative. INT32_MIN has no positive counterpart in an int, so it is
    // pinned to INT32_MAX instead of being negated.
    return start < 0 ? (start == INT32_MIN ? INT32_MAX : -start) : start;
}

// Replaces the five phase bits and keeps the low three. Code that assigns the status register
// directly clears those three as well.
void SetPhase(uint8_t phase) {
    CDXRegister[RegStatus] = static_cast<uint8_t>((CDXRegister[RegStatus] & 7) | phase);
}

// One command byte from register 1, handed over in the command phase.
void CommandByte() {
    // Keeps the store below inside the array whatever the pointer was left at.
    if (CDXCommandPointer >= CommandBytes) CDXCommandPointer = 0;
    CDXCommand[CDXCommandPointer] = CDXRegister[RegCommand];
    OutputInfo("Exec %02X - %02X(%d)\n", CDXCommand[0], CDXRegister[RegCommand], CDXCommandPointer);
    // A parameter byte: stay in the command phase and hold busy without a countdown until the
    // command is complete. Commands that complete on this byte set their own phase and countdown
    // below.
    if (CDXCommandPointer != 0) {
        SetPhase(0xD0);
        Reset80 = NoCountdown;
    }
    // A new command withdraws the ready signal of an earlier read; otherwise a later acknowledge
    // write could raise its interrupt during this command.
    ReadSectorReady = 0;
    CDXCommandPointer++;

    // Commands wait for their whole length before they act.
    auto complete = [](int length) {
        // The pointer was already moved on, so it equals the number of bytes received. A six-byte
        // command returns false five times and acts on the sixth, with the pointer back at 0 for
        // the next opcode.
        if (CDXCommandPointer < length) return false;
        CDXCommandPointer = 0;
        return true;
    };
    switch (CDXCommand[0]) {
    case 0x00:   // test unit ready
        CDXCommandPointer = 0;
        CDXRegister[RegStatus] = 0xD8;
        CDAudioControl = 0;
        CDAudioPointer = 0;
        Reset80 = 15;
        break;
    case 0x08: {   // read
        if (!complete(6)) break;
        // A 24-bit sector number, high byte first: 0x00 0x01 0x20 is sector 288.
        const int sector = (CDXCommand[1] << 16) | (CDXCommand[2] << 8) | CDXCommand[3];
        const int count = CDXCommand[4];
        OutputInfo("read sector %d %02X\n", sector, count);
        CDXSector = sector;
        CDXLastSector = count;
        OutputInfo("num = %3d ", count);
        // The first sector is loaded at once, so the data phase set below has bytes to hand out
        // immediately. NextSector fetches the others as the buffer runs out.
        if (CDXBuffer != nullptr) ReadCDSector(CDXBuffer, CDXSector);
        CDXSector = sector + 1;
        CDXLastSector = count - 1;   // a count of 0 reads one sector
        CDXBufferPointer = 0;
        CDXBufferNum = CDXBuffer != nullptr ? CDSectorSize : 0;
        SetPhase(0xC8);
        CDAudioControl = 0;
        CDAudioPointer = 0;
        Reset80 = NoCountdown;
        // Arms one ready interrupt, which WriteAcknowledge raises when bit 6 of register 2 goes
        // from 0 to 1.
        ReadSectorReady = 1;
        break;
    }
    case 0x81:
        CDXCommandPointer = 0;
        CDXRegister[RegStatus] = 0x40;
        Reset80 = NoCountdown;
        break;
    case 0xD8: {   // audio start position
        if (!complete(6)) break;
        const int start = CommandPosition();
        CDAudioStart = start;
        SetPhase(0xD8);
        // The position stays at zero, so the 75 Hz step does not count until an end position
        // arrives with 0xD9, even if bit 0 of byte 1 starts the sound here.
        CDAudioControl = 0;
        CDAudioPointer = 0;
        Reset80 = 5;
        if (CDXCommand[1] & 1) PlayCDFrame(start, 0);
        OutputInfo("start position + play %02X %02X %d\n", CDXCommand[1], CDXCommand[2], start);
        break;
    }
    case 0xD9: {   // audio end position
        if (!complete(6)) break;
        const int end = CommandPosition();
        CDAudioEnd = end;
        SetPhase(0xD8);
        CDAudioControl = CDXCommand[1] & 7;
        CDAudioPointer = CDAudioStart;
        // Mode 2 holds busy for the length of the passage. From frame 1000 to 1300 the countdown
        // is 300, so busy falls on step 301, the same step on which the position is found at its
        // end and cleared. The other modes let busy fall after the usual short wait.
        Reset80 = CDAudioControl == 2 ? end - CDAudioStart : 5;
        // A passage that ends before it starts is not tracked, and busy falls on the next step.
        // This also replaces the negative countdown mode 2 would have computed.
        if (end < CDAudioStart) {
            CDAudioControl = 0;
            CDAudioPointer = 0;
            Reset80 = 0;
        }
        PlayCDFrame(CDAudioStart, end);
        OutputInfo("end position + play %02X %02X %d %d \n", CDXCommand[1], CDXCommand[2], CDAudioStart, end);
        break;
    }
    case 0xDA:   // stop
        CDXCommandPointer = 0;
        SetPhase(0xD8);
        CDAudioControl = 0;
        CDAudioPointer = 0;
        Reset80 = 5;
        StopCD();
        OutputInfo("stop %02X\n", CDXCommand[2]);
        break;
    case 0xDD: {   // sub-channel position
        if (!complete(2)) break;
        SetPhase(0xC8);
        Reset80 = 5;
        const uint8_t fill = CDAudioPointer == 0 ? 0xFF : 0x00;
        // The time is relative to the start of the passage, not to the disc. 5000 frames in gives
        // minute 1, second 66 % 60 = 6 and frame 50, sent as 0x01 0x06 0x50.
        const int relative = CDAudioPointer == 0 ? 0 : CDAudioPointer - CDAudioStart;
        const uint8_t reply[10] = {fill,
                                   fill,
                                   fill,
                                   fill,
                                   static_cast<uint8_t>(BCD((relative / FramesPerMinute) % 90)),
                                   static_cast<uint8_t>(BCD((relative / CDFramesPerSecond) % 60)),
                                   static_cast<uint8_t>(BCD(relative % CDFramesPerSecond)),
                                   fill,
                                   fill,
                                   fill};
        PlaceReply(reply, 10);
        OutputInfo("command 0xdd ? %02X\n", CDXCommand[1]);
        break;
    }
    case 0xDE: {   // table of contents
        if (!complete(6)) break;
        SetPhase(0xC8);
        Reset80 = NoCountdown;
        switch (CDXCommand[1]) {
        case 0: {
            // The first track is fixed as 1; the second byte is the last track in BCD, so 22
            // tracks give 0x22.
            const uint8_t reply[2] = {0x01, static_cast<uint8_t>(BCD(GetCDTrackMax()))};
            PlaceReply(reply, 2);
            OutputInfo("tracks %02X\n", CDXCommand[2]);
            break;
        }
        case 1: {
            const int length = GetCDLength();
            const uint8_t reply[3] = {static_cast<uint8_t>(BCD((length / FramesPerMinute) % 256)),
                                      static_cast<uint8_t>(BCD((length / CDFramesPerSecond) % 60)),
                                      static_cast<uint8_t>(BCD(length % CDFramesPerSecond))};
            PlaceReply(reply, 3);
            OutputInfo("length %02X\n", CDXCommand[2]);
            break;
        }
        case 2: {
            int start = GetCDTrackInfo(UNBCD(CDXCommand[2]));
            uint8_t kind = 0;
            if (start == NoSuchTrack) {
                start = 0;   // no such track: 00:00:00, not a data track at frame 1
            } else if (start < 0) {
                kind = 4;   // a data track
                start = start == INT32_MIN ? INT32_MAX : -start;
            }
            const uint8_t reply[4] = {static_cast<uint8_t>(BCD((start / FramesPerMinute) % 256)),
                                      static_cast<uint8_t>(BCD((start / CDFramesPerSecond) % 60)),
                                      static_cast<uint8_t>(BCD(start % CDFramesPerSecond)), kind};
            PlaceReply(reply, 4);
            OutputInfo("track info %02X\n", CDXCommand[2]);
            break;
        }
        default:
            break;
        }
        break;
    }
    default:   // dropped
        // Without this the following byte would be taken as a parameter of the unknown opcode
        // instead of as a new one.
        CDXCommandPointer = 0;
        break;
    }
}

void WriteAcknowledge(uint8_t value) {
    const uint8_t old = CDXRegister[RegAcknowledge];
    // Needs the rising edge of bit 6, so writing the same value again raises nothing, and the flag
    // is cleared so that each read signals once.
    if (ReadSectorReady && !(old & 0x40) && (value & 0x40)) {
        ReadSectorReady = 0;
        VESK_SOUND_LOCK();
        CDXRegister[RegADPCMFlags] = static_cast<uint8_t>((CDXRegister[RegADPCMFlags] & 0x9F) | ADPCMReadReady);
        RaiseInterrupt(ADPCMReadReady);
    }
    // Bit 7 is the program's half of the handshake: raising it withdraws the request, and lowering
    // it completes the byte and brings the next request.
    if (!(old & 0x80) && (value & 0x80)) CDXRegister[RegStatus] &= static_cast<uint8_t>(~StatusRequest);
    if ((old & 0x80) && !(value & 0x80)) {
        // The acknowledge completes.
        CDXRegister[RegStatus] |= StatusBusy | StatusRequest;
        // The default countdown. It is set before AdvanceBuffer and CommandByte because both may
        // replace it, for instance with NoCountdown for a read.
        Reset80 = 5;
        if (CDXRegister[RegStatus] & StatusInput) {
            // Tested before AdvanceBuffer, which may itself set the control bit on the last data
            // byte. The message bit therefore comes with the acknowledge after that one, once the
            // status byte has been taken.
            if (CDXRegister[RegStatus] & StatusControl) CDXRegister[RegStatus] |= StatusMessage;
            AdvanceBuffer();
        } else {
            CommandByte();
        }
    }
    CDXRegister[RegAcknowledge] = value;
}

void WriteReset(uint8_t value) {
    // Bit 1 asks for a full reset of the unit. The steps after it run for any value written, so
    // each write here stops the voice and drops the audio position.
    if (value & 2) {
        (void)PCEngine_InitializeCDXMemory();
        (void)InitializeCD();
    }
    CDXRegister[RegReset] = value;
    Reset80 = NoCountdown;
    ReadSectorReady = 0;
    CDAudioControl = 0;
    CDAudioPointer = 0;
    // Taken only for the shared voice registers, after the calls above, so the audio thread does
    // not wait for the disc to initialize.
    VESK_SOUND_LOCK();
    CDXRegister[RegADPCMFlags] = 0;
    CDXRegister[RegVoiceStatus] = 1;
    CDXRegister[RegPlayback] = 0;
    StopADPCM();
}

void WriteFade(uint8_t value) {
    CDXRegister[RegFade] = value;
    // Bit 3 turns the fade on and bit 1 picks the target, CD audio or voice; bit 2 makes no
    // difference. Both fades act as an immediate stop.
    switch (value & 0x0F) {
    case 8:
    case 12:
        CDAudioControl = 0;
        CDAudioPointer = 0;
        // A passage in mode 2 may have left a long countdown; as its sound stops now, busy must
        // fall soon too.
        if (CDXRegister[RegStatus] & StatusBusy) Reset80 = 5;
        StopCD();
        OutputInfo("CD FADE OUT\n");
        break;
    case 10:
    case 14: {
        VESK_SOUND_LOCK();
        StopADPCM();
        OutputInfo("ADPCM FADE OUT\n");
        break;
    }
    default:
        break;
    }
}

// Register 13, under the sound lock.
void WritePlayback(uint8_t value) {
    const uint8_t old = CDXRegister[RegPlayback];
    // The address and length loads come before the start test, so one write can load the pointers
    // and start the voice with the new values.
    if (value & 3) ADPCMWritePointer = AddressRegisters();
    if (value & 8) {
        ADPCMReadPointer = AddressRegisters();
        ADPCMBufferInvalid = 2;
    }
    if (value & 0x10) {
        ADPCMCounter = AddressRegisters();
        OutputInfo("ADPCM SIZE %04X\n", ADPCMCounter);
    }
    // Both bits are needed to start and both must be clear to stop; one alone leaves the voice as
    // it is. Writing both again restarts the sample from the read pointer.
    if ((value & 0x60) == 0x60) {
        CDXRegister[RegVoiceStatus] = static_cast<uint8_t>((CDXRegister[RegVoiceStatus] & 0xF2) | 8);
        ADPCMPlaying = 1;
        ADPCMPlayPointer = ADPCMReadPointer;
        // The end wraps with the 64 KB RAM: a start of 0xF000 and a length of 0x2000 stop at
        // 0x1000.
        ADPCMStopPointer = static_cast<uint16_t>(ADPCMCounter + ADPCMReadPointer);
        ADPCMHighNible = 0;
        ADPCMCurrent = 0;
        ADPCMOldCurrent = 0;
        ADPCMIndex = 0;
        OutputInfo("ADPCM PLAY %04X %04X\n", ADPCMPlayPointer, ADPCMStopPointer);
    }
    if ((value & 0x60) == 0) {
        StopADPCM();
        if (old & 0x60) OutputInfo("ADPCM STOP\n");
    }
    CDXRegister[RegPlayback] = value;
}

// Copies the rest of the running read into the ADPCM RAM.
void TransferToADPCM() {
    {
        VESK_SOUND_LOCK();
        // Leaves the read pointer at the start of the new data; together with the stop pointer set
        // at the end it brackets what was transferred.
        ADPCMReadPointer = ADPCMWritePointer;
    }
    // Runs until NextSector has no sector left and sets the count to 0. A short command reply
    // never matches the sector size and is not copied.
    while (CDXBuffer != nullptr && CDXBufferNum == CDSectorSize) {
        {
            VESK_SOUND_LOCK();
            if (ADPCMBuffer != nullptr) {
                // The RAM wraps at 64 KB.
                const int first = std::min(CDSectorSize, ADPCMRAMSize - ADPCMWritePointer);
                std::memcpy(ADPCMBuffer + ADPCMWritePointer, CDXBuffer, static_cast<size_t>(first));
                std::memcpy(ADPCMBuffer, CDXBuffer + first, static_cast<size_t>(CDSectorSize - first));
            }
            OutputInfo("ADPCM DMA %04X\n", ADPCMWritePointer);
            ADPCMWritePointer = static_cast<uint16_t>(ADPCMWritePointer + CDSectorSize);
        }
        // The host's read runs outside the lock, so the audio thread never
        // waits for the disc.
        NextSector();
    }
    {
        VESK_SOUND_LOCK();
        ADPCMStopPointer = ADPCMWritePointer;
        CDXRegister[RegADPCMFlags] = static_cast<uint8_t>((CDXRegister[RegADPCMFlags] & 0x9F) | ADPCMTransferDone);
        RaiseInterrupt(ADPCMTransferDone);
    }
    // The whole transfer happens inside the register write, so the new interrupt is looked at
    // here, after the lock has been released.
    PCEngine_CheckInterrupt();
}

void WriteTransfer(uint8_t value) {
    const uint8_t old = CDXRegister[RegTransfer];
    // Bit 1 starts the transfer on its rising edge only; while it stays set, further writes do not
    // start another one.
    if (!(old & 2) && (value & 2)) {
        TransferToADPCM();
        CDXRegister[RegStatus] |= StatusControl;
    } else if (value == 0) {
        SetPhase(0xD8);
        Reset80 = 5;
    }
    CDXRegister[RegTransfer] = value;
}

// One 4-bit code of the voice (audio thread, under the sound lock).
void DecodeCode(int quality) {
    int code;
    if (ADPCMHighNible == 0) {
        // Tested on the high half only, so once per byte. The point lies 0x8000 bytes before the
        // stop, with wrap: a stop of 0xC000 reports at 0x4000. A sample shorter than 0x8000 bytes
        // starts beyond it and reaches its end first.
        if (ADPCMPlayPointer == static_cast<uint16_t>(ADPCMStopPointer - 0x8000)) {
            CDXRegister[RegADPCMFlags] =
                static_cast<uint8_t>((CDXRegister[RegADPCMFlags] & 0x93) | ADPCMHalfPlayed);
            RaiseVoiceInterrupt(ADPCMHalfPlayed);
        }
        if (ADPCMPlayPointer == ADPCMStopPointer) ReportEnd();
        code = ADPCMBuffer[ADPCMPlayPointer] >> 4;
        ADPCMHighNible = 1;
    } else {
        code = ADPCMBuffer[ADPCMPlayPointer] & 0x0F;
        // The pointer moves only after the low half, as both codes of a byte need the same
        // address. The 16-bit cast wraps it at the end of the RAM.
        ADPCMPlayPointer = static_cast<uint16_t>(ADPCMPlayPointer + 1);
        ADPCMHighNible = 0;
    }
    // Scaled by 12 when mixed, these limits give peaks of 24576 and 12288, so the voice alone
    // stays inside 16 bits.
    const int limit = quality != 0 ? 2048 : 1024;
    ADPCMOldCurrent = ADPCMCurrent * 12;
    // From value 0 and index 0, code 7 adds 16 * 15 / 8 = 30 and moves the index to 8; a following
    // code 0 then adds 34 / 8 = 4, giving 34. The step must be used before the index changes.
    ADPCMCurrent = std::clamp(ADPCMCurrent + indexvalues[ADPCMIndex] * muls[code] / 8, -limit, limit);
    ADPCMIndex = std::clamp(ADPCMIndex + indexdiffs[code], 0, 48);
}

int16_t Saturated(int32_t sample, int32_t add) {
    return static_cast<int16_t>(std::clamp(sample + add, -32767, 32767));
}

// Quality 0 adds the voice to the sound generator's channels over the whole
// 16-bit range; past it the sum saturates instead of wrapping.
void AddSaturated(int16_t& sample, int32_t value) {
    sample = static_cast<int16_t>(std::clamp<int32_t>(sample + value, INT16_MIN, INT16_MAX));
}

}  // namespace

// Can be called again at any time: old buffers are released first. On a failed allocation it
// returns -1 and keeps what was already allocated, for the next call or TrashCDROM to free.
int PCEngine_InitCDROM() {
    VESK_SOUND_LOCK();
    ResetInterfaceValues();
    FreeMemory(&CDXBuffer);
    FreeMemory(&ADPCMBuffer);
    ResetVoiceValues();
    CDXBuffer = static_cast<uint8_t*>(AllocateMemory(CDSectorSize));
    if (CDXBuffer == nullptr) return -1;
    OutputInfo("Allocate ADPCM Buffer\n");
    ADPCMBuffer = static_cast<uint8_t*>(AllocateMemory(ADPCMRAMSize));
    if (ADPCMBuffer == nullptr) return -1;
    return 0;
}

void PCEngine_TrashCDROM() {
    (void)FinalizeCD();
    FreeMemory(&CDXBuffer);
    // The voice RAM is read by the audio thread, so it is freed under the lock. The sector buffer
    // above is not used by the voice and needs none.
    VESK_SOUND_LOCK();
    FreeMemory(&ADPCMBuffer);
    ResetVoiceValues();
}

void PCEngine_TickCDROM() {
    CDXTimerCycles += CDFramesPerSecond;
    if (CDXTimerCycles < TicksPerSecondCD) return;
    // Subtracting instead of clearing keeps any remainder, so the steps do not drift.
    CDXTimerCycles -= TicksPerSecondCD;
    if (Reset80 == 0) {
        CDXRegister[RegStatus] &= static_cast<uint8_t>(~StatusBusy);
        OutputInfo("Reset 80\n");
    }
    if (Reset80 > NoCountdown) Reset80--;
    if (CDAudioPointer != 0) {
        if (CDAudioPointer >= CDAudioEnd) {
            // Mode 1 repeats the passage from its start; in the other modes the position goes to
            // 0, which ends the counting.
            if (CDAudioControl == 1) {
                PlayCDFrame(CDAudioStart, CDAudioEnd);
                CDAudioPointer = CDAudioStart;
            } else {
                CDAudioPointer = 0;
            }
        } else {
            CDAudioPointer++;
        }
    }
}

int PCEngine_ReadCDROMExtention(uint32_t offset) {
    offset &= 0x3FF;
    // The signature fills the rest of the 1 KB window. Below it the sixteen registers repeat,
    // selected by the low four bits, so 0x18 reads the same as register 8.
    if (offset >= 0xC1) return Signature[offset & 3];
    const int reg = static_cast<int>(offset & 15);
    switch (reg) {
    case RegStatus:
        return CDXRegister[RegStatus];
    case RegCommand:
        // Reading register 1 leaves the byte in place for the acknowledge handshake to advance,
        // while register 8 consumes a byte on each read.
        return BufferByte();
    case RegData: {
        const int value = BufferByte();
        AdvanceBuffer();
        return value;
    }
    case RegADPCMPort: {
        // After a new read address the first two reads give 0 and do not move the pointer; the
        // third returns the byte at that address.
        if (ADPCMBufferInvalid > 0) {
            ADPCMBufferInvalid--;
            return 0;
        }
        VESK_SOUND_LOCK();
        const int value = ADPCMBuffer != nullptr ? ADPCMBuffer[ADPCMReadPointer] : 0;
        ADPCMReadPointer = static_cast<uint16_t>(ADPCMReadPointer + 1);
        return value;
    }
    case RegADPCMFlags:
    case RegVoiceStatus:
    case RegPlayback:
    case RegRate: {
        VESK_SOUND_LOCK();
        return CDXRegister[reg];
    }
    default:
        return CDXRegister[reg];
    }
}

void PCEngine_WriteCDROMExtention(uint32_t offset, uint32_t value) {
    const int reg = static_cast<int>(offset & 15);
    const uint8_t v = static_cast<uint8_t>(value);
    switch (reg) {
    case RegStatus:
        if (v == 0x81) {
            CDXRegister[RegStatus] = 0xD0;
            Reset80 = NoCountdown;
        }
        break;
    case RegCommand:
        // Only stores the byte. CommandByte picks it up when the acknowledge bit falls while the
        // input bit is clear.
        CDXRegister[RegCommand] = v;
        if (CDXCommandPointer == 0 && v == 0x81) {
            CDXRegister[RegStatus] = 0x40;
            Reset80 = NoCountdown;
        }
        break;
    case RegAcknowledge:
        WriteAcknowledge(v);
        break;
    // The program cannot change the interrupt flags; they follow the events of the voice and the
    // transfers.
    case RegADPCMFlags:
        break;
    case RegReset:
        WriteReset(v);
        break;
    case 5:
    case 6:
    case 7:
    case RegVoiceStatus:
        OutputInfo("Write Value (%01X) <- %02X\n", reg, v);
        break;
    case RegData:
    case RegAddressHigh:
        CDXRegister[reg] = v;
        break;
    case RegRate: {
        VESK_SOUND_LOCK();
        CDXRegister[RegRate] = v;
        break;
    }
    case RegADPCMPort: {
        VESK_SOUND_LOCK();
        if (ADPCMBuffer != nullptr) ADPCMBuffer[ADPCMWritePointer] = v;
        // The pointer moves on and wraps at 64 KB even when there is no RAM to store into.
        ADPCMWritePointer = static_cast<uint16_t>(ADPCMWritePointer + 1);
        break;
    }
    case RegTransfer:
        WriteTransfer(v);
        break;
    case RegPlayback: {
        VESK_SOUND_LOCK();
        WritePlayback(v);
        break;
    }
    case RegFade:
        WriteFade(v);
        break;
    default:
        break;
    }
}

int PCEngine_ADPCMInterrupt() {
    // Polled at every tick end: a plain load first keeps the common case cheap.
    if (ADPCMInterrupt.load(std::memory_order_relaxed) == 0) return 0;
    // Takes and clears the bits in one step. A bit the audio thread raises between the load and
    // this line is included, and one raised later stays for the next poll.
    const int pending = ADPCMInterrupt.exchange(0, std::memory_order_acq_rel);
    if (pending != 0) OutputInfo("ADPCM Interrupt %02X\n", pending);
    return pending;
}

int PCEngine_GetCDROMParameter(int id) {
    if (id != ParameterADPCM) return 0;
    VESK_SOUND_LOCK();
    return ADPCMSoundOn;
}

void PCEngine_SetCDROMParameter(int id, int value) {
    if (id != ParameterADPCM) return;
    VESK_SOUND_LOCK();
    ADPCMSoundOn = value;
}

int PCEngine_MakeADPCMSound(EmuSoundBuffer* buffer) {
    VESK_SOUND_LOCK();
    // Both threads meet here: with the lock held the buffer cannot be freed during the mix, and
    // after a failed Init or a Trash nothing is mixed.
    if (ADPCMBuffer == nullptr || buffer == nullptr || buffer->samples == nullptr) return 0;
    const int frames = buffer->frames > 0 ? buffer->frames : 0;
    if (buffer->rate <= 0 || frames == 0) return 0;
    int16_t* samples = buffer->samples;

    if (!ADPCMSoundOn) {
        // Switched off: a started sample ends at once, so the program's wait
        // for the end completes; this repeats until the program stops it.
        if (ADPCMPlaying) ReportEnd();
        return 0;
    }
    if (!ADPCMPlaying) {
        // The last value decays to silence.
        for (int i = 0; i < frames && ADPCMCurrent != 0; i++) {
            samples[2 * i] = Saturated(samples[2 * i], ADPCMCurrent * 12);
            samples[2 * i + 1] = Saturated(samples[2 * i + 1], ADPCMCurrent * 12);
            ADPCMCurrent += ADPCMCurrent > 0 ? -1 : 1;
        }
        return 0;
    }
    // The low four bits give 2000 Hz at 0, 16000 Hz at 14 and 32000 Hz at 15. The divisor lies
    // between 1 and 16, so it is never zero.
    const int rate = 32000 / (16 - (CDXRegister[RegRate] & 0x0F));
    // Codes per output frame with 24 fraction bits. 16000 Hz into a 48000 Hz buffer gives 5592405,
    // about one code every three frames. The product needs 64 bits.
    const int64_t step = static_cast<int64_t>(rate) * (1 << 24) / buffer->rate;
    const int quality = buffer->quality;
    int64_t phase = ADPCMFrequencySum & 0xFFFFFF;
    for (int i = 0; i < frames; i++) {
        if (quality == 0) {
            AddSaturated(samples[2 * i], ADPCMCurrent * 12);
            AddSaturated(samples[2 * i + 1], ADPCMCurrent * 12);
        } else {
            const int f = static_cast<int>((phase >> 16) & 0xFF);
            // Blends linearly from the previous value to the current one by the top 8 bits of the
            // fraction: f = 0 gives the old value, f = 128 the middle. The old value already
            // carries the factor 12.
            const int value = ((256 - f) * ADPCMOldCurrent + ADPCMCurrent * 12 * f) >> 8;
            samples[2 * i] = Saturated(samples[2 * i], value);
            samples[2 * i + 1] = Saturated(samples[2 * i + 1], value);
        }
        phase += step;
        // Decodes each code passed in this frame: often none, but several when the voice runs
        // faster than the output. All have to be decoded, since each value builds on the one
        // before.
        for (int64_t passed = phase >> 24; passed > 0; passed--) DecodeCode(quality);
        phase &= 0xFFFFFF;
    }
    ADPCMFrequencySum = static_cast<int32_t>(phase);
    return 0;
}

// Returns a copy, taken under the lock because four of the registers belong to the voice as well.
CDROMView PCEngine_CDROMState() {
    VESK_SOUND_LOCK();
    CDROMView view{};
    std::memcpy(view.registers, CDXRegister, sizeof CDXRegister);
    view.commandPointer = CDXCommandPointer;
    view.bufferPointer = CDXBufferPointer;
    view.bufferValid = CDXBufferNum;
    view.sector = CDXSector;
    view.sectorsLeft = CDXLastSector;
    view.audioStart = CDAudioStart;
    view.audioEnd = CDAudioEnd;
    view.audioControl = CDAudioControl;
    view.audioPointer = CDAudioPointer;
    view.busyCountdown = Reset80;
    view.readSectorReady = ReadSectorReady;
    return view;
}

ADPCMView PCEngine_ADPCMState() {
    VESK_SOUND_LOCK();
    ADPCMView view{};
    view.readPointer = ADPCMReadPointer;
    view.writePointer = ADPCMWritePointer;
    view.length = ADPCMCounter;
    view.bufferInvalid = ADPCMBufferInvalid;
    // Only looks at the pending bits; taking them here would lose interrupts for the emulated
    // program.
    view.pending = ADPCMInterrupt.load(std::memory_order_acquire);
    view.playing = ADPCMPlaying;
    view.playPointer = ADPCMPlayPointer;
    view.stopPointer = ADPCMStopPointer;
    view.highNibble = ADPCMHighNible;
    view.current = ADPCMCurrent;
    view.oldCurrent = ADPCMOldCurrent;
    view.phase = ADPCMFrequencySum;
    view.index = ADPCMIndex;
    view.soundOn = ADPCMSoundOn;
    return view;
}

uint8_t PCEngine_ADPCMRAM(uint32_t address) {
    VESK_SOUND_LOCK();
    return ADPCMBuffer != nullptr ? ADPCMBuffer[address & 0xFFFF] : 0;
}

// The pointer is valid until the next InitCDROM or TrashCDROM, and is null if the allocation
// failed. Its contents change with each sector or reply.
const uint8_t* PCEngine_CDROMBuffer() { return CDXBuffer; }

}  // namespace pcengine
