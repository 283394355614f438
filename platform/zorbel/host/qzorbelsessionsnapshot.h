#ifndef QZORBELSESSIONSNAPSHOT_H
#define QZORBELSESSIONSNAPSHOT_H

// What the player session's queries answer at once, and the rules by which
// the caller's commands and the session's own thread change it. It knows
// nothing of the pipeline: the session hands it what the pipeline reported.
// It holds its own lock; every member takes proof that the lock is held.

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <QtGui/QImage>

#include "qzorbelplayersession.h"

class QZorbelSessionSnapshot {
public:
    using PlayerState = QZorbelPlayerSession::PlayerState;
    using MessageId = QZorbelPlayerSession::MessageId;

    static constexpr int kMaxVolume = 100;

    // Everything the snapshot holds. Read through fields(); written only by
    // the transitions below.
    struct Fields {
        PlayerState state = QZorbelPlayerSession::Idle;
        // State commands told but not yet handled in the session's thread,
        // and the state the last of them aims at.
        int pendingStateCommands = 0;
        PlayerState told = QZorbelPlayerSession::Idle;
        // Seeks told but not yet handled: until they are, the position is
        // the last one's target, whatever an earlier seek completes with.
        int pendingSeeks = 0;
        // Stops and new media told but not yet handled: until they are, the
        // position is theirs, whatever the pipeline still reports.
        int pendingResets = 0;
        bool hasMedia = false;  // a media path was told and not unloaded
        bool live = false;      // pipeline prerolled: positions come from it
        bool pinned = false;    // a seek or stop is under way: position is its target
        bool atEnd = false;     // finished: position is the end until the next start
        qint64 position = 0;
        // The last position read from the playing pipeline since it last
        // moved by a seek or a start (-1: none).
        qint64 lastLive = -1;
        qint64 duration = 0;
        int volume = kMaxVolume;
        bool muted = false;
        bool seekable = false;
        bool audioAvailable = false;
        bool videoAvailable = false;
        qreal rate = 1.0;
        int currentAudio = -1;
        int audioCount = 0;
        int sampleRate = 0;
        int channelCount = 0;
        QImage picture;
        QObject* videoOutput = nullptr;
    };

    // Proof that the snapshot's lock is held: every member takes one, so
    // nothing reads or writes the snapshot without it.
    class Locked {
    public:
        explicit Locked(const QZorbelSessionSnapshot& snapshot) : m_lock(&snapshot.m_mutex) {}

    private:
        Q_DISABLE_COPY(Locked)
        QMutexLocker m_lock;
    };

    QZorbelSessionSnapshot() = default;
    // A snapshot in a given condition (the tests start from one).
    explicit QZorbelSessionSnapshot(const Fields& start) : m(start) {}

    const Fields& fields(const Locked&) const { return m; }

    // What a told command holds pending until the session's thread has
    // handled it.
    enum class Pending { Nothing, State, Seek, Reset };

    // The playing state for a playback rate.
    static PlayerState playingState(qreal rate);

    // The caller's side of a command: writes what the command states and
    // counts it as pending. playsNothing: the session only reads metadata.
    Pending tell(const Locked&, MessageId id, const QVariant& param, bool playsNothing);
    // The session's thread has handled a command told with this result.
    void handled(const Locked&, Pending pending);

    // What state() answers: the state the last told command aims at until
    // the session has acted on it.
    PlayerState answeredState(const Locked&) const;
    // Whether the position is to be read from the pipeline.
    bool readsPipeline(const Locked&) const { return m.live && !m.pinned; }
    // What position() answers for a reading of the pipeline (read: it gave
    // one, ms), which may lag or fail: positions go one way while playing.
    qint64 answerPosition(const Locked&, bool read, qint64 ms);

    // A seek target within the media.
    qint64 clampSeek(const Locked&, qint64 ms) const;
    // No seek after the one being handled and no stop or new media was told.
    bool isLatestSeek(const Locked&) const { return m.pendingSeeks <= 1 && m.pendingResets == 0; }
    // A seek, a stop or new media was told and is not handled yet.
    bool laterCommandTold(const Locked&) const { return m.pendingSeeks > 0 || m.pendingResets > 0; }

    // The session's thread announces a state; false when it is the one
    // already held (and always is false).
    bool enterState(const Locked&, PlayerState state, bool always = false);
    // The pipeline prerolled: positions come from it.
    void prerolled(const Locked&) { m.live = true; }
    // A seek handled before the media is loaded is kept for the start and
    // answered at once, unless a later command was told (false then).
    bool holdSeek(const Locked&, qint64 ms);
    // A seek goes to the pipeline: its target is answered until it
    // completes (unless a later seek was told).
    void beginSeek(const Locked&, qint64 ms);
    // A seek or stop's target is answered until it completes.
    void pinAt(const Locked&, qint64 ms);
    // The pipeline refused the seek: positions come from it again.
    void seekRefused(const Locked&) { m.pinned = false; }
    // A seek kept for the start, settled at the preroll (clamped, or 0 for
    // a source that cannot seek); false when a later command's position
    // stands.
    bool settlePendingSeek(const Locked&, qint64 ms);
    // The session stopped: the position is the start.
    void stopped(const Locked&) { m.position = 0; }
    // A seek or change of rate completed at ms; false (and nothing changes)
    // when a later command's position stands.
    bool completeSeek(const Locked&, qint64 ms);
    // The media starts again, at resumeAt if non-negative, else at 0; a seek
    // told meanwhile keeps its target.
    void restart(const Locked&, qint64 resumeAt);
    // The pipeline went back to a stopped state: no position comes from it.
    void resetPipeline(const Locked&);
    // Nothing of the media answers any longer; returns what was held.
    Fields clearMedia(const Locked&);
    // Where playback ended, never before a position already answered.
    qint64 endPosition(const Locked&) const;
    // Finished at end: the position stays there until the next start.
    void finish(const Locked&, qint64 end);

    // What the pipeline reports of the media; each returns what was held.
    struct StreamInfo {
        qint64 duration = 0;
        bool seekable = false;
        int audioCount = 0;
        int videoCount = 0;
        int currentAudio = -1;
    };
    Fields setStreamInfo(const Locked&, const StreamInfo& info);
    void setDuration(const Locked&, qint64 ms) { m.duration = ms; }
    void setAudioFormat(const Locked&, int sampleRate, int channels);
    void setCurrentAudio(const Locked&, int track) { m.currentAudio = track; }
    void setRate(const Locked&, qreal rate) { m.rate = rate; }
    void setPicture(const Locked&, const QImage& picture) { m.picture = picture; }
    void setVideoOutput(const Locked&, QObject* output) { m.videoOutput = output; }

private:
    Q_DISABLE_COPY(QZorbelSessionSnapshot)
    mutable QMutex m_mutex;
    Fields m;
};

#endif  // QZORBELSESSIONSNAPSHOT_H
