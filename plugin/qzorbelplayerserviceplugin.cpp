#include "qzorbelplayerserviceplugin.h"

#include <QtCore/QDebug>

#include "qmediaplayerext.h"
#include "qzorbelbuildinfo.h"
#include "qzorbelplayerservice.h"

namespace {
const char kVersionNumber[] = "1.1.1603";

const char* const kMimeTypes[] = {
    "video/avi",
    "video/x-matroska",
    "video/mpeg",
    "video/quicktime",
    "video/mp4",
    "video/3gpp",
    "video/x-ms-asf",
    "video/x-ms-wmv",
    "video/m2ts",
    "video/flv",
    "video/rmvb",
    "video/x-ms-vob",
    "audio/x-pn-realaudio",
    "audio/mp3",
    "audio/ac3",
    "audio/dts",
    "audio/x-ms-wma",
    "audio/pcm",
    "audio/adpcm",
    "audio/x-aac",
    "audio/ogg",
    "audio/cook",
};
}  // namespace

QMediaService* QZorbelPlayerServicePlugin::create(const QString& key)
{
    qDebug("D%s(%d):ZorbelPlayer version num:%s", __FUNCTION__, __LINE__, kVersionNumber);
    qDebug("D%s(%d):ZorbelPlayer version info:%s", __FUNCTION__, __LINE__, qzorbelBuildInfo());
    qDebug("D/ZBPlugin %s(%d):creat key:%s", __FUNCTION__, __LINE__, key.toLocal8Bit().constData());

    if (key == QLatin1String(Q_MEDIASERVICE_MEDIAPLAYER "QMediaServiceProviderHint::OnlyMetaData"))
        return new QZorbelPlayerService(QMediaPlayer::Flags(QMediaPlayerExt::OnlyMetaData), nullptr);
    if (key == QLatin1String(Q_MEDIASERVICE_MEDIAPLAYER "QMediaServiceProviderHint::VideoThumbnail"))
        return new QZorbelPlayerService(QMediaPlayer::Flags(QMediaPlayerExt::VideoThumbnail), nullptr);
    if (key == QLatin1String(Q_MEDIASERVICE_MEDIAPLAYER))
        return new QZorbelPlayerService(QMediaPlayer::Flags(), nullptr);
    return nullptr;
}

void QZorbelPlayerServicePlugin::release(QMediaService* service)
{
    delete service;
}

QMediaServiceProviderHint::Features QZorbelPlayerServicePlugin::supportedFeatures(const QByteArray& service) const
{
    Q_UNUSED(service)
    return QMediaServiceProviderHint::LowLatencyPlayback | QMediaServiceProviderHint::StreamPlayback;
}

QMultimedia::SupportEstimate QZorbelPlayerServicePlugin::hasSupport(const QString& mimeType,
                                                                    const QStringList& codecs) const
{
    Q_UNUSED(mimeType)
    Q_UNUSED(codecs)
    return QMultimedia::MaybeSupported;
}

QStringList QZorbelPlayerServicePlugin::supportedMimeTypes() const
{
    return m_supportedMimeTypeSet;
}

void QZorbelPlayerServicePlugin::updateSupportedMimeTypes()
{
    m_supportedMimeTypeSet.clear();
    for (const char* type : kMimeTypes)
        m_supportedMimeTypeSet.append(QString::fromLatin1(type));
}
