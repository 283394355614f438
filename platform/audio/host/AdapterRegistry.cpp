// Codec number -> adapter factory. Filled from static initialisers of the
// adapter sources, so the table is a function-local static (no order issues).
// Codecs not built into this library come from a codec module, loaded the
// first time one of its codecs is asked for.
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "CodecAdapter.h"
#include "CodecModule.h"

namespace audio {
namespace host {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<uint32_t, AdapterFactory>> factories;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

}  // namespace

bool registerAdapter(uint32_t codecType, AdapterFactory factory)
{
    if (factory == nullptr) {
        return false;
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& entry : r.factories) {
        if (entry.first == codecType) {
            std::fprintf(stderr, "audio: a second adapter for codec %u is ignored\n", codecType);
            return false;
        }
    }
    r.factories.emplace_back(codecType, factory);
    return true;
}

namespace {

AdapterFactory findFactory(uint32_t codecType)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& entry : r.factories) {
        if (entry.first == codecType) {
            return entry.second;
        }
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<CodecAdapter> createAdapter(const audio_codec_parameter_t& param)
{
    AdapterFactory factory = findFactory(param.codecType);
    if (factory == nullptr && loadCodecModule(param.codecType)) {
        factory = findFactory(param.codecType);
    }
    if (factory == nullptr) {
        return nullptr;
    }
    return factory(param);
}

}  // namespace host
}  // namespace audio
