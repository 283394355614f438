/*
 * Keeps one set of fields that answers for a player both before and after its commands take
 * effect. tell() applies a command to the fields at once and raises the pending counters; the
 * value it returns goes back through handled(), which lowers the same counters. While state
 * commands are outstanding, answeredState() gives the state they lead to, and afterwards the one
 * written by enterState() or finish(). Positions come either from the fixed m.position or from
 * pipeline readings, with m.lastLive holding the last reading given out.
 */
#include "qzorbelsessionsnapshot.h"

// The strict comparisons decide the borders: -1 is SlowBackward, 0.5 is SlowForward, and 1 falls
// through to Playing.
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

QZorbelSessionSnapshot::Pending QZorbelSessionSnapshot::tell(const Locked& lock, MessageId id, const QVariant& param,
                                                             bool playsNothing)
{
    using S = QZorbelPlayerSession;
    bool changesState = false;
    const bool canPlay = m.hasMedia && !playsNothing;
    switch (id) {
    case S::SetMedia: {
        const bool unloading = param.toString().isEmpty();
        m.hasMedia = !unloading;
        m.live = false;
        m.pinned = false;
        m.atEnd = false;
        m.position = 0;
        // -1 means no reading has been given out yet; 0 is a valid reading.
        m.lastLive = -1;
        // Nothing of the old media answers for the new one.
        m.duration = 0;
        m.seekable = false;
        m.audioAvailable = false;
        m.videoAvailable = false;
        m.told = unloading ? S::Idle : S::Loading;
        changesState = true;
        if (unloading)
            m.picture = QImage();
        break;
    }
    case S::Play:
    case S::Pause:
        if (canPlay) {
            m.told = id == S::Play ? playingState(m.rate) : S::Paused;
            changesState = true;
            // Finished media starts again from its beginning.
            if (m.atEnd) {
                m.atEnd = false;
                m.position = 0;
            }
        }
        break;
    case S::Stop:
        if (m.hasMedia) {
            m.told = S::Stopped;
            m.atEnd = false;
            m.position = 0;
            // Stays set until completeSeek(), resetPipeline() or a new SetMedia clears it.
            m.pinned = true;
            changesState = true;
        }
        break;
    case S::Seek:
        // A source that cannot seek keeps its m.position, also once it has
        // been played to its end (a spent stream).
        if ((m.live || m.atEnd) && !m.seekable)
            break;
        m.atEnd = false;
        m.position = clampSeek(lock, param.toLongLong());
        m.pinned = true;
        m.lastLive = -1;
        break;
    case S::SetVolume: m.volume = qBound(0, param.toInt(), kMaxVolume); break;
    case S::SetMuted: m.muted = param.toBool(); break;
    case S::SetPlaybackRate:
        // NaN is the one value unequal to itself, so the second test rejects it. Zero is refused
        // too, since the sign of the rate gives the direction.
        if (param.toReal() != 0 && param.toReal() == param.toReal())
            m.rate = param.toReal();
        break;
    default: break;
    }
    const bool resets = changesState && (id == S::SetMedia || id == S::Stop);
    if (changesState)
        ++m.pendingStateCommands;
    if (resets)
        ++m.pendingResets;
    // A seek refused above only left the switch, so it is counted too and returned as
    // Pending::Seek, which keeps the counter balanced in handled().
    if (id == S::Seek)
        ++m.pendingSeeks;
    return resets ? Pending::Reset : changesState ? Pending::State : id == S::Seek ? Pending::Seek : Pending::Nothing;
}

// Call once for each result of tell(). A Reset lowers two counters because SetMedia and Stop
// raised both.
void QZorbelSessionSnapshot::handled(const Locked&, Pending pending)
{
    if (pending == Pending::State || pending == Pending::Reset)
        --m.pendingStateCommands;
    if (pending == Pending::Reset)
        --m.pendingResets;
    else if (pending == Pending::Seek)
        --m.pendingSeeks;
}

QZorbelSessionSnapshot::PlayerState QZorbelSessionSnapshot::answeredState(const Locked&) const
{
    return m.pendingStateCommands > 0 ? m.told : m.state;
}

