#include "qzorbelplayercontrol.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkRequest>

namespace {
// The session's position is asked for and handed back at this period.
constexpr int kTimeUpdateIntervalMs = 500;
// A stream is copied in pieces of this size.
constexpr qint64 kCopyChunk = 64 * 1024;
// How long a sequential stream may keep the copy waiting for more data.
constexpr int kStreamWaitMs = 1000;
}  // namespace

QZorbelPlayerControl::QZorbelPlayerControl(QZorbelPlayerSession* session, QObject* parent)
    : QMediaPlayerControlExt(parent), m_session(session)
{
    // Queued deliveries from the session's thread find these types by name.
    QZorbelPlayerSession::registerMetaTypes();

    connect(m_session, SIGNAL(positionChanged(qint64)), this, SLOT(handlePositionChange(qint64)));
    connect(m_session, SIGNAL(durationChanged(qint64)), this, SIGNAL(durationChanged(qint64)));
    connect(m_session, SIGNAL(mutedStateChanged(bool)), this, SIGNAL(mutedChanged(bool)));
    connect(m_session, SIGNAL(volumeChanged(int)), this, SIGNAL(volumeChanged(int)));
    connect(m_session, SIGNAL(audioAvailableChanged(bool)), this, SIGNAL(audioAvailableChanged(bool)));
    connect(m_session, SIGNAL(videoAvailableChanged(bool)), this, SIGNAL(videoAvailableChanged(bool)));
    connect(m_session, SIGNAL(seekableChanged(bool)), this, SIGNAL(seekableChanged(bool)));
    connect(m_session, SIGNAL(error(int, QString)), this, SLOT(handleError(int, QString)));
    connect(m_session, SIGNAL(playbackRateChanged(qreal)), this, SIGNAL(playbackRateChanged(qreal)));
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
}

QZorbelPlayerControl::~QZorbelPlayerControl()
{
    m_timer->stop();
    m_media = QMediaContent();
}

QMediaPlayer::State QZorbelPlayerControl::state() const
{
    return m_state;
}

QMediaPlayer::MediaStatus QZorbelPlayerControl::mediaStatus() const
{
    return m_mediaStatus;
}

qint64 QZorbelPlayerControl::duration() const
{
    return m_session->duration();
}

qint64 QZorbelPlayerControl::position() const
{
    return m_session->position();
}

int QZorbelPlayerControl::volume() const
{
    return m_session->volume();
}

bool QZorbelPlayerControl::isMuted() const
{
    return m_session->isMuted();
}

int QZorbelPlayerControl::bufferStatus() const
{
    return m_bufferStatus;
}

bool QZorbelPlayerControl::isAudioAvailable() const
{
    return m_session->isAudioAvailable();
}

bool QZorbelPlayerControl::isVideoAvailable() const
{
    return m_session->isVideoAvailable();
}

bool QZorbelPlayerControl::isSeekable() const
{
    return m_session->isSeekable();
}

QMediaTimeRange QZorbelPlayerControl::availablePlaybackRanges() const
{
    return m_session->availablePlaybackRanges();
}

qreal QZorbelPlayerControl::playbackRate() const
{
    return m_session->playbackRate();
}

void QZorbelPlayerControl::setPlaybackRate(qreal rate)
{
    m_session->manageActList(QZorbelPlayerSession::SetPlaybackRate, QVariant::fromValue<qreal>(rate));
}

QMediaContent QZorbelPlayerControl::media() const
{
    return m_media;
}

const QIODevice* QZorbelPlayerControl::mediaStream() const
{
    return m_stream;
}

