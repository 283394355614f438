// vantrel-suite make: a manifest for every file under a folder that vantrel
// reads, with references decoded by ffmpeg on the host (PCM files for lossy
// codecs, digests for lossless ones), so that the manifest and its references
// run on a device without ffmpeg.
#pragma once

#include <string>

struct MakeOptions {
    std::string inputDir;
    std::string manifestPath;
    std::string ffmpeg = "ffmpeg";
    std::string ffprobe = "ffprobe";
    std::string lossyCriterion = "full";
    int lossyLengthToleranceMs = 100;
};

// Returns the exit status: 0 written, 2 nothing usable or a write failed.
int makeManifest(const MakeOptions& options);
