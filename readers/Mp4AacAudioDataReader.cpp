/*
 * Parses the 'moov' box once, then serves AAC access units one at a time as ADTS frames.
 * parseMovie runs from the constructor: the sample entry fills config, the sample tables become
 * pointers into moovBody, and the edit list, or else iTunSMPB, fills trim. The sample entry has to
 * come before the edit list, because outputRate reads config to turn times into output samples.
 * Afterwards readFrame and findChunk move the shared cursor forward, while getFrameLength looks at
 * its sample without moving it. The tables are read in place, so moovBody must live as long as the
 * reader.
 */
#include "Mp4AacAudioDataReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "access/FieldCursor.h"
#include "access/FieldReader.h"

namespace {

constexpr uint32_t kMoov = fourcc("moov");
constexpr uint32_t kMvhd = fourcc("mvhd");
constexpr uint32_t kMdhd = fourcc("mdhd");
constexpr uint32_t kEdts = fourcc("edts");
constexpr uint32_t kElst = fourcc("elst");
constexpr uint32_t kMp4a = fourcc("mp4a");
constexpr uint32_t kEsds = fourcc("esds");
constexpr uint32_t kWave = fourcc("wave");
constexpr uint32_t kStsz = fourcc("stsz");
constexpr uint32_t kStz2 = fourcc("stz2");
constexpr uint32_t kStsc = fourcc("stsc");
constexpr uint32_t kStco = fourcc("stco");
constexpr uint32_t kCo64 = fourcc("co64");
constexpr uint32_t kUdta = fourcc("udta");
constexpr uint32_t kMeta = fourcc("meta");
constexpr uint32_t kHdlr = fourcc("hdlr");
constexpr uint32_t kIlst = fourcc("ilst");
constexpr uint32_t kFreeform = fourcc("----");
constexpr uint32_t kName = fourcc("name");
constexpr uint32_t kData = fourcc("data");

// Audio sample entry: reserved (6), data reference index (2), version (2),
// revision (2), vendor (4), channel count (2), sample size (2), compression
// id (2), packet size (2), rate (4); QuickTime's version 1 and 2 add fields.
constexpr uint32_t kAudioEntryLength = 28;
// Version 1 puts the child boxes 28 + 16 = 44 bytes into the entry, version 2 puts them at 28 + 36
// = 64.
constexpr uint32_t kAudioEntryV1Extra = 16;
constexpr uint32_t kAudioEntryV2Extra = 36;
constexpr uint32_t kAudioEntryVersionOffset = 8;

// Descriptor tags of the 'esds' box.
constexpr uint32_t kEsDescriptorTag = 3;
constexpr uint32_t kDecoderConfigTag = 4;
constexpr uint32_t kDecoderSpecificInfoTag = 5;
constexpr uint32_t kDescriptorLengthBytes = 4;
// The fixed part in front of the nested descriptors: object type (1), stream type (1), buffer size
// (3), maximum and average bit rate (4 each).
constexpr uint32_t kDecoderConfigFixedLength = 13;
// objectTypeIndication values that carry an AAC AudioSpecificConfig.
constexpr uint32_t kOtiMpeg4Audio = 0x40;
constexpr uint32_t kOtiMpeg2AacMain = 0x66;
constexpr uint32_t kOtiMpeg2AacSsr = 0x68;

// 'elst' entries: media_time -1 is an empty edit.
constexpr int64_t kEmptyEdit = -1;
// Bounds that keep the timescale conversions inside 64 bits.
constexpr uint64_t kMaxEditValue = 1ull << 40;
// With a value below 2^40 and a rate of at most 2^22, the product in rescale stays below 2^62,
// which leaves room for the rounding term.
constexpr uint32_t kMaxRate = 1u << 22;

constexpr uint32_t kStscEntryBytes = 12;
constexpr uint32_t kMaxSbrCoreRate = 24000;
// Longer iTunSMPB text is cut at this length; in the usual layout the four words that are read end
// after 44 characters.
constexpr uint32_t kSmpbTextMax = 127;

// value * to / from, rounded to the nearest; callers keep value below
// kMaxEditValue and the rates below kMaxRate.
uint64_t rescale(uint64_t value, uint32_t to, uint32_t from)
{
    // 1024 units at 22050 become (1024 * 44100 + 11025) / 22050 = 2048 at 44100. A from of 0 would
    // divide by zero; parseEditList turns it away beforehand.
    return (value * to + from / 2) / from;
}

// One descriptor of an 'esds' box: tag, an expandable length (up to four
// bytes of 7 bits), then the body, which must lie inside the range.
bool readDescriptor(FieldReader& fields, uint32_t* tag, FieldReader* body)
{
    *tag = fields.be(1, "tag");
    uint32_t length = 0;
    // Each byte adds 7 bits below those already read, and a clear top bit ends the length: 0x81
    // 0x02 gives 1 << 7 | 2 = 130, as does the padded form 0x80 0x80 0x81 0x02. Four bytes make at
    // most 28 bits, so the shift loses nothing.
    for (uint32_t i = 0; i < kDescriptorLengthBytes; ++i) {
        const uint32_t byte = fields.be(1, "sizeOfInstance");
        length = length << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    // Fails on a header that is cut short and on a body longer than the enclosing range. *tag has
    // been written by then, *body has not.
    if (fields.overrun() || !fields.has(length)) {
        return false;
    }
    *body = FieldReader(fields.here(), length);
    // Moves fields past the whole body, so that a sibling could be read next, while nested
    // descriptors are read through *body.
    fields.skip(length);
    return true;
}

}  // namespace

Mp4AacAudioDataReader::Mp4AacAudioDataReader(const char* path) : Mp4AacAudioDataReader(openInput(path)) {}

// The zeroed tables matter: a table whose box is absent keeps a count of 0, which
// parseSampleTables and readFrame test.
Mp4AacAudioDataReader::Mp4AacAudioDataReader(std::unique_ptr<ASTDataAccess> input)
    : AudioDataReader(std::move(input)), moovLength(0), config{}, sizes{}, stsc{}, offsets{}, cursor{}, adtsHeader{}
{
    // On failure invalid keeps the value the base class gave it; it is cleared below, once the
    // whole movie has been accepted.
    if (!access->isOpen() || !parseMovie()) {
        return;
    }
    invalid = false;
    printf("[AST][INF]parseAacHeader:\n");
    printf("[AST][INF]sampleFrequency=%d\n", format.sampleFrequency);
    printf("[AST][INF]channelMap=%d(1-Mono/2-Stereo)\n", static_cast<int>(format.channelMap));
    printf("[AST][INF]audioObjectType=%d, sbrPresentFlag=%d, psPresentFlag=%d, samples=%u\n", config.audioObjectType,
           config.sbrPresentFlag, config.psPresentFlag, sizes.count);
    if (trim.endKnown) {
        printf("[AST][INF]priming=%u, endSample=%llu\n", trim.startSkip,
               static_cast<unsigned long long>(trim.endSample));
    }
}

Mp4AacAudioDataReader::~Mp4AacAudioDataReader() = default;

void Mp4AacAudioDataReader::setSampleFrequency(int32_t samplingFrequencyIndex)
{
    format.sampleFrequency = aacSamplingFrequency(static_cast<uint32_t>(samplingFrequencyIndex));
}

bool Mp4AacAudioDataReader::parseMovie()
{
    const int32_t fileLength = getInputLength();
    // moovBody becomes the owner of the bytes that the boxes and table pointers taken from here on
    // refer to, so it must not be replaced while they are in use.
    switch (readMoovBody(*access, fileLength, &moovBody, &moovLength)) {
    case MoovRead::OK: break;
    case MoovRead::NO_MOOV: printf("[AST][ERR]No 'moov' atom found.\n"); return false;
    case MoovRead::BAD_BOX: printf("[AST][ERR]A top atom does not fit in the file.\n"); return false;
    case MoovRead::TOO_LARGE:
        printf("[AST][ERR]The 'moov' atom is larger than %u bytes.\n", kMaxMoovBytes);
        return false;
    case MoovRead::READ_FAILED: printf("[AST][ERR]Failed to read the 'moov' atom.\n"); return false;
    case MoovRead::OUT_OF_MEMORY: printf("[AST][ERR]Out of memory for the 'moov' atom.\n"); return false;
    }
    const Mp4Box moov{kMoov, moovBody.get(), moovLength};
    Mp4AudioTrack track{};
    // The search stops at the first audio track that has a sample entry. If that entry is not
    // 'mp4a', a later track is not tried.
    if (!findMp4AudioTrack(moov, &track) || track.entryFormat != kMp4a) {
        printf("[AST][ERR]Found no 'ALAC' audio format.\n");
        return false;
    }
    // The entry is parsed first because it fills config, and both steps are mandatory, unlike the
    // trim facts below.
    if (!parseSampleEntry(track.entry) || !parseSampleTables(track.stbl)) {
        return false;
    }
    Mp4Box mvhd{};
    Mp4Box mdhd{};
    // A missing box gives a timescale of 0, which makes parseEditList return without touching
    // trim; the file still opens.
    const uint32_t movieTimescale = findMp4Box(moov, kMvhd, &mvhd) ? timescaleOf(mvhd) : 0;
    const uint32_t mediaTimescale = findMp4Box(track.mdia, kMdhd, &mdhd) ? timescaleOf(mdhd) : 0;
    parseEditList(track.trak, movieTimescale, mediaTimescale);
    // The edit list takes priority. iTunSMPB gets its turn when there is no list or when the list
    // gave no usable edit.
    if (!trim.endKnown) {
        parseITunSmpb(moov);
    }
    return true;
}

bool Mp4AacAudioDataReader::parseSampleEntry(const Mp4Box& entry)
{
    uint32_t childrenAt = kAudioEntryLength;
    if (entry.bodyLength >= kAudioEntryLength) {
        // The length check above covers these two bytes. A version other than 1 or 2 adds no extra
        // fields.
        const uint32_t version = (static_cast<uint32_t>(entry.body[kAudioEntryVersionOffset]) << 8) |
                                 entry.body[kAudioEntryVersionOffset + 1];
        childrenAt += version == 1 ? kAudioEntryV1Extra : version == 2 ? kAudioEntryV2Extra : 0;
    }
    Mp4Box esds{};
    bool found = false;
    // An entry shorter than its fixed fields leaves found false; without this test the subtraction
    // below would wrap.
    if (entry.bodyLength >= childrenAt) {
        const Mp4Box children{entry.type, entry.body + childrenAt, entry.bodyLength - childrenAt};
        Mp4Box wave{};
        // A direct child wins; QuickTime files can keep the 'esds' one level deeper, inside a
        // 'wave' box.
        found = findMp4Box(children, kEsds, &esds) ||
                (findMp4Box(children, kWave, &wave) && findMp4Box(wave, kEsds, &esds));
    }
    if (!found) {
        printf("[AST][ERR]No 'esds' atom in the 'mp4a' sample entry.\n");
        return false;
    }
    return parseEsds(esds);
}

bool Mp4AacAudioDataReader::parseEsds(const Mp4Box& esds)
{
    FieldReader fields(esds.body, esds.bodyLength);
    fields.skip(4);  // version and flags
    uint32_t tag = 0;
    FieldReader es(nullptr, 0);
    FieldReader decoderConfig(nullptr, 0);
    FieldReader specific(nullptr, 0);
    // The descriptors nest: the ES descriptor holds the decoder configuration, which holds the
    // AudioSpecificConfig. Each readDescriptor call narrows the range, so an inner length cannot
    // reach past its parent.
    bool described = readDescriptor(fields, &tag, &es) && tag == kEsDescriptorTag;
    if (described) {
        es.skip(2);  // ES_ID
        // Three flag bits announce optional fields in front of the decoder configuration. They
        // must be passed over in this order for es to stand on the next tag; with none of them
        // set, that tag follows at once.
        const uint32_t flags = es.be(1, "esFlags", kHexField);
        if ((flags & 0x80) != 0) {
            es.skip(2);  // dependsOn_ES_ID
        }
        if ((flags & 0x40) != 0) {
            // The inner call reads the length byte, then the outer one skips that many characters
            // of the URL.
            es.skip(es.be(1, "URLlength"));
        }
        if ((flags & 0x20) != 0) {
            es.skip(2);  // OCR_ES_Id
        }
        // Checking for all 13 fixed bytes here is what lets the object type be read and the rest
        // skipped below without another test.
        described = !es.overrun() && readDescriptor(es, &tag, &decoderConfig) && tag == kDecoderConfigTag &&
                    decoderConfig.has(kDecoderConfigFixedLength);
    }
    if (!described) {
        printf("[AST][ERR]No decoder configuration in the 'esds' atom.\n");
        return false;
    }
    const uint32_t objectTypeIndication = decoderConfig.be(1, "objectTypeIndication", kHexField);
    printf("[AST][INF]objectTypeIndication=0x%02X\n", objectTypeIndication);
    // The range runs from 0x66 to 0x68 inclusive, so it also takes in 0x67, the MPEG-2 low
    // complexity profile.
    if (objectTypeIndication != kOtiMpeg4Audio &&
        (objectTypeIndication < kOtiMpeg2AacMain || objectTypeIndication > kOtiMpeg2AacSsr)) {
        printf("[AST][ERR]Found no 'ALAC' audio format.\n");
        return false;
    }
    // The object type was the first of the 13 fixed bytes, so 12 are left before the next
    // descriptor.
    decoderConfig.skip(kDecoderConfigFixedLength - 1);  // stream type, buffer size, bit rates
    if (!readDescriptor(decoderConfig, &tag, &specific) || tag != kDecoderSpecificInfoTag) {
        printf("[AST][ERR]No AudioSpecificConfig in the 'esds' atom.\n");
        return false;
    }
    const AscResult result = parseAacConfig(specific.here(), specific.left(), &config);
    if (result != AscResult::OK) {
        printf("[AST][ERR]Unsupported AudioSpecificConfig (audioObjectType=%d, samplingFrequencyIndex=%u, "
               "channelConfiguration=%u): %s.\n",
               config.audioObjectType, config.samplingFrequencyIndex, config.channelConfiguration,
               ascResultText(result));
        return false;
    }
    // Both setters run after the result check, so a rejected configuration does not reach format
    // from here.
    setSampleFrequency(config.samplingFrequencyIndex);
    setChannelMap(config.channelConfiguration);
    return true;
}

// Checks each table once against the box that holds it. sampleSize, firstChunk, samplesPerChunk
// and readFrame index the entries without a length check of their own and rely on this one.
bool Mp4AacAudioDataReader::parseSampleTables(const Mp4Box& stbl)
{
    Mp4Box box{};
    // The two boxes share a layout but not a meaning: the word before the count is a common sample
    // size in 'stsz', while in 'stz2' its low byte is the width of an entry in bits.
    if (findMp4Box(stbl, kStsz, &box) || findMp4Box(stbl, kStz2, &box)) {
        FieldReader fields(box.body, box.bodyLength);
        fields.skip(4);  // version and flags
        const uint32_t sizeField = fields.be(4, "sampleSize");
        sizes.count = fields.be(4, "sampleCount");
        sizes.fieldBits = 32;
        if (box.type == kStz2) {
            sizes.fieldBits = sizeField & 0xFF;
        } else {
            sizes.constantSize = sizeField;
        }
        const bool knownWidth =
            sizes.fieldBits == 4 || sizes.fieldBits == 8 || sizes.fieldBits == 16 || sizes.fieldBits == 32;
        // Multiplied in 64 bits, because a large count would wrap in 32, and rounded up to whole
        // bytes: 5 samples of 4 bits need (20 + 7) / 8 = 3. A common size needs no table.
        const uint64_t tableBytes =
            sizes.constantSize != 0 ? 0 : (static_cast<uint64_t>(sizes.count) * sizes.fieldBits + 7) / 8;
        if (fields.overrun() || !knownWidth || tableBytes > fields.left()) {
            printf("[AST][ERR]Sample size table does not fit its atom (%u samples).\n", sizes.count);
            return false;
        }
        sizes.entries = fields.here();
    }
    if (findMp4Box(stbl, kStsc, &box)) {
        FieldReader fields(box.body, box.bodyLength);
        fields.skip(4);
        stsc.count = fields.be(4, "entryCount");
        // The count comes from the file, so the product is widened here as well before it is
        // compared.
        if (fields.overrun() || static_cast<uint64_t>(stsc.count) * kStscEntryBytes > fields.left()) {
            printf("[AST][ERR]Sample-to-chunk table does not fit its atom (%u entries).\n", stsc.count);
            return false;
        }
        stsc.entries = fields.here();
    }
    const bool wide = !findMp4Box(stbl, kStco, &box) && findMp4Box(stbl, kCo64, &box);
    // findMp4Box leaves box alone when it finds nothing. With neither offset table present, box
    // still holds an earlier result or zeros, so the type test fails and offsets.count stays 0.
    if (box.type == kStco || wide) {
        FieldReader fields(box.body, box.bodyLength);
        fields.skip(4);
        offsets.count = fields.be(4, "entryCount");
        offsets.entryBytes = wide ? 8 : 4;
        if (fields.overrun() || static_cast<uint64_t>(offsets.count) * offsets.entryBytes > fields.left()) {
            printf("[AST][ERR]Chunk offset table does not fit its atom (%u entries).\n", offsets.count);
            return false;
        }
        offsets.entries = fields.here();
    }
    // Chunk numbers start at 1 and grow from entry to entry.
    for (uint32_t i = 0; i < stsc.count; ++i) {
        // findChunk depends on this order: it goes to the next entry by comparing first chunks and
        // does not step back.
        if (firstChunk(i) < 1 || (i > 0 && firstChunk(i) <= firstChunk(i - 1))) {
            printf("[AST][ERR]Sample-to-chunk entry %u starts at chunk %u.\n", i, firstChunk(i));
            return false;
        }
    }
    // A first entry that starts after chunk 1 would leave the chunks before it without a sample
    // count. A track with no samples passes, and readFrame then reports the end at once.
    if (sizes.count > 0 && (stsc.count == 0 || offsets.count == 0 || firstChunk(0) != 1)) {
        printf("[AST][ERR]%u samples without a sample-to-chunk and chunk offset table.\n", sizes.count);
        return false;
    }
    return true;
}

uint32_t Mp4AacAudioDataReader::timescaleOf(const Mp4Box& header)
{
    // version 0: creation and modification times of 4 bytes, version 1: of 8.
    if (header.bodyLength < 4) {
        return 0;
    }
    // Version and flags take 4 bytes and the two times 4 + 4 or 8 + 8, which puts the timescale at
    // 12 or 20. 'mvhd' and 'mdhd' agree up to this field, so one function serves both.
    const uint32_t at = header.body[0] == 1 ? 20 : 12;
    return header.bodyLength >= at + 4 ? mp4Be32(header.body + at) : 0;
}

uint32_t Mp4AacAudioDataReader::outputRate(uint32_t mediaTimescale) const
{
    const uint32_t core = static_cast<uint32_t>(config.samplingFrequency);
    if (config.sbrPresentFlag == 1 && config.extensionSamplingFrequency > 0) {
        return static_cast<uint32_t>(config.extensionSamplingFrequency);
    }
    // SBR doubles core rates up to 24 kHz; a decoder finds it in the stream.
    if (config.sbrPresentFlag == -1 && core <= kMaxSbrCoreRate && mediaTimescale == 2 * core) {
        return mediaTimescale;
    }
    return core;
}

// Fills trim in output samples: startSkip is the number to drop at the start, endSample the
// position where the stream ends, priming included. An edit that cannot be used leaves trim as it
// was.
void Mp4AacAudioDataReader::parseEditList(const Mp4Box& trak, uint32_t movieTimescale, uint32_t mediaTimescale)
{
    Mp4Box edts{};
    Mp4Box elst{};
    const uint32_t rate = outputRate(mediaTimescale);
    // rescale divides by both timescales, so zeros are refused here together with rates above its
    // 64-bit bound.
    if (!findMp4Box(trak, kEdts, &edts) || !findMp4Box(edts, kElst, &elst) || movieTimescale == 0 ||
        mediaTimescale == 0 || rate == 0 || rate > kMaxRate || movieTimescale > kMaxRate || mediaTimescale > kMaxRate) {
        return;
    }
    FieldReader fields(elst.body, elst.bodyLength);
    const uint32_t version = fields.be(1, "version");
    fields.skip(3);  // flags
    const uint32_t entryCount = fields.be(4, "entryCount");
    // An entry is duration, media time and rate: 8 + 8 + 4 bytes in version 1, 4 + 4 + 4
    // otherwise.
    const uint32_t entryBytes = version == 1 ? 20 : 12;
    // has() ends the loop when the box holds fewer entries than entryCount claims.
    for (uint32_t i = 0; i < entryCount && fields.has(entryBytes); ++i) {
        uint64_t duration = 0;
        int64_t mediaTime = 0;
        if (version == 1) {
            duration = mp4Be64(fields.here());
            mediaTime = static_cast<int64_t>(mp4Be64(fields.here() + 8));
        } else {
            duration = mp4Be32(fields.here());
            // The cast to signed 32 bits has to come before the widening: 0xFFFFFFFF then becomes
            // -1 and matches kEmptyEdit instead of turning into 4294967295.
            mediaTime = static_cast<int32_t>(mp4Be32(fields.here() + 4));
        }
        fields.skip(entryBytes);
        if (mediaTime == kEmptyEdit) {
            continue;  // a delay before the media starts: nothing to drop
        }
        // The first edit that shows media: its start is the priming, its
        // length (in the movie's timescale) the stream's.
        if (mediaTime < 0 || static_cast<uint64_t>(mediaTime) >= kMaxEditValue || duration >= kMaxEditValue ||
            duration == 0) {
            return;
        }
        // The start counts in the media timescale, the duration in the movie's. At an output rate
        // of 44100, a media time of 2112 at 44100 and a duration of 6000 at 600 give start 2112,
        // length 441000 and endSample 443112.
        const uint64_t start = rescale(static_cast<uint64_t>(mediaTime), rate, mediaTimescale);
        if (start > UINT32_MAX) {
            return;
        }
        trim.startSkip = static_cast<uint32_t>(start);
        trim.endKnown = true;
        trim.endSample = start + rescale(duration, rate, movieTimescale);
        return;
    }
}

void Mp4AacAudioDataReader::parseITunSmpb(const Mp4Box& moov)
{
    Mp4Box udta{};
    Mp4Box meta{};
    if (!findMp4Box(moov, kUdta, &udta) || !findMp4Box(udta, kMeta, &meta)) {
        return;
    }
    // 'meta' is a full box in MP4 and a plain one in QuickTime files.
    const uint32_t skip = meta.bodyLength >= 8 && mp4Be32(meta.body + 4) == kHdlr ? 0 : 4;
    // In a plain 'meta' the type of the first child sits at offset 4, behind its size, so finding
    // 'hdlr' there means nothing is to be skipped. A body too short for the skip would make the
    // subtraction below wrap.
    if (meta.bodyLength < skip) {
        return;
    }
    const Mp4Box children{kMeta, meta.body + skip, meta.bodyLength - skip};
    Mp4Box ilst{};
    if (!findMp4Box(children, kIlst, &ilst)) {
        return;
    }
    Mp4BoxWalk items(ilst);
    Mp4Box item{};
    while (items.next(&item)) {
        Mp4Box name{};
        Mp4Box data{};
        static const char kSmpbName[] = "iTunSMPB";
        const uint32_t nameLength = sizeof(kSmpbName) - 1;
        // The name must match in full: 4 bytes of version and flags plus 8 characters make 12. The
        // length is tested before memcmp so that the comparison stays inside the box. In 'data'
        // the text starts after 8 bytes.
        if (item.type != kFreeform || !findMp4Box(item, kName, &name) || name.bodyLength != 4 + nameLength ||
            memcmp(name.body + 4, kSmpbName, nameLength) != 0 || !findMp4Box(item, kData, &data) ||
            data.bodyLength <= 8) {
            continue;
        }
        // " 00000000 00000840 000001CA 00000000000F0A86 ...": reserved,
        // priming, padding, samples, in hexadecimal.
        char text[kSmpbTextMax + 1];
        const uint32_t length = data.bodyLength - 8 < kSmpbTextMax ? data.bodyLength - 8 : kSmpbTextMax;
        // The text in the box need not end in a zero byte, so it is copied and terminated before
        // strtoull sees it.
        memcpy(text, data.body + 8, length);
        text[length] = '\0';
        unsigned long long words[4] = {};
        char* position = text;
        for (unsigned long long& word : words) {
            char* next = nullptr;
            // strtoull skips the blanks between words and leaves next at position when it finds no
            // digits, which gives up with trim unchanged. An overflowing priming or sample count
            // comes back as the largest value and fails the range test below.
            word = strtoull(position, &next, 16);
            if (next == position) {
                return;
            }
            position = next;
        }
        if (words[1] > UINT32_MAX || words[3] == 0 || words[3] >= kMaxEditValue) {
            return;
        }
        trim.startSkip = static_cast<uint32_t>(words[1]);
        trim.endKnown = true;
        // For the text shown above, priming 0x840 is 2112 and the sample count 0xF0A86 is 985734,
        // so endSample is 987846. The padding word is parsed to get past it but not used.
        trim.endSample = words[1] + words[3];
        return;
    }
}

uint32_t Mp4AacAudioDataReader::sampleSize(uint32_t index) const
{
    if (sizes.constantSize != 0) {
        return sizes.constantSize;
    }
    switch (sizes.fieldBits) {
    case 4: {
        // Two sizes share a byte, the even sample in the high half: sample 5 is the low half of
        // byte 2.
        const uint8_t byte = sizes.entries[index / 2];
        return (index % 2 == 0) ? byte >> 4 : byte & 0x0F;
    }
    case 8: return sizes.entries[index];
    case 16: return static_cast<uint32_t>(sizes.entries[2 * index]) << 8 | sizes.entries[2 * index + 1];
    default: return mp4Be32(sizes.entries + 4 * static_cast<size_t>(index));
    }
}

uint32_t Mp4AacAudioDataReader::firstChunk(uint32_t index) const
{
    return mp4Be32(stsc.entries + kStscEntryBytes * static_cast<size_t>(index));
}

uint32_t Mp4AacAudioDataReader::samplesPerChunk(uint32_t index) const
{
    return mp4Be32(stsc.entries + kStscEntryBytes * static_cast<size_t>(index) + 4);
}

// readFrame just counts samples up within a chunk; the change of chunk happens here on the
// following call. The loop also passes over chunks that hold no samples.
bool Mp4AacAudioDataReader::findChunk()
{
    for (;;) {
        if (cursor.chunk >= offsets.count) {
            printf("[AST][ERR]Sample %u lies beyond the chunk tables (%u chunks).\n", cursor.sample, offsets.count);
            return false;
        }
        // The last entry whose first chunk is not past this one applies.
        while (cursor.stscIndex + 1 < stsc.count && firstChunk(cursor.stscIndex + 1) <= cursor.chunk + 1) {
            cursor.stscIndex += 1;
        }
        // cursor.chunk counts from 0 and the table from 1, hence the + 1 above. With entries
        // starting at chunks 1 and 3 that hold 3 and 2 samples per chunk, chunks 0 and 1 hold 3
        // each and chunk 2 holds 2.
        if (cursor.sampleInChunk < samplesPerChunk(cursor.stscIndex)) {
            return true;
        }
        cursor.chunk += 1;
        cursor.sampleInChunk = 0;
        cursor.offsetInChunk = 0;
    }
}

int32_t Mp4AacAudioDataReader::getFrameLength()
{
    if (cursor.sample >= sizes.count) {
        return -1;
    }
    // The size leaves out the ADTS header that readFrame adds. The mask clears the top bit, so a
    // size cannot come out negative and be taken for the end.
    return static_cast<int32_t>(sampleSize(cursor.sample) & 0x7FFFFFFF);
}

// Returns the same frame object each time, so its previous contents do not outlast the next call.
// A length of 0 means no data, either at the end or after an error that was printed.
AudioFrame* Mp4AacAudioDataReader::readFrame()
{
    frame.length = 0;
    for (;;) {
        if (cursor.sample >= sizes.count) {
            printf("[AST][WRN]No more frame to read.\n");
            return &frame;
        }
        if (!findChunk()) {
            return &frame;
        }
        const uint32_t size = sampleSize(cursor.sample);
        const uint8_t* chunkEntry = offsets.entries + static_cast<size_t>(offsets.entryBytes) * cursor.chunk;
        const uint64_t chunkOffset = offsets.entryBytes == 8 ? mp4Be64(chunkEntry) : mp4Be32(chunkEntry);
        // offsetInChunk is the sum of the sizes before this sample: in a chunk at 1000 with sizes
        // 200 and 210, the third sample starts at 1410.
        const uint64_t offset = chunkOffset + static_cast<uint64_t>(cursor.offsetInChunk);
        const uint32_t index = cursor.sample;
        // The cursor moves on before the checks below, so a sample that fails them is passed over
        // by the next call, not tried again. The offset had to be worked out first.
        cursor.sample += 1;
        cursor.sampleInChunk += 1;
        cursor.offsetInChunk += size;
        if (size == 0) {
            printf("[AST][WRN]Sample %u is empty, skipped.\n", index);
            continue;
        }
        // The ADTS length field has 13 bits and counts the header too, so a larger sample cannot
        // be described by one frame.
        if (size > kAdtsMaxPayload) {
            printf("[AST][ERR]Sample %u of %u bytes is larger than an ADTS frame holds.\n", index, size);
            return &frame;
        }
        const uint64_t fileLength = static_cast<uint64_t>(getInputLength());
        // The bound on chunkOffset stops 'co64' values so large that the sum could wrap around and
        // slip through the second test.
        if (chunkOffset >= kMaxEditValue || offset + size > fileLength) {
            printf("[AST][ERR]Sample %u at %llu (%u bytes) lies outside the file (%llu bytes).\n", index,
                   static_cast<unsigned long long>(offset), size, static_cast<unsigned long long>(fileLength));
            return &frame;
        }
        if (!seekOrReport(static_cast<int32_t>(offset), ACCESS_SEEK_SET)) {
            return &frame;
        }
        if (!reserveFrame(static_cast<int32_t>(size + kAdtsHeaderLength))) {
            printf("[AST][ERR]Out of memory for a frame of %u bytes.\n", size + kAdtsHeaderLength);
            return &frame;
        }
        // The header carries the payload size, so it is built anew for each sample.
        buildAdtsHeader(config, size, adtsHeader);
        memcpy(frame.data, adtsHeader, kAdtsHeaderLength);
        if (!readExactly(frame.data + kAdtsHeaderLength, static_cast<int32_t>(size))) {
            return &frame;
        }
        // Set last, so a read that fails above still leaves a length of 0.
        frame.length = static_cast<int32_t>(size + kAdtsHeaderLength);
        return &frame;
    }
}
