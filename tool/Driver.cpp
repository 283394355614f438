#include "Driver.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "CodecParameter.h"
#include "ReaderFactory.h"
#include "ReaderThread.h"
#include "RunReport.h"
#include "ServiceHandle.h"
#include "Signals.h"
#include "access/FieldCursor.h"
#include "audio/AudioService.h"
#include "readers/AudioDataReader.h"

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

// True when the PCM is saved to a file, false when it plays on the track.
bool savesToFile(const RunConfig& config)
{
    return config.saveFileName[0] != '\0';
}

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
    if (!savesToFile(config)) {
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

// The command-line names as the log shows them, every byte that is not
// printable ASCII as '.', as bytes from files are.
struct ShownNames {
    explicit ShownNames(const RunConfig& config)
    {
        copyPrintable(progress, sizeof(progress), config.progressName);
        copyPrintable(decoder, sizeof(decoder), config.decoderName);
        copyPrintable(input, sizeof(input), config.decodeFileName);
        copyPrintable(save, sizeof(save), config.saveFileName);
    }
    char progress[sizeof(RunConfig::progressName)];
    char decoder[sizeof(RunConfig::decoderName)];
    char input[sizeof(RunConfig::decodeFileName)];
    char save[sizeof(RunConfig::saveFileName)];
};

using Decoder = ServiceHandle<audio::SPAudioDecoder>;

// Line-buffered output, SIGPIPE ignored and the signal handlers installed;
// false after its line when the handlers could not be.
bool prepareProcess()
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
        return false;
    }
    return true;
}

// Defaults, the command line and its checks; a rejected run gets the help.
bool configure(RunConfig* config, int argc, const char* const* argv)
{
    defaultRunConfig(config);
    bool accepted = parseArguments(config, argc, argv);
    accepted = checkConfig(*config) && accepted;
    if (!accepted) {
        printHelp();
        printf("[AST][ERR]Failed to parse arg.\n");
    }
    return accepted;
}

void announce(const RunConfig& config, const ShownNames& shown)
{
    // Described before the first line, which blocks on a standard output that
    // nobody reads: a crash path then still has a summary to write.
    runReport.describe(config.decodeFileName);
    printf("[AST][INF]Args:\nprogressName:%s\nname=%s\ndecodeFile=%s\nsaveFile=%s\n", shown.progress, shown.decoder,
           shown.input, shown.save);
    prctl(PR_SET_NAME, config.progressName, 0, 0, 0);
}

// Opening the save file truncates it: false, after its line, when it is the input.
bool saveFileUsable(const RunConfig& config, const ShownNames& shown)
{
    if (savesToFile(config) && isSameFile(config.decodeFileName, config.saveFileName)) {
        printf("[AST][ERR]Save file is the input file(%s).\n", shown.save);
        runReport.fail("the save file is the input file");
        return false;
    }
    return true;
}

// The suffix line with code, which the summary names too.
void announceCodec(const RunConfig& config, NativeCodecType code)
{
    char suffixShown[sizeof(config.decodeFileName)];
    copyPrintable(suffixShown, sizeof(suffixShown), fileSuffix(config.decodeFileName));
    printf("[AST][INF]File suffix=%s, codec=%d.\n", suffixShown, code);
    runReport.setCodec(code);
}

// The codec of the input's suffix, and whether the suffix is exactly "wav"
// (which gives the save file a WAVE header); false after its line when the
// name has no suffix or raw PCM options describe no PCM.
bool chooseCodec(const RunConfig& config, NativeCodecType* code, bool* inputIsWav)
{
    const char* suffix = fileSuffix(config.decodeFileName);
    if (suffix == nullptr) {
        printf("[AST][ERR]Unknown file type.\n");
        runReport.fail("%s", kNoSuffixReason);
        return false;
    }
    *inputIsWav = strcmp(suffix, "wav") == 0;
    *code = codecForSuffix(suffix);
    announceCodec(config, *code);
    // Raw PCM is read with the numbers of -s, -c and -b: numbers that
    // describe no PCM would make a run that reads no frame.
    if (*code == NATIVE_CODEC_PCM && !checkRawPcmOptions(config)) {
        runReport.fail("%s", kUnusableRawPcmReason);
        return false;
    }
    return true;
}

// The reader of code, or none after its line when no reader serves code or
// the reader is invalid.
std::unique_ptr<AudioDataReader> openReader(NativeCodecType code, const RunConfig& config)
{
    std::unique_ptr<AudioDataReader> reader(createReader(code, config.decodeFileName, commandLinePcmFormat(config)));
    if (reader == nullptr) {
        printf("[AST][ERR]Failed to create audio data reader.\n");
        runReport.fail("%s", kNoReaderReason);
        return nullptr;
    }
    if (reader->isInvalid()) {
        printf("[AST][ERR]Invalid audio data reader.\n");
        char why[128];
        describeInvalidReader(reader.get(), config.decodeFileName, why, sizeof(why));
        runReport.fail("%s", why);
        return nullptr;
    }
    return reader;
}

