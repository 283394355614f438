#pragma once

#include <cstdint>

#include "AudioDataWriter.h"
#include "ServiceHandle.h"
#include "audio/AudioService.h"

// Plays PCM on the audio service's track "RealtimeTrack" routed to "main".
class TrackWriter final : public AudioDataWriter {
public:
    explicit TrackWriter(const AudioDataFormat& format);
    ~TrackWriter() override;

    int32_t write(const AudioFrame& frame) override;
    bool finish() override { return !invalid; }

private:
    ServiceHandle<audio::SPAudioTrack> track;  // none when it could not be created or started
    const char* trackName;
};
