// The real-time track and the output settings on ALSA. The output "main" is
// the ALSA device named by AUDIO_HOST_MAIN_DEVICE (default "default"), read
// when a track is created, so tests can play onto ALSA's null or file devices.
#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "audio/AudioService.h"

namespace audio {

namespace {

constexpr const char* kMainOutput = "main";
constexpr const char* kMainDeviceVariable = "AUDIO_HOST_MAIN_DEVICE";
constexpr const char* kDefaultDevice = "default";
// Passed to ALSA as the wanted latency in microseconds: 100 ms, or about 4800 frames at 48000 Hz.
constexpr unsigned int kLatencyUs = 100 * 1000;

const char* mainDevice()
{
    const char* device = std::getenv(kMainDeviceVariable);
    return device != nullptr && *device != '\0' ? device : kDefaultDevice;
}

// Leaves *out unset when it returns false. create tests the result before it uses the format.
bool alsaFormat(int32_t format, snd_pcm_format_t* out)
{
    switch (format) {
    case AUDIO_PCM_S8: *out = SND_PCM_FORMAT_S8; return true;
    case AUDIO_PCM_U8: *out = SND_PCM_FORMAT_U8; return true;
    case AUDIO_PCM_S16LE: *out = SND_PCM_FORMAT_S16_LE; return true;
    case AUDIO_PCM_S16BE: *out = SND_PCM_FORMAT_S16_BE; return true;
    case AUDIO_PCM_S32LE: *out = SND_PCM_FORMAT_S32_LE; return true;
    case AUDIO_PCM_S32BE: *out = SND_PCM_FORMAT_S32_BE; return true;
    default: return false;
    }
}

// Owns the PCM handle from construction on. ALSA takes whole frames, while callers may cut their
// data anywhere, so the bytes of an unfinished frame wait in carry_ between calls to writeData.
class AlsaTrack final : public SPAudioTrack {
public:
    AlsaTrack(snd_pcm_t* pcm, size_t frameBytes) : pcm_(pcm), frameBytes_(frameBytes), carry_(frameBytes) {}
    // Closing does not play out queued audio; a caller that wants to hear the end has to call stop
    // first.
    ~AlsaTrack() override { snd_pcm_close(pcm_); }

    // Discards the queued audio and the carried bytes. The drop leaves the device in the SETUP
    // state, where writes fail, so the prepare must follow it.
    int32_t clear() override
    {
        carried_ = 0;
        int err = snd_pcm_drop(pcm_);
        if (err >= 0) {
            err = snd_pcm_prepare(pcm_);
        }
        return report("clear", err);
    }

    // Makes the device ready but does not set it running: playback begins once writes have filled
    // the buffer to ALSA's start threshold.
    int32_t start() override { return report("start", prepareIfStopped()); }

    // Plays out what was written, then stops. A partial sample frame is dropped.
    int32_t stop() override
    {
        carried_ = 0;
        const snd_pcm_state_t state = snd_pcm_state(pcm_);
        // PREPARED counts too: a clip shorter than the buffer may not have started yet, and
        // draining starts it. After an underrun or an earlier stop nothing is left to play, and
        // the call succeeds.
        if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_PREPARED && state != SND_PCM_STATE_DRAINING) {
            return 0;
        }
        return report("stop", snd_pcm_drain(pcm_));
    }

