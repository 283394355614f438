#include "qzorbelplayerserviceplugin.h"
#include "qzorbellogging.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QPluginLoader>

#include "qmediaplayerext.h"
#include "qzorbelbuildinfo.h"
#include "qzorbelplayerservice.h"

namespace {
const char kVersionNumber[] = "1.1.1603";
const char kPluginKey[] = "lumbramediaplayer";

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

// The first keys of the other media service plugins that Qt's library
// paths hold for a service, read from their metadata without loading them.
QStringList otherPluginKeys(const QString& service)
{
    QStringList keys;
    for (const QString& path : QCoreApplication::libraryPaths()) {
        const QDir dir(path + QStringLiteral("/mediaservice"));
        for (const QString& name : dir.entryList(QDir::Files)) {
            const QJsonObject meta = QPluginLoader(dir.filePath(name)).metaData();
            if (meta.value(QStringLiteral("IID")).toString() !=
                QLatin1String(QMediaServiceProviderFactoryInterface_iid))
                continue;
            const QJsonObject data = meta.value(QStringLiteral("MetaData")).toObject();
            if (!data.value(QStringLiteral("Services")).toArray().contains(service))
                continue;
            const QJsonArray pluginKeys = data.value(QStringLiteral("Keys")).toArray();
            const QString key = pluginKeys.isEmpty() ? QString() : pluginKeys.first().toString();
            if (key != QLatin1String(kPluginKey) && !keys.contains(key))
                keys << key;
        }
    }
    return keys;
}

// Whether QT_MULTIMEDIA_PREFERRED_PLUGINS makes Qt try this plugin first for
// a service. Qt reads the variable once per process; so does this.
bool preferredFirst(const QByteArray& service)
{
    static QMutex mutex;
    static QHash<QByteArray, bool> known;
    QMutexLocker lock(&mutex);
    const auto found = known.constFind(service);
    if (found != known.constEnd())
        return *found;
    const QStringList preferred =
        qEnvironmentVariable("QT_MULTIMEDIA_PREFERRED_PLUGINS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    const bool first =
        !preferred.isEmpty() &&
        qzorbelPreferredFirst(preferred, otherPluginKeys(QString::fromLatin1(service)), QLatin1String(kPluginKey));
    known.insert(service, first);
    return first;
}
}  // namespace

bool qzorbelPreferredFirst(const QStringList& preferred, const QStringList& otherKeys, const QString& ownKey)
{
    // Ours last: where a name fits several keys, Qt may take another one.
    QStringList keys = otherKeys;
    keys << ownKey;
    for (int i = preferred.size() - 1; i >= 0; --i) {
        for (int j = 0; j < keys.size(); ++j) {
            if (keys[j].startsWith(preferred[i])) {
                keys.move(j, 0);
                break;
            }
        }
    }
    return keys.first() == ownKey;
}

QMediaService* QZorbelPlayerServicePlugin::create(const QString& key)
{
    qCDebug(lcZorbelPlugin, "D%s(%d):ZorbelPlayer version num:%s", __FUNCTION__, __LINE__, kVersionNumber);
    qCDebug(lcZorbelPlugin, "D%s(%d):ZorbelPlayer version info:%s", __FUNCTION__, __LINE__, qzorbelBuildInfo());
    qCDebug(lcZorbelPlugin, "D/ZBPlugin %s(%d):creat key:%s", __FUNCTION__, __LINE__, key.toLocal8Bit().constData());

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

// Low latency and stream playback. Qt's provider gives a player created
// without flags (QML's Audio and MediaPlayer among them) to the first plugin
// that offers no low-latency playback, so where the application's
// QT_MULTIMEDIA_PREFERRED_PLUGINS puts this plugin first, it offers stream
// playback alone and gets those players too. On the target it is the
// platform's only player and always offers both.
QMediaServiceProviderHint::Features QZorbelPlayerServicePlugin::supportedFeatures(const QByteArray& service) const
{
#ifndef LUMBRA_ON_TARGET
    if (service == Q_MEDIASERVICE_MEDIAPLAYER && preferredFirst(service))
        return QMediaServiceProviderHint::StreamPlayback;
#else
    Q_UNUSED(service)
#endif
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
