#include "CodecModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "audio/AudioService.h"

namespace audio {
namespace host {

namespace {

struct Module {
    const char* file;
    bool loaded;
};

// A module's file sits in the directory this library was loaded from, as the
// build tree and an install lay them out; dladdr names that directory
// wherever the library was found (RUNPATH, LD_LIBRARY_PATH, an emulator's
// sysroot).
std::string modulePath(const char* file)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&modulePath), &info) == 0 || info.dli_fname == nullptr) {
        return file;  // left to the loader's search
    }
    const std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    if (slash == std::string::npos) {
        return file;
    }
    return self.substr(0, slash + 1) + file;
}

}  // namespace

bool loadCodecModule(uint32_t codecType)
{
    static std::mutex mutex;
    static Module flac{AUDIO_FLAC_MODULE, false};
    static Module codecs{AUDIO_CODECS_MODULE, false};
    Module& module = codecType == AUDIO_CODEC_FLAC ? flac : codecs;
    std::lock_guard<std::mutex> lock(mutex);
    if (module.loaded) {
        return true;
    }
    const std::string path = modulePath(module.file);
    // Never closed: its adapters stay registered for the rest of the process.
    // RTLD_NOW, so that a missing symbol fails here and not in a decode.
    if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
        const char* why = dlerror();
        std::fprintf(stderr, "audio: cannot load the decoder module %s: %s\n", path.c_str(),
                     why != nullptr ? why : "unknown error");
        return false;
    }
    module.loaded = true;
    return true;
}

}  // namespace host
}  // namespace audio