    // Takes whole sample frames; a trailing partial frame is kept for the next call.
    int32_t writeData(const void* data, uint32_t size, int32_t blocking) override
    {
        // The result is a byte count in an int32_t, hence the limit on size; carried bytes count
        // as taken. With 4-byte frames, a call with 10 bytes plays 2 frames, carries 2 bytes and
        // returns 10. A next call with 6 bytes completes the carried frame with 2, plays the other
        // 4 as one frame and returns 6.
        if (data == nullptr || size > static_cast<uint32_t>(INT32_MAX)) {
            return -1;
        }
        // After stop or an underrun the device must be prepared before it takes data, so writing
        // works without a new call to start.
        if (prepareIfStopped() < 0) {
            return -1;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        size_t taken = 0;
        if (carried_ != 0) {
            const size_t n = std::min(frameBytes_ - carried_, static_cast<size_t>(size));
            std::memcpy(carry_.data() + carried_, bytes, n);
            carried_ += n;
            taken = n;
            if (carried_ < frameBytes_) {
                return static_cast<int32_t>(taken);
            }
            if (writeFrames(carry_.data(), 1, blocking) != 1) {
                carried_ -= n;  // not played: give the bytes back
                // taken equals n here, so a non-blocking call returns 0 and can be repeated with
                // the same data, while a blocking one returns -1.
                return taken - n == 0 ? (blocking != 0 ? -1 : 0) : static_cast<int32_t>(taken - n);
            }
            carried_ = 0;
        }
        const size_t frames = (size - taken) / frameBytes_;
        if (frames != 0) {
            const snd_pcm_sframes_t written = writeFrames(bytes + taken, frames, blocking);
            if (written < 0) {
                // The carried frame was already played with bytes of this call. They are reported
                // instead of -1, or the caller would send them twice.
                return taken != 0 ? static_cast<int32_t>(taken) : -1;
            }
            taken += static_cast<size_t>(written) * frameBytes_;
            // The unwritten frames are not kept: the caller has to pass them again from the
            // returned offset. carried_ is 0 here, so that data starts on a frame boundary.
            if (static_cast<size_t>(written) < frames) {
                return static_cast<int32_t>(taken);
            }
        }
        // No whole frame is left, so rest is below frameBytes_ and fits into carry_.
        const size_t rest = size - taken;
        std::memcpy(carry_.data(), bytes + taken, rest);
        carried_ = rest;
        return static_cast<int32_t>(size);
    }

private:
    int prepareIfStopped()
    {
        const snd_pcm_state_t state = snd_pcm_state(pcm_);
        if (state == SND_PCM_STATE_SETUP || state == SND_PCM_STATE_XRUN) {
            return snd_pcm_prepare(pcm_);
        }
        return 0;
    }

    // Writes frames, recovering from underruns; returns the frames written
    // (fewer when not blocking and the device is full), negative on failure.
    snd_pcm_sframes_t writeFrames(const uint8_t* data, size_t frames, int32_t blocking)
    {
        size_t done = 0;
        const bool nonblocking = blocking == 0;
        // nonblocking_ mirrors the mode of the handle, which starts as blocking because create
        // opens it with mode 0.
        if (nonblocking != nonblocking_) {
            snd_pcm_nonblock(pcm_, nonblocking ? 1 : 0);
            nonblocking_ = nonblocking;
        }
        while (done < frames) {
            const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data + done * frameBytes_, frames - done);
            if (n >= 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n == -EAGAIN) {
                if (blocking == 0) {
                    break;
                }
                snd_pcm_wait(pcm_, 100);
                continue;
            }
            // Recovery prepares the device again after an underrun and hands back errors it cannot
            // treat. On success the loop repeats the same frames, as done has not moved.
            const int err = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
            if (err < 0) {
                std::fprintf(stderr, "audio: track write failed: %s\n", snd_strerror(err));
                return done != 0 ? static_cast<snd_pcm_sframes_t>(done) : err;
            }
        }
        return static_cast<snd_pcm_sframes_t>(done);
    }

    static int32_t report(const char* what, int err)
    {
        if (err < 0) {
            std::fprintf(stderr, "audio: track %s failed: %s\n", what, snd_strerror(err));
            return -1;
        }
        return 0;
    }

