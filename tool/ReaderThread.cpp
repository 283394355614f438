#include "ReaderThread.h"

#include <unistd.h>

#include <cstdio>

#include "ASTAssert.h"
#include "ASTFileAccess.h"
#include "CodecParameter.h"
#include "FieldCursor.h"
#include "RunReport.h"

using namespace audio;

namespace {

constexpr const char* kThreadName = "ASTDecoder-ReaderThread";
constexpr const char* kTrackName = "RealtimeTrack";
constexpr const char* kOutputName = "main";
constexpr int32_t kEmptyReadWarning = 10;  // warn when the count exceeds this
constexpr useconds_t kEmptyReadSleepUs = 8000;
constexpr uint32_t kTrackBufferDivisor = 128;
// Check numbers of the output-parameter checks, as the log reports them.
constexpr int kCheckResult = 322;
constexpr int kCheckCodec = 323;
constexpr int kCheckChannels = 324;

}  // namespace

// ---- AudioDataWriter -------------------------------------------------------

AudioDataWriter::AudioDataWriter(const char* path) : invalid(true), format{}, access(new ASTFileAccess())
{
    if (path != nullptr) {
        access->open(path, ACCESS_WRITE_ONLY | ACCESS_BASE);
    }
}

AudioDataWriter::~AudioDataWriter()
{
    access->close();
    delete access;
}

int32_t AudioDataWriter::getSampleRate()
{
    return format.sampleFrequency;
}

int32_t AudioDataWriter::getChannels()
{
    return static_cast<int32_t>(twoChannelCount(format.channelMap));
}

int32_t AudioDataWriter::bytesPerSample() const
{
    return static_cast<int32_t>(bytesPerSampleOf(format.pcm.bitDepth & 0xFF));
}

// ---- WavAudioDataWriter ----------------------------------------------------

WavAudioDataWriter::WavAudioDataWriter(const char* path, const AudioDataFormat& pcmFormat, bool withHeader)
    : AudioDataWriter(path), writeHeader(withHeader), savePath(path != nullptr ? path : "")
{
    format = pcmFormat;
    if (!access->isOpen()) {
        failed = true;
        return;
    }
    invalid = writeHeader ? !writeWavHeader() : false;
    failed = invalid;
    if (!failed) {
        output.reset(new OutputFile(access, frameBytes(), writeHeader));
    }
}

uint32_t WavAudioDataWriter::frameBytes() const
{
    return static_cast<uint32_t>(bytesPerSample()) * twoChannelCount(format.channelMap);
}

bool WavAudioDataWriter::writeWavHeader()
{
    const uint32_t channels = static_cast<uint32_t>(getChannels());
    const uint32_t sampleBytes = static_cast<uint32_t>(bytesPerSample());
    uint8_t wavHeader[kHeaderLength] = {};
    uint8_t* cursor = wavHeader;
    writeBytes(cursor, 4, 0x52494646, 1, "magicRIFF", 1);
    writeBytes(cursor, 4, 36, 0, "riffSize", 0);
    writeBytes(cursor, 4, 0x57415645, 1, "magicWAVE", 1);
    writeBytes(cursor, 4, 0x666D7420, 1, "magicfmt ", 1);
    writeBytes(cursor, 4, 16, 0, "formatSize", 0);
    writeBytes(cursor, 2, 1, 0, "compressionCode", 1);
    writeBytes(cursor, 2, channels, 0, "numChannels", 0);
    writeBytes(cursor, 4, static_cast<uint32_t>(getSampleRate()), 0, "sampleRate", 0);
    writeBytes(cursor, 4, static_cast<uint32_t>(getSampleRate()) * sampleBytes * channels, 0, "bytesPerSecond", 0);
    writeBytes(cursor, 2, sampleBytes * channels, 0, "blockAlign", 0);
    writeBytes(cursor, 2, sampleBytes * 8, 0, "bitsPerSample", 0);
    writeBytes(cursor, 4, 0x64617461, 1, "magicdata", 1);
    writeBytes(cursor, 4, 0, 0, "dataSize", 0);
    int32_t written = access->write(wavHeader, kHeaderLength);
    if (written < kHeaderLength) {
        printf("[AST][ERR]Failed to write:%d.\n", written);
        return false;
    }
    return true;
}

int32_t WavAudioDataWriter::write(const AudioFrame& frame)
{
    if (output == nullptr) {
        if (!access->isOpen()) {
            // The access says why (the file is not open); the count is -1.
            printf("[AST][ERR]Failed to write:%d.\n", access->write(frame.data, frame.length));
        }
        return 0;  // the output has already failed
    }
    int32_t written = 0;
    if (!output->append(frame.data, static_cast<uint32_t>(frame.length), &written)) {
        return failWrite(written);
    }
    return frame.length;
}

