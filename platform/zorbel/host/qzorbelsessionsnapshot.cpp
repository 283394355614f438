#include "qzorbelsessionsnapshot.h"

QZorbelSessionSnapshot::PlayerState QZorbelSessionSnapshot::playingState(qreal rate)
{
    if (rate < -1)
        return QZorbelPlayerSession::FastBackward;
    if (rate < 0)
        return QZorbelPlayerSession::SlowBackward;
    if (rate < 1)
        return QZorbelPlayerSession::SlowForward;
    if (rate > 1)
        return QZorbelPlayerSession::FastForward;
    return QZorbelPlayerSession::Playing;
}

QZorbelSessionSnapshot::Pending QZorbelSessionSnapshot::tell(MessageId id, const QVariant& param, bool playsNothing)
{
    using S = QZorbelPlayerSession;
    bool changesState = false;
    const bool canPlay = hasMedia && !playsNothing;
    switch (id) {
    case S::SetMedia: {
        const bool unloading = param.toString().isEmpty();
        hasMedia = !unloading;
        live = false;
        pinned = false;
        atEnd = false;
        position = 0;
        lastLive = -1;
        // Nothing of the old media answers for the new one.
        duration = 0;
        seekable = false;
        audioAvailable = false;
        videoAvailable = false;
        told = unloading ? S::Idle : S::Loading;
        changesState = true;
        if (unloading)
            picture = QImage();
        break;
    }
    case S::Play:
    case S::Pause:
        if (canPlay) {
            told = id == S::Play ? playingState(rate) : S::Paused;
            changesState = true;
            // Finished media starts again from its beginning.
            if (atEnd) {
                atEnd = false;
                position = 0;
            }
        }
        break;
    case S::Stop:
        if (hasMedia) {
            told = S::Stopped;
            atEnd = false;
            position = 0;
            pinned = true;
            changesState = true;
        }
        break;
    case S::Seek:
        // A source that cannot seek keeps its position, also once it has
        // been played to its end (a spent stream).
        if ((live || atEnd) && !seekable)
            break;
        atEnd = false;
        position = clampSeek(param.toLongLong());
        pinned = true;
        lastLive = -1;
        break;
    case S::SetVolume: volume = qBound(0, param.toInt(), kMaxVolume); break;
    case S::SetMuted: muted = param.toBool(); break;
    case S::SetPlaybackRate:
        if (param.toReal() != 0 && param.toReal() == param.toReal())
            rate = param.toReal();
        break;
    default: break;
    }
    const bool resets = changesState && (id == S::SetMedia || id == S::Stop);
    if (changesState)
        ++pendingStateCommands;
    if (resets)
        ++pendingResets;
    if (id == S::Seek)
        ++pendingSeeks;
    return resets ? Pending::Reset : changesState ? Pending::State : id == S::Seek ? Pending::Seek : Pending::Nothing;
}

void QZorbelSessionSnapshot::handled(Pending pending)
{
    if (pending == Pending::State || pending == Pending::Reset)
        --pendingStateCommands;
    if (pending == Pending::Reset)
        --pendingResets;
    else if (pending == Pending::Seek)
        --pendingSeeks;
}

QZorbelSessionSnapshot::PlayerState QZorbelSessionSnapshot::answeredState() const
{
    return pendingStateCommands > 0 ? told : state;
}

qint64 QZorbelSessionSnapshot::answerPosition(bool read, qint64 ms)
{
    if (!readsPipeline())
        return position;  // a seek or a stop came meanwhile
    if (!read)
        return lastLive >= 0 ? lastLive : position;
    if (lastLive >= 0)
        ms = rate > 0 ? qMax(ms, lastLive) : qMin(ms, lastLive);
    lastLive = ms;
    return ms;
}

qint64 QZorbelSessionSnapshot::clampSeek(qint64 ms) const
{
    ms = qMax<qint64>(ms, 0);
    if (duration > 0)
        ms = qMin(ms, duration);
    return ms;
}

bool QZorbelSessionSnapshot::completeSeek(qint64 ms)
{
    if (laterCommandTold())
        return false;
    pinned = false;
    position = ms;
    lastLive = -1;
    return true;
}

void QZorbelSessionSnapshot::restart(qint64 resumeAt)
{
    atEnd = false;
    if (pendingSeeks == 0)
        position = resumeAt >= 0 ? resumeAt : 0;
}

void QZorbelSessionSnapshot::resetPipeline()
{
    live = false;
    pinned = false;
    lastLive = -1;
}

void QZorbelSessionSnapshot::clearMedia()
{
    position = 0;
    duration = 0;
    seekable = false;
    audioAvailable = false;
    videoAvailable = false;
    currentAudio = -1;
    audioCount = 0;
    sampleRate = 0;
    channelCount = 0;
    picture = QImage();
}

qint64 QZorbelSessionSnapshot::endPosition() const
{
    return qMax(duration, lastLive);
}

void QZorbelSessionSnapshot::finish(qint64 end)
{
    position = end;
    atEnd = true;
    state = QZorbelPlayerSession::Finished;
}
