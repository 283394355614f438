#ifndef QZORBELTAGS_H
#define QZORBELTAGS_H

// Translation of GStreamer's tags and pictures into Qt's metadata values.

#include <gst/gst.h>

#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtGui/QImage>

namespace zorbel {

// One string of a tag, empty when the tag or the index is missing.
QString tagString(const GstTagList* tags, const char* tag, guint index);

// Adds the Qt metadata keys that the tag list holds (title, artists, album,
// codec, track numbers, year and date, nominal bitrate) to map.
void insertTagMetadata(const GstTagList* tags, QVariantMap& map);

// The stream's nominal bitrate in bits per second from the tags, or 0: the
// nominal bitrate tag, else equal minimum and maximum (a constant bitrate).
guint nominalBitrateFromTags(const GstTagList* tags);
// The average bitrate an MP4 container states for its audio track, 0 for
// other containers.
guint containerBitrateFromTags(const GstTagList* tags);

// The bitrate that an MPEG audio frame header states, or 0 when data does
// not start with a valid header or the frame is the header frame of a
// variable-bitrate stream ("Xing", "VBRI"), whose bitrate says nothing.
guint mpegAudioFrameBitrate(const guint8* data, gsize size);

// Decodes an encoded picture (the tag picture of ID3, FLAC or Vorbis).
QImage imageFromSample(GstSample* sample);

// Turns a raw RGBx video sample into a picture, checking the buffer against
// the size its caps claim.
QImage imageFromRawSample(GstSample* sample);

}  // namespace zorbel

#endif  // QZORBELTAGS_H
