// Where an Ogg stream ends, for the end trimming of Vorbis and Opus: the
// granule position of its last page gives the stream's length in samples,
// which the last packets may exceed (Vorbis I: the samples past the last
// page's granule position are dropped; RFC 7845: likewise for Opus, counted
// with the pre-skip).
//
// The tool's Ogg frames carry the packets only, not the pages around them.
// The host service runs in the tool's process, where the Ogg reader holds
// its file open, so the service finds the stream there: among the files the
// process has open, the one whose first page carries the stream's first
// packet, and in it the page that ends the file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace audio {
namespace host {

// The granule position of the last page of the stream whose first packet is
// firstPacket, from a file this process has open; -1 when there is none, or
// when that file does not end with a complete end-of-stream page of the
// same stream (a cut or chained file, a page without a granule position).
int64_t findOggEndGranule(const uint8_t* firstPacket, size_t length);

// The same for one open file descriptor (read with pread, so its position
// is left alone).
int64_t oggEndGranule(int fd, const uint8_t* firstPacket, size_t length);

}  // namespace host
}  // namespace audio
