// vesk-fuzz-seeds: writes the fuzz targets' seed inputs that are not built
// by the assembler or saved by the headless host.
//   vesk-fuzz-seeds famicom DIR       Famicom programs on more boards
//   vesk-fuzz-seeds gameboy DIR       Game Boy programs (no assembler here)
//   vesk-fuzz-seeds cdimage DIR       CD image descriptions and drive answers
//   vesk-fuzz-seeds prefix N IN OUT   OUT = the byte N, then IN (a state seed
//                                     for program N of a state target)
// The programs keep the picture, every sound channel, the timers and the
// interrupts busy, so that the states saved from them hold every unit in use.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

bool Write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::fprintf(stderr, "vesk-fuzz-seeds: can not write %s\n", path.c_str());
    return static_cast<bool>(out);
}

void Put(Bytes& image, size_t at, const Bytes& bytes) {
    for (uint8_t byte : bytes) image[at++] = byte;
}

void Append(Bytes& code, std::initializer_list<uint8_t> bytes) { code.insert(code.end(), bytes); }

// ---- Famicom -----------------------------------------------------------------
// Eight 16 KB program banks whose every 8 KB piece holds the same program at
// its start (so that any bank mapping keeps it running), NMI handler at
// +$100, vectors at the piece's end.
struct FamicomBoard {
    const char* name;
    int mapper;
    int characterBanks;
    std::vector<std::pair<uint16_t, uint8_t>> writes;   // made once, before the main loop
};

Bytes FamicomProgram(const FamicomBoard& board) {
    constexpr int programBanks = 8;
    Bytes image(16 + programBanks * 16384 + board.characterBanks * 8192, 0);
    Put(image, 0, {'N', 'E', 'S', 0x1A, programBanks, static_cast<uint8_t>(board.characterBanks),
                   static_cast<uint8_t>(((board.mapper & 0x0F) << 4) | 0x02), static_cast<uint8_t>(board.mapper & 0xF0)});
    Bytes main = {
        0x78,                           // SEI
        0xA9, 0x80, 0x8D, 0x00, 0x20,   // LDA #$80 / STA $2000: NMI on
        0xA9, 0x1E, 0x8D, 0x01, 0x20,   // LDA #$1E / STA $2001: picture on
        0xA9, 0x3F, 0x8D, 0x06, 0x20,   // LDA #$3F / STA $2006
        0xA9, 0x00, 0x8D, 0x06, 0x20,   // LDA #$00 / STA $2006
        0xA9, 0x21, 0x8D, 0x07, 0x20,   // LDA #$21 / STA $2007: a palette entry
        0xA9, 0xBF, 0x8D, 0x00, 0x40,   // square 1
        0xA9, 0xFB, 0x8D, 0x02, 0x40,
        0xA9, 0x09, 0x8D, 0x03, 0x40,
        0xA9, 0x81, 0x8D, 0x08, 0x40,   // triangle
        0xA9, 0x42, 0x8D, 0x0A, 0x40,
        0xA9, 0x08, 0x8D, 0x0B, 0x40,
        0xA9, 0x3F, 0x8D, 0x0C, 0x40,   // noise
        0xA9, 0x05, 0x8D, 0x0E, 0x40,
        0xA9, 0x08, 0x8D, 0x0F, 0x40,
        0xA9, 0x1F, 0x8D, 0x15, 0x40,   // every channel on
    };
    for (const auto& [address, value] : board.writes)
        Append(main, {0xA9, value, 0x8D, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)});
    const uint16_t loop = static_cast<uint16_t>(0x8000 + main.size());
    Append(main, {
        0xE6, 0x10,                     // loop: INC $10
        0xA5, 0x10, 0x8D, 0x05, 0x20,   // LDA $10 / STA $2005
        0xEE, 0x00, 0x60,               // INC $6000: battery RAM
        0x4C, static_cast<uint8_t>(loop), static_cast<uint8_t>(loop >> 8),
    });
    const Bytes nmi = {
        0xE6, 0x11,                     // INC $11
        0xA9, 0x02, 0x8D, 0x14, 0x40,   // LDA #2 / STA $4014: sprite DMA from $0200
        0xA9, 0x01, 0x8D, 0x16, 0x40,   // strobe the pads
        0xA9, 0x00, 0x8D, 0x16, 0x40,
        0xAD, 0x16, 0x40, 0x85, 0x12,   // LDA $4016 / STA $12
        0x40,                           // RTI
    };
    for (int piece = 0; piece < programBanks * 2; ++piece) {
        const size_t at = 16 + static_cast<size_t>(piece) * 8192;
        Put(image, at, main);
        Put(image, at + 0x100, nmi);
        Put(image, at + 0x1FFA, {0x00, 0x81, 0x00, 0x80, 0x00, 0x80});   // NMI $8100, reset and IRQ $8000
    }
    // Character banks: their number in every byte, so a switch shows.
    for (int bank = 0; bank < board.characterBanks; ++bank)
        for (size_t i = 0; i < 8192; ++i) image[16 + programBanks * 16384 + bank * 8192 + i] = static_cast<uint8_t>(bank * 17 + i);
    return image;
}