int32_t WavAudioDataWriter::failWrite(int32_t written)
{
    if (!failed) {
        printf("[AST][ERR]Failed to write:%d.\n", written);
    }
    failed = true;
    return 0;
}

uint8_t* WavAudioDataWriter::placeFor(int32_t length)
{
    return output != nullptr && length > 0 ? output->space(static_cast<uint32_t>(length)) : nullptr;
}

int32_t WavAudioDataWriter::writePlaced(int32_t length)
{
    int32_t written = 0;
    if (output == nullptr || length < 0 || !output->commit(static_cast<uint32_t>(length), &written)) {
        return failWrite(written);
    }
    return length;
}

bool WavAudioDataWriter::finish()
{
    if (finished) {
        return !failed;
    }
    finished = true;
    if (!access->isOpen()) {
        return false;
    }
    if (output != nullptr) {
        {
            OutputFile::Exclusive hold(*output);
            int32_t written = 0;
            if (!failed && !output->flushWithin(hold, &written)) {
                printf("[AST][ERR]Failed to write:%d.\n", written);
                failed = true;
            }
            if (writeHeader && !output->truncateToWholeFrames(hold)) {
                printf("[AST][ERR]Failed to truncate the saved file to whole sample frames.\n");
                failed = true;
            }
            delivered = output->bytesOnDisk(hold);
            if (writeHeader) {
                patchSizes();
            }
            output->markComplete(hold);
        }
        output->detach();
    }
    if (!access->close()) {
        char shown[256];
        copyPrintable(shown, sizeof(shown), savePath.c_str());
        printf("[AST][ERR]Failed to close file '%s'.\n", shown);
        failed = true;
    }
    return !failed;
}

void WavAudioDataWriter::patchSizes()
{
    // A header whose sizes stay 0 is not a usable WAVE file: every step that
    // keeps them from being patched fails the output.
    if (!access->seek64(0, ACCESS_SEEK_END)) {
        printf("[AST][ERR]Failed to seek to %d from %d, ret=%d.\n", 0, ACCESS_SEEK_END, 0);
        failed = true;
        return;
    }
    const int64_t position = access->tell64();
    if (position < 0) {
        printf("[AST][ERR]Failed to tell, ret=%lld.\n", static_cast<long long>(position));
        failed = true;
        return;
    }
    const WaveSizes sizes = waveSizesFor(position - kHeaderLength, frameBytes());
    if (!sizes.fits) {
        printf("[AST][WRN]Saved file of %lld bytes is too large for the WAVE sizes, both are set to 0xFFFFFFFF.\n",
               static_cast<long long>(position));
    }
    const struct {
        int64_t offset;
        uint32_t value;
        const char* fieldName;
    } patches[] = {
        {kRiffSizeOffset, sizes.riffSize, "riffSize"},
        {kDataSizeOffset, sizes.dataSize, "dataSize"},
    };
    for (const auto& patch : patches) {
        if (!access->seek64(patch.offset, ACCESS_SEEK_SET)) {
            printf("[AST][ERR]Failed to seek to %d from %d, ret=%d.\n", static_cast<int>(patch.offset), ACCESS_SEEK_SET,
                   0);
            failed = true;
            return;
        }
        uint8_t field[4] = {};
        uint8_t* cursor = field;
        writeBytes(cursor, 4, patch.value, 0, patch.fieldName, 0);
        int32_t written = access->write(field, 4);
        if (written < 4) {
            printf("[AST][ERR]Failed to write:%d.\n", written);
            failed = true;
        }
    }
}

WavAudioDataWriter::~WavAudioDataWriter()
{
    finish();
}

// ---- TrackWriter -----------------------------------------------------------