    snd_pcm_t* pcm_;
    const size_t frameBytes_;
    std::vector<uint8_t> carry_;
    size_t carried_ = 0;
    bool nonblocking_ = false;
};

// Checks a selection without storing it: the output is named again in SPAudioTrack::create, which
// opens the device.
class HostSource final : public SPAudioSetting::Source {
public:
    int32_t selectOutput(const char* output, const char* trackName) override
    {
        if (output == nullptr || std::strcmp(output, kMainOutput) != 0) {
            std::fprintf(stderr, "audio: unknown output \"%s\"\n", output != nullptr ? output : "(null)");
            return -1;
        }
        if (trackName == nullptr || *trackName == '\0') {
            std::fprintf(stderr, "audio: selectOutput without a track name\n");
            return -1;
        }
        return 0;
    }
};

}  // namespace

SPAudioTrack::~SPAudioTrack() = default;
int32_t SPAudioTrack::reserved3()
{
    return -1;
}
int32_t SPAudioTrack::reserved4()
{
    return -1;
}
int32_t SPAudioTrack::reserved5()
{
    return -1;
}
int32_t SPAudioTrack::reserved6()
{
    return -1;
}
int32_t SPAudioTrack::reserved7()
{
    return -1;
}
int32_t SPAudioTrack::reserved8()
{
    return -1;
}
int32_t SPAudioTrack::reserved9()
{
    return -1;
}

// bufferUnits (the caller's bytes per second / 128) is not used: the device
// buffer is a fixed 100 ms.
SPAudioTrack* SPAudioTrack::create(const char* name, const char* output, const audio_codec_parameter_t* param,
                                   uint32_t /*bufferUnits*/)
{
    if (name == nullptr || output == nullptr || param == nullptr) {
        return nullptr;
    }
    if (std::strcmp(output, kMainOutput) != 0) {
        std::fprintf(stderr, "audio: track \"%s\": unknown output \"%s\"\n", name, output);
        return nullptr;
    }
    snd_pcm_format_t format;
    // An explicit channel count wins; otherwise each set bit of channelMap is one channel. A map
    // of 0x3 gives 2, and an empty map gives 0, which is refused below.
    const uint32_t channels =
        param->channels != 0 ? param->channels : static_cast<uint32_t>(__builtin_popcount(param->channelMap));
    if (param->codecType != AUDIO_CODEC_PCM || !alsaFormat(param->pcm.format, &format) || channels == 0 ||
        channels > 32 || param->sampleRate == 0) {
        std::fprintf(stderr, "audio: track \"%s\": unsupported PCM (codec %u, format %d, %u channels, %u Hz)\n", name,
                     param->codecType, param->pcm.format, channels, param->sampleRate);
        return nullptr;
    }
    const char* device = mainDevice();
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) {
        std::fprintf(stderr, "audio: track \"%s\": cannot open ALSA device \"%s\": %s\n", name, device,
                     snd_strerror(err));
        return nullptr;
    }
    // The 1 allows ALSA to resample, so a rate the hardware lacks need not fail here.
    err = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, channels, param->sampleRate, 1, kLatencyUs);
    if (err < 0) {
        std::fprintf(stderr, "audio: track \"%s\": ALSA device \"%s\" refuses %u channels at %u Hz: %s\n", name, device,
                     channels, param->sampleRate, snd_strerror(err));
        snd_pcm_close(pcm);
        return nullptr;
    }
    // The physical width counts padding bits as well, as they take up memory. For 16-bit stereo
    // this gives 16 / 8 * 2 = 4 bytes.
    const size_t frameBytes = static_cast<size_t>(snd_pcm_format_physical_width(format) / 8) * channels;
    auto* track = new (std::nothrow) AlsaTrack(pcm, frameBytes);
    if (track == nullptr) {
        snd_pcm_close(pcm);
    }
    return track;
}

void SPAudioTrack::destroy(SPAudioTrack* track)
{
    delete track;
}

SPAudioSetting::Source::~Source() = default;

SPAudioSetting::Source* SPAudioSetting::createSource()
{
    return new (std::nothrow) HostSource();
}

void SPAudioSetting::destroy(Source* source)
{
    delete source;
}

}  // namespace audio
