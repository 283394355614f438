// Mapping between the tool's stream description and the audio service's
// codec parameter record.
#pragma once

#include <cstdint>

#include "audio/AudioService.h"
#include "format/AudioDataFormat.h"
#include "format/StreamTrim.h"

// Fills an already zeroed record from code and format.
void fillCodecParameter(audio::audio_codec_parameter_t* param, NativeCodecType code, const AudioDataFormat& format);

// Puts the container's trim into the unused bytes of an Ogg or AAC record
// filled by fillCodecParameter; other codes and an unknown trim leave the
// record as it is.
void fillStreamTrim(audio::audio_codec_parameter_t* param, NativeCodecType code, const StreamTrim& trim);
// The container's depth (AudioDataReader::getStreamDepth) into a FLAC record.
void fillStreamDepth(audio::audio_codec_parameter_t* param, NativeCodecType code, uint32_t depth);

// Reads the service's record into code and format (format already zeroed by the caller).
void readCodecParameter(const audio::audio_codec_parameter_t& param, NativeCodecType* code, AudioDataFormat* format);

// Channel count (1..8) x sample frequency x bytes per sample, in unsigned 32-bit arithmetic.
uint32_t formatBytesPerSecond(const AudioDataFormat& format);

// The single tables, exposed for the tests.
uint32_t serviceCodecOf(NativeCodecType code);
NativeCodecType nativeCodecOf(uint32_t codecType);
uint32_t speakerMaskOf(uint32_t channelMap);
int32_t servicePcmFormatOf(int32_t bitDepth);
int32_t toolPcmCodeOf(int32_t pcmFormat);
