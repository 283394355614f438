#ifndef QZORBELPLAYERSESSION_H
#define QZORBELPLAYERSESSION_H

// The player engine behind a media service: one session plays one media
// source at a time. Commands return at once; what follows from them comes
// back through the signals. The session may live in a thread of its own
// while any thread calls it: commands are queued to the session's thread and
// queries read a snapshot kept under a lock. A command writes what it states
// into the snapshot at once (volume, mute, rate, the position of a seek or a
// stop, the state it aims at), so that queries answer the command just given
// before the session's thread has acted on it.

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>
#include <QtGui/QImage>
#include <QtMultimedia/QMediaPlayer>
#include <QtMultimedia/QMediaTimeRange>

#include "qmediaplayerext.h"

class QZorbelPlayerSessionPrivate;

class QZorbelPlayerSession : public QObject {
    Q_OBJECT
public:
    enum PlayerState : int {
        Idle = 0,  // no media set yet
        Stopped = 2,
        Loading = 3,
        Loaded = 4,
        Playing = 5,
        FastBackward = 6,  // playing at a rate below -1
        FastForward = 7,   // playing at a rate above 1
        SlowBackward = 8,  // playing at a rate between -1 and 0
        SlowForward = 9,   // playing at a rate between 0 and 1
        Paused = 10,
        Finished = 11  // played to the end; nothing runs until the next start
    };
    Q_ENUM(PlayerState)

    // Commands of manageActList() and the type of their argument.
    enum MessageId : int {
        SetMedia = 0,            // QString: local path (fully decoded) or whole URL; empty unloads
        SetPlaybackRate = 1,     // qreal
        Seek = 2,                // qint64: position in ms
        Play = 3,                // int 0
        Pause = 4,               // int 0
        Stop = 5,                // none; what stop() queues
        SetVolume = 6,           // int 0..100
        SetMuted = 7,            // bool
        ReservedMessage8 = 8,    // int, media invoke 1
        ChangeAudioTrack = 9,    // int: audio track index
        TimeUpdate = 10,         // qint64; what timeUpdate() queues
        ReservedMessage11 = 11,  // bool, media invoke 2
        SetResumeData = 12,      // position in ms to resume at
        ReservedMessage13 = 13,
        ReservedMessage14 = 14,
        ReservedMessage15 = 15
    };
    Q_ENUM(MessageId)

    // flags: 0, QMediaPlayerExt::OnlyMetaData or QMediaPlayerExt::VideoThumbnail.
    explicit QZorbelPlayerSession(QMediaPlayer::Flags flags, QObject* parent = nullptr);
    ~QZorbelPlayerSession() override;

    QMediaPlayer::Flags flags() const;

    PlayerState state() const;
    qint64 position() const;
    qint64 duration() const;
    int volume() const;
    bool isMuted() const;
    bool isSeekable() const;
    bool isAudioAvailable() const;
    bool isVideoAvailable() const;
    QMediaTimeRange availablePlaybackRanges() const;
    qreal playbackRate() const;
    int getCurrentAudioStream() const;
    QImage getID3Pic() const;

    void manageActList(MessageId msgid, QVariant param);
    void stop();
    void timeUpdate(qint64 position);
    void setVideoOutput(QObject* output);
    QVariant metadataInvoke(QMediaPlayerExt::MetadataInvoke request, QVariant argument);

    // Registers PlayerState and MessageId with Qt's meta-type system, so that
    // the signals cross threads. The constructor calls it.
    static void registerMetaTypes();

Q_SIGNALS:
    void positionChanged(qint64 position);
    void durationChanged(qint64 duration);
    void mutedStateChanged(bool muted);
    void volumeChanged(int volume);
    void audioAvailableChanged(bool available);
    void videoAvailableChanged(bool available);
    void seekableChanged(bool seekable);
    void error(int error, const QString& errorString);
    void playbackRateChanged(qreal rate);
    void bufferingProgressChanged(int progress);
    void stateChanged(QZorbelPlayerSession::PlayerState state);
    void mediaMessageChanged(QMediaPlayerExt::MediaMessage message, QVariant param);
    void playbackComplete();
    void metadataChanged(QVariantMap metadata);
    void metaDataChanged(const QString& key, const QVariant& value);

private:
    Q_DISABLE_COPY(QZorbelPlayerSession)
    friend class QZorbelPlayerSessionPrivate;
    QZorbelPlayerSessionPrivate* d;
};

#endif  // QZORBELPLAYERSESSION_H