const std::vector<FamicomBoard>& FamicomBoards() {
    static const std::vector<FamicomBoard> boards = {
        {"board002", 2, 0, {{0x8000, 3}}},
        {"board003", 3, 8, {{0x8000, 5}}},
        {"board006", 6, 0, {{0x8000, 0x0D}, {0x4502, 0x34}, {0x4503, 0x12}}},
        {"board009", 9, 8, {{0xA000, 2}, {0xB000, 3}, {0xD000, 5}}},
        {"board016", 16, 8, {{0x8008, 2}, {0x8001, 5}, {0x800B, 0x20}, {0x800C, 0x01}}},
        {"board019", 19, 8, {{0xE000, 3}, {0x8000, 4}, {0x5000, 0x34}, {0x5800, 0x05}}},
        {"board021", 21, 8, {{0x8000, 3}, {0xA000, 4}, {0xB000, 5}, {0xF000, 0x0E}, {0xF004, 2}}},
        {"board022", 22, 8, {{0x8000, 3}, {0xB000, 6}, {0xF000, 0x0C}, {0xF001, 2}}},
        {"board023", 23, 8, {{0x8000, 3}, {0xB000, 5}, {0xF000, 0x0E}, {0xF008, 2}}},
        {"board025", 25, 8, {{0x8000, 3}, {0xB000, 5}, {0xF000, 0x0E}, {0xF004, 2}}},
        {"board034", 34, 8, {{0x8000, 1}, {0x7FFE, 3}}},
    };
    return boards;
}

// ---- Game Boy ------------------------------------------------------------------
struct GameBoyCartridge {
    const char* name;
    uint8_t type;       // header 0147
    uint8_t romSize;    // 0148: 32 KB << n
    uint8_t ramSize;    // 0149
    uint8_t colour;     // 0143
    uint8_t frame;      // 0146
};

