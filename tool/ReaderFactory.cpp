/*
 * Turns a path into a reader in two steps: the suffix picks a codec code from a table, and the
 * code picks the reader class, with MP4 files looked into once more because their suffix does not
 * settle the codec. forecastInput goes through the same steps with the default options, stops at
 * the first that fails and keeps the reason in plain words. Readers are made with new, so whoever
 * asks for one owns it and must expect null for a code that none serves.
 */
#include "ReaderFactory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <memory>

#include "RunConfig.h"
#include "access/FieldReader.h"
#include "readers/AacAudioDataReader.h"
#include "readers/AlacAudioDataReader.h"
#include "readers/ApeAudioDataReader.h"
#include "readers/EacAudioDataReader.h"
#include "readers/FlacAudioDataReader.h"
#include "readers/Mp3AudioDataReader.h"
#include "readers/Mp4AacAudioDataReader.h"
#include "readers/Mp4Boxes.h"
#include "readers/OggAudioDataReader.h"
#include "readers/RaAudioDataReader.h"
#include "readers/WavAudioDataReader.h"
#include "readers/WmaAudioDataReader.h"

namespace {

struct SuffixRow {
    const char* suffix;
    NativeCodecType code;
};

// Searched in this order.
const SuffixRow kSuffixTable[] = {
    {"wav", NATIVE_CODEC_PCM}, {"pcm", NATIVE_CODEC_PCM},  {"mp3", NATIVE_CODEC_MPEG},  {"aac", NATIVE_CODEC_AAC},
    {"ac3", NATIVE_CODEC_EAC}, {"ec3", NATIVE_CODEC_EAC},  {"flac", NATIVE_CODEC_FLAC}, {"ogg", NATIVE_CODEC_OGG},
    {"ape", NATIVE_CODEC_APE}, {"wma", NATIVE_CODEC_WMA},  {"alac", NATIVE_CODEC_ALAC}, {"m4a", NATIVE_CODEC_ALAC},
    {"ra", NATIVE_CODEC_RA},   {"mp4", NATIVE_CODEC_ALAC}, {"m4b", NATIVE_CODEC_ALAC},  {"opus", NATIVE_CODEC_OGG},
    {"oga", NATIVE_CODEC_OGG},
};

// The MP4 reader for path: AAC when the audio track's sample entry is
// 'mp4a', else the ALAC reader, which reads 'alac' and refuses the rest.
AudioDataReader* createMp4Reader(const char* path)
{
    // The suffix table gives m4a, mp4, m4b and alac the same code, so only the file's content can
    // tell the two kinds apart here.
    if (mp4AudioEntryFormat(path) == fourcc("mp4a")) {
        return new Mp4AacAudioDataReader(path);
    }
    return new AlacAudioDataReader(path);
}

}  // namespace

// A const array at namespace scope is private to its source file by default; the extern
// declarations in the header give these three external linkage.
const char kNoSuffixReason[] = "the input's name has no suffix";
const char kUnusableRawPcmReason[] = "the raw PCM options describe no PCM";
const char kNoReaderReason[] = "the suffix names no format that vantrel reads";

NativeCodecType codecForSuffix(const char* suffix)
{
    if (suffix == nullptr) {
        return NATIVE_CODEC_UNKNOWN;
    }
    for (const SuffixRow& row : kSuffixTable) {
        // The whole suffix has to match: "FLAC" finds flac, while "fla" or ".flac" runs through
        // the table and ends as unknown.
        if (strcasecmp(suffix, row.suffix) == 0) {
            return row.code;
        }
    }
    return NATIVE_CODEC_UNKNOWN;
}

AudioDataReader* createReader(NativeCodecType code, const char* path, const AudioDataFormat& pcmFormat)
{
    switch (code) {
    case NATIVE_CODEC_PCM: return new WavAudioDataReader(path, pcmFormat, kPcmFrameDurationMs);
    // The suffix table gives only the first code of this family; the others select the same
    // reader.
    case NATIVE_CODEC_AAC:
    case NATIVE_CODEC_AAC + 1:
    case NATIVE_CODEC_AAC + 2:
    case NATIVE_CODEC_AAC_LAST: return new AacAudioDataReader(path);
    case NATIVE_CODEC_MPEG:
    case NATIVE_CODEC_MPEG_L3: return new Mp3AudioDataReader(path);
    case NATIVE_CODEC_EAC:
    case NATIVE_CODEC_EAC + 1:
    case NATIVE_CODEC_EAC_LAST: return new EacAudioDataReader(path);
    case NATIVE_CODEC_FLAC: return new FlacAudioDataReader(path);
    case NATIVE_CODEC_OGG: return new OggAudioDataReader(path);
    case NATIVE_CODEC_APE: return new ApeAudioDataReader(path);
    case NATIVE_CODEC_WMA: return new WmaAudioDataReader(path);
    case NATIVE_CODEC_ALAC: return createMp4Reader(path);
    case NATIVE_CODEC_RA: return new RaAudioDataReader(path);
    default:  // 0x20, 0x31, 0x32, the 0x40 family, -1 and every other value
        return nullptr;
    }
}

