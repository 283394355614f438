// Client interface of the platform audio service (libaudio.so.3): decoders,
// the real-time audio track and the output settings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace audio {

enum : uint32_t {
    AUDIO_CODEC_PCM = 256,
    AUDIO_CODEC_MPEG = 512,
    AUDIO_CODEC_AAC = 768,
    AUDIO_CODEC_FAMILY40 = 1024,
    AUDIO_CODEC_0x20 = 1280,
    AUDIO_CODEC_EAC = 1536,
    AUDIO_CODEC_RA = 1792,
    AUDIO_CODEC_WMA = 2048,
    AUDIO_CODEC_OGG = 2304,
    AUDIO_CODEC_APE = 2560,
    AUDIO_CODEC_FLAC = 2816,
    AUDIO_CODEC_ALAC = 3072,
    AUDIO_CODEC_UNKNOWN = 0xFFFF,
};

// Service PCM sample format codes (pcm.format).
enum : int32_t {
    AUDIO_PCM_S8 = 0,
    AUDIO_PCM_U8 = 1,
    AUDIO_PCM_S16LE = 2,
    AUDIO_PCM_S16BE = 3,
    AUDIO_PCM_S32LE = 14,
    AUDIO_PCM_S32BE = 15,
};

// Codec parts of the parameter record, laid over bytes 16 to 31.
struct audio_pcm_parameter_t {
    int32_t format;
    uint32_t blockAlign;
    uint32_t bytesPerSecond;
    uint32_t unused;
};
struct audio_mp3_parameter_t {
    uint32_t unused0;
    uint32_t layer;
    uint32_t unused1[2];
};
struct audio_family40_parameter_t {
    uint16_t flagA;
    uint16_t flagB;
    uint32_t unused[3];
};
struct audio_wma_parameter_t {
    uint16_t bitsPerSample;
    uint16_t blockAlignment;
    uint32_t avgBytesPerSecond;
    uint32_t samplesPerBlock;
    uint16_t encodeOptions;
    uint16_t unused;
};
// The stream's ends as its container gives them, for Ogg (2304) and AAC (768)
// records. A zeroed part means unknown, so a caller that only zeroes the
// record is decoded untrimmed. Samples are per channel at the decoder's
// output rate; end counts from the first decoded sample, priming included.
enum : uint32_t {
    AUDIO_TRIM_END_KNOWN = 1u << 0,  // endLow/endHigh hold the end
};
struct audio_trim_parameter_t {
    uint32_t flags;      // AUDIO_TRIM_* bits
    uint32_t startSkip;  // samples to drop at the start (0 for Ogg: the codec header says)
    uint32_t endLow;     // low and high halves of the end sample, so the record
    uint32_t endHigh;    // keeps its 4-byte alignment
};

// FLAC (2816) records: the stream's depth from its STREAMINFO, which frame
// headers may leave to it (a depth such as 15 bits has no code of its own).
// 0 means unknown.
struct audio_flac_parameter_t {
    uint32_t bitsPerSample;
    uint32_t unused[3];
};

// The 32-byte codec parameter record; callers zero it before filling it.
struct audio_codec_parameter_t {
    uint32_t codecType;
    uint32_t sampleRate;
    uint32_t channels;
    uint32_t channelMap;  // speaker mask
    union {
        audio_pcm_parameter_t pcm;
        audio_mp3_parameter_t mp3;
        audio_family40_parameter_t family40;
        audio_wma_parameter_t wma;
        audio_trim_parameter_t ogg;
        audio_trim_parameter_t aac;
        audio_flac_parameter_t flac;
        uint8_t raw[16];
    };
};

