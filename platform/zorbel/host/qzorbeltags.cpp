/*
 * Turns what GStreamer reports about a stream into Qt values: metadata entries, bitrates and
 * pictures. Tags that need only a type conversion go through a table that insertTagMetadata walks,
 * reading strings through tagString; the year and date are handled after it. The bitrate functions
 * answer 0 when their source states nothing usable. No state is kept between calls, and what
 * GStreamer allocates or maps for a function is released before it returns.
 */
#include "qzorbeltags.h"

#include <climits>
#include <cstring>

#include <QtCore/QDate>
#include <QtCore/QStringList>
#include <QtMultimedia/QMediaMetaData>

namespace zorbel {
namespace {
// How a GStreamer tag becomes a Qt metadata value.
enum class TagKind { String, StringList, UInt };

struct TagMapping {
    const char* gstTag;
    // A reference to Qt's own key object, so the table copies no string.
    const QString& qtKey;
    TagKind kind;
};

const TagMapping kTagMappings[] = {
    {GST_TAG_TITLE, QMediaMetaData::Title, TagKind::String},
    {GST_TAG_ARTIST, QMediaMetaData::ContributingArtist, TagKind::StringList},
    {GST_TAG_ALBUM_ARTIST, QMediaMetaData::AlbumArtist, TagKind::String},
    {GST_TAG_ALBUM, QMediaMetaData::AlbumTitle, TagKind::String},
    {GST_TAG_COMPOSER, QMediaMetaData::Composer, TagKind::StringList},
    {GST_TAG_GENRE, QMediaMetaData::Genre, TagKind::StringList},
    {GST_TAG_COMMENT, QMediaMetaData::Comment, TagKind::String},
    {GST_TAG_DESCRIPTION, QMediaMetaData::Description, TagKind::String},
    {GST_TAG_COPYRIGHT, QMediaMetaData::Copyright, TagKind::String},
    {GST_TAG_ORGANIZATION, QMediaMetaData::Publisher, TagKind::String},
    {GST_TAG_LANGUAGE_CODE, QMediaMetaData::Language, TagKind::String},
    {GST_TAG_LYRICS, QMediaMetaData::Lyrics, TagKind::String},
    {GST_TAG_KEYWORDS, QMediaMetaData::Keywords, TagKind::StringList},
    {GST_TAG_AUDIO_CODEC, QMediaMetaData::AudioCodec, TagKind::String},
    {GST_TAG_VIDEO_CODEC, QMediaMetaData::VideoCodec, TagKind::String},
    {GST_TAG_TRACK_NUMBER, QMediaMetaData::TrackNumber, TagKind::UInt},
    {GST_TAG_TRACK_COUNT, QMediaMetaData::TrackCount, TagKind::UInt},
};

// MPEG audio frame header: bitrates in kbit/s by version, layer and index.
constexpr guint kMpeg1Bitrates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // layer III
};
// Both tables have columns for indexes 0 to 14 only; a header's four bits can also give 15, which
// must be turned away before the lookup.
constexpr guint kMpeg2Bitrates[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // layers II and III
};
constexpr gsize kMpegHeaderSize = 4;
// Fixed at 36 bytes into the frame, whereas the Xing offset depends on version, channel mode and
// CRC.
constexpr gsize kVbriOffset = kMpegHeaderSize + 32;
}  // namespace

QString tagString(const GstTagList* tags, const char* tag, guint index)
{
    gchar* value = nullptr;
    if (!gst_tag_list_get_string_index(tags, tag, index, &value) || value == nullptr)
        return QString();
    const QString result = QString::fromUtf8(value);
    // GStreamer hands out a copy that the caller owns; the QString holds its own data by now.
    g_free(value);
    return result;
}

void insertTagMetadata(const GstTagList* tags, QVariantMap& map)
{
    for (const TagMapping& m : kTagMappings) {
        switch (m.kind) {
        case TagKind::String: {
            const QString value = tagString(tags, m.gstTag, 0);
            // An empty value adds no key, so an entry already in the map stays.
            if (!value.isEmpty())
                map.insert(m.qtKey, value);
            break;
        }
        case TagKind::StringList: {
            QStringList values;
            // The size is 0 for a missing tag, so the loop is skipped and no empty list is
            // inserted.
            const guint n = gst_tag_list_get_tag_size(tags, m.gstTag);
            for (guint i = 0; i < n; ++i) {
                const QString value = tagString(tags, m.gstTag, i);
                if (!value.isEmpty())
                    values.append(value);
            }
            if (!values.isEmpty())
                map.insert(m.qtKey, values);
            break;
        }
        case TagKind::UInt: {
            guint value = 0;
            // A larger value would turn negative as an int, so it is dropped.
            if (gst_tag_list_get_uint(tags, m.gstTag, &value) && value <= guint(INT_MAX))
                map.insert(m.qtKey, int(value));
            break;
        }
        }
    }
    GstDateTime* dateTime = nullptr;
    GDate* date = nullptr;
    // A date-time wins over a plain date. It gives only the year, because a GstDateTime may lack
    // month and day.
    if (gst_tag_list_get_date_time(tags, GST_TAG_DATE_TIME, &dateTime) && dateTime) {
        map.insert(QMediaMetaData::Year, gst_date_time_get_year(dateTime));
        gst_date_time_unref(dateTime);
    } else if (gst_tag_list_get_date(tags, GST_TAG_DATE, &date) && date) {
        // The g_date getters need a valid date; an invalid one sets neither key but is still
        // freed.
        if (g_date_valid(date)) {
            map.insert(QMediaMetaData::Year, int(g_date_get_year(date)));
            map.insert(QMediaMetaData::Date,
                       QDate(g_date_get_year(date), g_date_get_month(date), g_date_get_day(date)));
        }
        g_date_free(date);
    }
}

