/*
 * Turns the command line into a RunConfig and judges it in separate steps. defaultRunConfig has to
 * come first, because the scan in parseArguments overwrites just the fields an option names, and
 * the checks take a null option pointer to mean that the default stands. Next to each path or raw
 * PCM number the scan keeps a pointer to what set it, so checkPaths and checkRawPcmOptions can
 * quote that option when they refuse. The element pointers lead into argv, whose strings must
 * therefore outlive the checks.
 */
#include "RunConfig.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access/FieldCursor.h"

namespace {

enum class Field { ProgressName, DecoderName, DecodeFile, SaveFile, SampleFrequency, Channel, BitDepth };

struct Option {
    const char* prefix;
    Field field;
};

// Compared by prefix in this order; the first match applies.
const Option kOptions[] = {
    {"-g=", Field::ProgressName},   {"-n=", Field::DecoderName},          {"-f=", Field::DecodeFile},
    {"-v=", Field::SaveFile},       {"-s=", Field::SampleFrequency},      {"-c=", Field::Channel},
    {"-b=", Field::BitDepth},       {"--progress=", Field::ProgressName}, {"--name=", Field::DecoderName},
    {"--file=", Field::DecodeFile}, {"--save=", Field::SaveFile},         {"--sample=", Field::SampleFrequency},
    {"--channel=", Field::Channel}, {"--bit=", Field::BitDepth},
};

// N comes from the array itself, so the limit follows the field's declared size: a 64-byte name
// takes at most 63 bytes. Bytes behind the new NUL keep their old content.
template <size_t N>
void copyField(char (&field)[N], const char* value)
{
    // Cut to fit, always NUL-terminated.
    size_t length = strnlen(value, N - 1);
    memcpy(field, value, length);
    field[length] = '\0';
}

// When an option is repeated, the value and what is kept for the checks are replaced together, so
// the last one given counts and is the one named.
void applyOption(RunConfig* config, const Option& option, const char* element)
{
    const char* value = element + strlen(option.prefix);
    switch (option.field) {
    case Field::ProgressName: copyField(config->progressName, value); break;
    case Field::DecoderName: copyField(config->decoderName, value); break;
    case Field::DecodeFile:
        copyField(config->decodeFileName, value);
        config->decodeFileOption = option.prefix;
        // Measured on the uncut value: the copy above is bounded by its field, so its length could
        // not show that something was lost.
        config->decodeFileLength = strlen(value);
        break;
    case Field::SaveFile:
        copyField(config->saveFileName, value);
        config->saveFileOption = option.prefix;
        config->saveFileLength = strlen(value);
        break;
    case Field::SampleFrequency:
        config->sampleFrequency = atoi(value);
        config->sampleElement = element;
        break;
    case Field::Channel:
        config->channel = atoi(value);
        config->channelElement = element;
        break;
    case Field::BitDepth:
        config->bitDepth = atoi(value);
        config->bitElement = element;
        break;
    }
}

// Bytes a path field holds, its terminating NUL excluded.
constexpr size_t kPathRoom = sizeof(RunConfig::decodeFileName) - 1;
static_assert(sizeof(RunConfig::saveFileName) - 1 == kPathRoom, "both path fields hold the same");

// Sample frequencies taken for raw PCM. Below the lowest, a frame of
// kPcmFrameDurationMs holds less than one sample frame, and at the lowest
// rates no byte at all, so that no frame would be read.
constexpr int32_t kMinRawSampleFrequency = 1000 / kPcmFrameDurationMs;
constexpr int32_t kMaxRawSampleFrequency = 768000;
static_assert(kMinRawSampleFrequency == 50, "the refusal line names 50 Hz");

// False when the number of an option element has more digits than 32 bits
// hold: atoi then gives another number. No element (the default) fits.
bool fitsInt32(const char* element)
{
    if (element == nullptr) {
        return true;
    }
    // Each prefix in kOptions ends in '=', so an element kept by applyOption has one to find.
    const char* value = strchr(element, '=') + 1;
    // strtoll sets errno on overflow but does not clear it on success.
    errno = 0;
    const long long number = strtoll(value, nullptr, 10);
    // As a channel, 4294967298 has the value 2 in its low 32 bits and could pass for stereo; read
    // as a long long it is out of range and refused.
    return errno != ERANGE && number >= INT32_MIN && number <= INT32_MAX;
}

bool pathFits(const char* option, size_t length)
{
    // A path of 255 bytes passes and one of 256 is refused, as the last byte belongs to the NUL.
    if (option == nullptr || length <= kPathRoom) {
        return true;
    }
    printf("[AST][ERR]Path given with %s is %zu bytes long, longer than the %zu bytes that fit.\n", option, length,
           kPathRoom);
    return false;
}

bool rawPcmNumberUsable(const char* element, bool usable, const char* rule)
{
    if (usable) {
        return true;
    }
    char shown[sizeof(RunConfig::decodeFileName)];
    copyPrintable(shown, sizeof(shown), element != nullptr ? element : "(default)");
    printf("[AST][ERR]Unusable raw PCM option %s: %s.\n", shown, rule);
    return false;
}

}  // namespace

