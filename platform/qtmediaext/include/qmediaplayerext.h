#ifndef QMEDIAPLAYEREXT_H
#define QMEDIAPLAYEREXT_H

// Media-player API that the target Qt build adds to QMediaPlayer,
// QMediaPlayerControl and QMediaMetaData, supplied here for a stock Qt 5.
//
// A stock class cannot gain nested types or virtual operations, so:
//  - the enumerations live in QMediaPlayerExt (the target has them in
//    QMediaPlayer);
//  - metadataInvoke, invoke and mediaMessageChanged live in
//    QMediaPlayerControlExt, which sits between QMediaPlayerControl and a
//    concrete control. Its two virtual operations come right after stop() in
//    the vtable, as in the target build, so the stock QMediaPlayer still sees
//    an unchanged QMediaPlayerControl;
//  - QMediaMetaData::AudioStream and Q_MEDIASERVICE_METADATA extend Qt's own
//    namespace and macro set, and read exactly as on the target.

#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtMultimedia/QMediaMetaData>
#include <QtMultimedia/QMediaPlayer>
#include <QtMultimedia/QMediaPlayerControl>
#include <QtMultimedia/QMediaServiceProviderPlugin>

#ifndef Q_MEDIASERVICE_METADATA
// Service that only reads the metadata of a media source.
#define Q_MEDIASERVICE_METADATA "org.qt-project.qt.metadata"
#endif

class QMediaPlayerExt {
    Q_GADGET
public:
    // Requests a client sends to the player through the control's invoke().
    // Only 0 and 3 have a defined meaning; the others are handed on to the
    // player engine as they are.
    enum MediaInvoke : int {
        ChangeAudioTrack = 0,  // int: index of the audio track to play
        ReservedInvoke1 = 1,
        ReservedInvoke2 = 2,
        SetResumeData = 3,  // position in ms to resume the media at
        ReservedInvoke4 = 4,
        ReservedInvoke5 = 5,
        ReservedInvoke6 = 6
    };
    Q_ENUM(MediaInvoke)

    // Questions a client asks through the control's metadataInvoke().
    enum MetadataInvoke : int {
        AudioTrackCount = 0,  // result: int, number of audio tracks
        AudioTrackInfo = 1    // argument: int track; result: QVariantMap
    };
    Q_ENUM(MetadataInvoke)

    // Notifications of the player beyond Qt's own signals.
    enum MediaMessage : int {
        AudioTracksChanged = 0  // argument: int, number of audio tracks
    };
    Q_ENUM(MediaMessage)

    // Player flags beyond QMediaPlayer::Flag.
    enum Flag {
        OnlyMetaData = 0x08,   // read the metadata, never play
        VideoThumbnail = 0x10  // prepare a thumbnail picture, never play
    };

    // Registers the three enumerations with Qt's meta-type system under the
    // names that signal and slot signatures use. Safe to call repeatedly.
    static void registerMetaTypes();
};

namespace QMediaMetaData {
// Index of the audio track being played (int).
extern const QString AudioStream;
}  // namespace QMediaMetaData

class QMediaPlayerControlExt : public QMediaPlayerControl {
    Q_OBJECT
public:
    ~QMediaPlayerControlExt() override;

    virtual QVariant metadataInvoke(QMediaPlayerExt::MetadataInvoke request, QVariant argument) = 0;
    virtual void invoke(QMediaPlayerExt::MediaInvoke invokeid, QVariant invokeInfo) = 0;

Q_SIGNALS:
    void mediaMessageChanged(QMediaPlayerExt::MediaMessage message, QVariant param);

protected:
    explicit QMediaPlayerControlExt(QObject* parent = nullptr);
};

#endif  // QMEDIAPLAYEREXT_H