TrackWriter::TrackWriter(const AudioDataFormat& pcmFormat)
    : AudioDataWriter(nullptr), track(nullptr), trackName(kTrackName)
{
    format = pcmFormat;
    audio_codec_parameter_t param{};
    fillCodecParameter(&param, NATIVE_CODEC_PCM, format);
    track = SPAudioTrack::create(trackName, kOutputName, &param, formatBytesPerSecond(format) / kTrackBufferDivisor);
    if (track == nullptr) {
        printf("[AST][ERR]Failed to create audio track(%s).\n", trackName);
        return;
    }
    SPAudioSetting::Source* source = SPAudioSetting::createSource();
    if (source != nullptr) {
        if (source->selectOutput(kOutputName, trackName) != 0) {
            printf("[AST][WRN]Failed to select output source for audio track(%s).\n", trackName);
        }
        SPAudioSetting::destroy(source);
    }
    if (track->clear() != 0) {
        printf("[AST][ERR]Failed to clear audio track before start(%s).\n", trackName);
    }
    if (track->start() != 0) {
        printf("[AST][ERR]Failed to start audio track(%s).\n", trackName);
        SPAudioTrack::destroy(track);
        track = nullptr;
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
    return frame.length - remaining;
}

TrackWriter::~TrackWriter()
{
    if (track != nullptr) {
        if (track->stop() != 0) {
            printf("[AST][WRN]Failed to stop audio track(%s).\n", trackName);
        }
        SPAudioTrack::destroy(track);
        track = nullptr;
    }
}

// ---- ReaderThread ----------------------------------------------------------

ReaderThread::ReaderThread(SPAudioDecoder* audioDecoder, OutputTarget output)
    : ASTThread(kThreadName, kPriority), decoder(audioDecoder), target(std::move(output)), writer(nullptr), pcmBuffer{}
{
}

ReaderThread::~ReaderThread()
{
    // The body must be over before its writer goes (a no-op after the driver's join).
    stopAndJoin();
    delete writer;
    writer = nullptr;
}

int32_t ReaderThread::createWriter()
{
    audio_codec_parameter_t asParam{};
    int32_t ret = decoder->getOutputParameter(&asParam);
    printf("[AST][INF]Encode params:codec=%d sampleRate=%d chanels=%d channelMap=%d pcm.format=%d.\n",
           static_cast<int>(asParam.codecType), static_cast<int>(asParam.sampleRate),
           static_cast<int>(asParam.channels), static_cast<int>(asParam.channelMap), asParam.pcm.format);
    AST_ASSERT_AT(ret == 0, kCheckResult);
    AST_ASSERT_AT(asParam.codecType == AUDIO_CODEC_PCM, kCheckCodec);
    AST_ASSERT_AT(asParam.channels || asParam.channelMap, kCheckChannels);

    NativeCodecType code = NATIVE_CODEC_UNKNOWN;
    AudioDataFormat pcmFormat{};
    readCodecParameter(asParam, &code, &pcmFormat);
    if (code != NATIVE_CODEC_PCM) {
        printf("[AST][ERR]Native current encode type(%d) is unsupported so far.\n", code);
        return -1;
    }
    switch (target.kind) {
    case OutputTarget::Kind::Track: writer = new TrackWriter(pcmFormat); break;
    case OutputTarget::Kind::RawFile: writer = new WavAudioDataWriter(target.path.c_str(), pcmFormat, false); break;
    case OutputTarget::Kind::WaveFile: writer = new WavAudioDataWriter(target.path.c_str(), pcmFormat, true); break;
    }
    runReport.outputRate(static_cast<uint32_t>(writer->getSampleRate()) * static_cast<uint32_t>(writer->getChannels()) *
                         static_cast<uint32_t>(writer->bytesPerSample()));
    return 0;
}

bool ReaderThread::deliver(const uint8_t* chunk, int32_t got)
{
    if (writer == nullptr && createWriter() != 0) {
        return false;
    }
    if (writer == nullptr) {
        return true;
    }
    const int32_t taken = chunk == pcmBuffer ? writer->write(AudioFrame{pcmBuffer, got}) : writer->writePlaced(got);
    if (taken != got) {
        printf("[AST][WRN]Failed to write PCM data.\n");
        return false;
    }
    runReport.pcmWritten(static_cast<uint32_t>(got));
    return true;
}

void ReaderThread::run()
{
    while (running.load()) {
        // The decoder copies the chunk straight into the writer's own buffer
        // when it has room, else into pcmBuffer.
        uint8_t* place = writer != nullptr ? writer->placeFor(kPcmChunk) : nullptr;
        uint8_t* chunk = place != nullptr ? place : pcmBuffer;
        int32_t got = decoder->readData(chunk, kPcmChunk, 0);
        if (got > 0) {
            if (!deliver(chunk, got)) {
                outputFailed.store(true);
                return;
            }
        } else {
            if (++emptyReadCount > kEmptyReadWarning) {
                printf("[AST][WRN]Failed to read PCM data.\n");
                emptyReadCount = 0;
            }
            usleep(kEmptyReadSleepUs);
        }
    }
}

bool ReaderThread::finishOutput()
{
    bool ok = !outputFailed.load();
    if (writer != nullptr) {
        ok = writer->finish() && ok;
        runReport.pcmDelivered(writer->bytesDelivered());
        delete writer;
        writer = nullptr;
    }
    return ok;
}
