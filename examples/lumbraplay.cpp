// Plays one media file through a stock QMediaPlayer and prints what the
// player reports: states, media statuses, duration, position and metadata.
// With the plugin on Qt's plugin path and QT_MULTIMEDIA_PREFERRED_PLUGINS set
// to lumbramediaplayer, the media service is ours.
//
// usage: lumbraplay FILE [--seek MS] [--low-latency]
// Exit status: 0 at the end of the media, 1 on an error or without a media
// service, 2 for a usage error or a missing file.

#include <cstdio>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaEnum>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtMultimedia/QMediaMetaData>
#include <QtMultimedia/QMediaPlayer>
#include <QtMultimedia/QMediaPlayerControl>
#include <QtMultimedia/QMediaService>

#include "qmediaplayerext.h"

namespace {
void print(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// Qt's own name of a QMediaPlayer enumeration value ("LoadedMedia",
// "PlayingState").
QString nameOf(const char* enumeration, int value)
{
    const QMetaObject& meta = QMediaPlayer::staticMetaObject;
    const char* key = meta.enumerator(meta.indexOfEnumerator(enumeration)).valueToKey(value);
    return key ? QString::fromLatin1(key) : QString::number(value);
}

QString describe(const QVariant& value)
{
    if (value.canConvert<QImage>() && value.userType() == QMetaType::QImage) {
        const QImage image = value.value<QImage>();
        return QStringLiteral("image %1x%2").arg(image.width()).arg(image.height());
    }
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

void printMetaData(const QMediaPlayer& player)
{
    QStringList keys = player.availableMetaData();
    keys.sort();
    for (const QString& key : keys)
        print(QStringLiteral("metadata %1: %2").arg(key, describe(player.metaData(key))));
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.at(1).startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: lumbraplay FILE [--seek MS] [--low-latency]\n");
        return 2;
    }
    const QFileInfo file(args.at(1));
    if (!file.isFile()) {
        std::fprintf(stderr, "lumbraplay: no such file: %s\n", args.at(1).toLocal8Bit().constData());
        return 2;
    }
    qint64 seekTo = -1;
    const int seekAt = args.indexOf(QStringLiteral("--seek"));
    if (seekAt > 0 && seekAt + 1 < args.size())
        seekTo = args.at(seekAt + 1).toLongLong();

    // Created as most applications do, without flags; --low-latency asks for
    // a service that offers low-latency playback.
    const bool lowLatency = args.contains(QStringLiteral("--low-latency"));
    QMediaPlayer player(nullptr, lowLatency ? QMediaPlayer::LowLatency : QMediaPlayer::Flags());
    if (!player.isAvailable()) {
        std::fprintf(stderr, "lumbraplay: no media service for playback\n");
        return 1;
    }
    QMediaControl* control = player.service()->requestControl(QMediaPlayerControl_iid);
    print(QStringLiteral("control %1").arg(QString::fromLatin1(control ? control->metaObject()->className() : "none")));
    auto* extended = qobject_cast<QMediaPlayerControlExt*>(control);

    QObject::connect(&player, &QMediaPlayer::stateChanged,
                     [](QMediaPlayer::State state) { print(QStringLiteral("state %1").arg(nameOf("State", state))); });
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, [&](QMediaPlayer::MediaStatus status) {
        print(QStringLiteral("status %1").arg(nameOf("MediaStatus", status)));
        if (status == QMediaPlayer::LoadedMedia && extended)
            print(QStringLiteral("audio tracks %1")
                      .arg(extended->metadataInvoke(QMediaPlayerExt::AudioTrackCount, QVariant()).toInt()));
        if (status == QMediaPlayer::EndOfMedia)
            app.quit();
    });
    QObject::connect(&player, &QMediaPlayer::durationChanged,
                     [](qint64 duration) { print(QStringLiteral("duration %1 ms").arg(duration)); });
    QObject::connect(&player, &QMediaPlayer::positionChanged,
                     [](qint64 position) { print(QStringLiteral("position %1 ms").arg(position)); });
    QObject::connect(&player, QOverload<>::of(&QMediaObject::metaDataChanged), [&player]() { printMetaData(player); });
    QObject::connect(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), [&](QMediaPlayer::Error) {
        print(QStringLiteral("error %1: %2").arg(nameOf("Error", player.error()), player.errorString()));
        app.exit(1);
    });
    bool seeked = false;  // seek once, as soon as playback has begun
    QObject::connect(&player, &QMediaPlayer::positionChanged, [&](qint64 position) {
        if (seekTo >= 0 && !seeked && position > 0) {
            seeked = true;
            print(QStringLiteral("seek %1 ms").arg(seekTo));
            player.setPosition(seekTo);
        }
    });

    player.setNotifyInterval(250);
    player.setMedia(QUrl::fromLocalFile(file.absoluteFilePath()));
    player.play();
    return app.exec();
}
