// Helpers of the suite's tests: the programs, a fresh work folder per test, and 16-bit PCM
// to and from bytes and WAVE files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The programs under test and the fixture folder.
inline const std::string kSuite = VANTREL_SUITE_PROGRAM;
inline const std::string kVantrel = VANTREL_PROGRAM;
inline const std::string kData = VANTREL_TEST_DATA;

inline std::string testWorkDir(const std::string& name)
{
    const std::string dir = std::string(VANTREL_SUITE_TEST_WORK) + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::vector<int16_t> samplesOf(const std::string& bytes)
{
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] =
            static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return samples;
}

inline std::string bytesOf(const std::vector<int16_t>& samples)
{
    std::string bytes(samples.size() * 2, '\0');
    for (size_t i = 0; i < samples.size(); ++i) {
        bytes[2 * i] = static_cast<char>(samples[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>((samples[i] >> 8) & 0xFF);
    }
    return bytes;
}

inline void putLe(std::string* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// A canonical 44-byte-header WAVE file of 16-bit samples.
inline std::string waveFile(const std::vector<int16_t>& samples, uint32_t rate, uint32_t channels)
{
    const std::string data = bytesOf(samples);
    std::string file = "RIFF";
    putLe(&file, static_cast<uint32_t>(36 + data.size()), 4);
    file += "WAVEfmt ";
    putLe(&file, 16, 4);
    putLe(&file, 1, 2);
    putLe(&file, channels, 2);
    putLe(&file, rate, 4);
    putLe(&file, rate * channels * 2, 4);
    putLe(&file, channels * 2, 2);
    putLe(&file, 16, 2);
    file += "data";
    putLe(&file, static_cast<uint32_t>(data.size()), 4);
    return file + data;
}