guint nominalBitrateFromTags(const GstTagList* tags)
{
    guint bitrate = 0;
    if (gst_tag_list_get_uint(tags, GST_TAG_NOMINAL_BITRATE, &bitrate) && bitrate > 0)
        return bitrate;
    guint minimum = 0;
    guint maximum = 0;
    // Equal bounds mean a constant rate: 128000 and 128000 give 128000, while 32000 and 320000
    // give 0.
    if (gst_tag_list_get_uint(tags, GST_TAG_MINIMUM_BITRATE, &minimum) &&
        gst_tag_list_get_uint(tags, GST_TAG_MAXIMUM_BITRATE, &maximum) && minimum == maximum)
        return minimum;
    return 0;
}

// Looks for "MP4" anywhere in the container's name, heeding case. Without a container tag the
// answer is 0, even if the list holds a bitrate.
guint containerBitrateFromTags(const GstTagList* tags)
{
    gchar* container = nullptr;
    if (!gst_tag_list_get_string(tags, GST_TAG_CONTAINER_FORMAT, &container))
        return 0;
    // The MP4 demuxer's bitrate is the average its sample description
    // states; elsewhere the tag is a parser's running estimate.
    const bool mp4 = g_strstr_len(container, -1, "MP4") != nullptr;
    g_free(container);
    guint bitrate = 0;
    return mp4 && gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &bitrate) ? bitrate : 0;
}

// For example, FF FB 90 00 gives version 3, layer 1 and index 9: row 2 of the MPEG-1 table holds
// 128 there, so the result is 128000 unless a Xing or VBRI marker follows.
guint mpegAudioFrameBitrate(const guint8* data, gsize size)
{
    // The size test comes first, as all four header bytes are read below. A header starts with
    // eleven set bits.
    if (size < kMpegHeaderSize || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0)
        return 0;
    const int version = (data[1] >> 3) & 3;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    const int layer = (data[1] >> 1) & 3;    // 1 layer III, 2 layer II, 3 layer I
    const bool crc = (data[1] & 1) == 0;
    const int index = data[2] >> 4;
    const bool mono = (data[3] >> 6) == 3;
    // Besides being reserved, layer 0 would make 3 - layer point past the last row. Index 0 names
    // no rate.
    if (version == 1 || layer == 0 || index == 0 || index == 15)
        return 0;
    const bool mpeg1 = version == 3;
    const guint kbps = mpeg1 ? kMpeg1Bitrates[3 - layer][index] : kMpeg2Bitrates[layer == 3 ? 0 : 1][index];

    // A variable-bitrate stream's first frame carries its "Xing" or "VBRI"
    // header; "Info" marks the header frame of a constant-bitrate stream.
    const gsize sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    // The marker follows the side information, and a CRC shifts it by two bytes: MPEG-1 stereo
    // gives 4 + 32 = 36, or 38 with a CRC.
    const gsize xingOffset = kMpegHeaderSize + (crc ? 2 : 0) + sideInfo;
    if (layer == 1 && size >= xingOffset + 4 && std::memcmp(data + xingOffset, "Xing", 4) == 0)
        return 0;
    if (layer == 1 && size >= kVbriOffset + 4 && std::memcmp(data + kVbriOffset, "VBRI", 4) == 0)
        return 0;
    return kbps * 1000;
}

QImage imageFromSample(GstSample* sample)
{
    QImage image;
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // QImage::fromData takes its length as an int.
        if (map.size > 0 && map.size <= gsize(INT_MAX))
            image = QImage::fromData(map.data, int(map.size));
        gst_buffer_unmap(buffer, &map);
    }
    return image;
}

QImage imageFromRawSample(GstSample* sample)
{
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer)
        return QImage();
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int width = 0;
    int height = 0;
    // The upper limit keeps the byte count in range: 16384 * 4 * 16384 is 2^30, which still fits
    // an int.
    if (!s || !gst_structure_get_int(s, "width", &width) || !gst_structure_get_int(s, "height", &height) ||
        width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return QImage();
    const gsize stride = gsize(width) * 4;
    QImage image;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // Rows are taken as packed, so 320 x 240 needs 307200 bytes. The QImage only borrows the
        // mapped memory; copy() gives the result its own before the unmap.
        if (map.size >= stride * gsize(height))
            image = QImage(map.data, width, height, int(stride), QImage::Format_RGBX8888).copy();
        gst_buffer_unmap(buffer, &map);
    }
    return image;
}

}  // namespace zorbel