// Keeps answers from running against the playing direction: at rate 1, after 500 was given out, a
// reading of 480 still answers 500. If the read failed, ms is ignored and the last answer is
// repeated.
qint64 QZorbelSessionSnapshot::answerPosition(const Locked& lock, bool read, qint64 ms)
{
    if (!readsPipeline(lock))
        return m.position;  // a seek or a stop came meanwhile
    if (!read)
        return m.lastLive >= 0 ? m.lastLive : m.position;
    if (m.lastLive >= 0)
        ms = m.rate > 0 ? qMax(ms, m.lastLive) : qMin(ms, m.lastLive);
    m.lastLive = ms;
    return ms;
}

qint64 QZorbelSessionSnapshot::clampSeek(const Locked&, qint64 ms) const
{
    ms = qMax<qint64>(ms, 0);
    // A duration of 0 sets no upper limit. With 10000, a seek to 12000 becomes 10000.
    if (m.duration > 0)
        ms = qMin(ms, m.duration);
    return ms;
}

bool QZorbelSessionSnapshot::completeSeek(const Locked& lock, qint64 ms)
{
    if (laterCommandTold(lock))
        return false;
    m.pinned = false;
    m.position = ms;
    m.lastLive = -1;
    return true;
}

void QZorbelSessionSnapshot::restart(const Locked&, qint64 resumeAt)
{
    m.atEnd = false;
    // With a seek still pending, m.position may already hold its target from tell(), which
    // resumeAt must not overwrite.
    if (m.pendingSeeks == 0)
        m.position = resumeAt >= 0 ? resumeAt : 0;
}

void QZorbelSessionSnapshot::resetPipeline(const Locked&)
{
    m.live = false;
    m.pinned = false;
    m.lastLive = -1;
}

QZorbelSessionSnapshot::Fields QZorbelSessionSnapshot::clearMedia(const Locked&)
{
    // Copied before the clearing, so the caller receives the old values.
    const Fields held = m;
    m.position = 0;
    m.duration = 0;
    m.seekable = false;
    m.audioAvailable = false;
    m.videoAvailable = false;
    m.currentAudio = -1;
    m.audioCount = 0;
    m.sampleRate = 0;
    m.channelCount = 0;
    m.picture = QImage();
    return held;
}

qint64 QZorbelSessionSnapshot::endPosition(const Locked&) const
{
    // A last reading of 10040 beats a duration of 10000, so the position does not jump back at the
    // end.
    return qMax(m.duration, m.lastLive);
}

void QZorbelSessionSnapshot::finish(const Locked&, qint64 end)
{
    m.position = end;
    m.atEnd = true;
    m.state = QZorbelPlayerSession::Finished;
}

bool QZorbelSessionSnapshot::enterState(const Locked&, PlayerState state, bool always)
{
    if (m.state == state && !always)
        return false;
    m.state = state;
    return true;
}

bool QZorbelSessionSnapshot::holdSeek(const Locked& lock, qint64 ms)
{
    if (!isLatestSeek(lock))
        return false;
    m.position = ms;
    return true;
}

// Pins even for an outdated seek, but leaves m.position to the newer one.
void QZorbelSessionSnapshot::beginSeek(const Locked& lock, qint64 ms)
{
    m.pinned = true;
    if (isLatestSeek(lock))
        m.position = ms;
}

void QZorbelSessionSnapshot::pinAt(const Locked&, qint64 ms)
{
    m.pinned = true;
    m.position = ms;
}

// Unlike completeSeek(), leaves m.pinned and m.lastLive as they are.
bool QZorbelSessionSnapshot::settlePendingSeek(const Locked& lock, qint64 ms)
{
    if (laterCommandTold(lock))
        return false;
    m.position = ms;
    return true;
}

QZorbelSessionSnapshot::Fields QZorbelSessionSnapshot::setStreamInfo(const Locked&, const StreamInfo& info)
{
    const Fields held = m;
    m.duration = info.duration;
    m.seekable = info.seekable;
    m.audioAvailable = info.audioCount > 0;
    m.videoAvailable = info.videoCount > 0;
    m.audioCount = info.audioCount;
    m.currentAudio = info.currentAudio;
    return held;
}

void QZorbelSessionSnapshot::setAudioFormat(const Locked&, int sampleRate, int channels)
{
    m.sampleRate = sampleRate;
    m.channelCount = channels;
}
