#include "RunConfig.h"

#include <cstdlib>
#include <cstring>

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

template <size_t N>
void copyField(char (&field)[N], const char* value)
{
    // Cut to fit, always NUL-terminated.
    size_t length = strnlen(value, N - 1);
    memcpy(field, value, length);
    field[length] = '\0';
}

void applyOption(RunConfig* config, Field field, const char* value)
{
    switch (field) {
    case Field::ProgressName: copyField(config->progressName, value); break;
    case Field::DecoderName: copyField(config->decoderName, value); break;
    case Field::DecodeFile: copyField(config->decodeFileName, value); break;
    case Field::SaveFile: copyField(config->saveFileName, value); break;
    case Field::SampleFrequency: config->sampleFrequency = atoi(value); break;
    case Field::Channel: config->channel = atoi(value); break;
    case Field::BitDepth: config->bitDepth = atoi(value); break;
    }
}

}  // namespace

void defaultRunConfig(RunConfig* config)
{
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
        if (strcmp(element, "-h") == 0 || strcmp(element, "--help") == 0) {
            return false;
        }
        for (const Option& option : kOptions) {
            size_t length = strlen(option.prefix);
            if (strncmp(element, option.prefix, length) == 0) {
                applyOption(config, option.field, element + length);
                break;
            }
        }
    }
    return true;
}

const char* fileSuffix(const char* path)
{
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
