#include "qzorbelplayercontrol.h"
#include "qzorbellogging.h"

#include <QtCore/QDebug>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkRequest>

#include "qzorbelmediastream.h"

namespace {
// The session's position is asked for and handed back at this period.
constexpr int kTimeUpdateIntervalMs = 500;
}  // namespace

QZorbelPlayerControl::QZorbelPlayerControl(QZorbelPlayerSession* session, QObject* parent)
    : QMediaPlayerControlExt(parent), m_session(session)
{
    // Queued deliveries from the session's thread find these types by name.
    QZorbelPlayerSession::registerMetaTypes();

    connect(m_session, SIGNAL(positionChanged(qint64)), this, SLOT(handlePositionChange(qint64)));
    // The control signals what its getters answer, once per change, whether
    // the change came with a command or later from the session's thread.
    connect(m_session, SIGNAL(durationChanged(qint64)), this, SLOT(announceChanges()));
    connect(m_session, SIGNAL(mutedStateChanged(bool)), this, SLOT(announceChanges()));
    connect(m_session, SIGNAL(volumeChanged(int)), this, SLOT(announceChanges()));
    connect(m_session, SIGNAL(audioAvailableChanged(bool)), this, SLOT(announceChanges()));
    connect(m_session, SIGNAL(videoAvailableChanged(bool)), this, SLOT(announceChanges()));
    connect(m_session, SIGNAL(seekableChanged(bool)), this, SLOT(announceChanges()));
    connect(m_session, SIGNAL(error(int, QString)), this, SLOT(handleError(int, QString)));
    connect(m_session, SIGNAL(playbackRateChanged(qreal)), this, SLOT(announceChanges()));
    connect(m_session, SIGNAL(bufferingProgressChanged(int)), this, SLOT(updateBufferProgress(int)));
    connect(m_session, SIGNAL(stateChanged(QZorbelPlayerSession::PlayerState)), this,
            SLOT(updatePlayerState(QZorbelPlayerSession::PlayerState)));
    connect(m_session, SIGNAL(mediaMessageChanged(QMediaPlayerExt::MediaMessage, QVariant)), this,
            SIGNAL(mediaMessageChanged(QMediaPlayerExt::MediaMessage, QVariant)));
    connect(m_session, SIGNAL(playbackComplete()), this, SLOT(handlePlayBackDone()));

    m_timer = new QTimer(this);
    connect(m_timer, SIGNAL(timeout()), this, SLOT(timeUpdate()));
    m_timer->setInterval(kTimeUpdateIntervalMs);
    m_timer->start();

    // What Qt's player reads when it is created needs no signal; without
    // media yet, the duration is 0.
    m_announced.volume = m_session->volume();
    m_announced.muted = m_session->isMuted();
    m_announced.rate = m_session->playbackRate();
    m_announced.seekable = m_session->isSeekable();
    m_announced.audioAvailable = m_session->isAudioAvailable();
    m_announced.videoAvailable = m_session->isVideoAvailable();
}

QZorbelPlayerControl::~QZorbelPlayerControl()
{
    m_timer->stop();
    m_media = QMediaContent();
    // The session is gone or idle by now: nothing reads the stream any more;
    // the handle lets it go in its own thread.
    m_streamSource.reset();
}

QMediaPlayer::State QZorbelPlayerControl::state() const
{
    return m_state;
}

QMediaPlayer::MediaStatus QZorbelPlayerControl::mediaStatus() const
{
    return m_mediaStatus;
}

// The getters that the session's thread changes answer what this thread was
// told last, so that no getter is ahead of its change signal; announceChanges
// brings them up to date and signals each change as it takes it.
// Without media (which is also what a stop or an error leaves) the duration
// is 0 and nothing seeks, as the signals that came with NoMedia said.
qint64 QZorbelPlayerControl::duration() const
{
    return m_announced.duration;
}

// Stopped, the position is the one last signalled: 0 after a stop or the end
// of the media, the target of a seek since.
qint64 QZorbelPlayerControl::position() const
{
    return m_state == QMediaPlayer::StoppedState ? m_position : m_session->position();
}

