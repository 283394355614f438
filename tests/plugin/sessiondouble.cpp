/*
 * Stands in for the real player session: getters answer from the scripted fields of the private
 * object, and commands are appended to its lists or counted, with no playback behind them. A test
 * finds a session through liveSessions(), sets its answers and reads its records through script().
 * The constructor enters a session in a registry under one global mutex and the destructor takes
 * it out, while each session's own mutex guards the recorded commands.
 */
#include "sessiondouble.h"

#include <QtCore/QMutexLocker>

namespace {
QMutex registryMutex;
QList<QZorbelPlayerSession*> registry;
}  // namespace

QList<QZorbelPlayerSession*> liveSessions()
{
    // The list is copied while the lock is held, so a caller can walk it while sessions come and
    // go. The pointers in it are not kept alive by that.
    QMutexLocker lock(&registryMutex);
    return registry;
}

QZorbelPlayerSession::QZorbelPlayerSession(QMediaPlayer::Flags flags, QObject* parent)
    : QObject(parent), d(new QZorbelPlayerSessionPrivate)
{
    registerMetaTypes();
    d->flags = flags;
    QMutexLocker lock(&registryMutex);
    registry.append(this);
}

QZorbelPlayerSession::~QZorbelPlayerSession()
{
    // Runs before the session leaves the registry and without the registry lock, so the callback
    // still finds the session in liveSessions() and can call it without a deadlock.
    if (d->onDestroy)
        d->onDestroy();
    {
        QMutexLocker lock(&registryMutex);
        registry.removeAll(this);
    }
    delete d;
}

void QZorbelPlayerSession::registerMetaTypes()
{
    qRegisterMetaType<QZorbelPlayerSession::PlayerState>();
    qRegisterMetaType<QZorbelPlayerSession::MessageId>();
    QMediaPlayerExt::registerMetaTypes();
}

QMediaPlayer::Flags QZorbelPlayerSession::flags() const
{
    return d->flags;
}
QZorbelPlayerSession::PlayerState QZorbelPlayerSession::state() const
{
    return d->state;
}
qint64 QZorbelPlayerSession::position() const
{
    return d->position;
}
qint64 QZorbelPlayerSession::duration() const
{
    return d->duration;
}
int QZorbelPlayerSession::volume() const
{
    return d->volume;
}
bool QZorbelPlayerSession::isMuted() const
{
    return d->muted;
}
bool QZorbelPlayerSession::isSeekable() const
{
    return d->seekable;
}
bool QZorbelPlayerSession::isAudioAvailable() const
{
    return d->audioAvailable;
}
bool QZorbelPlayerSession::isVideoAvailable() const
{
    return d->videoAvailable;
}
QMediaTimeRange QZorbelPlayerSession::availablePlaybackRanges() const
{
    return d->ranges;
}
qreal QZorbelPlayerSession::playbackRate() const
{
    return d->rate;
}

int QZorbelPlayerSession::getCurrentAudioStream() const
{
    ++d->audioStreamQueries;
    return d->currentAudioStream;
}

QImage QZorbelPlayerSession::getID3Pic() const
{
    ++d->pictureQueries;
    return d->picture;
}

void QZorbelPlayerSession::manageActList(MessageId msgid, QVariant param)
{
    QMutexLocker lock(&d->mutex);
    d->commands.append(qMakePair(msgid, param));
}

void QZorbelPlayerSession::stop()
{
    QMutexLocker lock(&d->mutex);
    ++d->stopCalls;
}

void QZorbelPlayerSession::timeUpdate(qint64 position)
{
    QMutexLocker lock(&d->mutex);
    d->timeUpdates.append(position);
}

void QZorbelPlayerSession::setVideoOutput(QObject* output)
{
    d->videoOutput = output;
}

QVariant QZorbelPlayerSession::metadataInvoke(QMediaPlayerExt::MetadataInvoke request, QVariant argument)
{
    QMutexLocker lock(&d->mutex);
    // Recorded first, then answered with the one scripted result, whatever the request was.
    d->metadataInvokes.append(qMakePair(request, argument));
    return d->metadataInvokeResult;
}
