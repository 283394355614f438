#ifndef QZORBELPLAYERCONTROL_H
#define QZORBELPLAYERCONTROL_H

#include <memory>

#include <QtCore/QVariant>
#include <QtMultimedia/QMediaContent>
#include <QtMultimedia/QMediaPlayer>

#include "qmediaplayerext.h"
#include "qzorbelplayersession.h"

#include "qzorbelmediastream.h"

class QTimer;

// Media player control over one player session: forwards Qt's commands to
// the session and turns the session's signals into Qt's player state, media
// status and signals.
class QZorbelPlayerControl : public QMediaPlayerControlExt {
    Q_OBJECT
public:
    explicit QZorbelPlayerControl(QZorbelPlayerSession* session, QObject* parent = nullptr);
    ~QZorbelPlayerControl() override;

    QMediaPlayer::State state() const override;
    QMediaPlayer::MediaStatus mediaStatus() const override;
    qint64 duration() const override;
    qint64 position() const override;
    int volume() const override;
    bool isMuted() const override;
    int bufferStatus() const override;
    bool isAudioAvailable() const override;
    bool isVideoAvailable() const override;
    bool isSeekable() const override;
    QMediaTimeRange availablePlaybackRanges() const override;
    qreal playbackRate() const override;
    void setPlaybackRate(qreal rate) override;
    QMediaContent media() const override;
    const QIODevice* mediaStream() const override;
    void setMedia(const QMediaContent& content, QIODevice* stream) override;
    QVariant metadataInvoke(QMediaPlayerExt::MetadataInvoke request, QVariant argument) override;

    void setVideoOutput(QObject* output);

Q_SIGNALS:
    // Declared for the platform's clients; the control never emits it.
    void playSessionMessage(QZorbelPlayerSession::MessageId msgid, QVariant param0, QVariant param1);

public Q_SLOTS:
    void setPosition(qint64 pos) override;
    void play() override;
    void pause() override;
    void stop() override;
    void setVolume(int volume) override;
    void setMuted(bool muted) override;
    void invoke(QMediaPlayerExt::MediaInvoke invokeid, QVariant invokeInfo) override;

private Q_SLOTS:
    void updatePlayerState(QZorbelPlayerSession::PlayerState state);
    void handleError(int errorid, const QString& errorString);
    void handlePlayBackDone();
    void updateBufferProgress(int progress);
    void timeUpdate();
    void handlePositionChange(qint64 pos);
    void announceChanges();

private:
    // What the control last signalled for each getter the session answers;
    // a change is signalled once, whichever thread brings it.
    struct Announced {
        qint64 duration = 0;
        int volume = 0;
        bool muted = false;
        qreal rate = 1.0;
        bool seekable = false;
        bool audioAvailable = false;
        bool videoAvailable = false;
    };

    void setState(QMediaPlayer::State state);
    void setMediaStatus(QMediaPlayer::MediaStatus status);
    void announcePosition();
    void awaitNewMedia();
    void releaseStream(QZorbelMediaStreamHandle stream);

    QZorbelPlayerSession* m_session;
    QZorbelPlayerSession::PlayerState m_sessionState = QZorbelPlayerSession::PlayerState(0);
    QMediaPlayer::State m_state = QMediaPlayer::StoppedState;
    QMediaPlayer::MediaStatus m_mediaStatus = QMediaPlayer::NoMedia;
    int m_bufferStatus = -1;
    QMediaContent m_media;
    QTimer* m_timer = nullptr;
    qint64 m_position = 0;
    bool m_hasMedia = false;  // media was handed to the session and not unloaded
    QIODevice* m_stream = nullptr;
    QZorbelMediaStreamHandle m_streamSource;  // what the session reads a stream from
    Announced m_announced;
    // Media handed to the session that its thread has not taken up yet:
    // until it has, a loaded state it reports belongs to the media before.
    quint64 m_mediaTicket = 0;
    bool m_awaitingMedia = false;
    // A stop was told and no media status has come since: no duration.
    bool m_stopTold = false;
};

#endif  // QZORBELPLAYERCONTROL_H
