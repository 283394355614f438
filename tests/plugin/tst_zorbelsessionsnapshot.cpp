// The player session's snapshot on its own: what the caller's commands write
// into it at once, how the position is answered, and what the session's
// thread does to it as it handles the commands. No pipeline is involved.

#include <QtTest/QtTest>

#include <limits>

#include "qzorbelsessionsnapshot.h"

using Session = QZorbelPlayerSession;
using Snapshot = QZorbelSessionSnapshot;
using Pending = Snapshot::Pending;

// Gives a session snapshot commands, pipeline readings and the session's own announcements, then
// compares what it answers. Most tests seed Fields, build a Snapshot from them, create one Locked
// for it and pass that to the calls that follow. tell() writes a command's effect at once and
// returns a Pending, which handled() later takes off the counters; while state commands are
// outstanding the answered state follows what was told, not what the session entered. Qt Test runs
// a function ending in _data before its namesake, which then runs once per row on local objects,
// so no row depends on an earlier one.
class TestZorbelSessionSnapshot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows sit on and around the two places where the answer changes, -1 and 1. Both belong to
    // a definite side: -1.0 is still slow backward, while 1.0 alone is normal playing, with 0.5
    // and 1.5 falling into the slow and fast states beside it. Rate 0 has no row because it names
    // no direction, and tellSettings shows that tell() refuses it.
    void playingStateForRate_data()
    {
        QTest::addColumn<qreal>("rate");
        // States, commands and pending kinds travel through the tables as int, so the enums need
        // no metatype registration for QFETCH; the test bodies cast them back where a call needs
        // the enum.
        QTest::addColumn<int>("expected");
        QTest::newRow("below -1: fast backward") << -2.0 << int(Session::FastBackward);
        QTest::newRow("-1: slow backward") << -1.0 << int(Session::SlowBackward);
        QTest::newRow("between -1 and 0: slow backward") << -0.5 << int(Session::SlowBackward);
        QTest::newRow("between 0 and 1: slow forward") << 0.5 << int(Session::SlowForward);
        QTest::newRow("1: playing") << 1.0 << int(Session::Playing);
        QTest::newRow("above 1: fast forward") << 1.5 << int(Session::FastForward);
    }
    void playingStateForRate()
    {
        QFETCH(qreal, rate);
        QFETCH(int, expected);
        QCOMPARE(int(Snapshot::playingState(rate)), expected);
    }

    // A command on a snapshot in a given condition: what it holds pending,
    // what state() and the position answer before the session's thread has
    // acted, and whether the position is pinned or at the end.
    void tellStatesAndPositions_data()
    {
        // The first eight columns describe the snapshot before the command, the next two the
        // command itself, and the last five what must hold right after tell(). The rows stream
        // their values in exactly this order, and Qt Test checks the type of each value against
        // its column, which is why the integers are wrapped in qint64 and the enums in int.
        QTest::addColumn<bool>("hasMedia");
        QTest::addColumn<bool>("playsNothing");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("seekable");
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qreal>("rate");
        QTest::addColumn<int>("command");
        QTest::addColumn<QVariant>("param");
        QTest::addColumn<int>("pending");
        QTest::addColumn<int>("state");
        QTest::addColumn<qint64>("expectedPosition");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("expectedAtEnd");

        const QVariant none;
        const QVariant path(QStringLiteral("/media/a.flac"));
        const int reset = int(Pending::Reset);
        const int stateChange = int(Pending::State);
        const int seek = int(Pending::Seek);
        const int nothing = int(Pending::Nothing);
        // The snapshot's own state in every row, answered when nothing is pending.
        const int paused = int(Session::Paused);

        // New media is a reset: the old position of 1200 is dropped for 0 although the old
        // pipeline is still live. The position is not pinned, unlike after a stop.
        QTest::newRow("new media: loading at 0")
            << true << false << true << true << false << qint64(5000) << qint64(1200) << 1.0 << int(Session::SetMedia)
            << path << reset << int(Session::Loading) << qint64(0) << false << false;
        QTest::newRow("new media after the end: loading at 0")
            << true << false << false << true << true << qint64(5000) << qint64(5000) << 1.0 << int(Session::SetMedia)
            << path << reset << int(Session::Loading) << qint64(0) << false << false;
        QTest::newRow("unload: idle at 0")
            << true << false << true << true << false << qint64(5000) << qint64(1200) << 1.0 << int(Session::SetMedia)
            << QVariant(QString()) << reset << int(Session::Idle) << qint64(0) << false << false;
        QTest::newRow("play: playing where it is")
            << true << false << true << true << false << qint64(5000) << qint64(700) << 1.0 << int(Session::Play)
            << QVariant(0) << stateChange << int(Session::Playing) << qint64(700) << false << false;
        QTest::newRow("play at rate 2: fast forward")
            << true << false << true << true << false << qint64(5000) << qint64(700) << 2.0 << int(Session::Play)
            << QVariant(0) << stateChange << int(Session::FastForward) << qint64(700) << false << false;
        QTest::newRow("play at rate -0.5: slow backward")
            << true << false << true << true << false << qint64(5000) << qint64(700) << -0.5 << int(Session::Play)
            << QVariant(0) << stateChange << int(Session::SlowBackward) << qint64(700) << false << false;
        // A start after the end moves the position from 5000 to 0 within tell() and clears the end
        // mark, so a caller asking straight away does not see the old end. Pause does the same two
        // rows below, since it too starts finished media over.
        QTest::newRow("play after the end: from the start")
            << true << false << false << true << true << qint64(5000) << qint64(5000) << 1.0 << int(Session::Play)
            << QVariant(0) << stateChange << int(Session::Playing) << qint64(0) << false << false;
        QTest::newRow("pause: paused where it is")
            << true << false << true << true << false << qint64(5000) << qint64(700) << 1.0 << int(Session::Pause)
            << QVariant(0) << stateChange << int(Session::Paused) << qint64(700) << false << false;
        QTest::newRow("pause after the end: from the start")
            << true << false << false << true << true << qint64(5000) << qint64(5000) << 1.0 << int(Session::Pause)
            << QVariant(0) << stateChange << int(Session::Paused) << qint64(0) << false << false;
        // A refused command must leave no count behind: it returns Pending::Nothing, and the
        // answer stays the snapshot's own Paused instead of becoming Playing.
        QTest::newRow("play without media: nothing")
            << false << false << false << false << false << qint64(0) << qint64(0) << 1.0 << int(Session::Play)
            << QVariant(0) << nothing << paused << qint64(0) << false << false;
        QTest::newRow("play when only reading metadata: nothing")
            << true << true << true << true << false << qint64(5000) << qint64(0) << 1.0 << int(Session::Play)
            << QVariant(0) << nothing << paused << qint64(0) << false << false;
        // Here the refused pause meets media at its end. Position 5000 and the end mark both
        // survive, so the rewind to 0 belongs to accepted commands only.
        QTest::newRow("pause when only reading metadata: nothing")
            << true << true << true << true << true << qint64(5000) << qint64(5000) << 1.0 << int(Session::Pause)
            << QVariant(0) << nothing << paused << qint64(5000) << false << true;
        // The pipeline is live at 1500 when the stop is told. Pinning makes the 0 hold against
        // further readings until the session's thread has acted; without it the next reading would
        // bring back a position near 1500.
        QTest::newRow("stop: stopped at 0, pinned")
            << true << false << true << true << false << qint64(5000) << qint64(1500) << 1.0 << int(Session::Stop)
            << none << reset << int(Session::Stopped) << qint64(0) << true << false;
        QTest::newRow("stop after the end: at 0")
            << true << false << false << true << true << qint64(5000) << qint64(5000) << 1.0 << int(Session::Stop)
            << none << reset << int(Session::Stopped) << qint64(0) << true << false;
        QTest::newRow("stop without media: nothing")
            << false << false << false << false << false << qint64(0) << qint64(0) << 1.0 << int(Session::Stop) << none
            << nothing << paused << qint64(0) << false << false;
        QTest::newRow("seek: its target, pinned")
            << true << false << true << true << false << qint64(5000) << qint64(700) << 1.0 << int(Session::Seek)
            << QVariant(qint64(1200)) << seek << paused << qint64(1200) << true << false;
        // With a known duration the target is bounded to 0 up to that duration: 9000 becomes 5000
        // here, and -300 becomes 0 in the next row.
        QTest::newRow("seek past the end: the end")
            << true << false << true << true << false << qint64(5000) << qint64(700) << 1.0 << int(Session::Seek)
            << QVariant(qint64(9000)) << seek << paused << qint64(5000) << true << false;
        QTest::newRow("seek before the start: 0")
            << true << false << true << true << false << qint64(5000) << qint64(700) << 1.0 << int(Session::Seek)
            << QVariant(qint64(-300)) << seek << paused << qint64(0) << true << false;
        // A duration of 0 stands for not known, so it must not act as the upper bound; otherwise
        // the target of 9000 would collapse to 0.
        QTest::newRow("seek, duration not known: as asked")
            << true << false << false << false << false << qint64(0) << qint64(0) << 1.0 << int(Session::Seek)
            << QVariant(qint64(9000)) << seek << paused << qint64(9000) << true << false;
        // Before the pipeline is live, a false seekable does not yet mean that the source refuses
        // seeks, so the target is accepted. The next row has the same flag on a live pipeline,
        // where it is final.
        QTest::newRow("seek before the preroll: taken")
            << true << false << false << false << false << qint64(5000) << qint64(0) << 1.0 << int(Session::Seek)
            << QVariant(qint64(1200)) << seek << paused << qint64(1200) << true << false;
        // The position stays at 800 and is not pinned, yet the command still returns
        // Pending::Seek. The seek is therefore counted and has to be handled like any other, even
        // though it had no visible effect on the position.
        QTest::newRow("seek where the source cannot: kept")
            << true << false << true << false << false << qint64(5000) << qint64(800) << 1.0 << int(Session::Seek)
            << QVariant(qint64(1200)) << seek << paused << qint64(800) << false << false;
        QTest::newRow("seek after the end: no longer at the end")
            << true << false << false << true << true << qint64(5000) << qint64(5000) << 1.0 << int(Session::Seek)
            << QVariant(qint64(1000)) << seek << paused << qint64(1000) << true << false;
        // Settings return Pending::Nothing, so they neither change the answered state nor hold the
        // position. What they write is checked in tellSettings.
        QTest::newRow("volume: no state, no position")
            << true << false << true << true << false << qint64(5000) << qint64(700) << 1.0 << int(Session::SetVolume)
            << QVariant(40) << nothing << paused << qint64(700) << false << false;
        QTest::newRow("audio track: no state, no position")
            << true << false << true << true << false << qint64(5000) << qint64(700) << 1.0
            << int(Session::ChangeAudioTrack) << QVariant(1) << nothing << paused << qint64(700) << false << false;
    }
    void tellStatesAndPositions()
    {
        QFETCH(bool, hasMedia);
        QFETCH(bool, playsNothing);
        QFETCH(bool, live);
        QFETCH(bool, seekable);
        QFETCH(bool, atEnd);
        QFETCH(qint64, duration);
        QFETCH(qint64, position);
        QFETCH(qreal, rate);
        QFETCH(int, command);
        QFETCH(QVariant, param);
        QFETCH(int, pending);
        QFETCH(int, state);
        QFETCH(qint64, expectedPosition);
        QFETCH(bool, pinned);
        QFETCH(bool, expectedAtEnd);

        Snapshot::Fields start;
        // Paused is a fixed starting state, so a row expecting it shows that the command did not
        // touch the answered state. The two pause commands that are accepted are told apart from
        // this by their pending value.
        start.state = Session::Paused;
        start.hasMedia = hasMedia;
        start.live = live;
        start.seekable = seekable;
        start.atEnd = atEnd;
        start.duration = duration;
        start.position = position;
        start.rate = rate;
        Snapshot snap(start);
        // The Locked is declared after the snapshot it refers to, so it is destroyed first. It
        // stays in scope through all the comparisons, which read the fields as this one tell()
        // left them.
        const Snapshot::Locked lock(snap);

        // This has to come first: the comparisons below read what tell() wrote. The command is
        // cast back from the int that the table carries.
        QCOMPARE(int(snap.tell(lock, Session::MessageId(command), param, playsNothing)), pending);
        QCOMPARE(int(snap.answeredState(lock)), state);
        QCOMPARE(snap.fields(lock).position, expectedPosition);
        QCOMPARE(snap.fields(lock).pinned, pinned);
        QCOMPARE(snap.fields(lock).atEnd, expectedAtEnd);
        // A position told is answered as it is, not read from the pipeline.
        if (pinned)
            QVERIFY(!snap.readsPipeline(lock));
    }

    // Volume, mute and rate are written as told, within their bounds.
    void tellSettings_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QVariant>("param");
        QTest::addColumn<int>("volume");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<qreal>("rate");
        QTest::newRow("volume") << int(Session::SetVolume) << QVariant(40) << 40 << false << 1.0;
        QTest::newRow("volume above 100: 100") << int(Session::SetVolume) << QVariant(150) << 100 << false << 1.0;
        QTest::newRow("volume below 0: 0") << int(Session::SetVolume) << QVariant(-5) << 0 << false << 1.0;
        QTest::newRow("mute") << int(Session::SetMuted) << QVariant(true) << 100 << true << 1.0;
        QTest::newRow("rate") << int(Session::SetPlaybackRate) << QVariant(qreal(-2.5)) << 100 << false << -2.5;
        // Zero would be neither forward nor backward, so the earlier rate of 1.0 has to stay.
        QTest::newRow("rate 0: ignored") << int(Session::SetPlaybackRate) << QVariant(qreal(0)) << 100 << false << 1.0;
        // NaN compares unequal to everything, zero and itself included, so a plain test against 0
        // would let it through. It needs its own rejection, or later comparisons of the rate with
        // 0 and 1 would all turn out false.
        QTest::newRow("rate NaN: ignored") << int(Session::SetPlaybackRate)
                                           << QVariant(std::numeric_limits<qreal>::quiet_NaN()) << 100 << false << 1.0;
    }
    void tellSettings()
    {
        QFETCH(int, command);
        QFETCH(QVariant, param);
        QFETCH(int, volume);
        QFETCH(bool, muted);
        QFETCH(qreal, rate);
        Snapshot snap;
        const Snapshot::Locked lock(snap);
        // Settings have no thread-side counterpart to wait for in the snapshot: nothing is
        // counted, so there is no Pending to hand back to handled().
        QCOMPARE(int(snap.tell(lock, Session::MessageId(command), param, false)), int(Pending::Nothing));
        QCOMPARE(snap.fields(lock).volume, volume);
        QCOMPARE(snap.fields(lock).muted, muted);
        QCOMPARE(snap.fields(lock).rate, rate);
    }

    // Handling a command undoes exactly what telling it counted.
    void handledUndoesTell_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QVariant>("param");
        QTest::addColumn<int>("stateCommands");
        QTest::addColumn<int>("seeks");
        QTest::addColumn<int>("resets");
        QTest::newRow("new media") << int(Session::SetMedia) << QVariant(QStringLiteral("/a.ogg")) << 1 << 0 << 1;
        QTest::newRow("unload") << int(Session::SetMedia) << QVariant(QString()) << 1 << 0 << 1;
        QTest::newRow("play") << int(Session::Play) << QVariant(0) << 1 << 0 << 0;
        QTest::newRow("pause") << int(Session::Pause) << QVariant(0) << 1 << 0 << 0;
        QTest::newRow("stop") << int(Session::Stop) << QVariant() << 1 << 0 << 1;
        QTest::newRow("seek") << int(Session::Seek) << QVariant(qint64(300)) << 0 << 1 << 0;
        QTest::newRow("volume") << int(Session::SetVolume) << QVariant(10) << 0 << 0 << 0;
    }
    void handledUndoesTell()
    {
        QFETCH(int, command);
        QFETCH(QVariant, param);
        QFETCH(int, stateCommands);
        QFETCH(int, seeks);
        QFETCH(int, resets);
        Snapshot::Fields start;
        // Without media, play, pause and stop would be refused and count nothing, and those rows
        // would have nothing to undo.
        start.hasMedia = true;
        Snapshot snap(start);
        const Snapshot::Locked lock(snap);
        // The returned Pending has to be kept until the command is handled. It is the only thing
        // handled() gets to know which counters to lower, so passing another command's value would
        // leave one counter raised and lower a wrong one.
        const Pending pending = snap.tell(lock, Session::MessageId(command), param, false);
        QCOMPARE(snap.fields(lock).pendingStateCommands, stateCommands);
        QCOMPARE(snap.fields(lock).pendingSeeks, seeks);
        QCOMPARE(snap.fields(lock).pendingResets, resets);
        snap.handled(lock, pending);
        QCOMPARE(snap.fields(lock).pendingStateCommands, 0);
        QCOMPARE(snap.fields(lock).pendingSeeks, 0);
        QCOMPARE(snap.fields(lock).pendingResets, 0);
    }

    // state() answers the last command told until every told state command
    // is handled; then the session's own state.
    void answeredStateFollowsTheLastCommand()
    {
        Snapshot::Fields start;
        start.hasMedia = true;
        start.state = Session::Loaded;
        Snapshot snap(start);
        const Snapshot::Locked lock(snap);
        const Pending play = snap.tell(lock, Session::Play, 0, false);
        const Pending pause = snap.tell(lock, Session::Pause, 0, false);
        QCOMPARE(int(snap.answeredState(lock)), int(Session::Paused));
        snap.enterState(lock, Session::Playing);  // the session acted on the play
        snap.handled(lock, play);
        // The session has really entered Playing by now, but the pause is still counted, and so
        // the told state wins over the entered one.
        QCOMPARE(int(snap.answeredState(lock)), int(Session::Paused));
        snap.handled(lock, pause);
        // handled() lowers the count without writing a state. No enterState() followed for the
        // pause, so what shows now is the last state entered, Playing; a session has to enter its
        // new state before handling the command, or an outdated one shows in between.
        QCOMPARE(int(snap.answeredState(lock)), int(Session::Playing));
    }

    // position() for a reading of the playing pipeline.
    void answerPosition_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("lastLive");
        QTest::addColumn<qreal>("rate");
        QTest::addColumn<bool>("read");
        QTest::addColumn<qint64>("reading");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<qint64>("expectedLastLive");
        // Not live, so the reading of 900 is ignored even though it succeeded: the answer is the
        // stored 400, and lastLive stays at -1.
        QTest::newRow("not prerolled: the snapshot's")
            << false << false << qint64(400) << qint64(-1) << 1.0 << true << qint64(900) << qint64(400) << qint64(-1);
        // Pinned, so the target of 400 is answered and the reading of 900 is not recorded either;
        // lastLive keeps its 800.
        QTest::newRow("seek under way: its target")
            << true << true << qint64(400) << qint64(800) << 1.0 << true << qint64(900) << qint64(400) << qint64(800);
        QTest::newRow("first reading") << true << false << qint64(400) << qint64(-1) << 1.0 << true << qint64(900)
                                       << qint64(900) << qint64(900);
        QTest::newRow("forward, ahead") << true << false << qint64(0) << qint64(900) << 1.0 << true << qint64(1000)
                                        << qint64(1000) << qint64(1000);
        // Going forward, the larger value wins: 850 after 900 would make the position jump back,
        // so 900 is repeated.
        QTest::newRow("forward, lagging: the last")
            << true << false << qint64(0) << qint64(900) << 1.0 << true << qint64(850) << qint64(900) << qint64(900);
        // With a negative rate the comparison turns round and the smaller value wins: 850 after
        // 900 is progress, while 950 in the next row is the lagging one.
        QTest::newRow("backward, on its way")
            << true << false << qint64(0) << qint64(900) << -1.0 << true << qint64(850) << qint64(850) << qint64(850);
        QTest::newRow("backward, lagging: the last")
            << true << false << qint64(0) << qint64(900) << -1.0 << true << qint64(950) << qint64(900) << qint64(900);
        // The 0 that comes with a failed reading is meaningless. The last answer of 900 is
        // repeated, and in the next row, where there is none, the stored 400 is used; taking the 0
        // there would show a jump to the start.
        QTest::newRow("failed reading: the last")
            << true << false << qint64(400) << qint64(900) << 1.0 << false << qint64(0) << qint64(900) << qint64(900);
        QTest::newRow("failed first reading: the snapshot's")
            << true << false << qint64(400) << qint64(-1) << 1.0 << false << qint64(0) << qint64(400) << qint64(-1);
    }
    void answerPosition()
    {
        QFETCH(bool, live);
        QFETCH(bool, pinned);
        QFETCH(qint64, position);
        QFETCH(qint64, lastLive);
        QFETCH(qreal, rate);
        QFETCH(bool, read);
        QFETCH(qint64, reading);
        QFETCH(qint64, expected);
        QFETCH(qint64, expectedLastLive);
        Snapshot::Fields start;
        start.live = live;
        start.pinned = pinned;
        start.position = position;
        start.lastLive = lastLive;
        start.rate = rate;
        Snapshot snap(start);
        const Snapshot::Locked lock(snap);
        // Whether a pipeline reading matters is decided by both flags together: it has to be live,
        // and no told position may be pinned.
        QCOMPARE(snap.readsPipeline(lock), live && !pinned);
        // answerPosition() also updates lastLive, so the field is compared after the call.
        QCOMPARE(snap.answerPosition(lock, read, reading), expected);
        QCOMPARE(snap.fields(lock).lastLive, expectedLastLive);
    }

    // A seek or stop told after the one completing keeps its own position.
    void pendingCommandsHoldThePosition_data()
    {
        QTest::addColumn<int>("seeks");
        QTest::addColumn<int>("resets");
        QTest::addColumn<bool>("latestSeek");
        QTest::addColumn<bool>("laterTold");
        QTest::newRow("nothing pending") << 0 << 0 << true << false;
        QTest::newRow("the seek being handled") << 1 << 0 << true << true;
        QTest::newRow("a later seek") << 2 << 0 << false << true;
        QTest::newRow("a stop") << 0 << 1 << false << true;
        QTest::newRow("a seek and a stop") << 1 << 1 << false << true;
    }
    void pendingCommandsHoldThePosition()
    {
        QFETCH(int, seeks);
        QFETCH(int, resets);
        QFETCH(bool, latestSeek);
        QFETCH(bool, laterTold);
        Snapshot::Fields start;
        // The position of 3000 stands for the newer command's target, and 1200 below for the place
        // where the completing seek arrived. The three fields must either all change or all stay.
        start.live = true;
        start.pinned = true;
        start.position = 3000;
        start.lastLive = 2500;
        start.pendingSeeks = seeks;
        start.pendingResets = resets;
        Snapshot snap(start);
        const Snapshot::Locked lock(snap);
        QCOMPARE(snap.isLatestSeek(lock), latestSeek);
        QCOMPARE(snap.laterCommandTold(lock), laterTold);
        // completeSeek() refuses as long as anything is counted, including the seek itself, so
        // that seek has to be taken off with handled() before its completion can be stored.
        QCOMPARE(snap.completeSeek(lock, 1200), !laterTold);
        QCOMPARE(snap.fields(lock).position, laterTold ? qint64(3000) : qint64(1200));
        QCOMPARE(snap.fields(lock).pinned, laterTold);
        // Forgetting the last reading is needed after a jump. Had 2500 stayed, a first forward
        // reading of 1210 after the seek to 1200 would count as lagging, and the position would
        // stick at 2500.
        QCOMPARE(snap.fields(lock).lastLive, laterTold ? qint64(2500) : qint64(-1));
    }

    // The position after a restart comes from the first of these that applies: the target of a
    // seek still pending, then resumeAt, then 0. A resumeAt of -1 means that there is no place to
    // resume at.
    void restart_data()
    {
        QTest::addColumn<int>("seeks");
        QTest::addColumn<qint64>("resumeAt");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("from the start") << 0 << qint64(-1) << qint64(0);
        QTest::newRow("at a seek made meanwhile") << 0 << qint64(1200) << qint64(1200);
        // The pending seek already wrote its target, here 700, so the 1200 passed in is older and
        // must not overwrite it.
        QTest::newRow("a seek told keeps its target") << 1 << qint64(1200) << qint64(700);
    }
    void restart()
    {
        QFETCH(int, seeks);
        QFETCH(qint64, resumeAt);
        QFETCH(qint64, expected);
        Snapshot::Fields start;
        start.atEnd = true;
        start.position = 700;
        start.pendingSeeks = seeks;
        Snapshot snap(start);
        const Snapshot::Locked lock(snap);
        snap.restart(lock, resumeAt);
        QCOMPARE(snap.fields(lock).position, expected);
        // The end mark goes in all three rows, even where the position is left alone.
        QVERIFY(!snap.fields(lock).atEnd);
    }

    // The end is the larger of the duration and the last answered position. Where playback ran to
    // 5040 past a stated 5000, answering 5000 would step back; with neither known, 0 beats the -1
    // that marks a missing reading.
    void endPosition_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("lastLive");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("the duration") << qint64(5000) << qint64(4980) << qint64(5000);
        QTest::newRow("past the duration: the last answered") << qint64(5000) << qint64(5040) << qint64(5040);
        QTest::newRow("duration not known, none answered") << qint64(0) << qint64(-1) << qint64(0);
    }
    void endPosition()
    {
        QFETCH(qint64, duration);
        QFETCH(qint64, lastLive);
        QFETCH(qint64, expected);
        Snapshot::Fields start;
        start.duration = duration;
        start.lastLive = lastLive;
        Snapshot snap(start);
        const Snapshot::Locked lock(snap);
        QCOMPARE(snap.endPosition(lock), expected);
    }

    // Finished media answers its end until the next start, which begins at 0.
    void finishedUntilTheNextStart()
    {
        Snapshot::Fields start;
        start.hasMedia = true;
        start.live = true;
        start.lastLive = 4900;
        Snapshot snap(start);
        const Snapshot::Locked lock(snap);
        snap.resetPipeline(lock);
        QVERIFY(!snap.fields(lock).live);
        QCOMPARE(snap.fields(lock).lastLive, qint64(-1));
        snap.finish(lock, 5000);
        QCOMPARE(int(snap.answeredState(lock)), int(Session::Finished));
        // A successful reading of 100 is offered on purpose. It has no effect because
        // resetPipeline() took the live flag away, so the stored end of 5000 is answered.
        QCOMPARE(snap.answerPosition(lock, true, 100), qint64(5000));
        const Pending play = snap.tell(lock, Session::Play, 0, false);
        QCOMPARE(int(snap.answeredState(lock)), int(Session::Playing));
        // Telling play is enough to rewind from 5000 to 0, which shows that finish() also set the
        // end mark.
        QCOMPARE(snap.fields(lock).position, qint64(0));
        snap.handled(lock, play);
        QCOMPARE(int(snap.answeredState(lock)), int(Session::Finished));  // until the session announces its start
    }

    // New media forgets what the old one answered except its picture, which
    // only unloading or the session clearing the media drops.
    void newMediaForgetsTheOldOne()
    {
        // The pixels of a new QImage are uninitialised, so the fill gives the later comparisons,
        // which go by content, something definite to compare.
        QImage picture(2, 2, QImage::Format_RGB32);
        picture.fill(Qt::red);
        Snapshot::Fields start;
        start.hasMedia = true;
        start.duration = 5000;
        start.seekable = true;
        start.audioAvailable = true;
        start.videoAvailable = true;
        start.picture = picture;
        start.currentAudio = 1;
        start.audioCount = 2;
        start.sampleRate = 44100;
        start.channelCount = 2;
        Snapshot snap(start);
        const Snapshot::Locked lock(snap);

        snap.tell(lock, Session::SetMedia, QStringLiteral("/b.mp3"), false);
        QVERIFY(snap.fields(lock).hasMedia);
        QCOMPARE(snap.fields(lock).duration, qint64(0));
        QVERIFY(!snap.fields(lock).seekable);
        QVERIFY(!snap.fields(lock).audioAvailable);
        QVERIFY(!snap.fields(lock).videoAvailable);
        // The old picture outlives the change of media, while duration, seekable and the
        // availability flags are already cleared by tell().
        QCOMPARE(snap.fields(lock).picture, picture);

        // The track and audio format fields are compared only after this call, so the test fixes
        // their values once the media is cleared and not which of the two steps reset them. A
        // currentAudio of -1 means that no track is current.
        snap.clearMedia(lock);
        QVERIFY(snap.fields(lock).picture.isNull());
        QCOMPARE(snap.fields(lock).currentAudio, -1);
        QCOMPARE(snap.fields(lock).audioCount, 0);
        QCOMPARE(snap.fields(lock).sampleRate, 0);
        QCOMPARE(snap.fields(lock).channelCount, 0);

        // clearMedia() dropped the picture, so it is set again; otherwise the unload below would
        // have nothing to drop and its check would pass regardless.
        snap.setPicture(lock, picture);
        snap.tell(lock, Session::SetMedia, QString(), false);
        QVERIFY(!snap.fields(lock).hasMedia);
        QVERIFY(snap.fields(lock).picture.isNull());
    }
};

// The guiless main creates only a QCoreApplication, which is enough because QImage, unlike
// QPixmap, needs no GUI application. The moc output is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(TestZorbelSessionSnapshot)
#include "tst_zorbelsessionsnapshot.moc"
