/*
 * Translates between the tool's codec code and AudioDataFormat on one side and the service's
 * parameter record on the other, using stateless tables. Towards the service, fillCodecParameter
 * writes the record first, then fillStreamTrim and fillStreamDepth add what the container knows.
 * readCodecParameter goes the other way. Several native codes share one service codec, so the code
 * that comes back can differ from the one that went in.
 */
#include "CodecParameter.h"

using namespace audio;

namespace {

// Each mask in the table has as many bits set as its index, such as 0x23 with three bits at index
// 3. readCodecParameter relies on this to recover the count from a mask, so an edited entry must
// keep it.
constexpr uint32_t kMaxChannelCode = 8;
// Speaker mask by channel code 1..8.
const uint32_t kSpeakerMask[kMaxChannelCode + 1] = {0, 0x01, 0x03, 0x23, 0x0F, 0x1F, 0x3F, 0xDF, 0xFF};

// Counts outside 1..8 become 0 instead of being clamped, which also keeps the index into
// kSpeakerMask in bounds.
uint32_t channelCodeOf(uint32_t count)
{
    return (count >= 1 && count <= kMaxChannelCode) ? count : 0;
}

}  // namespace

uint32_t serviceCodecOf(NativeCodecType code)
{
    if (code == NATIVE_CODEC_PCM)
        return AUDIO_CODEC_PCM;
    // The family tests compare ranges, so a new native code numbered between these two maps to AAC
    // here and also receives the AAC trim in fillStreamTrim.
    if (code >= NATIVE_CODEC_AAC && code <= NATIVE_CODEC_AAC_LAST)
        return AUDIO_CODEC_AAC;
    if (code == NATIVE_CODEC_0x20)
        return AUDIO_CODEC_0x20;
    if (code >= NATIVE_CODEC_MPEG && code <= NATIVE_CODEC_MPEG_L3)
        return AUDIO_CODEC_MPEG;
    if (code == NATIVE_CODEC_FAMILY40 || code == NATIVE_CODEC_FAMILY40_B)
        return AUDIO_CODEC_FAMILY40;
    if (code >= NATIVE_CODEC_EAC && code <= NATIVE_CODEC_EAC_LAST)
        return AUDIO_CODEC_EAC;
    switch (code) {
    case NATIVE_CODEC_FLAC: return AUDIO_CODEC_FLAC;
    case NATIVE_CODEC_OGG: return AUDIO_CODEC_OGG;
    case NATIVE_CODEC_APE: return AUDIO_CODEC_APE;
    case NATIVE_CODEC_WMA: return AUDIO_CODEC_WMA;
    case NATIVE_CODEC_ALAC: return AUDIO_CODEC_ALAC;
    case NATIVE_CODEC_RA: return AUDIO_CODEC_RA;
    default: return AUDIO_CODEC_UNKNOWN;
    }
}

// Returns one code per service codec; the variant survives in the format fields instead.
// NATIVE_CODEC_MPEG_L3, for example, is sent with layer 2 and comes back as NATIVE_CODEC_MPEG with
// mp3.layer 2.
NativeCodecType nativeCodecOf(uint32_t codecType)
{
    switch (codecType) {
    case AUDIO_CODEC_PCM: return NATIVE_CODEC_PCM;
    case AUDIO_CODEC_AAC: return NATIVE_CODEC_AAC;
    case AUDIO_CODEC_0x20: return NATIVE_CODEC_0x20;
    case AUDIO_CODEC_MPEG: return NATIVE_CODEC_MPEG;
    case AUDIO_CODEC_FAMILY40: return NATIVE_CODEC_FAMILY40;
    case AUDIO_CODEC_EAC: return NATIVE_CODEC_EAC;
    case AUDIO_CODEC_FLAC: return NATIVE_CODEC_FLAC;
    case AUDIO_CODEC_OGG: return NATIVE_CODEC_OGG;
    case AUDIO_CODEC_APE: return NATIVE_CODEC_APE;
    case AUDIO_CODEC_WMA: return NATIVE_CODEC_WMA;
    case AUDIO_CODEC_ALAC: return NATIVE_CODEC_ALAC;
    case AUDIO_CODEC_RA: return NATIVE_CODEC_RA;
    default: return NATIVE_CODEC_UNKNOWN;
    }
}

