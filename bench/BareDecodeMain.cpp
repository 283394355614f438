// The bare decoder: the same reader frames go straight into the codec adapter
// of the host audio service, on one thread, without the decoder engine's
// queues, its worker thread or the tool's output thread; the PCM goes to a
// file through the same file access the tool's writer uses, behind a WAVE
// header when the input's suffix is exactly "wav", as the tool's. Timing it
// against a whole vantrel run measures what the engine and the output thread add.
// Usage: vantrel-bare FILE OUT   (prints frames, PCM bytes and the format on standard error)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "DecodeInput.h"
#include "access/ASTFileAccess.h"
#include "platform/audio/host/CodecAdapter.h"
#include "tool/OutputFile.h"
#include "tool/WaveHeader.h"

namespace {

// Writes the adapter's PCM to a file through the save file's buffer, as the
// tool's writer does; remembers the last format.
class FileSink final : public audio::host::PcmSink {
public:
    FileSink(ASTFileAccess* file, uint32_t frameBytes, bool waveHeader) : output_(file, frameBytes, waveHeader) {}

    void setFormat(const audio::audio_codec_parameter_t& pcmFormat) override { format_ = pcmFormat; }
    void deliver(const uint8_t* pcm, size_t bytes) override
    {
        int32_t count = 0;
        if (bytes > INT32_MAX || !output_.append(pcm, static_cast<uint32_t>(bytes), &count)) {
            failed_ = true;
        }
        written_ += static_cast<long long>(bytes);
    }
    // Writes out the rest and, behind a header, patches its sizes; false
    // when any write failed.
    bool finish(ASTFileAccess* file, bool waveHeader, uint32_t frameBytes)
    {
        int32_t count = 0;
        failed_ = !output_.flush(&count) || failed_;
        output_.detach();
        if (waveHeader && !failed_) {
            for (const WaveSizePatch& patch : waveSizePatches(waveSizesFor(written_, frameBytes))) {
                failed_ = failed_ || !file->seek64(patch.offset, ACCESS_SEEK_SET) ||
                          file->write(patch.bytes, sizeof(patch.bytes)) != static_cast<int32_t>(sizeof(patch.bytes));
            }
        }
        return !failed_;
    }

    bool failed() const { return failed_; }
    long long written() const { return written_; }
    const audio::audio_codec_parameter_t& format() const { return format_; }

private:
    OutputFile output_;
    audio::audio_codec_parameter_t format_{};
    bool failed_ = false;
    long long written_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: vantrel-bare FILE OUT\n");
        return 2;
    }
    const char* path = argv[1];
    DecodeInput input = openDecodeInput(path);
    std::unique_ptr<audio::host::CodecAdapter> adapter;
    if (input.ok()) {
        StdoutSilencer quiet;
        adapter = audio::host::createAdapter(input.param);
    }
    AudioDataReader* reader = input.reader.get();
    if (!adapter) {
        fprintf(stderr, "vantrel-bare: no reader or no decoder for %s\n", path);
        return 1;
    }
    ASTFileAccess out;
    if (!out.open(argv[2], ACCESS_WRITE_ONLY | ACCESS_BASE)) {
        fprintf(stderr, "vantrel-bare: cannot open %s\n", argv[2]);
        return 1;
    }
    // A WAVE input's PCM is saved behind a WAVE header, as the tool saves it.
    const char* suffix = fileSuffix(path);
    const bool waveHeader = suffix != nullptr && std::strcmp(suffix, "wav") == 0;
    const AudioDataFormat& format = *reader->getFormat();
    const uint32_t sampleBytes = bytesPerSampleOf(format.pcm.bitDepth);
    const uint32_t channels = twoChannelCount(format.channelMap);
    if (waveHeader) {
        uint8_t header[kWaveHeaderBytes];
        fillWaveHeader(header, channels, static_cast<uint32_t>(format.sampleFrequency), sampleBytes);
        if (out.write(header, kWaveHeaderBytes) != kWaveHeaderBytes) {
            fprintf(stderr, "vantrel-bare: cannot write %s\n", argv[2]);
            return 1;
        }
    }
    FileSink sink(&out, sampleBytes * channels, waveHeader);
    long long frames = 0;
    {
        StdoutSilencer quiet;
        for (;;) {
            AudioFrame* frame = reader->readFrame();
            if (frame == nullptr || frame->data == nullptr || frame->length < 1) {
                break;
            }
            adapter->decode(frame->data, static_cast<size_t>(frame->length), sink);
            ++frames;
        }
        adapter->drain(sink);
    }
    const bool finished = sink.finish(&out, waveHeader, sampleBytes * channels);
    if (!out.close() || !finished) {
        fprintf(stderr, "vantrel-bare: cannot write %s\n", argv[2]);
        return 1;
    }
    fprintf(stderr, "frames=%lld pcm_bytes=%lld rate=%u channels=%u pcm_format=%d\n", frames, sink.written(),
            sink.format().sampleRate, sink.format().channels, sink.format().pcm.format);
    return 0;
}
