/*
 * Turns decoded frames into interleaved 16-bit or 32-bit PCM for a sink. Each frame first passes
 * through prepare, which rebuilds the conversion only when the frame's format, rate or layout
 * differs from the stored one; announce then reports the output format if it changed, and only
 * after that is room reserved or data delivered. Frames already in output form are copied, the
 * others go through swresample. A producer able to write the output itself can call reserveOutput
 * instead of convert, and takes the same first steps.
 */
#include "PcmConverter.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace audio {
namespace host {

namespace {

// Front + 0.7071 centre + 0.7071 surround, no LFE; swr normalises the rows
// to a sum of 1 for integer output.
constexpr double kMinus3dB = 0.70710678118654752440;
// For the left output of a 5.1 frame the weights are 1 + 0.7071 + 0.7071 = 2.4142; scaled to a sum
// of 1 they become 0.4142 for the front and 0.2929 for centre and surround.
constexpr double kCenterMixLevel = kMinus3dB;
constexpr double kSurroundMixLevel = kMinus3dB;
constexpr double kLfeMixLevel = 0.0;

}  // namespace

std::string avErrorText(int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, text, sizeof text);
    return text;
}

PcmConverter::~PcmConverter()
{
    reset();
}

void PcmConverter::reset()
{
    swr_free(&swr_);
    av_channel_layout_uninit(&inLayout_);
    inFormat_ = -1;
    inRate_ = 0;
    ready_ = false;
    copyOnly_ = false;
    // With the reported format cleared, the next announce differs from it and tells the sink
    // again, even if the stream's format is the same as before.
    std::memset(&outFormat_, 0, sizeof outFormat_);
}

bool PcmConverter::rebuild(const AVFrame& frame, const AVChannelLayout& inLayout)
{
    // The old state goes first, so a failure below leaves ready_ false and the next frame tries a
    // rebuild again instead of using a stale converter.
    swr_free(&swr_);
    av_channel_layout_uninit(&inLayout_);
    inFormat_ = -1;
    ready_ = false;

    const AVSampleFormat inFormat = static_cast<AVSampleFormat>(frame.format);
    const bool deep = inFormat == AV_SAMPLE_FMT_S32 || inFormat == AV_SAMPLE_FMT_S32P;
    const AVSampleFormat outFormat = deep ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, inLayout.nb_channels == 1 ? 1 : 2);  // native mono or stereo

    // Interleaved samples already in the output format and layout (FLAC's
    // s16 and s32) are the output as they are: swr would only copy them.
    copyOnly_ = inFormat == outFormat && av_channel_layout_compare(&inLayout, &outLayout) == 0;
    // Input and output rates are the same, so swr changes only sample format and channels. The mix
    // levels have to be set before swr_init, which builds the mixing matrix from them.
    if (!copyOnly_) {
        int err = swr_alloc_set_opts2(&swr_, &outLayout, outFormat, frame.sample_rate,
                                      const_cast<AVChannelLayout*>(&inLayout), inFormat, frame.sample_rate, 0, nullptr);
        if (err >= 0) {
            av_opt_set_double(swr_, "center_mix_level", kCenterMixLevel, 0);
            av_opt_set_double(swr_, "surround_mix_level", kSurroundMixLevel, 0);
            av_opt_set_double(swr_, "lfe_mix_level", kLfeMixLevel, 0);
            err = swr_init(swr_);
        }
        if (err < 0) {
            std::fprintf(stderr, "audio: %s: cannot convert %d channels of %s at %d Hz (%s)\n", name_,
                         inLayout.nb_channels, av_get_sample_fmt_name(inFormat), frame.sample_rate,
                         avErrorText(err).c_str());
            swr_free(&swr_);
            return false;
        }
    }
    av_channel_layout_copy(&inLayout_, &inLayout);
    inFormat_ = frame.format;
    inRate_ = frame.sample_rate;
    outChannels_ = outLayout.nb_channels;
    outBytesPerSample_ = av_get_bytes_per_sample(outFormat);
    ready_ = true;
    return true;
}