static_assert(sizeof(audio_codec_parameter_t) == 32, "the record is 32 bytes");
static_assert(offsetof(audio_codec_parameter_t, codecType) == 0, "codecType at 0");
static_assert(offsetof(audio_codec_parameter_t, sampleRate) == 4, "sampleRate at 4");
static_assert(offsetof(audio_codec_parameter_t, channels) == 8, "channels at 8");
static_assert(offsetof(audio_codec_parameter_t, channelMap) == 12, "channelMap at 12");
static_assert(offsetof(audio_codec_parameter_t, pcm.format) == 16, "pcm.format at 16");
static_assert(offsetof(audio_codec_parameter_t, pcm.blockAlign) == 20, "pcm.blockAlign at 20");
static_assert(offsetof(audio_codec_parameter_t, pcm.bytesPerSecond) == 24, "pcm.bytesPerSecond at 24");
static_assert(offsetof(audio_codec_parameter_t, mp3.layer) == 20, "mp3.layer at 20");
static_assert(offsetof(audio_codec_parameter_t, family40.flagB) == 18, "family40.flagB at 18");
static_assert(offsetof(audio_codec_parameter_t, wma.blockAlignment) == 18, "wma.blockAlignment at 18");
static_assert(offsetof(audio_codec_parameter_t, wma.avgBytesPerSecond) == 20, "wma.avgBytesPerSecond at 20");
static_assert(offsetof(audio_codec_parameter_t, wma.samplesPerBlock) == 24, "wma.samplesPerBlock at 24");
static_assert(offsetof(audio_codec_parameter_t, wma.encodeOptions) == 28, "wma.encodeOptions at 28");
static_assert(offsetof(audio_codec_parameter_t, ogg.flags) == 16, "ogg.flags at 16");
static_assert(offsetof(audio_codec_parameter_t, ogg.startSkip) == 20, "ogg.startSkip at 20");
static_assert(offsetof(audio_codec_parameter_t, ogg.endLow) == 24, "ogg.endLow at 24");
static_assert(offsetof(audio_codec_parameter_t, ogg.endHigh) == 28, "ogg.endHigh at 28");
static_assert(offsetof(audio_codec_parameter_t, aac.flags) == 16, "aac.flags at 16");
static_assert(offsetof(audio_codec_parameter_t, aac.endHigh) == 28, "aac.endHigh at 28");
static_assert(offsetof(audio_codec_parameter_t, flac.bitsPerSample) == 16, "flac.bitsPerSample at 16");
static_assert(alignof(audio_codec_parameter_t) == 4, "the record keeps 4-byte alignment");

// The end sample of a trim part.
inline uint64_t trimEndSample(const audio_trim_parameter_t& trim)
{
    return (static_cast<uint64_t>(trim.endHigh) << 32) | trim.endLow;
}

// A decoder: codec frames in on one thread, PCM out on another.
class SPAudioDecoder {
public:
    // Null when the codec is unknown or cannot be set up.
    static SPAudioDecoder* create(const audio_codec_parameter_t* param);
    static void destroy(SPAudioDecoder* decoder);

    virtual int32_t reserved0();  // slot 0
    // With blocking 1, waits for room and accepts the whole frame.
    virtual int32_t writeData(const void* data, uint32_t size, int32_t blocking) = 0;  // slot 1
    virtual void notifyEndOfStream() = 0;                                              // slot 2
    virtual int32_t reserved3();                                                       // slot 3
    // Never blocks; returns the PCM bytes placed in buffer, 0 when none is ready.
    virtual int32_t readData(void* buffer, uint32_t capacity, int32_t flags) = 0;  // slot 4
    // Non-zero once the end of stream was signalled, all input decoded and all PCM read.
    virtual int32_t isFinished() = 0;  // slot 5
    // 0 on success, with the PCM format of the output.
    virtual int32_t getOutputParameter(audio_codec_parameter_t* param) = 0;  // slot 6

protected:
    SPAudioDecoder() = default;
    virtual ~SPAudioDecoder();
    SPAudioDecoder(const SPAudioDecoder&) = delete;
    SPAudioDecoder& operator=(const SPAudioDecoder&) = delete;
};

// A real-time PCM playback track routed to a named output.
class SPAudioTrack {
public:
    static SPAudioTrack* create(const char* name, const char* output, const audio_codec_parameter_t* param,
                                uint32_t bufferUnits);
    static void destroy(SPAudioTrack* track);

    virtual int32_t clear() = 0;  // slot 0
    virtual int32_t start() = 0;  // slot 1
    virtual int32_t stop() = 0;   // slot 2
    virtual int32_t reserved3();  // slots 3..9
    virtual int32_t reserved4();
    virtual int32_t reserved5();
    virtual int32_t reserved6();
    virtual int32_t reserved7();
    virtual int32_t reserved8();
    virtual int32_t reserved9();
    // Returns the bytes taken (may be fewer than offered), negative on error.
    virtual int32_t writeData(const void* data, uint32_t size, int32_t blocking) = 0;  // slot 10

protected:
    SPAudioTrack() = default;
    virtual ~SPAudioTrack();
    SPAudioTrack(const SPAudioTrack&) = delete;
    SPAudioTrack& operator=(const SPAudioTrack&) = delete;
};

// Output routing of the service.
class SPAudioSetting {
public:
    class Source {
    public:
        virtual int32_t selectOutput(const char* output, const char* trackName) = 0;  // slot 0

    protected:
        Source() = default;
        virtual ~Source();
        friend class SPAudioSetting;
    };

    // Null when the service's settings cannot be reached.
    static Source* createSource();
    static void destroy(Source* source);
};

}  // namespace audio