int QZorbelPlayerControl::volume() const
{
    return m_announced.volume;
}

bool QZorbelPlayerControl::isMuted() const
{
    return m_announced.muted;
}

int QZorbelPlayerControl::bufferStatus() const
{
    return m_bufferStatus;
}

bool QZorbelPlayerControl::isAudioAvailable() const
{
    return m_announced.audioAvailable;
}

bool QZorbelPlayerControl::isVideoAvailable() const
{
    return m_announced.videoAvailable;
}

bool QZorbelPlayerControl::isSeekable() const
{
    return m_announced.seekable;
}

QMediaTimeRange QZorbelPlayerControl::availablePlaybackRanges() const
{
    if (m_announced.seekable && m_announced.duration > 0)
        return QMediaTimeRange(0, m_announced.duration);
    return QMediaTimeRange();
}

qreal QZorbelPlayerControl::playbackRate() const
{
    return m_announced.rate;
}

void QZorbelPlayerControl::setPlaybackRate(qreal rate)
{
    m_session->manageActList(QZorbelPlayerSession::SetPlaybackRate, QVariant::fromValue<qreal>(rate));
    announceChanges();
}

QMediaContent QZorbelPlayerControl::media() const
{
    return m_media;
}

const QIODevice* QZorbelPlayerControl::mediaStream() const
{
    return m_stream;
}

// The session plays paths and URLs; a stream (what Qt hands over for a qrc:
// URL or with setMedia(url, stream)) becomes a path the session opens
// (QZorbelMediaStream), kept until the session has taken up the next media.
void QZorbelPlayerControl::setMedia(const QMediaContent& content, QIODevice* stream)
{
    const QMediaContent previous = m_media;
    m_media = content;
    m_stream = stream;
    m_hasMedia = false;
    // The old stream goes once the command for the new media is on its way.
    auto oldStream = std::make_shared<QZorbelMediaStreamHandle>(std::move(m_streamSource));
    const auto release = qScopeGuard([this, oldStream] { releaseStream(std::move(*oldStream)); });

    if (content.isNull() && !stream) {
        setMediaStatus(QMediaPlayer::NoMedia);
        qCDebug(lcZorbelControl, "D/ZBControl %s(%d):media content is null", __FUNCTION__, __LINE__);
        setState(QMediaPlayer::StoppedState);
        // The session lets the old media go: no duration, position or tags
        // of it stay behind.
        awaitNewMedia();
        m_session->manageActList(QZorbelPlayerSession::SetMedia, QVariant::fromValue<QString>(QString()));
        // "Now playing" displays learn that nothing is.
        if (!previous.isNull())
            emit mediaChanged(m_media);
        announcePosition();
        announceChanges();
        return;
    }

    const QUrl url = content.request().url();
    QString location;
    if (stream || url.scheme() == QLatin1String("qrc")) {
        QString failure;
        m_streamSource = QZorbelMediaStream::create(stream, url, &failure);
        if (!m_streamSource) {
            setMediaStatus(QMediaPlayer::NoMedia);
            qCDebug(lcZorbelControl, "D/ZBControl %s(%d):media stream unreadable: %s", __FUNCTION__, __LINE__,
                    failure.toLocal8Bit().constData());
            setState(QMediaPlayer::StoppedState);
            awaitNewMedia();
            m_session->manageActList(QZorbelPlayerSession::SetMedia, QVariant::fromValue<QString>(QString()));
            emit error(QMediaPlayer::ResourceError, failure);
            return;
        }
        location = m_streamSource->path();
    } else if (url.isEmpty()) {
        setMediaStatus(QMediaPlayer::NoMedia);
        qCDebug(lcZorbelControl, "D/ZBControl %s(%d):media content url is null", __FUNCTION__, __LINE__);
        setState(QMediaPlayer::StoppedState);
        return;
    } else if (url.isLocalFile() || url.scheme().isEmpty()) {
        // A local file: its path alone, without query or fragment.
        location = url.path(QUrl::FullyDecoded);
    } else {
        // Any other scheme is GStreamer's to open (or to refuse).
        location = url.toString(QUrl::FullyEncoded);
    }

    m_hasMedia = true;
    awaitNewMedia();
    m_session->manageActList(QZorbelPlayerSession::SetMedia, QVariant::fromValue<QString>(location));
    // The new media is news before any status of it.
    if (m_media != previous)
        emit mediaChanged(m_media);
    setMediaStatus(QMediaPlayer::UnknownMediaStatus);
    // New media does not go on playing what the old one played.
    setState(QMediaPlayer::StoppedState);

    m_position = m_session->position();
    emit positionChanged(m_position);
    announceChanges();
}

