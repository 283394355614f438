// Golden frame lists: the text that vantrel-frames prints for a file and that
// GoldenFramesTest compares with the committed <fixture>.frames files.
//
// Layout: comment lines start with '#'; then one "format ..." line with the
// reader's AudioDataFormat right after construction; then one line per frame,
// "<index> <length> <crc32>", where crc32 is the zlib CRC-32 of the frame's
// bytes in eight lower-case hex digits (as `ffprobe -show_data_hash CRC32`
// prints packet hashes); then "end frames=<n> bytes=<total>".
#pragma once

#include <cstdint>
#include <string>

// CRC-32 (zlib, reflected 0xEDB88320, init and final XOR 0xFFFFFFFF).
uint32_t frameCrc32(const uint8_t* data, size_t length);

// The frame list of path; the reader is chosen by the file's suffix through
// createReader, raw PCM read at the tool's defaults (48000 Hz, stereo, S16LE).
// Returns false with a reason in error when no list can be made.
bool describeFrames(const std::string& path, std::string* list, std::string* error);
