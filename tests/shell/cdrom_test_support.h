// Shared pieces of the CD access tests: a scratch folder, files written byte
// by byte, and a WAV file made by hand.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cdtest {

// The shell test program runs the sound into SDL's dummy driver unless the
// caller chose otherwise.
inline const bool headless = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sector k of the data track files: byte i = (k * 37 + i * 11 + 5) & 0xFF, so
// every sector and every offset differs.
inline std::string DataSectors(int count)
{
    std::string bytes(size_t(count) * 2048, '\0');
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < 2048; ++i) bytes[size_t(k) * 2048 + size_t(i)] = char((k * 37 + i * 11 + 5) & 0xFF);
    return bytes;
}

inline void Put16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A canonical 44-byte-header PCM WAV: 16-bit stereo at 44,100 Hz, `frames`
// sample frames of a square wave.
inline std::string Wav(uint32_t frames)
{
    std::string s = "RIFF";
    Put32(s, 36 + frames * 4);
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, 1);            // PCM
    Put16(s, 2);            // channels
    Put32(s, 44100);        // rate
    Put32(s, 44100 * 4);    // bytes per second
    Put16(s, 4);            // block align
    Put16(s, 16);           // bits
    s += "data";
    Put32(s, frames * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const uint16_t v = (i / 50) % 2 ? 0x2000 : 0xE000;
        Put16(s, v);
        Put16(s, v);
    }
    return s;
}

class ScratchFolder {
public:
    ScratchFolder()
    {
        char name[] = "/tmp/vesk-cdrom-XXXXXX";
        if (mkdtemp(name) != nullptr) path = name;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::filesystem::path path;
};

}  // namespace cdtest
