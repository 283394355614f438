#ifndef QZORBELSESSIONSNAPSHOT_H
#define QZORBELSESSIONSNAPSHOT_H

// What the player session's queries answer at once, and the rules by which
// the caller's commands and the session's own thread change it. It knows
// nothing of the pipeline: the session hands it what the pipeline reported.
// Not thread-safe by itself; the session holds its mutex around every use.

#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <QtGui/QImage>

#include "qzorbelplayersession.h"

class QZorbelSessionSnapshot {
public:
    using PlayerState = QZorbelPlayerSession::PlayerState;
    using MessageId = QZorbelPlayerSession::MessageId;

    static constexpr int kMaxVolume = 100;

    // What a told command holds pending until the session's thread has
    // handled it.
    enum class Pending { Nothing, State, Seek, Reset };

    // The playing state for a playback rate.
    static PlayerState playingState(qreal rate);

    // The caller's side of a command: writes what the command states and
    // counts it as pending. playsNothing: the session only reads metadata.
    Pending tell(MessageId id, const QVariant& param, bool playsNothing);
    // The session's thread has handled a command told with this result.
    void handled(Pending pending);

    // What state() answers: the state the last told command aims at until
    // the session has acted on it.
    PlayerState answeredState() const;
    // Whether the position is to be read from the pipeline.
    bool readsPipeline() const { return live && !pinned; }
    // What position() answers for a reading of the pipeline (read: it gave
    // one, ms), which may lag or fail: positions go one way while playing.
    qint64 answerPosition(bool read, qint64 ms);

    // A seek target within the media.
    qint64 clampSeek(qint64 ms) const;
    // No seek after the one being handled and no stop or new media was told.
    bool isLatestSeek() const { return pendingSeeks <= 1 && pendingResets == 0; }
    // A seek, a stop or new media was told and is not handled yet.
    bool laterCommandTold() const { return pendingSeeks > 0 || pendingResets > 0; }

    // A seek or change of rate completed at ms; false (and nothing changes)
    // when a later command's position stands.
    bool completeSeek(qint64 ms);
    // The media starts again, at resumeAt if non-negative, else at 0; a seek
    // told meanwhile keeps its target.
    void restart(qint64 resumeAt);
    // The pipeline went back to a stopped state: no position comes from it.
    void resetPipeline();
    // Nothing of the media answers any longer.
    void clearMedia();
    // Where playback ended, never before a position already answered.
    qint64 endPosition() const;
    // Finished at end: the position stays there until the next start.
    void finish(qint64 end);

    PlayerState state = QZorbelPlayerSession::Idle;
    // State commands told but not yet handled in the session's thread, and
    // the state the last of them aims at.
    int pendingStateCommands = 0;
    PlayerState told = QZorbelPlayerSession::Idle;
    // Seeks told but not yet handled: until they are, the position is the
    // last one's target, whatever an earlier seek completes with.
    int pendingSeeks = 0;
    // Stops and new media told but not yet handled: until they are, the
    // position is theirs, whatever the pipeline still reports.
    int pendingResets = 0;
    bool hasMedia = false;  // a media path was told and not unloaded
    bool live = false;      // pipeline prerolled: positions come from it
    bool pinned = false;    // a seek or stop is under way: position is its target
    bool atEnd = false;     // finished: position is the end until the next start
    qint64 position = 0;
    // The last position read from the playing pipeline since it last moved
    // by a seek or a start (-1: none).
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

#endif  // QZORBELSESSIONSNAPSHOT_H