// A decoder for code and the reader's format, or none after its line.
Decoder createDecoder(NativeCodecType code, AudioDataReader& reader, const RunConfig& config, const ShownNames& shown)
{
    audio::audio_codec_parameter_t param{};
    fillCodecParameter(&param, code, *reader.getFormat());
    fillStreamTrim(&param, code, reader.getStreamTrim());
    fillStreamDepth(&param, code, reader.getStreamDepth());
    Decoder decoder;
    if (config.decoderName[0] == '\0') {
        printf("[AST][ERR]Invalid name for decoder.\n");
    } else {
        decoder.reset(audio::SPAudioDecoder::create(&param));
    }
    if (decoder == nullptr) {
        printf("[AST][ERR]Failed to create audio decoder(%s).\n", shown.decoder);
        runReport.fail("the audio service made no decoder for the input");
    }
    return decoder;
}

// The output thread, started, or none after its line. The output is decided
// here, once: a file (with a WAVE header when the input's suffix is exactly
// "wav") or the audio track.
std::unique_ptr<ReaderThread> startOutput(audio::SPAudioDecoder* decoder, const RunConfig& config, bool inputIsWav)
{
    OutputTarget target =
        savesToFile(config) ? OutputTarget::file(config.saveFileName, inputIsWav) : OutputTarget::track();
    auto output = std::make_unique<ReaderThread>(decoder, std::move(target));
    if (!output->start()) {
        printf("[AST][ERR]Failed to start pcm data reader thread.\n");
        runReport.fail("the output thread did not start");
        return nullptr;
    }
    return output;
}

// Feeds every frame, then tells the decoder that the input has ended and
// waits until it has finished; false when a frame was not taken whole.
bool decodeAll(AudioDataReader* reader, audio::SPAudioDecoder* decoder, const ShownNames& shown)
{
    if (!feedFrames(reader, decoder)) {
        runReport.fail("the decoder did not take a whole frame");
        return false;
    }
    printf("[AST][WRN]Read audio data stopped.\n");
    decoder->notifyEndOfStream();
    do {
        printf("[AST][INF]Decoder(%s) is working still, waiting...\n", shown.decoder);
        sleepSeconds(kFinishPollSeconds);
        if (runReport.progressDue()) {
            runReport.progress(reader->readShare());
        }
    } while (decoder->isFinished() == 0);
    return true;
}

// After the join: false when the output failed (no file, a failed write,
// no track), for a run that is then not complete.
bool outputCompleted(ReaderThread& output, const RunConfig& config)
{
    if (output.finishOutput()) {
        return true;
    }
    runReport.fail(savesToFile(config) ? "the save file could not be written" : "the audio track could not play");
    return false;
}

// False, with the reason, when the run delivered no PCM: then nothing was decoded.
bool deliveredPcm(NativeCodecType code, AudioDataReader* reader)
{
    if (runReport.pcmBytesWritten() != 0) {
        return true;
    }
    if (stopRequested.load()) {
        runReport.fail("stopped by SIGUSR1 before any PCM was written");
    } else if (runReport.framesRead() == 0) {
        runReport.fail("%s", noFrameReason(code, reader));
    } else {
        runReport.fail("the decoder gave no PCM for the %lld frames it was given",
                       static_cast<long long>(runReport.framesRead()));
    }
    return false;
}

// The run after the report's clock started; see runVantrel. Each step prints
// its own lines. However it ends, what it made goes in the teardown's order:
// the output thread (joined first), the reader, the decoder, which are
// therefore declared in the opposite order.
int32_t run(int argc, const char* const* argv)
{
    if (!prepareProcess()) {
        return kFailure;
    }
    RunConfig config;
    if (!configure(&config, argc, argv)) {
        return kFailure;
    }
    const ShownNames shown(config);
    announce(config, shown);
    NativeCodecType code = NATIVE_CODEC_UNKNOWN;
    bool inputIsWav = false;
    if (!saveFileUsable(config, shown) || !chooseCodec(config, &code, &inputIsWav)) {
        return kFailure;
    }

    Decoder decoder;
    const std::unique_ptr<AudioDataReader> reader = openReader(code, config);
    if (reader == nullptr) {
        return kFailure;
    }
    const NativeCodecType found = decodedCodecOf(code, *reader);
    if (found != code) {
        // The container named by the suffix carries another codec: the
        // suffix line again, with the code that decodes.
        code = found;
        announceCodec(config, code);
    }
    decoder = createDecoder(code, *reader, config, shown);
    if (decoder == nullptr) {
        return kFailure;
    }
    sleepSeconds(kSettleSeconds);
    const std::unique_ptr<ReaderThread> output = startOutput(decoder.get(), config, inputIsWav);
    if (output == nullptr) {
        return kFailure;
    }

    bool complete = decodeAll(reader.get(), decoder.get(), shown);
    output->stopAndJoin();
    complete = outputCompleted(*output, config) && complete;
    complete = complete && deliveredPcm(code, reader.get());
    return complete ? 0 : kFailure;
}

}  // namespace

int32_t runVantrel(int argc, const char* const* argv)
{
    runReport.start();
    const int32_t result = run(argc, argv);
    runReport.finish();
    return result;
}