Bytes GameBoyProgram(const GameBoyCartridge& cart) {
    Bytes image(static_cast<size_t>(32768) << cart.romSize, 0x00);
    // Interrupt handlers: vertical blank starts the sprite DMA from C100,
    // the others return.
    Put(image, 0x40, {0xF5, 0x3E, 0xC1, 0xE0, 0x46, 0xF1, 0xD9});   // PUSH AF / LD A,$C1 / LDH ($46),A / POP AF / RETI
    for (size_t handler : {0x48, 0x50, 0x58, 0x60}) image[handler] = 0xD9;
    Put(image, 0x100, {0x00, 0xC3, 0x50, 0x01});   // NOP / JP $0150
    const char title[] = "VESKFUZZ";
    for (size_t i = 0; i + 1 < sizeof title; ++i) image[0x134 + i] = static_cast<uint8_t>(title[i]);
    image[0x143] = cart.colour;
    image[0x146] = cart.frame;
    image[0x147] = cart.type;
    image[0x148] = cart.romSize;
    image[0x149] = cart.ramSize;
    uint8_t sum = 0;
    for (size_t i = 0x134; i <= 0x14C; ++i) sum = static_cast<uint8_t>(sum - image[i] - 1);
    image[0x14D] = sum;

    Bytes code = {0xF3, 0x31, 0xFE, 0xFF};   // DI / LD SP,$FFFE
    // LD A,value / LDH (register),A
    auto set = [&code](uint8_t reg, uint8_t value) { Append(code, {0x3E, value, 0xE0, reg}); };
    // LD A,value / LD (address),A
    auto store = [&code](uint16_t address, uint8_t value) {
        Append(code, {0x3E, value, 0xEA, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)});
    };
    set(0x26, 0x80);   // sound on
    set(0x24, 0x77);
    set(0x25, 0xFF);
    set(0x10, 0x15);   // square 1 with a rising sweep
    set(0x11, 0x80);
    set(0x12, 0xF3);
    set(0x13, 0x00);
    set(0x14, 0x87);
    set(0x16, 0x40);   // square 2
    set(0x17, 0xF2);
    set(0x18, 0x00);
    set(0x19, 0x86);
    set(0x1A, 0x00);   // wave RAM while the channel is off
    Append(code, {0x21, 0x30, 0xFF, 0x06, 0x10, 0x3E, 0x1B,   // LD HL,$FF30 / LD B,16 / LD A,$1B
                  0x22, 0xC6, 0x22, 0x05, 0x20, 0xFA});       // LD (HL+),A / ADD A,$22 / DEC B / JR NZ,-6
    set(0x1A, 0x80);
    set(0x1C, 0x20);
    set(0x1D, 0x40);
    set(0x1E, 0x87);
    set(0x21, 0xF1);   // noise
    set(0x22, 0x55);
    set(0x23, 0x80);
    store(0x0000, 0x0A);   // cartridge RAM on
    store(0x2000, 0x03);   // program bank 3
    store(0x4000, 0x08);   // the clock's seconds (RAM bank 8 elsewhere)
    store(0xA000, 0x05);
    store(0x4000, 0x00);
    store(0x6000, 0x00);   // latch the clock (mode 0 elsewhere)
    store(0x6000, 0x01);
    store(0xA000, 0x42);
    set(0x06, 0x00);   // timer
    set(0x07, 0x05);
    set(0x47, 0xE4);   // palettes, window, line compare
    set(0x48, 0xD2);
    set(0x49, 0x1B);
    set(0x4A, 0x10);
    set(0x4B, 0x20);
    set(0x41, 0x48);
    set(0x45, 0x30);
    Append(code, {0x21, 0x00, 0xC1, 0x06, 0xA0, 0x3E, 0x10,   // LD HL,$C100 / LD B,$A0 / LD A,$10
                  0x22, 0x3C, 0x05, 0x20, 0xFB});             // sprite table: LD (HL+),A / INC A / DEC B / JR NZ,-5
    if (cart.colour & 0x80) {
        for (uint8_t index : {0x68, 0x6A}) {   // every background and sprite palette
            set(index, 0x80);
            Append(code, {0x06, 0x40, 0x3E, 0x00, 0xE0, static_cast<uint8_t>(index + 1), 0xC6, 0x0B, 0x05, 0x20, 0xF9});
        }
        set(0x4F, 0x01);   // video RAM bank 1
        set(0x70, 0x02);   // work RAM bank 2
        set(0x51, 0xC0);   // two blocks of transfer in horizontal blanks
        set(0x52, 0x00);
        set(0x53, 0x80);
        set(0x54, 0x00);
        set(0x55, 0x81);
        set(0x4D, 0x01);   // double speed
        Append(code, {0x10, 0x00});   // STOP
    }
    set(0x40, 0xE3);   // picture, window and sprites on
    set(0xFF, 0x1F);   // every interrupt
    Append(code, {0xFB});   // EI
    Append(code, {
        0x76, 0x00,         // loop: HALT / NOP
        0xFA, 0x00, 0xC0,   // LD A,($C000)
        0x3C,               // INC A
        0xEA, 0x00, 0xC0,   // LD ($C000),A
        0xE0, 0x43,         // LDH ($43),A: scroll
        0xEA, 0x00, 0xA0,   // LD ($A000),A: battery RAM
        0xE0, 0x01,         // LDH ($01),A
        0x3E, 0x81,         // LD A,$81
        0xE0, 0x02,         // LDH ($02),A: a serial transfer
        0x18, 0xEA,         // JR loop
    });
    Put(image, 0x150, code);
    return image;
}

const std::vector<GameBoyCartridge>& GameBoyCartridges() {
    static const std::vector<GameBoyCartridge> carts = {
        {"plain", 0x00, 0x00, 0x00, 0x00, 0x03},
        {"mbc1_battery", 0x03, 0x02, 0x03, 0x00, 0x00},
        {"mbc2", 0x06, 0x01, 0x00, 0x00, 0x00},
        {"mbc3_clock", 0x10, 0x02, 0x03, 0x00, 0x00},
        {"mbc5_colour", 0x1B, 0x03, 0x03, 0x80, 0x00},
        {"colour_only", 0x1E, 0x02, 0x02, 0xC0, 0x00},
    };
    return carts;
}

