// The player control against the session double: command forwarding, the
// state and status rules, end of playback and the timer.

#include <functional>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>
#include <QtCore/QTimer>
#include <QtMultimedia/QMediaPlaylist>
#include <QtTest/QSignalSpy>
#include <QtCore/QLoggingCategory>
#include <QtCore/QScopeGuard>
#include <QtTest/QtTest>

#include "logcapture.h"
#include "qzorbelplayercontrol.h"
#include "sessiondouble.h"
#include "signaltext.h"

using Session = QZorbelPlayerSession;

namespace {
// Records the control's signals in the order they come.
class SignalLog : public QObject {
public:
    // All these signals go into one list, which keeps their order relative to each other; separate
    // signal spies would only give counts. Volume, mute, rate and availability signals are not
    // recorded, so an empty log says nothing about them.
    explicit SignalLog(QZorbelPlayerControl* control)
    {
        connect(control, &QMediaPlayerControl::positionChanged, this, [this](qint64 p) { entries << positionText(p); });
        connect(control, &QMediaPlayerControl::durationChanged, this, [this](qint64 d) { entries << durationText(d); });
        connect(control, &QMediaPlayerControl::mediaStatusChanged, this,
                [this](QMediaPlayer::MediaStatus s) { entries << statusText(s); });
        connect(control, &QMediaPlayerControl::stateChanged, this,
                [this](QMediaPlayer::State s) { entries << stateText(s); });
        connect(control, &QMediaPlayerControl::mediaChanged, this,
                [this](const QMediaContent&) { entries << QStringLiteral("media"); });
        connect(control, &QMediaPlayerControl::error, this, [this](int code, const QString& text) {
            // The code and text are joined into one entry, so error(3, "no decoder") becomes
            // "error 3 no decoder".
            entries << QStringLiteral("error %1 %2").arg(code).arg(text);
        });
    }
    QStringList take()
    {
        // Emptying the list on each call means that a check sees only what came since the previous
        // take().
        QStringList out = entries;
        entries.clear();
        return out;
    }
    QStringList entries;
};

}  // namespace

// The tests stand on both sides of the control. They call its commands and look at what the double
// recorded in s->commands, as pairs of message id and argument, or they set values in s, emit a
// session signal and look at the control's signals and getters. Setting a value in s alone is not
// news to the control; it needs a signal, a command or a tick to read it.
class TestPlayerControl : public QObject {
    Q_OBJECT

private:
    Session* session = nullptr;
    QZorbelPlayerControl* control = nullptr;
    QZorbelPlayerSessionPrivate* s = nullptr;

    // Drives the control's private slots the way the session's signals do.
    void sessionState(Session::PlayerState current, int argument = -1)
    {
        // The state is set before the signal because the control reads the session while handling
        // it. With the default argument of -1 both agree; sessionState(Playing, int(Loaded)) makes
        // the session read Playing while the signal says Loaded.
        s->state = current;
        emit session->stateChanged(Session::PlayerState(argument < 0 ? int(current) : argument));
    }
    // The slot is private, so it is called by name, and QVERIFY catches a name that no longer
    // matches. Calling it directly spares the tests the 500 ms timer.
    void tick() { QVERIFY(QMetaObject::invokeMethod(control, "timeUpdate")); }
    // Gives the control media to play and forgets the command that sent it.
    void withMedia()
    {
        control->setMedia(QMediaContent(QUrl::fromLocalFile("/music/a.mp3")), nullptr);
        // Without this, tests that expect a single command would also count the SetMedia.
        s->commands.clear();
    }

private Q_SLOTS:
    void init()
    {
        session = new Session(QMediaPlayer::Flags());
        s = script(session);
        control = new QZorbelPlayerControl(session);
    }
    void cleanup()
    {
        delete control;
        delete session;
        // One test deletes the control itself and leaves null here, and deleting null does
        // nothing.
        control = nullptr;
        session = nullptr;
    }

    void initialValuesAndTimer()
    {
        QCOMPARE(control->state(), QMediaPlayer::StoppedState);
        QCOMPARE(control->mediaStatus(), QMediaPlayer::NoMedia);
        // -1 means that no progress was reported yet; bufferProgress relies on it, as a reported
        // -1 is then no change.
        QCOMPARE(control->bufferStatus(), -1);
        QVERIFY(control->media().isNull());
        QVERIFY(control->mediaStream() == nullptr);
        const auto timers = control->findChildren<QTimer*>();
        QCOMPARE(timers.size(), 1);
        // The timer runs from construction on, also while stopped; timerTick shows what a tick
        // does in each state.
        QVERIFY(timers.first()->isActive());
        QCOMPARE(timers.first()->interval(), 500);
        QVERIFY(!timers.first()->isSingleShot());
    }