// The session plays paths and URLs, so a stream (what Qt hands over for a
// qrc: URL or with setMedia(url, stream)) becomes a temporary file that lives
// until the next media. Read from the device's current position; a
// random-access device is put back where it was.
QString QZorbelPlayerControl::copyStream(QIODevice* stream, const QUrl& url, QString* error)
{
    QFile resource;
    QIODevice* source = stream;
    if (!source) {
        resource.setFileName(QLatin1Char(':') + url.path(QUrl::FullyDecoded));
        if (!resource.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot open the resource %1").arg(url.toString());
            return QString();
        }
        source = &resource;
    }
    if (!source->isOpen() || !source->isReadable()) {
        *error = QStringLiteral("The media stream is not open for reading");
        return QString();
    }
    const QString suffix = QFileInfo(url.path()).suffix();
    auto copy = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/lumbra-XXXXXX") +
                                                 (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
    if (!copy->open()) {
        *error = QStringLiteral("Cannot make a copy of the media stream: %1").arg(copy->errorString());
        return QString();
    }
    const qint64 start = source->isSequential() ? -1 : source->pos();
    QByteArray chunk(int(kCopyChunk), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 n = source->read(chunk.data(), kCopyChunk);
        if (n > 0) {
            if (copy->write(chunk.constData(), n) != n) {
                *error = QStringLiteral("Cannot write the copy of the media stream: %1").arg(copy->errorString());
                return QString();
            }
            total += n;
        } else if (n < 0 || !source->isSequential() || !source->waitForReadyRead(kStreamWaitMs)) {
            break;
        }
    }
    if (start >= 0)
        source->seek(start);
    if (total == 0) {
        *error = QStringLiteral("The media stream holds no data");
        return QString();
    }
    copy->flush();
    const QString path = copy->fileName();
    m_streamCopy = std::move(copy);
    return path;
}

void QZorbelPlayerControl::setMedia(const QMediaContent& content, QIODevice* stream)
{
    const QMediaContent previous = m_media;
    m_media = content;
    m_stream = stream;
    m_hasMedia = false;
    m_streamCopy.reset();

    if (content.isNull() && !stream) {
        setMediaStatus(QMediaPlayer::NoMedia);
        qDebug("D/ZBControl %s(%d):media content is null", __FUNCTION__, __LINE__);
        setState(QMediaPlayer::StoppedState);
        // The session lets the old media go: no duration, position or tags
        // of it stay behind.
        m_session->manageActList(QZorbelPlayerSession::SetMedia, QVariant::fromValue<QString>(QString()));
        return;
    }

    const QUrl url = content.request().url();
    QString location;
    if (stream || url.scheme() == QLatin1String("qrc")) {
        QString failure;
        location = copyStream(stream, url, &failure);
        if (location.isEmpty()) {
            setMediaStatus(QMediaPlayer::NoMedia);
            qDebug("D/ZBControl %s(%d):media stream unreadable: %s", __FUNCTION__, __LINE__,
                   failure.toLocal8Bit().constData());
            setState(QMediaPlayer::StoppedState);
            m_session->manageActList(QZorbelPlayerSession::SetMedia, QVariant::fromValue<QString>(QString()));
            emit error(QMediaPlayer::ResourceError, failure);
            return;
        }
    } else if (url.isEmpty()) {
        setMediaStatus(QMediaPlayer::NoMedia);
        qDebug("D/ZBControl %s(%d):media content url is null", __FUNCTION__, __LINE__);
        setState(QMediaPlayer::StoppedState);
        return;
    } else if (url.isLocalFile() || url.scheme().isEmpty()) {
        // A local file: its path alone, without query or fragment.
        location = url.path(QUrl::FullyDecoded);
    } else {
        // Any other scheme is GStreamer's to open (or to refuse).
        location = url.toString(QUrl::FullyEncoded);
    }

    setMediaStatus(QMediaPlayer::UnknownMediaStatus);
    // New media does not go on playing what the old one played.
    setState(QMediaPlayer::StoppedState);
    m_hasMedia = true;
    m_session->manageActList(QZorbelPlayerSession::SetMedia, QVariant::fromValue<QString>(location));

    if (m_media != previous)
        emit mediaChanged(m_media);

    m_position = m_session->position();
    emit positionChanged(m_position);
}

void QZorbelPlayerControl::setPosition(qint64 pos)
{
    qDebug("D/ZBControl %s(%d):play control set position %lld", __FUNCTION__, __LINE__, static_cast<long long>(pos));
    m_session->manageActList(QZorbelPlayerSession::Seek, QVariant::fromValue<qint64>(pos));
    // Seeking back into media that has ended makes it loaded media again.
    if (m_mediaStatus == QMediaPlayer::EndOfMedia)
        setMediaStatus(QMediaPlayer::LoadedMedia);
}

void QZorbelPlayerControl::setVolume(int volume)
{
    m_session->manageActList(QZorbelPlayerSession::SetVolume, QVariant::fromValue<int>(volume));
}

void QZorbelPlayerControl::setMuted(bool muted)
{
    m_session->manageActList(QZorbelPlayerSession::SetMuted, QVariant::fromValue<bool>(muted));
}

void QZorbelPlayerControl::play()
{
    qDebug("D/ZBControl %s(%d):play", __FUNCTION__, __LINE__);
    if (!m_hasMedia) {
        qDebug("D/ZBControl %s(%d):no media to play", __FUNCTION__, __LINE__);
        return;
    }
    m_session->manageActList(QZorbelPlayerSession::Play, QVariant::fromValue<int>(0));
    setState(QMediaPlayer::PlayingState);
}

void QZorbelPlayerControl::pause()
{
    if (!m_hasMedia) {
        qDebug("D/ZBControl %s(%d):no media to pause", __FUNCTION__, __LINE__);
        return;
    }
    m_session->manageActList(QZorbelPlayerSession::Pause, QVariant::fromValue<int>(0));
    setState(QMediaPlayer::PausedState);
}

void QZorbelPlayerControl::stop()
{
    qDebug("D/ZBControl %s(%d):stop", __FUNCTION__, __LINE__);
    m_session->stop();
    setState(QMediaPlayer::StoppedState);
}

QVariant QZorbelPlayerControl::metadataInvoke(QMediaPlayerExt::MetadataInvoke request, QVariant argument)
{
    return m_session->metadataInvoke(request, argument);
}

void QZorbelPlayerControl::invoke(QMediaPlayerExt::MediaInvoke invokeid, QVariant invokeInfo)
{
    qDebug("D/ZBControl %s(%d):invoke id  %d", __FUNCTION__, __LINE__, int(invokeid));
    switch (invokeid) {
    case QMediaPlayerExt::ChangeAudioTrack:
        qDebug("D/ZBControl %s(%d):change audio num %d", __FUNCTION__, __LINE__, invokeInfo.toInt());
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
        qDebug() << "control setresumedata";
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
        qDebug("D/ZBControl %s(%d):not emit the same state %d", __FUNCTION__, __LINE__, int(state));
        return;
    }
    // A pause reaches the session, but a stopped player does not become paused.
    if (m_state == QMediaPlayer::StoppedState && state == QMediaPlayer::PausedState) {
        qDebug("D/ZBControl %s(%d):not emit cur state %d state %d", __FUNCTION__, __LINE__, int(m_state), int(state));
        return;
    }
    m_state = state;
    qDebug("D/ZBControl %s(%d):emit the state %d", __FUNCTION__, __LINE__, int(state));
    emit stateChanged(m_state);
}

void QZorbelPlayerControl::setMediaStatus(QMediaPlayer::MediaStatus status)
{
    if (status == m_mediaStatus)
        return;
    if (status == QMediaPlayer::NoMedia)
        emit durationChanged(0);
    if (status == QMediaPlayer::EndOfMedia)
        emit durationChanged(duration());
    m_mediaStatus = status;
    emit mediaStatusChanged(m_mediaStatus);
}

void QZorbelPlayerControl::updatePlayerState(QZorbelPlayerSession::PlayerState state)
{
    QZorbelPlayerSession::PlayerState current = m_session->state();
    if (current != state) {
        qDebug("D/ZBControl %s(%d):set state %d session state %d", __FUNCTION__, __LINE__, int(state), int(current));
        current = m_session->state();
    }
    // The player state follows the session's current state: a queued
    // argument may be stale, and the current state already answers the
    // last command.
    m_sessionState = current;

    switch (int(current)) {
    case QZorbelPlayerSession::Stopped:
        qDebug("D/ZBControl %s(%d):set state stop", __FUNCTION__, __LINE__);
        setState(QMediaPlayer::StoppedState);
        break;
    case QZorbelPlayerSession::Playing:
        qDebug("D/ZBControl %s(%d):set state playing", __FUNCTION__, __LINE__);
        setState(QMediaPlayer::PlayingState);
        break;
    case QZorbelPlayerSession::FastBackward:
    case QZorbelPlayerSession::FastForward:
    case QZorbelPlayerSession::SlowBackward:
    case QZorbelPlayerSession::SlowForward:
        qDebug("D/ZBControl %s(%d):set state fb/ff/sb/sf", __FUNCTION__, __LINE__);
        setState(QMediaPlayer::PlayingState);
        break;
    case QZorbelPlayerSession::Paused:
        qDebug("D/ZBControl %s(%d):set state pause", __FUNCTION__, __LINE__);
        setState(QMediaPlayer::PausedState);
        break;
    default: break;
    }

    // The media status follows the states the session went through, one
    // signal each and in order, so that none is skipped however late the
    // signals arrive; a stop that newer media has overtaken is not news.
    switch (int(state)) {
    case QZorbelPlayerSession::Stopped:
        if (current == QZorbelPlayerSession::Stopped)
            setMediaStatus(QMediaPlayer::NoMedia);
        break;
    case QZorbelPlayerSession::Loading: setMediaStatus(QMediaPlayer::LoadingMedia); break;
    case QZorbelPlayerSession::Loaded: setMediaStatus(QMediaPlayer::LoadedMedia); break;
    default: break;
    }

    if (current == QZorbelPlayerSession::Stopped) {
        m_position = 0;
        emit positionChanged(0);
    }
}

void QZorbelPlayerControl::handleError(int errorid, const QString& errorString)
{
    qDebug("D/ZBControl %s(%d):handle error %d errorstring %s", __FUNCTION__, __LINE__, errorid,
           errorString.toLocal8Bit().constData());
    emit error(errorid, errorString);
    updatePlayerState(m_session->state());
}

void QZorbelPlayerControl::handlePlayBackDone()
{
    m_position = m_session->position();
    emit positionChanged(m_position);
    qDebug("D/ZBControl %s(%d):handle play done set state stop %lld", __FUNCTION__, __LINE__,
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

void QZorbelPlayerControl::handlePositionChange(qint64 pos)
{
    m_position = pos;
    emit positionChanged(pos);
}