// ---- CD ----------------------------------------------------------------------------
// The track files named are the ones the CD target makes in its folder.
const char* const Descriptions[][2] = {
    {"tracks.xci",
     "<?xml version=\"1.0\"?>\n<cdromimage>\n"
     "  <track id=\"1\" address=\"96\" src=\"data.iso\" type=\"data\"/>\n"
     "  <track id=\"2\" address=\"200\" src=\"tone.wav\"/>\n"
     "  <track id=\"3\" address=\"2A30\" src=\"half.iso\" type=\"data\"/>\n"
     "  <track id=\"4\" address=\"2A40\" src=\"sub/inner.iso\" type=\"data\"/>\n"
     "  <track id=\"170\" address=\"5DC0\"/>\n"
     "</cdromimage>\n"},
    {"refused.xci",
     "<cdromimage><track id=\"1\" address=\"0\" src=\"link.iso\" type=\"data\"/>"
     "<track id=\"2\" address=\"10\" src=\"empty.iso\" type=\"data\"/>"
     "<track id=\"3\" address=\"20\" src=\"folder\" type=\"data\"/>"
     "<track id=\"4\" address=\"30\" src=\"pipe\" type=\"data\"/>"
     "<track id=\"5\" address=\"40\" src=\"../data.iso\" type=\"data\"/>"
     "<track id=\"6\" address=\"50\" src=\"/data.iso\"/>"
     "<track id=\"7\" address=\"60\" src=\"missing.iso\"/>"
     "<track id=\"170\" address=\"70\"/></cdromimage>"},
    {"one.xci", "<cdromimage><track id=\"1\" address=\"0\" src=\"data.iso\" type=\"data\"/></cdromimage>"},
    {"late.xci",
     "<cdromimage><track id=\"1\" address=\"1A5DF\" src=\"data.iso\" type=\"data\"/>"
     "<track id=\"170\" address=\"1A5E0\"/></cdromimage>"},
};

// A drive's answers: open, capability, the table's header (tracks 1-3),
// each track's entry and the lead-out's (verdict, ADR and control, minute,
// second, frame), then reads (seek, read).
Bytes DriveAnswers(bool shortReads) {
    Bytes bytes = {0x00, 0x00, 0x00, 0x7F, 0x00, 0x01, 0x03};
    const uint8_t entries[4][4] = {{0x14, 0, 2, 0}, {0x10, 2, 30, 5}, {0x14, 10, 0, 74}, {0x10, 20, 0, 0}};
    for (const auto& entry : entries) Append(bytes, {0x00, entry[0], entry[1], entry[2], entry[3]});
    for (int read = 0; read < 24; ++read) Append(bytes, {0x00, static_cast<uint8_t>(shortReads ? 0xC0 + read % 0x30 : 0x10)});
    return bytes;
}

int Usage() {
    std::fprintf(stderr, "usage: vesk-fuzz-seeds famicom|gameboy|cdimage DIR | prefix N IN OUT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string what = argv[1];
    if (what == "prefix") {
        if (argc != 5) return Usage();
        std::ifstream in(argv[3], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "vesk-fuzz-seeds: can not read %s\n", argv[3]);
            return 1;
        }
        Bytes bytes = {static_cast<uint8_t>(std::atoi(argv[2]))};
        bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return Write(argv[4], bytes) ? 0 : 1;
    }
    const std::filesystem::path folder = argv[2];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    bool written = true;
    if (what == "famicom") {
        for (const FamicomBoard& board : FamicomBoards())
            written = Write(folder / (std::string(board.name) + ".nes"), FamicomProgram(board)) && written;
    } else if (what == "gameboy") {
        for (const GameBoyCartridge& cart : GameBoyCartridges())
            written = Write(folder / (std::string(cart.name) + ".gb"), GameBoyProgram(cart)) && written;
    } else if (what == "cdimage") {
        for (const auto& [name, text] : Descriptions) {
            const std::string body = text;
            written = Write(folder / name, Bytes(body.begin(), body.end())) && written;
        }
        Bytes drive = DriveAnswers(false);
        drive.insert(drive.begin(), 0x00);
        written = Write(folder / "drive.bin", drive) && written;
        drive = DriveAnswers(true);
        drive.insert(drive.begin(), 0x00);
        written = Write(folder / "drive-short.bin", drive) && written;
    } else {
        return Usage();
    }
    return written ? 0 : 1;
}
