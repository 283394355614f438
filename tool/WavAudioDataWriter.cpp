#include "WavAudioDataWriter.h"

#include <cstdio>

#include "WaveHeader.h"
#include "access/FieldCursor.h"

WavAudioDataWriter::WavAudioDataWriter(const char* path, const AudioDataFormat& pcmFormat, bool withHeader)
    : AudioDataWriter(path), writeHeader(withHeader), savePath(path != nullptr ? path : "")
{
    format = pcmFormat;
    if (!access->isOpen()) {
        failed = true;
        return;
    }
    invalid = writeHeader ? !writeWavHeader() : false;
    failed = invalid;
    if (!failed) {
        output = std::make_unique<OutputFile>(access.get(), frameBytes(), writeHeader);
    }
}

uint32_t WavAudioDataWriter::frameBytes() const
{
    return static_cast<uint32_t>(bytesPerSample()) * twoChannelCount(format.channelMap);
}

bool WavAudioDataWriter::writeWavHeader()
{
    uint8_t header[kWaveHeaderBytes];
    fillWaveHeader(header, static_cast<uint32_t>(getChannels()), static_cast<uint32_t>(getSampleRate()),
                   static_cast<uint32_t>(bytesPerSample()));
    int32_t written = access->write(header, kWaveHeaderBytes);
    if (written < kWaveHeaderBytes) {
        printf("[AST][ERR]Failed to write:%d.\n", written);
        return false;
    }
    return true;
}

int32_t WavAudioDataWriter::write(const AudioFrame& frame)
{
    if (output == nullptr) {
        if (!access->isOpen()) {
            // The access says why (the file is not open); the count is -1.
            printf("[AST][ERR]Failed to write:%d.\n", access->write(frame.data, frame.length));
        }
        return 0;  // the output has already failed
    }
    int32_t written = 0;
    if (!output->append(frame.data, static_cast<uint32_t>(frame.length), &written)) {
        return failWrite(written);
    }
    return frame.length;
}

int32_t WavAudioDataWriter::failWrite(int32_t written)
{
    if (!failed) {
        printf("[AST][ERR]Failed to write:%d.\n", written);
    }
    failed = true;
    return 0;
}

uint8_t* WavAudioDataWriter::placeFor(int32_t length)
{
    return output != nullptr && length > 0 ? output->space(static_cast<uint32_t>(length)) : nullptr;
}

int32_t WavAudioDataWriter::writePlaced(int32_t length)
{
    int32_t written = 0;
    if (output == nullptr || length < 0 || !output->commit(static_cast<uint32_t>(length), &written)) {
        return failWrite(written);
    }
    return length;
}

bool WavAudioDataWriter::finish()
{
    if (finished) {
        return !failed;
    }
    finished = true;
    if (!access->isOpen()) {
        return false;
    }
    if (output != nullptr) {
        {
            OutputFile::Exclusive hold(*output);
            int32_t written = 0;
            if (!failed && !output->flushWithin(hold, &written)) {
                printf("[AST][ERR]Failed to write:%d.\n", written);
                failed = true;
            }
            if (writeHeader && !output->truncateToWholeFrames(hold)) {
                printf("[AST][ERR]Failed to truncate the saved file to whole sample frames.\n");
                failed = true;
            }
            delivered = output->bytesOnDisk(hold);
            if (writeHeader) {
                patchSizes();
            }
            output->markComplete(hold);
        }
        output->detach();
    }
    if (!access->close()) {
        char shown[256];
        copyPrintable(shown, sizeof(shown), savePath.c_str());
        printf("[AST][ERR]Failed to close file '%s'.\n", shown);
        failed = true;
    }
    return !failed;
}

void WavAudioDataWriter::patchSizes()
{
    // A header whose sizes stay 0 is not a usable WAVE file: every step that
    // keeps them from being patched fails the output.
    if (!access->seek64(0, ACCESS_SEEK_END)) {
        printf("[AST][ERR]Failed to seek to %d from %d, ret=%d.\n", 0, ACCESS_SEEK_END, 0);
        failed = true;
        return;
    }
    const int64_t position = access->tell64();
    if (position < 0) {
        printf("[AST][ERR]Failed to tell, ret=%lld.\n", static_cast<long long>(position));
        failed = true;
        return;
    }
    const WaveSizes sizes = waveSizesFor(position - kWaveHeaderBytes, frameBytes());
    if (!sizes.fits) {
        printf("[AST][WRN]Saved file of %lld bytes is too large for the WAVE sizes, both are set to 0xFFFFFFFF.\n",
               static_cast<long long>(position));
    }
    for (const WaveSizePatch& patch : waveSizePatches(sizes)) {
        if (!access->seek64(patch.offset, ACCESS_SEEK_SET)) {
            printf("[AST][ERR]Failed to seek to %d from %d, ret=%d.\n", patch.offset, ACCESS_SEEK_SET, 0);
            failed = true;
            return;
        }
        int32_t written = access->write(patch.bytes, sizeof(patch.bytes));
        if (written < static_cast<int32_t>(sizeof(patch.bytes))) {
            printf("[AST][ERR]Failed to write:%d.\n", written);
            failed = true;
        }
    }
}

WavAudioDataWriter::~WavAudioDataWriter()
{
    finish();
}
