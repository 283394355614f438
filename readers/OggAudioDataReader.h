// Ogg reader: re-assembles the logical packets from the pages' lacing values
// and hands out one packet per readFrame, behind an 8-byte "vbsI" header.
// At construction it also finds where the stream ends (the granule position
// of its end-of-stream page) for the stream trim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "AudioDataReader.h"

class OggAudioDataReader final : public AudioDataReader {
public:
    explicit OggAudioDataReader(const char* path);
    explicit OggAudioDataReader(std::unique_ptr<ASTDataAccess> input);
    ~OggAudioDataReader() override;

    AudioFrame* readFrame() override;

    // Largest packet a frame can carry: "packetSize" is 16 bits and counts the
    // 8-byte header too.
    static constexpr int32_t kMaxPacketLength = 65535 - 8;
    static constexpr int32_t kFrameHeaderLength = 8;
    static constexpr int32_t kPageHeaderLength = 27;
    // Header, 255 lacing values and 255 segments of 255 bytes.
    static constexpr int32_t kMaxPageLength = kPageHeaderLength + 255 + 255 * 255;

    size_t getPieceCount() const { return pieceCount; }

private:
    struct PacketPiece {
        std::vector<uint8_t> data;
        int32_t length;
        bool endsPacket;
    };

    bool readPageHeader();
    // Sets trim's end from the page that ends the file, read from the end
    // without a line; leaves it unknown unless that page is whole, has a
    // right checksum, is of the first page's stream and ends that stream.
    // The position afterwards is undefined: the caller rewinds.
    void findStreamEnd();
    int32_t readPage();
    // Appends one piece of page body; drops a packet that grows too long.
    void appendPiece(std::vector<uint8_t>&& data, int32_t length, bool endsPacket);
    void dropOpenPacket();

    uint32_t pageMagicRaw;
    uint8_t revision;
    uint8_t pageTypeFlag;
    uint8_t granulePosition[8];
    uint32_t streamSerialNumber;
    uint32_t pageSequenceNumber;
    uint32_t crc32;
    uint8_t segmentNumber;
    std::list<PacketPiece> pieces;
    size_t pieceCount;
    int32_t pendingPackets;
    uint8_t frameHeader[kFrameHeaderLength];
    uint16_t riscCnt;

    // Bytes of the packet still open at the tail of pieces, and whether that
    // packet has already grown past kMaxPacketLength and is being skipped.
    int64_t openPacketLength;
    bool skippingPacket;
};
