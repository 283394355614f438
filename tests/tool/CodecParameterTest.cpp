// The mapping tables between the tool's format and the service's record.
#include <gtest/gtest.h>

#include <cstring>

#include "tool/CodecParameter.h"

using namespace audio;

namespace {

TEST(CodecParameter, ServiceCodecNumbers)
{
    const struct {
        NativeCodecType code;
        uint32_t codecType;
    } rows[] = {
        {0x00, 256},    {0x01, 0xFFFF}, {0x02, 0xFFFF}, {0x10, 768},    {0x11, 768},    {0x13, 768},  {0x14, 0xFFFF},
        {0x20, 1280},   {0x30, 512},    {0x31, 512},    {0x33, 512},    {0x34, 0xFFFF}, {0x40, 1024}, {0x41, 1024},
        {0x42, 0xFFFF}, {0x50, 1536},   {0x52, 1536},   {0x53, 0xFFFF}, {0x60, 2816},   {0x70, 2304}, {0x80, 2560},
        {0x90, 2048},   {0xA0, 3072},   {0xB0, 1792},   {-1, 0xFFFF},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(serviceCodecOf(row.code), row.codecType) << "code " << row.code;
    }
}

TEST(CodecParameter, NativeCodesFromServiceNumbers)
{
    const struct {
        uint32_t codecType;
        NativeCodecType code;
    } rows[] = {
        {256, 0},     {768, 0x10},  {1280, 0x20}, {512, 0x30},  {1024, 0x40}, {1536, 0x50}, {2816, 0x60}, {2304, 0x70},
        {2560, 0x80}, {2048, 0x90}, {3072, 0xA0}, {1792, 0xB0}, {0xFFFF, -1}, {0, -1},      {257, -1},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(nativeCodecOf(row.codecType), row.code) << "codecType " << row.codecType;
    }
}

TEST(CodecParameter, SpeakerMasks)
{
    const uint32_t masks[] = {0, 0x01, 0x03, 0x23, 0x0F, 0x1F, 0x3F, 0xDF, 0xFF, 0};
    for (uint32_t code = 0; code < 10; ++code) {
        EXPECT_EQ(speakerMaskOf(code), masks[code]) << "channel code " << code;
    }
    EXPECT_EQ(speakerMaskOf(0xFFFFFFFFu), 0u);
}

TEST(CodecParameter, PcmFormatCodesBothWays)
{
    const struct {
        int32_t bitDepth;
        int32_t format;
    } toService[] = {{8, 1}, {9, 0}, {16, 2}, {17, 3}, {32, 14}, {33, 15}, {24, -1}, {0, -1}, {-8, -1}};
    for (const auto& row : toService) {
        EXPECT_EQ(servicePcmFormatOf(row.bitDepth), row.format) << "bitDepth " << row.bitDepth;
    }
    const struct {
        int32_t format;
        int32_t bitDepth;
    } toTool[] = {{0, 9},  {1, 8},   {2, 16},  {3, 17}, {4, 0},  {7, 0},
                  {13, 0}, {14, 32}, {15, 33}, {16, 0}, {-1, 0}, {-14, 0}};
    for (const auto& row : toTool) {
        EXPECT_EQ(toolPcmCodeOf(row.format), row.bitDepth) << "format " << row.format;
    }
}

TEST(CodecParameter, FillsStereoPcm)
{
    AudioDataFormat format{};
    format.sampleFrequency = 44100;
    format.channelMap = 2;
    format.pcm.bitDepth = 16;
    format.pcm.blockAlign = 4;
    format.pcm.bytesPerSecond = 176400;
    audio_codec_parameter_t param;
    memset(&param, 0, sizeof(param));
    fillCodecParameter(&param, 0, format);
    EXPECT_EQ(param.codecType, 256u);
    EXPECT_EQ(param.sampleRate, 44100u);
    EXPECT_EQ(param.channels, 0u);
    EXPECT_EQ(param.channelMap, 0x03u);
    EXPECT_EQ(param.pcm.format, 2);
    EXPECT_EQ(param.pcm.blockAlign, 4u);
    EXPECT_EQ(param.pcm.bytesPerSecond, 176400u);
}

// Codec parts by code: bytes 16..31 of the record.
TEST(CodecParameter, CodecPartsByCode)
{
    AudioDataFormat format{};
    format.pcm.bitDepth = 16;
    format.pcm.blockAlign = 4;
    format.mp3.layer = 1;
    format.family40.flagA = 7;
    format.family40.flagB = 0;
    format.wma.bitsPerSample = 16;
    format.wma.blockAlignment = 0x1234;
    format.wma.avgBytesPerSecond = 16000;
    format.wma.samplesPerBlock = 2048;
    format.wma.encodeOptions = 0x0F;

    const struct {
        NativeCodecType code;
        uint32_t words[4];  // bytes 16..31 as four little-endian words
    } rows[] = {
        {0x00, {2, 4, 0, 0}}, {0x01, {2, 4, 0, 0}},  // no service number, still a PCM part
        {0x30, {0, 1, 0, 0}}, {0x31, {0, 0, 0, 0}},          {0x32, {0, 1, 0, 0}},
        {0x33, {0, 2, 0, 0}},  // layer III whatever the format says
        {0x40, {7, 0, 0, 0}}, {0x41, {0x00010007, 0, 0, 0}}, {0x90, {0x12340010, 16000, 2048, 0x0F}},
        {0x60, {0, 0, 0, 0}}, {0x10, {0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        audio_codec_parameter_t param;
        memset(&param, 0, sizeof(param));
        fillCodecParameter(&param, row.code, format);
        uint32_t words[4];
        memcpy(words, reinterpret_cast<const uint8_t*>(&param) + 16, sizeof(words));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(words[i], row.words[i]) << "code 0x" << std::hex << row.code << " word " << i;
        }
    }
}

// The container's trim lands in the Ogg and AAC parts only; unknown stays zero.
TEST(CodecParameter, StreamTrimByCode)
{
    const StreamTrim known{1024, true, 0x100000002ull};
    const StreamTrim unknown{};
    const struct {
        NativeCodecType code;
        const StreamTrim* trim;
        uint32_t words[4];
    } rows[] = {
        {0x70, &known, {AUDIO_TRIM_END_KNOWN, 1024, 2, 1}},
        {0x10, &known, {AUDIO_TRIM_END_KNOWN, 1024, 2, 1}},
        {0x13, &known, {AUDIO_TRIM_END_KNOWN, 1024, 2, 1}},
        {0x70, &unknown, {0, 0, 0, 0}},
        {0x60, &known, {0, 0, 0, 0}},
        {0xA0, &known, {0, 0, 0, 0}},
        {0x00, &known, {2, 4, 0, 0}},  // the PCM part is left as filled
    };
    AudioDataFormat format{};
    format.pcm.bitDepth = 16;
    format.pcm.blockAlign = 4;
    for (const auto& row : rows) {
        audio_codec_parameter_t param;
        memset(&param, 0, sizeof(param));
        fillCodecParameter(&param, row.code, format);
        fillStreamTrim(&param, row.code, *row.trim);
        uint32_t words[4];
        memcpy(words, reinterpret_cast<const uint8_t*>(&param) + 16, sizeof(words));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(words[i], row.words[i]) << "code 0x" << std::hex << row.code << " word " << i;
        }
    }
    audio_codec_parameter_t param{};
    fillStreamTrim(&param, 0x70, known);
    EXPECT_EQ(trimEndSample(param.ogg), 0x100000002ull);
}

// The container's depth lands in a FLAC record's bytes 16-19 only.
TEST(CodecParameter, StreamDepthInFlacRecordsOnly)
{
    const struct {
        NativeCodecType code;
        uint32_t depth;
        uint32_t word;  // bytes 16-19 afterwards
    } rows[] = {{0x60, 15, 15}, {0x60, 0, 0}, {0x70, 15, 0}, {0x00, 15, 2}};
    AudioDataFormat format{};
    format.pcm.bitDepth = 16;
    for (const auto& row : rows) {
        audio_codec_parameter_t param;
        memset(&param, 0, sizeof(param));
        fillCodecParameter(&param, row.code, format);
        fillStreamDepth(&param, row.code, row.depth);
        uint32_t word = 0;
        memcpy(&word, reinterpret_cast<const uint8_t*>(&param) + 16, sizeof(word));
        EXPECT_EQ(word, row.word) << "code 0x" << std::hex << row.code;
    }
}

TEST(CodecParameter, ReadsChannelCodes)
{
    const struct {
        uint32_t channels;
        uint32_t channelMap;
        uint32_t preset;
        uint32_t expected;
    } rows[] = {
        {2, 0, 0, 2},                           // channels wins
        {0x102, 0x3F, 0, 2},                    // low 8 bits of channels
        {9, 0x03, 5, 0},                        // channels beyond 8
        {0, 0x23, 0, 3},                        // three bits set
        {0, 0x03, 7, 2},     {0, 0x1FF, 0, 0},  // nine bits
        {0, 0, 6, 6},                           // both 0: left as it was
    };
    for (const auto& row : rows) {
        audio_codec_parameter_t param;
        memset(&param, 0, sizeof(param));
        param.codecType = 256;
        param.channels = row.channels;
        param.channelMap = row.channelMap;
        AudioDataFormat format{};
        format.channelMap = row.preset;
        NativeCodecType code = 99;
        readCodecParameter(param, &code, &format);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(format.channelMap, row.expected) << row.channels << "/" << row.channelMap;
    }
}

TEST(CodecParameter, ReadsCodecParts)
{
    audio_codec_parameter_t param;
    memset(&param, 0, sizeof(param));
    param.codecType = 256;
    param.sampleRate = 48000;
    param.pcm.format = 14;
    param.pcm.blockAlign = 8;
    param.pcm.bytesPerSecond = 384000;
    AudioDataFormat format{};
    NativeCodecType code = -1;
    readCodecParameter(param, &code, &format);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(format.sampleFrequency, 48000);
    EXPECT_EQ(format.pcm.bitDepth, 32);
    EXPECT_EQ(format.pcm.blockAlign, 8u);
    EXPECT_EQ(format.pcm.bytesPerSecond, 384000u);

    const struct {
        uint16_t flagA;
        uint16_t flagB;
        uint8_t a;
        uint8_t b;
    } flags[] = {{0, 0, 0, 0}, {5, 1, 1, 1}, {1, 2, 1, 0}, {0, 1, 0, 1}};
    for (const auto& row : flags) {
        memset(&param, 0, sizeof(param));
        param.codecType = 1024;
        param.family40.flagA = row.flagA;
        param.family40.flagB = row.flagB;
        format = AudioDataFormat{};
        readCodecParameter(param, &code, &format);
        EXPECT_EQ(code, 0x40);
        EXPECT_EQ(format.family40.flagA, row.a);
        EXPECT_EQ(format.family40.flagB, row.b);
    }

    memset(&param, 0, sizeof(param));
    param.codecType = 2048;
    param.wma.bitsPerSample = 16;
    param.wma.blockAlignment = 0x2E5;
    param.wma.avgBytesPerSecond = 8000;
    param.wma.samplesPerBlock = 4096;
    param.wma.encodeOptions = 0x17;
    format = AudioDataFormat{};
    readCodecParameter(param, &code, &format);
    EXPECT_EQ(code, 0x90);
    EXPECT_EQ(format.wma.bitsPerSample, 16);
    EXPECT_EQ(format.wma.blockAlignment, 0x2E5);
    EXPECT_EQ(format.wma.avgBytesPerSecond, 8000u);
    EXPECT_EQ(format.wma.samplesPerBlock, 4096u);
    EXPECT_EQ(format.wma.encodeOptions, 0x17);

    memset(&param, 0, sizeof(param));
    param.codecType = 512;
    param.mp3.layer = 2;
    format = AudioDataFormat{};
    readCodecParameter(param, &code, &format);
    EXPECT_EQ(code, 0x30);
    EXPECT_EQ(format.mp3.layer, 2u);
}

TEST(CodecParameter, MaskRoundTripForThreeChannels)
{
    AudioDataFormat format{};
    format.channelMap = 3;
    audio_codec_parameter_t param;
    memset(&param, 0, sizeof(param));
    fillCodecParameter(&param, 0, format);
    EXPECT_EQ(param.channelMap, 0x23u);
    AudioDataFormat back{};
    NativeCodecType code = -1;
    readCodecParameter(param, &code, &back);
    EXPECT_EQ(back.channelMap, 3u);
}

TEST(CodecParameter, BytesPerSecond)
{
    const struct {
        int32_t rate;
        uint32_t channelMap;
        int32_t bitDepth;
        uint32_t expected;
    } rows[] = {
        {48000, 2, 16, 192000}, {48000, 6, 16, 576000},   {44100, 1, 8, 44100},
        {44100, 2, 33, 352800}, {48000, 9, 16, 0},        {48000, 2, 24, 0},
        {48000, 0, 16, 0},      {-1, 8, 32, 0xFFFFFFE0u},  // unsigned 32-bit arithmetic
    };
    for (const auto& row : rows) {
        AudioDataFormat format{};
        format.sampleFrequency = row.rate;
        format.channelMap = row.channelMap;
        format.pcm.bitDepth = row.bitDepth;
        EXPECT_EQ(formatBytesPerSecond(format), row.expected)
            << row.rate << "/" << row.channelMap << "/" << row.bitDepth;
    }
}

}  // namespace
