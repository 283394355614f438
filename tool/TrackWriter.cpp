/*
 * Plays PCM frames on an audio track of the service. The constructor creates the track, routes it,
 * clears it and starts it, and sets invalid to false as its last step. A track that can't be
 * created or started leaves the member null, the state that write() and the destructor test for.
 * write() hands over a frame piece by piece, since the track may take less than it is offered.
 */
#include "TrackWriter.h"

#include <cstdio>

#include "CodecParameter.h"

using namespace audio;

namespace {

constexpr const char* kTrackName = "RealtimeTrack";
constexpr const char* kOutputName = "main";
constexpr uint32_t kTrackBufferDivisor = 128;

// Routes the track to the output through a setting source of its own.
void routeToOutput(const char* trackName)
{
    const ServiceHandle<SPAudioSetting::Source, SPAudioSetting> source(SPAudioSetting::createSource());
    if (source != nullptr && source->selectOutput(kOutputName, trackName) != 0) {
        printf("[AST][WRN]Failed to select output source for audio track(%s).\n", trackName);
    }
}

}  // namespace

TrackWriter::TrackWriter(const AudioDataFormat& pcmFormat) : AudioDataWriter(nullptr), trackName(kTrackName)
{
    format = pcmFormat;
    audio_codec_parameter_t param{};
    fillCodecParameter(&param, NATIVE_CODEC_PCM, format);
    // At 192000 bytes a second the last argument is 1500.
    track.reset(
        SPAudioTrack::create(trackName, kOutputName, &param, formatBytesPerSecond(format) / kTrackBufferDivisor));
    if (track == nullptr) {
        printf("[AST][ERR]Failed to create audio track(%s).\n", trackName);
        return;
    }
    routeToOutput(trackName);
    if (track->clear() != 0) {
        printf("[AST][ERR]Failed to clear audio track before start(%s).\n", trackName);
    }
    if (track->start() != 0) {
        printf("[AST][ERR]Failed to start audio track(%s).\n", trackName);
        // Without a track, write() takes nothing and the destructor does not try to stop one that
        // never started.
        track.reset();
        return;
    }
    invalid = false;
}

int32_t TrackWriter::write(const AudioFrame& frame)
{
    if (track == nullptr) {
        return 0;  // nothing taken: the output thread ends with its warning
    }
    const uint8_t* data = frame.data;
    int32_t remaining = frame.length;
    while (remaining > 0) {
        int32_t taken = track->writeData(data, static_cast<uint32_t>(remaining), 1);
        if (taken < 0) {
            printf("[AST][ERR]Failed to write data(%s).\n", trackName);
            break;
        }
        data += taken;
        remaining -= taken;
        delivered += taken;
    }
    // Includes what was taken before an error: if 1500 of 4096 bytes went out, the result is 1500,
    // which tells the caller the frame was cut short.
    return frame.length - remaining;
}

TrackWriter::~TrackWriter()
{
    // The track is stopped here and destroyed with the member.
    if (track != nullptr && track->stop() != 0) {
        printf("[AST][WRN]Failed to stop audio track(%s).\n", trackName);
    }
}