    // The queries answer what the session said, once its signal has reached
    // the control: never ahead of the change signal.
    void queriesAnswerWhatTheSessionSignalled()
    {
        withMedia();
        control->play();
        sessionState(Session::Loaded);
        SignalLog log(control);
        // These go into the double only. Until a signal comes, the control must keep its old
        // answers: duration 0, volume 100, not seekable.
        s->duration = 4321;
        s->position = 1234;
        s->volume = 37;
        s->muted = true;
        s->audioAvailable = true;
        s->videoAvailable = true;
        s->seekable = true;
        s->rate = 0.5;
        s->ranges = QMediaTimeRange(0, 4321);
        QCOMPARE(control->duration(), qint64(0));
        QVERIFY(!control->isSeekable());
        QVERIFY(!control->isAudioAvailable());
        QCOMPARE(control->volume(), 100);
        QVERIFY(log.take().isEmpty());
        // This one signal makes the control read the other values as well, so volume, mute, rate,
        // ranges and the rest are new below without signals of their own.
        emit session->durationChanged(4321);
        QVERIFY(log.take().contains(QStringLiteral("duration 4321")));
        QCOMPARE(control->duration(), qint64(4321));
        QCOMPARE(control->position(), qint64(1234));
        QCOMPARE(control->volume(), 37);
        QVERIFY(control->isMuted());
        QVERIFY(control->isAudioAvailable());
        QVERIFY(control->isVideoAvailable());
        QVERIFY(control->isSeekable());
        QCOMPARE(control->playbackRate(), qreal(0.5));
        QCOMPARE(control->availablePlaybackRanges(), QMediaTimeRange(0, 4321));
    }

