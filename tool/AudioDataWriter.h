// The writer that the output thread hands decoded PCM to: the base of the
// file writer and the track writer.
#pragma once

#include <cstdint>
#include <memory>

#include "access/ASTFileAccess.h"
#include "format/AudioDataFormat.h"
#include "format/AudioFrame.h"

class AudioDataWriter {
public:
    // With a path the file is created or truncated.
    explicit AudioDataWriter(const char* path);
    virtual ~AudioDataWriter();

    virtual int32_t getSampleRate();
    // Two-channel rule: 1 -> 1, 2 -> 2, else 0.
    virtual int32_t getChannels();
    // Bytes of the frame taken.
    virtual int32_t write(const AudioFrame& frame) = 0;
    // Optional: where the next up to length bytes of PCM may be placed, so
    // that they need no copy, or null (then they go through write). What was
    // placed there is taken with writePlaced, which returns it as write does.
    virtual uint8_t* placeFor(int32_t /*length*/) { return nullptr; }
    virtual int32_t writePlaced(int32_t /*length*/) { return 0; }
    // Completes the output (writes out what is buffered, patches, closes);
    // false when any of it, or an earlier write, failed. Once; the
    // destructor calls it when nobody did.
    virtual bool finish() { return true; }
    // PCM bytes that reached the file or the track; final after finish.
    int64_t bytesDelivered() const { return delivered; }

    int32_t bytesPerSample() const;
    bool isInvalid() const { return invalid; }
    const AudioDataFormat& getFormat() const { return format; }

protected:
    bool invalid;
    AudioDataFormat format;
    std::unique_ptr<ASTFileAccess> access;  // open only when a path was given
    int64_t delivered = 0;

private:
    AudioDataWriter(const AudioDataWriter&) = delete;
    AudioDataWriter& operator=(const AudioDataWriter&) = delete;
};
