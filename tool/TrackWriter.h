#pragma once

#include <cstdint>

#include "AudioDataWriter.h"
#include "audio/AudioService.h"

// Plays PCM on the audio service's track "RealtimeTrack" routed to "main".
class TrackWriter final : public AudioDataWriter {
public:
    explicit TrackWriter(const AudioDataFormat& format);
    ~TrackWriter() override;

    int32_t write(const AudioFrame& frame) override;
    bool finish() override { return !invalid; }

private:
    audio::SPAudioTrack* track;
    const char* trackName;
};