NativeCodecType decodedCodecOf(NativeCodecType suffixCode, const AudioDataReader& reader)
{
    // An MP4 file carries ALAC or AAC; every other container the one codec its suffix names.
    if (dynamic_cast<const Mp4AacAudioDataReader*>(&reader) != nullptr) {
        // For book.m4b with an 'mp4a' entry the suffix gave NATIVE_CODEC_ALAC, and the type of the
        // open reader corrects it.
        return NATIVE_CODEC_AAC;
    }
    return suffixCode;
}

AudioDataReader* createReaderForFile(const char* path)
{
    const char* suffix = fileSuffix(path);
    if (suffix == nullptr) {
        return nullptr;
    }
    RunConfig config;
    defaultRunConfig(&config);
    // An unknown suffix needs no test of its own: it becomes NATIVE_CODEC_UNKNOWN, for which
    // createReader returns null. Whether the new reader is valid is left for the caller to ask.
    return createReader(codecForSuffix(suffix), path, commandLinePcmFormat(config));
}

void describeInvalidReader(AudioDataReader* reader, const char* path, char* out, size_t size)
{
    const WavAudioDataReader* wav = dynamic_cast<const WavAudioDataReader*>(reader);
    // The refusal goes first because it is the most exact reason; a WAV reader that is invalid for
    // another cause falls through to the checks below.
    if (wav != nullptr && wav->isRefused()) {
        snprintf(out, size, "WAVE %s is not integer PCM", wav->getRefusal());
        return;
    }
    // O_NONBLOCK: a FIFO of that name must not hold the run here.
    const int fd = open(path, O_RDONLY | O_NONBLOCK);
    struct stat st {};
    // A directory can be opened read-only, so a successful open alone does not show a usable
    // input.
    const bool opened = fd >= 0 && fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    // Tests fd, not opened: the descriptor must also be closed when fstat failed or the path is a
    // directory.
    if (fd >= 0) {
        close(fd);
    }
    if (!opened) {
        snprintf(out, size, "the input could not be opened");
        return;
    }
    snprintf(out, size, "the input's header could not be used");
}

const char* noFrameReason(NativeCodecType code, AudioDataReader* reader)
{
    if (code == NATIVE_CODEC_RA) {
        return "RealAudio streams are described, not decoded";
    }
    if (code == NATIVE_CODEC_PCM && reader->getFrameLength() <= 0) {
        return "the sample format is not read, only mono or stereo PCM of 8, 16 or 32 bits";
    }
    return "the input held no frame to decode";
}

InputForecast forecastInput(const char* path)
{
    InputForecast forecast;
    const char* suffix = fileSuffix(path);
    forecast.code = codecForSuffix(suffix);
    // Set before the first return, so a caller can tell an unknown suffix from a known one whose
    // file fails later.
    forecast.knownSuffix = forecast.code != NATIVE_CODEC_UNKNOWN;
    if (suffix == nullptr) {
        snprintf(forecast.why, sizeof(forecast.why), "%s", kNoSuffixReason);
        return forecast;
    }
    RunConfig config;
    defaultRunConfig(&config);
    // Covers wav as well as pcm, since both suffixes share the code.
    if (forecast.code == NATIVE_CODEC_PCM && !checkRawPcmOptions(config)) {
        snprintf(forecast.why, sizeof(forecast.why), "%s", kUnusableRawPcmReason);
        return forecast;
    }
    // Owned here, so each return below deletes the reader; the forecast keeps only copied text and
    // plain values, no pointer into it.
    std::unique_ptr<AudioDataReader> reader(createReader(forecast.code, path, commandLinePcmFormat(config)));
    if (reader == nullptr) {
        snprintf(forecast.why, sizeof(forecast.why), "%s", kNoReaderReason);
        return forecast;
    }
    if (reader->isInvalid()) {
        describeInvalidReader(reader.get(), path, forecast.why, sizeof(forecast.why));
        return forecast;
    }
    // Only a valid reader is asked; on the earlier returns the code stays what the suffix gave.
    forecast.code = decodedCodecOf(forecast.code, *reader);
    // The driver's first frame: a run that reads none delivers no PCM.
    const AudioFrame* frame = reader->readFrame();
    if (frame == nullptr || frame->length < 1 || frame->data == nullptr) {
        snprintf(forecast.why, sizeof(forecast.why), "%s", noFrameReason(forecast.code, reader.get()));
        return forecast;
    }
    forecast.decodes = true;
    return forecast;
}