void defaultRunConfig(RunConfig* config)
{
    // Also nulls the option and element pointers, the state in which the checks treat a field as
    // not given.
    memset(config, 0, sizeof(*config));
    copyField(config->progressName, "example0");
    copyField(config->decoderName, "decoder0");
    config->sampleFrequency = 48000;
    config->channel = 2;
    config->bitDepth = 16;
}

bool parseArguments(RunConfig* config, int argc, const char* const* argv)
{
    for (int i = 0; i < argc; ++i) {
        const char* element = argv[i];
        if (element == nullptr) {
            continue;
        }
        // Help ends the scan at once, so options after it are not applied while those before it
        // already are.
        if (strcmp(element, "-h") == 0 || strcmp(element, "--help") == 0) {
            return false;
        }
        for (const Option& option : kOptions) {
            size_t length = strlen(option.prefix);
            if (strncmp(element, option.prefix, length) == 0) {
                applyOption(config, option, element);
                break;
            }
        }
    }
    return true;
}

bool checkPaths(const RunConfig& config)
{
    // Both results are taken before they are combined, since && between the calls would hide the
    // second message after a first failure.
    const bool input = pathFits(config.decodeFileOption, config.decodeFileLength);
    const bool save = pathFits(config.saveFileOption, config.saveFileLength);
    return input && save;
}

bool checkRawPcmOptions(const RunConfig& config)
{
    const int32_t rate = config.sampleFrequency;
    const int32_t bits = config.bitDepth;
    const bool sampleOk = rawPcmNumberUsable(config.sampleElement,
                                             fitsInt32(config.sampleElement) && rate >= kMinRawSampleFrequency &&
                                                 rate <= kMaxRawSampleFrequency,
                                             "the sample frequency must be 50 to 768000 Hz");
    const bool channelOk = rawPcmNumberUsable(
        config.channelElement, fitsInt32(config.channelElement) && (config.channel == 1 || config.channel == 2),
        "the channel code must be 1 (mono) or 2 (stereo)");
    const bool bitOk =
        rawPcmNumberUsable(config.bitElement, fitsInt32(config.bitElement) && bytesPerSampleOf(bits) != 0,
                           "the sample format code must be 8, 9, 16, 17, 32 or 33");
    return sampleOk && channelOk && bitOk;
}

const char* fileSuffix(const char* path)
{
    // The result points into path, so it lives no longer than that string: "a.b.wav" gives "wav",
    // while "a." gives null.
    const char* dot = strrchr(path, '.');
    if (dot == nullptr || dot[1] == '\0') {
        return nullptr;
    }
    return dot + 1;
}

AudioDataFormat commandLinePcmFormat(const RunConfig& config)
{
    AudioDataFormat pcm{};
    pcm.sampleFrequency = config.sampleFrequency;
    pcm.channelMap = static_cast<uint32_t>(config.channel);
    pcm.pcm.bitDepth = config.bitDepth;
    return pcm;
}