uint32_t speakerMaskOf(uint32_t channelMap)
{
    return kSpeakerMask[channelCodeOf(channelMap)];
}

int32_t servicePcmFormatOf(int32_t bitDepth)
{
    switch (bitDepth) {
    case PCM_FORMAT_U8: return AUDIO_PCM_U8;
    case PCM_FORMAT_S8: return AUDIO_PCM_S8;
    case PCM_FORMAT_S16LE: return AUDIO_PCM_S16LE;
    case PCM_FORMAT_S16BE: return AUDIO_PCM_S16BE;
    case PCM_FORMAT_S32LE: return AUDIO_PCM_S32LE;
    case PCM_FORMAT_S32BE: return AUDIO_PCM_S32BE;
    default: return -1;
    }
}

int32_t toolPcmCodeOf(int32_t pcmFormat)
{
    // As unsigned, the -1 that servicePcmFormatOf gives for an unmapped depth becomes 0xFFFFFFFF
    // and ends in the default case.
    switch (static_cast<uint32_t>(pcmFormat)) {
    case AUDIO_PCM_S8: return PCM_FORMAT_S8;
    case AUDIO_PCM_U8: return PCM_FORMAT_U8;
    case AUDIO_PCM_S16LE: return PCM_FORMAT_S16LE;
    case AUDIO_PCM_S16BE: return PCM_FORMAT_S16BE;
    case AUDIO_PCM_S32LE: return PCM_FORMAT_S32LE;
    case AUDIO_PCM_S32BE: return PCM_FORMAT_S32BE;
    default: return PCM_FORMAT_UNKNOWN;  // 4..13 and anything above 15
    }
}

void fillCodecParameter(audio_codec_parameter_t* param, NativeCodecType code, const AudioDataFormat& format)
{
    param->codecType = serviceCodecOf(code);
    param->sampleRate = static_cast<uint32_t>(format.sampleFrequency);
    // Zero makes readCodecParameter take the count from the mask: 6 channels are sent as 0x3F,
    // whose six set bits give 6 again.
    param->channels = 0;
    param->channelMap = speakerMaskOf(format.channelMap);
    switch (code) {
    case NATIVE_CODEC_PCM:
    case NATIVE_CODEC_PCM_1:
    case NATIVE_CODEC_PCM_2:
        param->pcm.format = servicePcmFormatOf(format.pcm.bitDepth);
        param->pcm.blockAlign = format.pcm.blockAlign;
        param->pcm.bytesPerSecond = format.pcm.bytesPerSecond;
        break;
    // The record's layer counts from zero. The plain MPEG code takes it from the format, while the
    // three layer codes below fix it themselves.
    case NATIVE_CODEC_MPEG: param->mp3.layer = format.mp3.layer; break;
    case NATIVE_CODEC_MPEG_L1: param->mp3.layer = 0; break;
    case NATIVE_CODEC_MPEG_L2: param->mp3.layer = 1; break;
    case NATIVE_CODEC_MPEG_L3: param->mp3.layer = 2; break;
    case NATIVE_CODEC_FAMILY40:
        param->family40.flagA = format.family40.flagA;
        param->family40.flagB = format.family40.flagB;
        break;
    case NATIVE_CODEC_FAMILY40_B:
        param->family40.flagA = format.family40.flagA;
        // This code itself implies the flag, so the format's own flagB is not consulted.
        param->family40.flagB = 1;
        break;
    case NATIVE_CODEC_WMA:
        param->wma.bitsPerSample = format.wma.bitsPerSample;
        param->wma.blockAlignment = format.wma.blockAlignment;
        param->wma.avgBytesPerSecond = format.wma.avgBytesPerSecond;
        param->wma.samplesPerBlock = format.wma.samplesPerBlock;
        param->wma.encodeOptions = format.wma.encodeOptions;
        break;
    // The remaining codecs add no fields here and keep what the caller zeroed.
    default: break;
    }
}

