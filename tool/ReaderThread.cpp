/*
 * Moves decoded PCM from the decoder to a file or track writer on a thread of its own. Each pass
 * of run() reads one chunk and deliver() hands it on, making the writer when the first PCM arrives
 * from the format the decoder then reports. A failed delivery ends the loop and is kept in
 * outputFailed. finishOutput() uses the writer without a lock, so it must come after the join.
 */
#include "ReaderThread.h"

#include <unistd.h>

#include <cstdio>

#include "CodecParameter.h"
#include "RunReport.h"
#include "TrackWriter.h"
#include "WavAudioDataWriter.h"
#include "format/ASTAssert.h"

using namespace audio;

namespace {

constexpr const char* kThreadName = "ASTDecoder-ReaderThread";
// The eleventh empty read warns and restarts the count, so with 8 ms of sleep after each, a
// stalled decoder gives a warning about every 88 ms.
constexpr int32_t kEmptyReadWarning = 10;  // warn when the count exceeds this
constexpr useconds_t kEmptyReadSleepUs = 8000;
// Check numbers of the output-parameter checks, as the log reports them.
constexpr int kCheckResult = 322;
constexpr int kCheckCodec = 323;
constexpr int kCheckChannels = 324;

}  // namespace

ReaderThread::ReaderThread(SPAudioDecoder* audioDecoder, OutputTarget output)
    : ASTThread(kThreadName, kPriority), decoder(audioDecoder), target(std::move(output)), pcmBuffer{}
{
}

ReaderThread::~ReaderThread()
{
    // The body must be over before its writer goes with the member (a no-op
    // after the driver's join).
    stopAndJoin();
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
    // The -1 goes up through deliver() to run(), which marks the output failed and ends the
    // thread.
    if (code != NATIVE_CODEC_PCM) {
        printf("[AST][ERR]Native current encode type(%d) is unsupported so far.\n", code);
        return -1;
    }
    if (target.kind == OutputTarget::Kind::Track) {
        writer = std::make_unique<TrackWriter>(pcmFormat);
    } else {
        const bool waveHeader = target.kind == OutputTarget::Kind::WaveFile;
        writer = std::make_unique<WavAudioDataWriter>(target.path.c_str(), pcmFormat, waveHeader);
    }
    // PCM bytes per second: 44100 Hz, 2 channels and 2 bytes per sample give 176400.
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
    // The pointer tells where the bytes lie: in pcmBuffer they still have to be passed over,
    // elsewhere they are already in the writer's buffer and their count is enough.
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
        // The first pass uses pcmBuffer, as no writer exists yet. Room is asked for a full
        // kPcmChunk because the read may fill all of it.
        uint8_t* chunk = place != nullptr ? place : pcmBuffer;
        int32_t got = decoder->readData(chunk, kPcmChunk, 0);
        // Zero and negative results both count as an empty read; neither ends the loop.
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
        // finish() stands left of && so that it runs even after an earlier failure.
        ok = writer->finish() && ok;
        // The count lives in the writer, so it is fetched before reset() destroys it.
        runReport.pcmDelivered(writer->bytesDelivered());
        writer.reset();
    }
    return ok;
}