bool PcmConverter::prepare(const AVFrame& frame)
{
    if (frame.sample_rate <= 0 || frame.ch_layout.nb_channels <= 0) {
        std::fprintf(stderr, "audio: %s: frame without rate or channels dropped\n", name_);
        return false;
    }
    // Decoders that give only a channel count get the default layout for it,
    // as the command line does.
    AVChannelLayout inLayout{};
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&inLayout, frame.ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&inLayout, &frame.ch_layout) < 0) {
        return false;
    }
    bool ok = true;
    // The layout is compared after the default was filled in, so a run of frames with only a
    // channel count does not rebuild each time.
    if (!ready_ || frame.format != inFormat_ || frame.sample_rate != inRate_ ||
        av_channel_layout_compare(&inLayout, &inLayout_) != 0) {
        ok = rebuild(frame, inLayout);
    }
    // rebuild stored its own copy of the layout, so this local one is released on success and
    // failure alike.
    av_channel_layout_uninit(&inLayout);
    return ok;
}

void PcmConverter::announce(PcmSink& sink)
{
    audio_codec_parameter_t format;
    // The structures are compared as raw bytes below, so padding has to be zeroed too, or equal
    // formats could look different.
    std::memset(&format, 0, sizeof format);
    format.codecType = AUDIO_CODEC_PCM;
    format.sampleRate = static_cast<uint32_t>(inRate_);
    format.channels = static_cast<uint32_t>(outChannels_);
    format.channelMap = outChannels_ == 1 ? 0x1u : 0x3u;
    format.pcm.format = outBytesPerSample_ == 4 ? AUDIO_PCM_S32LE : AUDIO_PCM_S16LE;
    // Stereo S16 gives 2 * 2 = 4 bytes per sample frame, and at 48000 Hz 192000 bytes per second.
    format.pcm.blockAlign = static_cast<uint32_t>(outChannels_ * outBytesPerSample_);
    format.pcm.bytesPerSecond = format.pcm.blockAlign * format.sampleRate;
    if (std::memcmp(&format, &outFormat_, sizeof format) != 0) {
        outFormat_ = format;
        sink.setFormat(outFormat_);
    }
}

uint8_t* PcmConverter::reserveOutput(const AVFrame& frame, PcmSink& sink, size_t& bytes)
{
    bytes = 0;
    // The order matters: copyOnly_ describes this frame only once prepare has succeeded.
    if (frame.nb_samples <= 0 || !prepare(frame) || !copyOnly_) {
        return nullptr;
    }
    announce(sink);
    const size_t capacity = static_cast<size_t>(frame.nb_samples) * outFormat_.pcm.blockAlign;
    uint8_t* direct = sink.reservePcm(capacity);
    if (direct != nullptr) {
        bytes = capacity;
    }
    return direct;
}

bool PcmConverter::convert(const AVFrame& frame, PcmSink& sink)
{
    if (frame.nb_samples <= 0) {
        return true;
    }
    if (!prepare(frame)) {
        return false;
    }
    // swr_get_out_samples gives an upper bound, used to size the buffer; the real count comes from
    // swr_convert.
    const int outSamples = copyOnly_ ? frame.nb_samples : swr_get_out_samples(swr_, frame.nb_samples);
    if (outSamples <= 0) {
        return true;
    }
    announce(sink);

    const size_t capacity = static_cast<size_t>(outSamples) * outFormat_.pcm.blockAlign;
    // Copied frames are interleaved, so all channels lie in data[0] and capacity is the exact byte
    // count, not a bound.
    if (copyOnly_) {
        if (uint8_t* direct = sink.reservePcm(capacity)) {
            std::memcpy(direct, frame.data[0], capacity);
            sink.commitPcm(capacity);
        } else {
            sink.deliver(frame.data[0], capacity);
        }
        return true;
    }
    // Converted straight into the sink's buffer when it has room, else here.
    uint8_t* direct = sink.reservePcm(capacity);
    uint8_t* out = direct;
    if (out == nullptr) {
        if (pcm_.size() < capacity) {
            pcm_.resize(capacity);  // grows to the largest frame, then stays
        }
        out = pcm_.data();
    }
    // extended_data lists the plane of each channel for planar input, and the single buffer for
    // interleaved input.
    const int converted =
        swr_convert(swr_, &out, outSamples, const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    const size_t bytes = converted > 0 ? static_cast<size_t>(converted) * outFormat_.pcm.blockAlign : 0;
    // A reservation is committed even with 0 bytes after a failed conversion, so it does not stay
    // open; the local buffer is delivered only when it holds something.
    if (direct != nullptr) {
        sink.commitPcm(bytes);
    } else if (bytes != 0) {
        sink.deliver(out, bytes);
    }
    if (converted < 0) {
        std::fprintf(stderr, "audio: %s: conversion failed (%s)\n", name_, avErrorText(converted).c_str());
        return false;
    }
    return true;
}

}  // namespace host
}  // namespace audio