void fillStreamTrim(audio_codec_parameter_t* param, NativeCodecType code, const StreamTrim& trim)
{
    audio_trim_parameter_t* part = nullptr;
    if (code == NATIVE_CODEC_OGG) {
        part = &param->ogg;
    } else if (code >= NATIVE_CODEC_AAC && code <= NATIVE_CODEC_AAC_LAST) {
        part = &param->aac;
    }
    if (part == nullptr) {
        return;
    }
    // The start skip is stored even when the end is unknown; the flag below tells whether the end
    // fields count.
    part->startSkip = trim.startSkip;
    if (trim.endKnown) {
        part->flags |= AUDIO_TRIM_END_KNOWN;
        // The 64-bit end is split into two halves: 4294967301 (0x100000005) gives low 5 and high
        // 1.
        part->endLow = static_cast<uint32_t>(trim.endSample);
        part->endHigh = static_cast<uint32_t>(trim.endSample >> 32);
    }
}

void fillStreamDepth(audio_codec_parameter_t* param, NativeCodecType code, uint32_t depth)
{
    if (code == NATIVE_CODEC_FLAC) {
        param->flac.bitsPerSample = depth;
    }
}

void readCodecParameter(const audio_codec_parameter_t& param, NativeCodecType* code, AudioDataFormat* format)
{
    *code = nativeCodecOf(param.codecType);
    format->sampleFrequency = static_cast<int32_t>(param.sampleRate);
    // A nonzero channels field wins over the mask, and only its low byte counts: 0x102 gives 2,
    // while 0x100 gives 0 without trying the mask. With both fields zero, channelMap keeps the
    // caller's value.
    if (param.channels != 0) {
        format->channelMap = channelCodeOf(param.channels & 0xFFu);
    } else if (param.channelMap != 0) {
        format->channelMap = channelCodeOf(static_cast<uint32_t>(__builtin_popcount(param.channelMap)));
    }
    switch (param.codecType) {
    case AUDIO_CODEC_PCM:
        format->pcm.bitDepth = toolPcmCodeOf(param.pcm.format);
        format->pcm.blockAlign = param.pcm.blockAlign;
        format->pcm.bytesPerSecond = param.pcm.bytesPerSecond;
        break;
    case AUDIO_CODEC_MPEG: format->mp3.layer = param.mp3.layer; break;
    case AUDIO_CODEC_FAMILY40:
        format->family40.flagA = param.family40.flagA != 0 ? 1 : 0;
        // Only exactly 1 sets flagB, whereas flagA accepts any nonzero value; a 2 in both reads as
        // flagA 1 and flagB 0.
        format->family40.flagB = param.family40.flagB == 1 ? 1 : 0;
        break;
    case AUDIO_CODEC_WMA:
        format->wma.bitsPerSample = param.wma.bitsPerSample;
        format->wma.blockAlignment = param.wma.blockAlignment;
        format->wma.avgBytesPerSecond = param.wma.avgBytesPerSecond;
        format->wma.samplesPerBlock = param.wma.samplesPerBlock;
        format->wma.encodeOptions = param.wma.encodeOptions;
        break;
    default: break;
    }
}

uint32_t formatBytesPerSecond(const AudioDataFormat& format)
{
    // The frequency is cast so that the whole product is unsigned and wraps instead of overflowing
    // a signed type. Two channels of 16-bit samples at 44100 Hz give 2 x 44100 x 2 = 176400.
    return eightChannelCount(format.channelMap) * static_cast<uint32_t>(format.sampleFrequency) *
           bytesPerSampleOf(format.pcm.bitDepth);
}
