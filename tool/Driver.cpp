#include "Driver.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AudioDataReader.h"
#include "CodecParameter.h"
#include "FieldCursor.h"
#include "ReaderFactory.h"
#include "ReaderThread.h"
#include "RunReport.h"
#include "Signals.h"
#include "audio/AudioService.h"

namespace {

constexpr int32_t kFailure = -1;
constexpr unsigned kSettleSeconds = 1;
constexpr unsigned kFinishPollSeconds = 1;

const char kHelpText[] = "\n"
                         "NAME\n"
                         "    vantrel\n"
                         "\n"
                         "SYNOPSIS\n"
                         "    vantrel [OPTION]...\n"
                         "\n"
                         "DESCRIPTION\n"
                         "    Using audio service to decode audio files to PCM raw data,\n"
                         "    PCM/MP3/AAC/EAC/OGG/FLAC/APE/RA/WMA/ALAC are supported.\n"
                         "    Mandatory arguments to long options are mandatory for short options too.\n"
                         "\n"
                         "    -g, --progress=progressName [default=NULL]\n"
                         "      Name of current progress, max length 16 bytes(include '\\0').\n"
                         "\n"
                         "    -n, --name=decoderName [default=decoder0]\n"
                         "      Name of audio decoder.\n"
                         "    -f, --file=decodeFileName [default=NULL]\n"
                         "      Full file name expected to decode, please include a SUFFIX to choose a CODEC type.\n"
                         "      '.pcm/.wav/.mp3/.aac/.ac3/.ec3/.ogg/.flac/.ape/.ra/.wma/.m4a'\n"
                         "    -v, --save=saveFileName [default=NULL]\n"
                         "      Full file name expected to save, SUFFIX is '.pcm' ONLY.\n"
                         "      For '-v' is inexistent, decode to track will be activated.\n"
                         "    -s, --sample=sampleFrequency [default=44100]\n"
                         "      Sample frequency of audio data, 4000Hz-192000Hz.\n"
                         "      '.pcm' ONLY is necessory.\n"
                         "    -c, --channel=channel [default=2]\n"
                         "      Channel mode of audio data.\n"
                         "      '.pcm' ONLY is necessory.\n"
                         "\n"
                         "      1   - Mono\n"
                         "      2   - Stereo\n"
                         "    -b, --bit=bitDepth [default=16]\n"
                         "      Bit depth of audio data.\n"
                         "      '.pcm' ONLY is necessory.\n"
                         "\n"
                         "      8  - Unsigned 8-bits\n"
                         "      16 - Signed 16-bits Little Endian\n"
                         "      32 - Signed 32-bits Little Endian\n"
                         "      Refer to source code to learn about more type of 'bitDepth'.\n"
                         "    -h, --help\n"
                         "      Help specification.\n"
                         "\n"
                         "  EXIT STATUS\n"
                         "    0  - No error.\n"
                         "    -1 - Errors happen.\n"
                         "\n";

// Checks in order; every failing check prints its line. False rejects the run.
bool checkConfig(const RunConfig& config)
{
    bool accepted = true;
    if (config.progressName[0] == '\0') {
        printf("[AST][ERR]Invalid progress name, please input a valid value.\n");
        accepted = false;
    }
    if (config.decoderName[0] == '\0') {
        printf("[AST][ERR]Invalid track name, please input a valid value.\n");
        accepted = false;
    }
    if (config.decodeFileName[0] == '\0') {
        printf("[AST][ERR]Invalid file name, please input a valid value.\n");
        accepted = false;
    }
    // A path longer than its field is refused: a cut one names another file.
    if (!checkPaths(config)) {
        accepted = false;
    }
    if (config.saveFileName[0] == '\0') {
        printf("[AST][ERR]Inexistent save file name, decode to track will be activated.\n");
    }
    return accepted;
}

void sleepSeconds(unsigned seconds)
{
    // Signals interrupt sleep; finish the full wait anyway.
    unsigned left = seconds;
    while (left > 0) {
        left = sleep(left);
    }
}

// Feed loop; false when the decoder accepted a count other than the frame's.
bool feedFrames(AudioDataReader* reader, audio::SPAudioDecoder* decoder)
{
    for (;;) {
        AudioFrame* frame = reader->readFrame();
        if (frame->length >= 1 && frame->data != nullptr) {
            runReport.frameRead();
        }
        if (runReport.progressDue()) {
            runReport.progress(reader->readShare());  // asks the file for its position
        }
        if (frame->length < 1 || frame->data == nullptr || stopRequested.load()) {
            return true;
        }
        int32_t accepted = decoder->writeData(frame->data, static_cast<uint32_t>(frame->length), 1);
        if (accepted != frame->length) {
            printf("[AST][ERR]Failed to write audio data.\n");
            return false;
        }
    }
}

}  // namespace

