// The corpus manifest: which inputs vantrel runs on, with which options, the
// exit status expected, and the reference and criterion each decode is
// judged by. A JSON file; the schema is documented in README.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Compare.h"
#include "Digest.h"
#include "PcmStream.h"

struct Reference {
    enum Kind { None, File, DigestOnly } kind = None;
    std::string path;  // File: resolved against the manifest's folder
    bool raw = false;  // File: raw PCM of `format` (else a WAVE file)
    PcmFormat format;  // raw File, or DigestOnly: the format of the digested PCM
    Digest::Algorithm algorithm = Digest::Sha256;
    std::string digest;  // lower-case hexadecimal
    int64_t bytes = 0;   // DigestOnly: length of the digested PCM
};

struct ManifestEntry {
    std::string name;
    std::string input;  // resolved against the inputs folder
    std::string codec;  // a label; selects the codec's defaults
    std::vector<std::string> options;
    int expectExit = 0;
    Reference reference;
    Criterion criterion;
    int64_t maxOffset = 4096;
    int lengthToleranceMs = 0;
    double timeoutSeconds = 60.0;
};

struct Manifest {
    std::string path;
    std::vector<ManifestEntry> entries;
};

// Reads and checks a manifest; inputsOverride, when not empty, replaces the
// manifest's inputs folder. False with one line in error when it is unusable.
bool loadManifest(const std::string& path, const std::string& inputsOverride, Manifest* manifest, std::string* error);