    void commandsReachTheSession_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("msgid");
        QTest::addColumn<QVariant>("argument");
        // The argument types are part of the contract: qint64 for a position, int for a volume,
        // bool for mute, qreal for a rate. Play and pause carry an int 0.
        QTest::newRow("setPosition") << "setPosition" << int(Session::Seek) << QVariant::fromValue<qint64>(98765);
        QTest::newRow("setVolume") << "setVolume" << int(Session::SetVolume) << QVariant::fromValue<int>(42);
        QTest::newRow("setMuted") << "setMuted" << int(Session::SetMuted) << QVariant::fromValue<bool>(true);
        QTest::newRow("setPlaybackRate") << "setPlaybackRate" << int(Session::SetPlaybackRate)
                                         << QVariant::fromValue<qreal>(1.5);
        QTest::newRow("play") << "play" << int(Session::Play) << QVariant::fromValue<int>(0);
        QTest::newRow("pause") << "pause" << int(Session::Pause) << QVariant::fromValue<int>(0);
    }
    void commandsReachTheSession()
    {
        QFETCH(QString, command);
        QFETCH(int, msgid);
        QFETCH(QVariant, argument);
        withMedia();
        QSignalSpy volume(control, &QMediaPlayerControl::volumeChanged);
        QSignalSpy muted(control, &QMediaPlayerControl::mutedChanged);
        QSignalSpy rate(control, &QMediaPlayerControl::playbackRateChanged);
        if (command == "setPosition")
            control->setPosition(98765);
        else if (command == "setVolume")
            control->setVolume(42);
        else if (command == "setMuted")
            control->setMuted(true);
        else if (command == "setPlaybackRate")
            control->setPlaybackRate(1.5);
        else if (command == "play")
            control->play();
        else if (command == "pause")
            control->pause();
        QCOMPARE(s->commands.size(), 1);
        QCOMPARE(int(s->commands[0].first), msgid);
        // QVariant's comparison converts between numeric types, so an int 42 would equal a qint64
        // 42. The type is therefore compared separately.
        QCOMPARE(s->commands[0].second.userType(), argument.userType());
        QCOMPARE(s->commands[0].second, argument);
        // None of these commands, pause included, may go through the session's stop call.
        QCOMPARE(s->stopCalls, 0);
        // Volume, mute and rate changes come only from the session.
        QCOMPARE(volume.count() + muted.count() + rate.count(), 0);
    }

    void stopCallsStopAndNoMessage()
    {
        withMedia();
        control->play();
        s->commands.clear();
        SignalLog log(control);
        control->stop();
        // Stopping is a direct call on the session, unlike play and pause, which are messages. The
        // control reports StoppedState at once, without waiting for the session to confirm.
        QCOMPARE(s->stopCalls, 1);
        QVERIFY(s->commands.isEmpty());
        QCOMPARE(log.take(), QStringList{stateText(QMediaPlayer::StoppedState)});
    }

    void playTwiceEmitsOnce()
    {
        withMedia();
        SignalLog log(control);
        control->play();
        control->play();
        // Both calls reach the session; only the state signal is held back, because the control's
        // own state did not change the second time.
        QCOMPARE(s->commands.size(), 2);
        QCOMPARE(log.take(), QStringList{stateText(QMediaPlayer::PlayingState)});
        QCOMPARE(control->state(), QMediaPlayer::PlayingState);
    }

    void pauseWhileStoppedStaysStopped()
    {
        withMedia();
        SignalLog log(control);
        control->pause();
        // The command is sent even though the state stays: with media set, forwarding a pause and
        // entering PausedState are separate decisions. The state can become paused only from
        // playing.
        QCOMPARE(s->commands.size(), 1);
        QCOMPARE(int(s->commands[0].first), int(Session::Pause));
        QCOMPARE(control->state(), QMediaPlayer::StoppedState);
        QVERIFY(log.take().isEmpty());
        // A paused session does not make a stopped control paused either.
        sessionState(Session::Paused);
        QCOMPARE(control->state(), QMediaPlayer::StoppedState);
        QVERIFY(log.take().isEmpty());
        // Once playing, a pause does.
        control->play();
        control->pause();
        QCOMPARE(log.take(),
                 (QStringList{stateText(QMediaPlayer::PlayingState), stateText(QMediaPlayer::PausedState)}));
    }

    void playAndPauseNeedMedia()
    {
        SignalLog log(control);
        control->play();
        control->pause();
        // Unlike a pause with media while stopped, nothing is forwarded here at all.
        QVERIFY(s->commands.isEmpty());
        QCOMPARE(control->state(), QMediaPlayer::StoppedState);
        // Media whose URL is empty is no media either.
        QMediaPlaylist playlist;
        // The content refers to a playlist, so it is not null, yet its URL is empty. The false
        // keeps it from taking ownership of the playlist, which lives on the stack.
        control->setMedia(QMediaContent(&playlist, QUrl(), false), nullptr);
        // Drops what setMedia signalled, so that the check below sees only the play().
        log.take();
        control->play();
        QVERIFY(s->commands.isEmpty());
        QVERIFY(log.take().isEmpty());
    }

    // A seek after the end loads seekable media again; media that cannot
    // seek (a spent stream) stays at its end, though the session still
    // gets the command.
    void seekAfterTheEndLoadsAgain_data()
    {
        QTest::addColumn<bool>("seekable");
        QTest::newRow("seekable") << true;
        QTest::newRow("not seekable") << false;
    }
    void seekAfterTheEndLoadsAgain()
    {
        QFETCH(bool, seekable);
        withMedia();
        control->play();
        s->seekable = seekable;
        // The control answers from cached values, so the field alone would not do; the signal is
        // what makes it take up the new one.
        emit session->seekableChanged(seekable);
        emit session->playbackComplete();
        QCOMPARE(control->mediaStatus(), QMediaPlayer::EndOfMedia);
        SignalLog log(control);
        control->setPosition(300);
        // With seekable media the seek moves the status from EndOfMedia back to LoadedMedia;
        // otherwise no signal of any logged kind comes.
        QCOMPARE(log.take(), seekable ? QStringList{statusText(QMediaPlayer::LoadedMedia)} : QStringList());
        // The list still holds the earlier play command, so the seek is looked for at its end.
        QCOMPARE(int(s->commands.last().first), int(Session::Seek));
    }

    // A small random-access stream reaches the session as a copy that has
    // no name on disk, read from the device's position; the device is put back.
    void streamsBecomeANamelessCopy()
    {
        // 5004 bytes in all. Reading starts at 10, so the copy must hold the last 4994.
        const QByteArray bytes = QByteArray("fLaC") + QByteArray(5000, 'x');
        QBuffer buffer;
        buffer.setData(bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        buffer.seek(10);
        QTemporaryDir temp;  // a folder of this test's own for the plugin's copy
        const QByteArray savedTemp = qgetenv("TMPDIR");
        // Must be set before setMedia, which makes the copy. An otherwise unused folder lets the
        // test check afterwards that nothing is left in it.
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        control->setMedia(QMediaContent(QUrl("song.flac")), &buffer);
        QCOMPARE(s->commands.size(), 1);
        const QString path = s->commands[0].second.toString();
        // On Linux this path leads to a descriptor that the process holds open, so the data can be
        // opened again although no folder lists the file.
        QVERIFY2(path.startsWith("/proc/self/fd/"), qPrintable(path));
        QFile copy(path);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), bytes.mid(10));
        QCOMPARE(buffer.pos(), qint64(10));
        QCOMPARE(control->mediaStream(), &buffer);
        // The folder is already empty while the copy is still readable, so the name was removed
        // right away and not when the copy is released.
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        qputenv("TMPDIR", savedTemp);
        copy.close();
        // The next media lets the copy go.
        control->setMedia(QMediaContent(QUrl::fromLocalFile("/music/a.mp3")), nullptr);
        // The path exists only as long as the descriptor is open, so its absence shows that the
        // control closed it.
        QVERIFY(!QFile::exists(path));
    }

    // A file device at its start: the session reads the file itself.
    void fileDeviceGivesItsPath()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("data");
        // Writing left the position at 4. Only from the start does the file's path stand for the
        // same data as the device; streamsBecomeANamelessCopy covers reading from a later
        // position.
        file.seek(0);
        control->setMedia(QMediaContent(QUrl("x.mp3")), &file);
        // The device's path wins over the content's URL, x.mp3. value(0) yields an empty pair if
        // no command came, so the comparison fails without an index out of range.
        QCOMPARE(s->commands.value(0).second.toString(), file.fileName());
    }

    void unreadableStreamIsAResourceError()
    {
        SignalLog log(control);
        // A qrc URL is not a path the session could be given, so the control has to read it as a
        // stream, and this one does not exist.
        control->setMedia(QMediaContent(QUrl("qrc:/no/such/file.mp3")), nullptr);
        // The session lets go of whatever it held.
        QCOMPARE(s->commands.size(), 1);
        // An empty path is the unload command, the same one that null media sends in
        // nullMediaAfterValid.
        QCOMPARE(s->commands[0].second.toString(), QString());
        s->commands.clear();
        QStringList entries = log.take();
        // The error is the only entry: no media, status or position signal comes with it.
        QCOMPARE(entries.size(), 1);
        QVERIFY(entries[0].startsWith(QStringLiteral("error %1 ").arg(int(QMediaPlayer::ResourceError))));
        // A device that was never opened takes the same route as the missing resource.
        QBuffer closed;
        control->setMedia(QMediaContent(QUrl("x.mp3")), &closed);
        QCOMPARE(s->commands.size(), 1);
        s->commands.clear();
        entries = log.take();
        QCOMPARE(entries.size(), 1);
        QVERIFY(entries[0].startsWith("error"));
        // After the failure the control has no media to play, so the play is not forwarded.
        control->play();
        QVERIFY(s->commands.isEmpty());
    }

    void sessionStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("playingFirst");
        QTest::addColumn<QStringList>("expected");
        const QString pos0 = QStringLiteral("position 0");
        // State 2 ends playback: the player stops, the duration falls to 0 and the status to
        // NoMedia. In the next row these already hold, so nothing is signalled.
        QTest::newRow("2 while playing") << 2 << true
                                         << QStringList{stateText(QMediaPlayer::StoppedState), "duration 0",
                                                        statusText(QMediaPlayer::NoMedia)};
        QTest::newRow("2 while stopped, no media") << 2 << false << QStringList{};
        QTest::newRow("3") << 3 << false << QStringList{statusText(QMediaPlayer::LoadingMedia)};
        QTest::newRow("4") << 4 << false << QStringList{statusText(QMediaPlayer::LoadedMedia)};
        QTest::newRow("5") << 5 << false << QStringList{stateText(QMediaPlayer::PlayingState)};
        // States 6 to 9 count as playing, just like 5.
        for (int fast = 6; fast <= 9; ++fast)
            QTest::newRow(qPrintable(QString::number(fast)))
                << fast << false << QStringList{stateText(QMediaPlayer::PlayingState)};
        QTest::newRow("10 while playing") << 10 << true << QStringList{stateText(QMediaPlayer::PausedState)};
        QTest::newRow("10 while stopped") << 10 << false << QStringList{};
        // States 0, 1 and 11, and the out-of-range 42, are ignored. They run while playing, where
        // an unwanted stop or status change would show.
        QTest::newRow("0") << 0 << true << QStringList{};
        QTest::newRow("1") << 1 << true << QStringList{};
        QTest::newRow("11") << 11 << true << QStringList{};
        QTest::newRow("42") << 42 << true << QStringList{};
    }
    void sessionStates()
    {
        QFETCH(int, state);
        QFETCH(bool, playingFirst);
        QFETCH(QStringList, expected);
        if (playingFirst) {
            withMedia();
            control->play();
            // Gives the control a loaded status first, so that the rows that run while playing
            // have a status to lose. The other rows start without media.
            sessionState(Session::Loaded);
        }
        SignalLog log(control);
        sessionState(Session::PlayerState(state));
        QCOMPARE(log.take(), expected);
    }

    // A late signal: the player state is the session's current one, the
    // status the one the signal reports.
    void stateFollowsTheSessionStatusTheArgument()
    {
        LogCapture capture;
        SignalLog log(control);
        sessionState(Session::Playing, int(Session::Loaded));
        QCOMPARE(log.take(),
                 (QStringList{stateText(QMediaPlayer::PlayingState), statusText(QMediaPlayer::LoadedMedia)}));
        // The log line names the signal's argument first (4, loaded) and the session's current
        // state second (5, playing).
        QCOMPARE(capture.matching("set state 4 session state 5").size(), 1);
        // A stop that a later command overtook changes nothing.
        sessionState(Session::Playing, int(Session::Stopped));
        QVERIFY(log.take().isEmpty());
    }

    void sameStatusEmitsNothing()
    {
        sessionState(Session::Loading);
        SignalLog log(control);
        // The status is already LoadingMedia, so the repeated report is dropped.
        sessionState(Session::Loading);
        QVERIFY(log.take().isEmpty());
    }

    void setMediaSendsPathOrUrl_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QUrl::fromLocalFile("/music/a.mp3") << "/music/a.mp3";
        // For a local file the query and fragment are not part of the path and are dropped; for
        // http the query stays.
        QTest::newRow("query and fragment") << QUrl("file:///music/b.flac?start=10#chapter2") << "/music/b.flac";
        // The path is sent decoded: %20 becomes a space, %C3%A4 the letter ä in UTF-8, and %23 a #
        // that must not be taken for the start of a fragment.
        QTest::newRow("encoded") << QUrl("file:///music/with%20space/%C3%A4%23.ogg")
                                 << QString::fromUtf8("/music/with space/ä#.ogg");
        QTest::newRow("no scheme") << QUrl("/music/d.wav") << "/music/d.wav";
        // Other schemes are not local files: the whole URL goes.
        QTest::newRow("http") << QUrl("http://host:8080/path/c.mp3?x=1") << "http://host:8080/path/c.mp3?x=1";
        QTest::newRow("unknown scheme") << QUrl("zz://a/b%20c") << "zz://a/b%20c";
    }
    void setMediaSendsPathOrUrl()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, path);
        // Set without a signal, so the "position 77" in the log shows that setMedia reads the
        // session's position itself.
        s->position = 77;
        SignalLog log(control);
        control->setMedia(QMediaContent(url), nullptr);
        QCOMPARE(s->commands.size(), 1);
        QCOMPARE(int(s->commands[0].first), int(Session::SetMedia));
        QCOMPARE(s->commands[0].second.userType(), int(QMetaType::QString));
        QCOMPARE(s->commands[0].second.toString(), path);
        // The new media is news before its status.
        QCOMPARE(log.take(), (QStringList{"media", statusText(QMediaPlayer::UnknownMediaStatus), "position 77"}));
        QCOMPARE(control->mediaStatus(), QMediaPlayer::UnknownMediaStatus);
        QCOMPARE(control->media(), QMediaContent(url));
    }

    void sameMediaTwiceAnnouncedOnce()
    {
        const QMediaContent content(QUrl::fromLocalFile("/music/a.mp3"));
        QSignalSpy changed(control, &QMediaPlayerControl::mediaChanged);
        control->setMedia(content, nullptr);
        control->setMedia(content, nullptr);
        // The session gets the media again each time; only the mediaChanged signal is held back
        // for equal content.
        QCOMPARE(s->commands.size(), 2);
        QCOMPARE(s->commands[1].second.toString(), QStringLiteral("/music/a.mp3"));
        QCOMPARE(changed.count(), 1);
    }

    void nullMediaAfterValid()
    {
        LogCapture capture;
        control->setMedia(QMediaContent(QUrl::fromLocalFile("/music/a.mp3")), nullptr);
        control->play();
        s->commands.clear();
        SignalLog log(control);
        control->setMedia(QMediaContent(), nullptr);
        // The order is the reverse of the one for real media: duration, status and state settle
        // first and the media signal comes last.
        QCOMPARE(log.take(), (QStringList{"duration 0", statusText(QMediaPlayer::NoMedia),
                                          stateText(QMediaPlayer::StoppedState), "media"}));
        // The session unloads the old media.
        QCOMPARE(s->commands.size(), 1);
        QCOMPARE(int(s->commands[0].first), int(Session::SetMedia));
        QCOMPARE(s->commands[0].second.toString(), QString());
        QVERIFY(control->media().isNull());
        QCOMPARE(capture.matching("media content is null").size(), 1);
    }

    void contentWithoutUrl()
    {
        LogCapture capture;
        QMediaPlaylist playlist;
        control->setMedia(QMediaContent(QUrl::fromLocalFile("/music/a.mp3")), nullptr);
        s->commands.clear();
        SignalLog log(control);
        const QMediaContent listContent(&playlist, QUrl(), false);
        control->setMedia(listContent, nullptr);
        // StoppedState is missing here because the control was not playing. Compared with null
        // media, the session gets no unload command, and the content is still what media()
        // returns.
        QCOMPARE(log.take(), (QStringList{"duration 0", statusText(QMediaPlayer::NoMedia)}));
        QVERIFY(s->commands.isEmpty());
        QCOMPARE(control->media(), listContent);
        QCOMPARE(capture.matching("media content url is null").size(), 1);
    }

    void invokeTable_data()
    {
        QTest::addColumn<int>("invokeid");
        QTest::addColumn<QVariant>("info");
        QTest::addColumn<int>("msgid");
        QTest::addColumn<QVariant>("argument");
        // The ids map to other message numbers, and the first three rows also convert: the text
        // "2" becomes the int 2, a qint64 7 the int 7 and an int 1 the bool true. The remaining
        // rows pass the value on with its type unchanged, down to an invalid QVariant for id 6.
        QTest::newRow("0 audio track") << 0 << QVariant(QStringLiteral("2")) << int(Session::ChangeAudioTrack)
                                       << QVariant::fromValue<int>(2);
        QTest::newRow("1") << 1 << QVariant::fromValue<qint64>(7) << 8 << QVariant::fromValue<int>(7);
        QTest::newRow("2") << 2 << QVariant::fromValue<int>(1) << 11 << QVariant::fromValue<bool>(true);
        const QVariant resume = QVariant::fromValue<qint64>(123456);
        QTest::newRow("3 resume data") << 3 << resume << 12 << resume;
        const QVariant map = QVariantMap{{"k", 1}};
        QTest::newRow("4") << 4 << map << 13 << map;
        QTest::newRow("5") << 5 << QVariant(QStringLiteral("x")) << 14 << QVariant(QStringLiteral("x"));
        QTest::newRow("6") << 6 << QVariant() << 15 << QVariant();
    }
    void invokeTable()
    {
        QFETCH(int, invokeid);
        QFETCH(QVariant, info);
        QFETCH(int, msgid);
        QFETCH(QVariant, argument);
        control->invoke(QMediaPlayerExt::MediaInvoke(invokeid), info);
        QCOMPARE(s->commands.size(), 1);
        QCOMPARE(int(s->commands[0].first), msgid);
        QCOMPARE(s->commands[0].second.userType(), argument.userType());
        QCOMPARE(s->commands[0].second, argument);
    }

    void invokeLogLines()
    {
        LogCapture capture;
        // The table above ends at id 6. An id beyond it is logged but sends nothing.
        control->invoke(QMediaPlayerExt::MediaInvoke(7), QVariant(1));
        QVERIFY(s->commands.isEmpty());
        QCOMPARE(capture.lines().size(), 1);
        QVERIFY(capture.lines().first().startsWith("D/ZBControl invoke("));
        // Both spaces before the 7 belong to the expected text.
        QVERIFY(capture.lines().first().endsWith(":invoke id  7"));
        capture.clear();
        control->invoke(QMediaPlayerExt::ChangeAudioTrack, QVariant(3));
        QCOMPARE(capture.lines().size(), 2);
        // The first line is the general one with the invoke id; the second names the command that
        // was chosen.
        QVERIFY(capture.lines().at(1).endsWith(":change audio num 3"));
        capture.clear();
        control->invoke(QMediaPlayerExt::SetResumeData, QVariant(3));
        QCOMPARE(capture.lines().size(), 2);
        // This line is compared whole, as it has no "D/ZBControl" prefix with a source line
        // number.
        QCOMPARE(capture.lines().at(1), QStringLiteral("control setresumedata"));
    }

    void invokeIsASlotForQueuedCalls()
    {
        // A queued call finds QMediaPlayerExt::MediaInvoke by name.
        QVERIFY(QMetaObject::invokeMethod(control, "invoke", Qt::QueuedConnection,
                                          Q_ARG(QMediaPlayerExt::MediaInvoke, QMediaPlayerExt::ChangeAudioTrack),
                                          Q_ARG(QVariant, QVariant(1))));
        // The call runs only once the event loop turns, so the test waits for the command. A
        // queued call also copies its arguments, which needs both types to be known to Qt's
        // meta-type system.
        QTRY_COMPARE(s->commands.size(), 1);
        QCOMPARE(int(s->commands[0].first), int(Session::ChangeAudioTrack));
    }

    void metadataInvokePassesThrough()
    {
        s->metadataInvokeResult = QVariant(QStringLiteral("answer"));
        // The answer comes back from the same call, so this goes to the session directly and not
        // as a message in s->commands.
        const QVariant result = control->metadataInvoke(QMediaPlayerExt::AudioTrackInfo, QVariant(2));
        QCOMPARE(result, QVariant(QStringLiteral("answer")));
        QCOMPARE(s->metadataInvokes.size(), 1);
        QCOMPARE(s->metadataInvokes[0].first, QMediaPlayerExt::AudioTrackInfo);
        QCOMPARE(s->metadataInvokes[0].second, QVariant(2));
    }

    void setVideoOutputReachesTheSession()
    {
        QObject output;
        control->setVideoOutput(&output);
        QCOMPARE(s->videoOutput, &output);
    }

    void endOfPlayback()
    {
        withMedia();
        control->play();
        sessionState(Session::Loaded);
        s->position = 1500;
        s->duration = 1600;
        SignalLog log(control);
        emit session->playbackComplete();
        // The last position and the duration are read from the session and reported before the
        // status changes. The return to 0 comes after the stop, so a listener sees 1500 as the
        // place where playback ended.
        QCOMPARE(log.take(), (QStringList{"position 1500", "duration 1600", statusText(QMediaPlayer::EndOfMedia),
                                          stateText(QMediaPlayer::StoppedState), "position 0"}));
        // A second end reports the positions alone.
        emit session->playbackComplete();
        // Duration, status and state already have their final values and are left out; the two
        // positions are sent regardless.
        QCOMPARE(log.take(), (QStringList{"position 1500", "position 0"}));
    }

    void errorGoesToQtAndStateFollows()
    {
        withMedia();
        control->play();
        // The state changes without a signal of its own, so the stop in the log comes from the
        // control reading the session while it handles the error. The error itself is passed on
        // first, with its code and text unchanged.
        s->state = Session::Stopped;
        SignalLog log(control);
        emit session->error(3, QStringLiteral("no decoder"));
        QCOMPARE(log.take(), (QStringList{"error 3 no decoder", stateText(QMediaPlayer::StoppedState), "duration 0",
                                          statusText(QMediaPlayer::NoMedia)}));
    }

    void timerTick()
    {
        withMedia();
        s->position = 300;
        QSignalSpy position(control, &QMediaPlayerControl::positionChanged);
        tick();  // stopped
        QCOMPARE(position.count(), 0);
        control->play();
        // A tick hands its cached position to the session first and reads the new one after. This
        // tick therefore sends 0 and reports 300, and the next one sends the 300.
        tick();
        QCOMPARE(position.count(), 1);
        QCOMPARE(position.last().at(0).toLongLong(), qint64(300));
        tick();  // the same position is reported again
        QCOMPARE(position.count(), 2);
        control->pause();
        // While paused the session's new position is not picked up: no signal comes, and the tick
        // sends the old 300.
        s->position = 999;
        tick();
        QCOMPARE(position.count(), 2);
        // The session hears the cached position on every tick.
        QCOMPARE(s->timeUpdates, (QList<qint64>{0, 0, 300, 300}));
        // Without media nothing plays, so no tick reports a position.
        control->setMedia(QMediaContent(), nullptr);
        // Forgets any position that the change of media reported.
        position.clear();
        control->play();
        tick();
        QCOMPARE(control->state(), QMediaPlayer::StoppedState);
        QCOMPARE(position.count(), 0);
    }

    void positionSignalUpdatesTheCache()
    {
        QSignalSpy position(control, &QMediaPlayerControl::positionChanged);
        emit session->positionChanged(2500);
        QCOMPARE(position.count(), 1);
        // The control is stopped, so this tick does not read a position; the 2500 can only come
        // from the signal.
        tick();
        QCOMPARE(s->timeUpdates, QList<qint64>{2500});
    }

    void bufferProgress()
    {
        QSignalSpy buffer(control, &QMediaPlayerControl::bufferStatusChanged);
        emit session->bufferingProgressChanged(-1);
        QCOMPARE(buffer.count(), 0);
        emit session->bufferingProgressChanged(40);
        emit session->bufferingProgressChanged(40);
        emit session->bufferingProgressChanged(100);
        // The -1 equals the initial value and the second 40 repeats the first, so only 40 and 100
        // are signalled.
        QCOMPARE(buffer.count(), 2);
        QCOMPARE(control->bufferStatus(), 100);
    }

    void relayedSignals()
    {
        QSignalSpy duration(control, &QMediaPlayerControl::durationChanged);
        QSignalSpy muted(control, &QMediaPlayerControl::mutedChanged);
        QSignalSpy volume(control, &QMediaPlayerControl::volumeChanged);
        QSignalSpy audio(control, &QMediaPlayerControl::audioAvailableChanged);
        QSignalSpy video(control, &QMediaPlayerControl::videoAvailableChanged);
        QSignalSpy seekable(control, &QMediaPlayerControl::seekableChanged);
        QSignalSpy rate(control, &QMediaPlayerControl::playbackRateChanged);
        QSignalSpy message(control, &QMediaPlayerControlExt::mediaMessageChanged);
        sessionState(Session::Loaded);
        // What the getters answer is what the signals carry.
        s->duration = 1234;
        s->muted = true;
        s->volume = 12;
        s->audioAvailable = true;
        s->videoAvailable = true;
        s->seekable = true;
        s->rate = 2.0;
        // A duration change also makes the control read other values, so it may notice a new
        // volume, say, before that value's own signal arrives. The counts of 1 below check that
        // nothing is then announced twice.
        emit session->durationChanged(1234);
        emit session->mutedStateChanged(true);
        emit session->volumeChanged(12);
        emit session->audioAvailableChanged(true);
        emit session->videoAvailableChanged(true);
        emit session->seekableChanged(true);
        emit session->playbackRateChanged(2.0);
        emit session->mediaMessageChanged(QMediaPlayerExt::AudioTracksChanged, QVariant(2));
        // Each change once.
        for (const QSignalSpy* spy : {&duration, &muted, &volume, &audio, &video, &seekable, &rate})
            QCOMPARE(spy->count(), 1);
        QCOMPARE(duration.value(0).at(0).toLongLong(), qint64(1234));
        QCOMPARE(muted.value(0).at(0).toBool(), true);
        QCOMPARE(volume.value(0).at(0).toInt(), 12);
        QCOMPARE(audio.value(0).at(0).toBool(), true);
        QCOMPARE(video.value(0).at(0).toBool(), true);
        QCOMPARE(seekable.value(0).at(0).toBool(), true);
        QCOMPARE(rate.value(0).at(0).toReal(), qreal(2.0));
        QCOMPARE(message.count(), 1);
        // The message and its value pass through as typed arguments, so the enum has to come out
        // of the QVariant as itself and not as a number.
        QCOMPARE(message.value(0).at(0).value<QMediaPlayerExt::MediaMessage>(), QMediaPlayerExt::AudioTracksChanged);
        QCOMPARE(message.value(0).at(1), QVariant(2));
    }

    // A command whose answer the session gives at once is signalled at once,
    // in the caller's thread; the session confirming the same value later is
    // no news, a different value it applied (clamped, refused) is.
    void commandSignalsComeWithTheAnswer_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("a");  // differs from the initial value
        QTest::addColumn<int>("b");
        // b differs from a, so that the step applying b is a change. For volume the values run
        // from the initial 100 to 0 and then to 3.
        QTest::newRow("volume") << "volume" << 0 << 3;
        QTest::newRow("muted") << "muted" << 1 << 0;
        QTest::newRow("rate") << "rate" << 2 << 3;
        QTest::newRow("position stopped") << "position stopped" << 4000 << 3000;
        QTest::newRow("position paused") << "position paused" << 4000 << 3000;
    }
    void commandSignalsComeWithTheAnswer()
    {
        QFETCH(QString, what);
        QFETCH(int, a);
        QFETCH(int, b);
        withMedia();
        // The position is tried stopped and paused, since in neither state does a timer tick
        // report it; the signal must come from the command.
        if (what == "position paused") {
            control->play();
            control->pause();
            sessionState(Session::Paused);
        }
        // Points at the one spy that the row is about, so the steps at the end can be the same for
        // all rows.
        QSignalSpy* spy = nullptr;
        QSignalSpy volume(control, &QMediaPlayerControl::volumeChanged);
        QSignalSpy muted(control, &QMediaPlayerControl::mutedChanged);
        QSignalSpy rate(control, &QMediaPlayerControl::playbackRateChanged);
        QSignalSpy position(control, &QMediaPlayerControl::positionChanged);
        // command(v): the command, with the session's getter answering v at
        // once; applied(v): the session's thread later reports v.
        std::function<void(int)> command;
        std::function<void(int)> applied;
        if (what == "volume") {
            spy = &volume;
            command = [&](int v) {
                // The getter's new value is in place before the command, because the control reads
                // it back right after sending.
                s->volume = v;
                control->setVolume(v);
            };
            applied = [&](int v) {
                s->volume = v;
                emit session->volumeChanged(v);
            };
        } else if (what == "muted") {
            spy = &muted;
            command = [&](int v) {
                s->muted = v;
                control->setMuted(v);
            };
            applied = [&](int v) {
                s->muted = v;
                emit session->mutedStateChanged(v);
            };
        } else if (what == "rate") {
            spy = &rate;
            command = [&](int v) {
                s->rate = v;
                control->setPlaybackRate(v);
            };
            applied = [&](int v) {
                s->rate = v;
                emit session->playbackRateChanged(v);
            };
        } else {
            spy = &position;
            command = [&](int v) {
                s->position = v;
                control->setPosition(v);
            };
            applied = [&](int v) {
                s->position = v;
                emit session->positionChanged(v);
            };
        }
        // For the volume row: the command with 0 signals at once (1), the session confirming 0 is
        // silent (1), the session applying 3 signals (2), and a command for the 3 already in force
        // is silent (2).
        command(a);
        QCOMPARE(spy->count(), 1);
        QCOMPARE(spy->last().at(0).toInt(), a);
        applied(a);
        QCOMPARE(spy->count(), 1);
        applied(b);  // what the session applied differs from what it answered
        QCOMPARE(spy->count(), 2);
        QCOMPARE(spy->last().at(0).toInt(), b);
        command(b);  // no change: no signal
        QCOMPARE(spy->count(), 2);
        QCOMPARE(control->position(), s->position);
    }

    // After the end and after a stop, the getters answer what the last
    // signals said: position 0, and no duration without media.
    void gettersMatchTheLastSignals()
    {
        withMedia();
        control->play();
        sessionState(Session::Loaded);
        s->duration = 1600;
        emit session->durationChanged(1600);
        // The session's position and the control's differ on purpose after the end: the session
        // stays at 1600 while the control answers 0.
        s->position = 1600;  // the session keeps its end position
        QSignalSpy position(control, &QMediaPlayerControl::positionChanged);
        QSignalSpy duration(control, &QMediaPlayerControl::durationChanged);
        emit session->playbackComplete();
        QCOMPARE(position.last().at(0).toLongLong(), control->position());
        QCOMPARE(duration.last().at(0).toLongLong(), control->duration());
        QCOMPARE(control->position(), qint64(0));

        control->play();
        sessionState(Session::Loaded);
        sessionState(Session::Playing);
        s->position = 700;
        control->stop();
        s->position = 0;
        // The session's own stop signal unloads the status and brings the duration to 0, although
        // s->duration still holds 1600.
        sessionState(Session::Stopped);
        QCOMPARE(control->mediaStatus(), QMediaPlayer::NoMedia);
        QCOMPARE(duration.last().at(0).toLongLong(), qint64(0));
        QCOMPARE(control->duration(), qint64(0));
        QCOMPARE(position.last().at(0).toLongLong(), control->position());
        // Playing again brings the duration back.
        control->play();
        // Loading is the first state after a stop, and it is enough for the control to read the
        // 1600 again.
        sessionState(Session::Loading);
        QCOMPARE(duration.last().at(0).toLongLong(), qint64(1600));
        QCOMPARE(control->duration(), qint64(1600));
    }

    // The session's state may already read Stopped while its error is still
    // on the way: the stop waits for the session's own stop signal, so that
    // the error comes first.
    void errorComesBeforeTheStop()
    {
        withMedia();
        control->play();
        SignalLog log(control);
        // The signal says Loading while the session already reads Stopped. The control takes the
        // status from the signal but keeps PlayingState, an exception to following the session's
        // current state.
        s->state = Session::Stopped;
        emit session->stateChanged(Session::Loading);
        QCOMPARE(log.take(), QStringList{statusText(QMediaPlayer::LoadingMedia)});
        QCOMPARE(control->state(), QMediaPlayer::PlayingState);
        emit session->error(1, QStringLiteral("missing"));
        emit session->stateChanged(Session::Stopped);
        const QStringList entries = log.take();
        // value() gives an empty string when an entry is missing, so a short log fails the
        // comparison without an index out of range.
        QCOMPARE(entries.value(0), QStringLiteral("error 1 missing"));
        QCOMPARE(entries.value(1), stateText(QMediaPlayer::StoppedState));
    }

    // A session in the control's thread reports at once, so every loaded
    // state it reports is the current media's, whatever state the session
    // has reached by then; only an unload makes it old news.
    void loadedOfUnloadedMediaIgnored()
    {
        withMedia();
        SignalLog log(control);
        // An idle session has no media loaded any more, so the late Loaded is dropped. With the
        // session at Loading, the same signal is accepted.
        sessionState(Session::Idle, int(Session::Loaded));
        QVERIFY(log.take().isEmpty());
        sessionState(Session::Loading, int(Session::Loaded));
        QCOMPARE(log.take(), QStringList{statusText(QMediaPlayer::LoadedMedia)});
    }

    void stateLogLines()
    {
        withMedia();
        LogCapture capture;
        control->play();
        control->play();
        control->stop();
        control->pause();
        // The commands write log lines of their own, so only those of setState are kept, one for
        // each of the four calls.
        const QStringList lines = capture.lines().filter("setState(");
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].endsWith(":emit the state 1"));
        QVERIFY(lines[1].endsWith(":not emit the same state 1"));
        QVERIFY(lines[2].endsWith(":emit the state 0"));
        // Here a transition is refused, stopped (0) to paused (2), which is logged differently
        // from the repeated state in the second line.
        QVERIFY(lines[3].endsWith(":not emit cur state 0 state 2"));
        QVERIFY(lines[0].startsWith("D/ZBControl setState("));
    }

    // The debug lines go through the "zorbel.control" category, on by
    // default, and logging rules turn them off.
    void debugLinesHaveACategory()
    {
        withMedia();
        {
            LogCapture capture;
            control->play();
            // Shows that the lines appear by default; without this, the empty capture at the end
            // would prove nothing.
            QVERIFY(!capture.matching(QStringLiteral("D/ZBControl play(")).isEmpty());
        }
        QLoggingCategory::setFilterRules(QStringLiteral("zorbel.*.debug=false"));
        // Filter rules apply to the whole process. The guard clears them even when a check returns
        // early, so later tests still get their log lines.
        const auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        LogCapture capture;
        control->stop();
        control->play();
        QVERIFY2(capture.matching(QStringLiteral("D/ZB")).isEmpty(), qPrintable(capture.lines().join('\n')));
    }

    void destructorLeavesTheSessionAlone()
    {
        // With media set there is something the destructor could unload or stop; the unchanged
        // counts show that it does neither.
        control->setMedia(QMediaContent(QUrl::fromLocalFile("/a.mp3")), nullptr);
        const int commands = s->commands.size();
        delete control;
        control = nullptr;
        QCOMPARE(s->commands.size(), commands);
        QCOMPARE(s->stopCalls, 0);
        // The session's signals have nowhere to go now.
        emit session->stateChanged(Session::Playing);
    }
};

// Runs the tests under a QCoreApplication without a GUI, which is enough for the control's timer
// and for queued calls.
QTEST_GUILESS_MAIN(TestPlayerControl)
#include "tst_zorbelplayercontrol.moc"
