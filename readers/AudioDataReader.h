// The abstract container reader: owns the input file, the stream description
// and a grow-only frame buffer, and hands out one codec frame per readFrame.
#pragma once

#include <cstdint>
#include <memory>

#include "access/ASTDataAccess.h"
#include "format/AudioDataFormat.h"
#include "format/AudioFrame.h"
#include "format/StreamTrim.h"

class AudioDataReader {
public:
    // Opens path read-only through an ASTFileAccess; a path that does not
    // open leaves the reader invalid.
    explicit AudioDataReader(const char* path);
    // Reads from input, which the reader owns from now on; an input that is
    // not open (or none) leaves the reader invalid. Every reader has both
    // forms, its path form delegating to this one.
    explicit AudioDataReader(std::unique_ptr<ASTDataAccess> input);
    virtual ~AudioDataReader();

    virtual void setSampleFrequency(int32_t sampleFrequency);
    // Keeps the low 8 bits: 1 and 2 stay, anything else stores 0.
    virtual void setChannelMap(uint32_t channelMap);
    virtual int32_t getFrameLength();
    // One codec frame; length 0 at the end of the input or on an error. The
    // bytes stay valid until the next call or the reader's destruction.
    virtual AudioFrame* readFrame() = 0;

    bool isInvalid() const { return invalid; }
    AudioDataFormat* getFormat() { return &format; }
    // The stream's priming and end as the container gives them; zeroed when
    // the container does not say.
    const StreamTrim& getStreamTrim() const { return trim; }
    // The stream's bits per sample where the container's header holds it and
    // frame headers may not (FLAC's STREAMINFO); 0 when the container does not say.
    uint32_t getStreamDepth() const { return streamDepth; }

    // Sets frame.length to 0 and makes the buffer hold at least size bytes
    // (size <= 0 frees it). Returns false, keeping the old buffer, when the
    // allocation fails; the caller then returns an empty frame.
    bool reserveFrame(int32_t size);

    int32_t getFrameCapacity() const { return frameCapacity; }

    // Share of the input read so far in thousandths (0 to 1000), or -1 when
    // the input's length is unknown; for progress reports.
    int32_t readShare();

protected:
    // A new ASTFileAccess, opened read-only on path when path is not null;
    // what the readers' path constructors hand to their access form.
    static std::unique_ptr<ASTDataAccess> openInput(const char* path);
    // Length of the input file measured at open, or -1 when it did not open.
    int32_t getInputLength() const { return inputLength; }
    // Bytes from the current position to the end of the input, or -1.
    int32_t bytesRemaining();
    // Prints the shared short-read line: end of data when the file is at its
    // end, else a read failure; returns true for the end of data.
    bool reportShortRead(int32_t count);
    // Prints the end-of-data line with count.
    static void reportEndOfData(int32_t count);
    // True when the file holds length more bytes from the current position;
    // otherwise prints the end-of-data line with what it holds, as a read of
    // length bytes would have found.
    bool holdsOrReport(int64_t length);
    // Seeks; on failure prints the shared seek line with offset and whence.
    bool seekOrReport(int32_t offset, int whence);
    // Prints the shared seek line for a seek to offset from whence.
    static void reportSeekFailure(int32_t offset, int whence);
    // The current position; a negative one after the shared tell line.
    int32_t tellOrReport();
    // Reads length bytes into buffer; on a short read prints the shared line
    // and returns false. count receives what the read returned.
    bool readExactly(void* buffer, int32_t length, int32_t* count = nullptr);
    // Reads length bytes from the current position into a new buffer (at
    // least one byte), which the caller owns. Null when the file
    // does not hold them (after the end-of-data line with what is left), when
    // the read is short (after the shared line) or when the allocation fails,
    // which outOfMemory then tells; the caller prints its own line for that.
    std::unique_ptr<uint8_t[]> readBlock(int64_t length, bool* outOfMemory);
    // Reads the length bytes of a frame's body into the frame buffer behind
    // its offset header bytes and sets frame.length. A body cut short by the
    // end of the file is still handed out, after the end-of-data line; one
    // cut by a read failure is not.
    void readFrameBody(int32_t offset, int32_t length);

    bool invalid;
    AudioFrame frame;
    int32_t frameCapacity;
    AudioDataFormat format;
    StreamTrim trim;
    uint32_t streamDepth;
    ASTDataAccess* access;

private:
    AudioDataReader(const AudioDataReader&) = delete;
    AudioDataReader& operator=(const AudioDataReader&) = delete;

    int32_t inputLength;
};