// A stream is let go once the session's thread has handled what came before
// (the next media among it), so that the session never opens a path whose
// descriptor was closed and reused meanwhile, nor sees the old stream end.
void QZorbelPlayerControl::releaseStream(QZorbelMediaStreamHandle stream)
{
    if (!stream)
        return;
    std::shared_ptr<QZorbelMediaStream> held(std::move(stream));
    if (m_session->thread() != thread())
        QMetaObject::invokeMethod(
            m_session, [held] {}, Qt::QueuedConnection);
}

// Called just before a command that replaces what the session reports (new
// media, an unload, a stop): until the session's thread has reached the
// command, whatever it reports belongs to what came before. The session
// handles calls in order, so a call posted to its thread just before the
// command comes back after every signal of before and ahead of every
// signal that the command brings.
void QZorbelPlayerControl::awaitNewMedia()
{
    if (m_session->thread() == thread())
        return;  // a session in this thread reports at once
    const quint64 ticket = ++m_mediaTicket;
    m_awaitingMedia = true;
    QZorbelPlayerControl* self = this;
    QMetaObject::invokeMethod(
        m_session,
        [self, ticket] {
            QMetaObject::invokeMethod(
                self,
                [self, ticket] {
                    if (ticket == self->m_mediaTicket)
                        self->m_awaitingMedia = false;
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void QZorbelPlayerControl::setPosition(qint64 pos)
{
    qCDebug(lcZorbelControl, "D/ZBControl %s(%d):play control set position %lld", __FUNCTION__, __LINE__,
            static_cast<long long>(pos));
    m_session->manageActList(QZorbelPlayerSession::Seek, QVariant::fromValue<qint64>(pos));
    // Seeking back into media that has ended makes it loaded media again;
    // a source that cannot seek (a spent stream) stays at its end.
    if (m_mediaStatus == QMediaPlayer::EndOfMedia) {
        if (!m_announced.seekable)
            return;
        setMediaStatus(QMediaPlayer::LoadedMedia);
    }
    announcePosition();
}

void QZorbelPlayerControl::setVolume(int volume)
{
    m_session->manageActList(QZorbelPlayerSession::SetVolume, QVariant::fromValue<int>(volume));
    announceChanges();
}

void QZorbelPlayerControl::setMuted(bool muted)
{
    m_session->manageActList(QZorbelPlayerSession::SetMuted, QVariant::fromValue<bool>(muted));
    announceChanges();
}

void QZorbelPlayerControl::play()
{
    qCDebug(lcZorbelControl, "D/ZBControl %s(%d):play", __FUNCTION__, __LINE__);
    if (!m_hasMedia) {
        qCDebug(lcZorbelControl, "D/ZBControl %s(%d):no media to play", __FUNCTION__, __LINE__);
        return;
    }
    m_session->manageActList(QZorbelPlayerSession::Play, QVariant::fromValue<int>(0));
    setState(QMediaPlayer::PlayingState);
}

void QZorbelPlayerControl::pause()
{
    if (!m_hasMedia) {
        qCDebug(lcZorbelControl, "D/ZBControl %s(%d):no media to pause", __FUNCTION__, __LINE__);
        return;
    }
    m_session->manageActList(QZorbelPlayerSession::Pause, QVariant::fromValue<int>(0));
    setState(QMediaPlayer::PausedState);
}

void QZorbelPlayerControl::stop()
{
    qCDebug(lcZorbelControl, "D/ZBControl %s(%d):stop", __FUNCTION__, __LINE__);
    // What the session reports from before the stop is no longer news.
    if (m_hasMedia)
        awaitNewMedia();
    m_session->stop();
    setState(QMediaPlayer::StoppedState);
    // The stop gives NoMedia once the session has stopped; the duration is
    // 0 when the command returns.
    if (m_hasMedia)
        m_stopTold = true;
    announcePosition();
    announceChanges();
}

QVariant QZorbelPlayerControl::metadataInvoke(QMediaPlayerExt::MetadataInvoke request, QVariant argument)
{
    return m_session->metadataInvoke(request, argument);
}

void QZorbelPlayerControl::invoke(QMediaPlayerExt::MediaInvoke invokeid, QVariant invokeInfo)
{
    qCDebug(lcZorbelControl, "D/ZBControl %s(%d):invoke id  %d", __FUNCTION__, __LINE__, int(invokeid));
    switch (invokeid) {
    case QMediaPlayerExt::ChangeAudioTrack:
        qCDebug(lcZorbelControl, "D/ZBControl %s(%d):change audio num %d", __FUNCTION__, __LINE__, invokeInfo.toInt());
        m_session->manageActList(QZorbelPlayerSession::ChangeAudioTrack, QVariant::fromValue<int>(invokeInfo.toInt()));
        break;
    case QMediaPlayerExt::ReservedInvoke1:
        m_session->manageActList(QZorbelPlayerSession::ReservedMessage8, QVariant::fromValue<int>(invokeInfo.toInt()));
        break;
    case QMediaPlayerExt::ReservedInvoke2:
        m_session->manageActList(QZorbelPlayerSession::ReservedMessage11,
                                 QVariant::fromValue<bool>(invokeInfo.toBool()));
        break;
    case QMediaPlayerExt::SetResumeData:
        qCDebug(lcZorbelControl) << "control setresumedata";
        m_session->manageActList(QZorbelPlayerSession::SetResumeData, invokeInfo);
        break;
    case QMediaPlayerExt::ReservedInvoke4:
        m_session->manageActList(QZorbelPlayerSession::ReservedMessage13, invokeInfo);
        break;
    case QMediaPlayerExt::ReservedInvoke5:
        m_session->manageActList(QZorbelPlayerSession::ReservedMessage14, invokeInfo);
        break;
    case QMediaPlayerExt::ReservedInvoke6:
        m_session->manageActList(QZorbelPlayerSession::ReservedMessage15, invokeInfo);
        break;
    default: break;
    }
}

void QZorbelPlayerControl::setVideoOutput(QObject* output)
{
    m_session->setVideoOutput(output);
}

// Two writers set the player state: the commands (play, pause, stop) set it
// at once, so that Qt's player answers the command just given, and
// updatePlayerState later confirms or corrects it from the session's own
// state once the session, in its thread, has acted.
void QZorbelPlayerControl::setState(QMediaPlayer::State state)
{
    if (state == m_state) {
        qCDebug(lcZorbelControl, "D/ZBControl %s(%d):not emit the same state %d", __FUNCTION__, __LINE__, int(state));
        return;
    }
    // A pause reaches the session, but a stopped player does not become paused.
    if (m_state == QMediaPlayer::StoppedState && state == QMediaPlayer::PausedState) {
        qCDebug(lcZorbelControl, "D/ZBControl %s(%d):not emit cur state %d state %d", __FUNCTION__, __LINE__,
                int(m_state), int(state));
        return;
    }
    m_state = state;
    qCDebug(lcZorbelControl, "D/ZBControl %s(%d):emit the state %d", __FUNCTION__, __LINE__, int(state));
    emit stateChanged(m_state);
}

void QZorbelPlayerControl::setMediaStatus(QMediaPlayer::MediaStatus status)
{
    if (status == m_mediaStatus)
        return;
    const QMediaPlayer::MediaStatus before = m_mediaStatus;
    // Stored first, so that duration() already answers what the signal says.
    m_mediaStatus = status;
    const bool wasStopped = m_stopTold;
    if (status != QMediaPlayer::NoMedia)
        m_stopTold = false;
    if (status == QMediaPlayer::NoMedia) {
        m_announced.duration = 0;
        emit durationChanged(0);
        if (m_announced.seekable) {
            m_announced.seekable = false;
            emit seekableChanged(false);
        }
    }
    if (status == QMediaPlayer::EndOfMedia) {
        m_announced.duration = m_session->duration();
        emit durationChanged(m_announced.duration);
    }
    emit mediaStatusChanged(m_mediaStatus);
    // Media again after NoMedia: its duration is known again.
    if (before == QMediaPlayer::NoMedia || (wasStopped && !m_stopTold))
        announceChanges();
}

void QZorbelPlayerControl::announceChanges()
{
    const bool noMedia = m_mediaStatus == QMediaPlayer::NoMedia;
    const qint64 newDuration = noMedia || m_stopTold ? 0 : m_session->duration();
    if (newDuration != m_announced.duration) {
        m_announced.duration = newDuration;
        emit durationChanged(newDuration);
    }
    const int newVolume = m_session->volume();
    if (newVolume != m_announced.volume) {
        m_announced.volume = newVolume;
        emit volumeChanged(newVolume);
    }
    const bool newMuted = m_session->isMuted();
    if (newMuted != m_announced.muted) {
        m_announced.muted = newMuted;
        emit mutedChanged(newMuted);
    }
    const qreal newRate = m_session->playbackRate();
    if (!qFuzzyCompare(newRate, m_announced.rate)) {
        m_announced.rate = newRate;
        emit playbackRateChanged(newRate);
    }
    const bool newSeekable = !noMedia && m_session->isSeekable();
    if (newSeekable != m_announced.seekable) {
        m_announced.seekable = newSeekable;
        emit seekableChanged(newSeekable);
    }
    const bool newAudio = m_session->isAudioAvailable();
    if (newAudio != m_announced.audioAvailable) {
        m_announced.audioAvailable = newAudio;
        emit audioAvailableChanged(newAudio);
    }
    const bool newVideo = m_session->isVideoAvailable();
    if (newVideo != m_announced.videoAvailable) {
        m_announced.videoAvailable = newVideo;
        emit videoAvailableChanged(newVideo);
    }
}

// After a command that moves the position (a seek, a stop): the session
// answers the new position at once, and so does the signal.
void QZorbelPlayerControl::announcePosition()
{
    const qint64 now = m_session->position();
    if (now == m_position)
        return;
    m_position = now;
    emit positionChanged(now);
}

void QZorbelPlayerControl::updatePlayerState(QZorbelPlayerSession::PlayerState state)
{
    if (m_awaitingMedia) {
        qCDebug(lcZorbelControl, "D/ZBControl %s(%d):state %d of earlier media ignored", __FUNCTION__, __LINE__,
                int(state));
        return;
    }
    QZorbelPlayerSession::PlayerState current = m_session->state();
    if (current != state) {
        qCDebug(lcZorbelControl, "D/ZBControl %s(%d):set state %d session state %d", __FUNCTION__, __LINE__, int(state),
                int(current));
        current = m_session->state();
    }
    // The player state follows the session's current state: a queued
    // argument may be stale, and the current state already answers the
    // last command.
    m_sessionState = current;

    switch (int(current)) {
    case QZorbelPlayerSession::Stopped:
        // The session's own stop signal (after its error, if any) brings
        // the stop: Qt's player goes on to a playlist's next entry only
        // when the error reaches it while it is still playing.
        if (state != QZorbelPlayerSession::Stopped)
            break;
        qCDebug(lcZorbelControl, "D/ZBControl %s(%d):set state stop", __FUNCTION__, __LINE__);
        setState(QMediaPlayer::StoppedState);
        break;
    case QZorbelPlayerSession::Playing:
        qCDebug(lcZorbelControl, "D/ZBControl %s(%d):set state playing", __FUNCTION__, __LINE__);
        setState(QMediaPlayer::PlayingState);
        break;
    case QZorbelPlayerSession::FastBackward:
    case QZorbelPlayerSession::FastForward:
    case QZorbelPlayerSession::SlowBackward:
    case QZorbelPlayerSession::SlowForward:
        qCDebug(lcZorbelControl, "D/ZBControl %s(%d):set state fb/ff/sb/sf", __FUNCTION__, __LINE__);
        setState(QMediaPlayer::PlayingState);
        break;
    case QZorbelPlayerSession::Paused:
        qCDebug(lcZorbelControl, "D/ZBControl %s(%d):set state pause", __FUNCTION__, __LINE__);
        setState(QMediaPlayer::PausedState);
        break;
    default: break;
    }

    // The media status follows the states the session went through, one
    // signal each and in order, so that none is skipped however late the
    // signals arrive; a stop that newer media has overtaken is not news, and
    // neither is the loaded state of media that newer media replaced.
    const bool stopped = state == QZorbelPlayerSession::Stopped && current == QZorbelPlayerSession::Stopped;
    switch (int(state)) {
    case QZorbelPlayerSession::Stopped:
        if (stopped)
            setMediaStatus(QMediaPlayer::NoMedia);
        break;
    case QZorbelPlayerSession::Loading: setMediaStatus(QMediaPlayer::LoadingMedia); break;
    case QZorbelPlayerSession::Loaded:
        // Every report of earlier media came before the session took up the
        // media now set (see awaitNewMedia), so the loaded state is this
        // media's, whatever the session does by now; only an unload told
        // meanwhile makes it old news.
        if (current == QZorbelPlayerSession::Idle)
            qCDebug(lcZorbelControl, "D/ZBControl %s(%d):loaded state of earlier media ignored", __FUNCTION__,
                    __LINE__);
        else
            setMediaStatus(QMediaPlayer::LoadedMedia);
        break;
    default: break;
    }

    if (stopped && m_position != 0) {
        m_position = 0;
        emit positionChanged(0);
    }
}

void QZorbelPlayerControl::handleError(int errorid, const QString& errorString)
{
    // An error of earlier media is not the current media's.
    if (m_awaitingMedia) {
        qCDebug(lcZorbelControl, "D/ZBControl %s(%d):error of earlier media ignored: %s", __FUNCTION__, __LINE__,
                errorString.toLocal8Bit().constData());
        return;
    }
    qCDebug(lcZorbelControl, "D/ZBControl %s(%d):handle error %d errorstring %s", __FUNCTION__, __LINE__, errorid,
            errorString.toLocal8Bit().constData());
    emit error(errorid, errorString);
    updatePlayerState(m_session->state());
}

void QZorbelPlayerControl::handlePlayBackDone()
{
    if (m_awaitingMedia)
        return;  // earlier media ended
    m_position = m_session->position();
    emit positionChanged(m_position);
    qCDebug(lcZorbelControl, "D/ZBControl %s(%d):handle play done set state stop %lld", __FUNCTION__, __LINE__,
            static_cast<long long>(m_position));
    setMediaStatus(QMediaPlayer::EndOfMedia);
    setState(QMediaPlayer::StoppedState);
    m_position = 0;
    emit positionChanged(0);
}

void QZorbelPlayerControl::updateBufferProgress(int progress)
{
    if (progress == m_bufferStatus)
        return;
    m_bufferStatus = progress;
    emit bufferStatusChanged(progress);
}

void QZorbelPlayerControl::timeUpdate()
{
    m_session->timeUpdate(m_position);
    if (m_state == QMediaPlayer::PlayingState) {
        m_position = m_session->position();
        emit positionChanged(m_position);
    }
}

// A position the control has signalled already (the target of a seek it
// announced) is not repeated.
void QZorbelPlayerControl::handlePositionChange(qint64 pos)
{
    if (m_awaitingMedia || pos == m_position)
        return;
    m_position = pos;
    emit positionChanged(pos);
}