void printHelp()
{
    fputs(kHelpText, stdout);
}

bool isSameFile(const char* inputPath, const char* savePath)
{
    if (strcmp(inputPath, savePath) == 0) {
        return true;
    }
    struct stat input;
    struct stat save;
    if (stat(inputPath, &input) != 0 || stat(savePath, &save) != 0) {
        return false;
    }
    return input.st_dev == save.st_dev && input.st_ino == save.st_ino;
}

namespace {

// The run after the report's clock started; see runVantrel.
int32_t run(int argc, const char* const* argv)
{
    // Every complete line leaves at once, so a crash report written with
    // write(2) never overtakes or loses what was printed before it.
    makeStdoutLineBuffered();
    // A reader of the log that goes away (`vantrel ... | head -1`) must not
    // kill the run and cut the save short: lines to it are lost, and a save
    // file that is itself a closed pipe fails its checked write.
    signal(SIGPIPE, SIG_IGN);

    if (installSignalHandlers(astSignalHandler) != 0) {
        printf("[AST][ERR]Failed to init signal.\n");
        return kFailure;
    }

    RunConfig config;
    defaultRunConfig(&config);
    bool accepted = parseArguments(&config, argc, argv);
    accepted = checkConfig(config) && accepted;
    if (!accepted) {
        printHelp();
        printf("[AST][ERR]Failed to parse arg.\n");
        return kFailure;
    }

    // Names from the command line are shown as the log shows bytes from files.
    char progressShown[sizeof(config.progressName)];
    char decoderShown[sizeof(config.decoderName)];
    char inputShown[sizeof(config.decodeFileName)];
    char saveShown[sizeof(config.saveFileName)];
    copyPrintable(progressShown, sizeof(progressShown), config.progressName);
    copyPrintable(decoderShown, sizeof(decoderShown), config.decoderName);
    copyPrintable(inputShown, sizeof(inputShown), config.decodeFileName);
    copyPrintable(saveShown, sizeof(saveShown), config.saveFileName);
    printf("[AST][INF]Args:\nprogressName:%s\nname=%s\ndecodeFile=%s\nsaveFile=%s\n", progressShown, decoderShown,
           inputShown, saveShown);
    prctl(PR_SET_NAME, config.progressName, 0, 0, 0);
    runReport.describe(config.decodeFileName);

    const bool toFile = config.saveFileName[0] != '\0';
    // Opening the save file truncates it: refuse it when it is the input.
    if (toFile && isSameFile(config.decodeFileName, config.saveFileName)) {
        printf("[AST][ERR]Save file is the input file(%s).\n", saveShown);
        runReport.fail("the save file is the input file");
        return kFailure;
    }

    const char* suffix = fileSuffix(config.decodeFileName);
    if (suffix == nullptr) {
        printf("[AST][ERR]Unknown file type.\n");
        runReport.fail("the input's name has no suffix");
        return kFailure;
    }
    const bool inputIsWav = strcmp(suffix, "wav") == 0;
    const NativeCodecType code = codecForSuffix(suffix);
    char suffixShown[sizeof(config.decodeFileName)];
    copyPrintable(suffixShown, sizeof(suffixShown), suffix);
    printf("[AST][INF]File suffix=%s, codec=%d.\n", suffixShown, code);
    runReport.setCodec(code);
    // Raw PCM is read with the numbers of -s, -c and -b: numbers that
    // describe no PCM would make a run that reads no frame.
    if (code == NATIVE_CODEC_PCM && !checkRawPcmOptions(config)) {
        runReport.fail("the raw PCM options describe no PCM");
        return kFailure;
    }

    AudioDataReader* reader = createReader(code, config.decodeFileName, commandLinePcmFormat(config));
    if (reader == nullptr) {
        printf("[AST][ERR]Failed to create audio data reader.\n");
        runReport.fail("the suffix names no format that vantrel reads");
        return kFailure;
    }
    if (reader->isInvalid()) {
        printf("[AST][ERR]Invalid audio data reader.\n");
        char why[128];
        describeInvalidReader(reader, config.decodeFileName, why, sizeof(why));
        runReport.fail("%s", why);
        delete reader;
        return kFailure;
    }

    audio::audio_codec_parameter_t param{};
    fillCodecParameter(&param, code, *reader->getFormat());

    audio::SPAudioDecoder* decoder = nullptr;
    if (config.decoderName[0] == '\0') {
        printf("[AST][ERR]Invalid name for decoder.\n");
    } else {
        decoder = audio::SPAudioDecoder::create(&param);
    }
    if (decoder == nullptr) {
        printf("[AST][ERR]Failed to create audio decoder(%s).\n", decoderShown);
        runReport.fail("the audio service made no decoder for the input");
        delete reader;
        return kFailure;
    }

    sleepSeconds(kSettleSeconds);

    // The output is decided here, once: a file (with a WAVE header when the
    // input's suffix is exactly "wav") or the audio track.
    OutputTarget target = toFile ? OutputTarget::file(config.saveFileName, inputIsWav) : OutputTarget::track();
    ReaderThread* output = new ReaderThread(decoder, std::move(target));
    if (!output->start()) {
        printf("[AST][ERR]Failed to start pcm data reader thread.\n");
        runReport.fail("the output thread did not start");
        delete output;
        delete reader;
        audio::SPAudioDecoder::destroy(decoder);
        return kFailure;
    }

    int32_t result = kFailure;
    if (feedFrames(reader, decoder)) {
        printf("[AST][WRN]Read audio data stopped.\n");
        decoder->notifyEndOfStream();
        do {
            printf("[AST][INF]Decoder(%s) is working still, waiting...\n", decoderShown);
            sleepSeconds(kFinishPollSeconds);
            if (runReport.progressDue()) {
                runReport.progress(reader->readShare());
            }
        } while (decoder->isFinished() == 0);
        result = 0;
    } else {
        runReport.fail("the decoder did not take a whole frame");
    }

    output->stopAndJoin();
    // A run whose output failed (no file, a failed write, no track) is not complete.
    if (!output->finishOutput()) {
        runReport.fail(toFile ? "the save file could not be written" : "the audio track could not play");
        result = kFailure;
    }
    // Nor is one that delivered no PCM: then nothing was decoded.
    if (result == 0 && runReport.pcmBytesWritten() == 0) {
        if (stopRequested.load()) {
            runReport.fail("stopped by SIGUSR1 before any PCM was written");
        } else if (runReport.framesRead() == 0) {
            runReport.fail("%s", noFrameReason(code, reader));
        } else {
            runReport.fail("the decoder gave no PCM for the %lld frames it was given",
                           static_cast<long long>(runReport.framesRead()));
        }
        result = kFailure;
    }
    delete output;
    delete reader;
    audio::SPAudioDecoder::destroy(decoder);
    return result;
}

}  // namespace

int32_t runVantrel(int argc, const char* const* argv)
{
    runReport.start();
    const int32_t result = run(argc, argv);
    runReport.finish();
    return result;
}
