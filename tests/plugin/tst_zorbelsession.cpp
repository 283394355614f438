// The GStreamer player session on real files, living in a worker thread of
// its own and called from the test's thread, as the media service uses it.

#include <QtCore/QTemporaryFile>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtMultimedia/QMediaMetaData>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include "qzorbelplayersession.h"
#include "waittime.h"

using Session = QZorbelPlayerSession;

namespace {
// Gives the full path of a test file. PLUGIN_TEST_DATA must be a string literal, since it is
// joined to the slash at compile time.
QString fixture(const char* name)
{
    return QStringLiteral(PLUGIN_TEST_DATA "/") + QLatin1String(name);
}

// An upper bound, not a delay: the QTRY macros return as soon as their condition holds.
const int kWait = waitBoundMs(8000);  // ms; the files last one or two seconds

}  // namespace

// The session's signals, delivered in the test's thread: a spy on the
// session itself would record in the thread that emits, while the test
// reads it.
class Relay : public QObject {
    Q_OBJECT
public:
    // The relay lives in the test's thread. The connections are automatic, so Qt decides at each
    // emit: a signal from the worker is queued and arrives when the test runs its event loop (in
    // qWait or a QTRY macro), while one emitted inside a call from the test arrives at once.
    explicit Relay(Session* session)
    {
        connect(session, &Session::stateChanged, this, &Relay::stateChanged);
        connect(session, &Session::playbackComplete, this, &Relay::playbackComplete);
        connect(session, &Session::error, this, &Relay::error);
        connect(session, &Session::metadataChanged, this, &Relay::metadataChanged);
        // Differs from the signal above by one capital letter: this one carries a single key and
        // value, the other the whole map.
        connect(session, &Session::metaDataChanged, this, &Relay::metaDataChanged);
        connect(session, &Session::positionChanged, this, &Relay::positionChanged);
        connect(session, &Session::volumeChanged, this, &Relay::volumeChanged);
        connect(session, &Session::mutedStateChanged, this, &Relay::mutedStateChanged);
        connect(session, &Session::playbackRateChanged, this, &Relay::playbackRateChanged);
        connect(session, &Session::mediaMessageChanged, this, &Relay::mediaMessageChanged);
    }
Q_SIGNALS:
    void stateChanged(QZorbelPlayerSession::PlayerState state);
    void playbackComplete();
    void error(int error, const QString& errorString);
    void metadataChanged(QVariantMap metadata);
    void metaDataChanged(const QString& key, const QVariant& value);
    void positionChanged(qint64 position);
    void volumeChanged(int volume);
    void mutedStateChanged(bool muted);
    void playbackRateChanged(qreal rate);
    void mediaMessageChanged(QMediaPlayerExt::MediaMessage message, QVariant param);
};

namespace {
// A session on a worker thread, with spies on the signals the tests read.
struct Harness {
    // The relay and the spies are connected before the worker starts, so no signal is missed.
    // Members are initialised in the order of their declaration, which has to stay session, relay,
    // spies, as each needs the one before.
    explicit Harness(QMediaPlayer::Flags flags = QMediaPlayer::Flags())
        : session(new Session(flags)), relay(session), states(&relay, &Relay::stateChanged),
          done(&relay, &Relay::playbackComplete), errors(&relay, &Relay::error),
          metadata(&relay, &Relay::metadataChanged), positions(&relay, &Relay::positionChanged)
    {
        worker.start();
        // Has to be called from the thread the session belongs to, which is still the test's here,
        // and works only for an object without a parent.
        session->moveToThread(&worker);
    }
    ~Harness()
    {
        // The thread must have ended before the delete; otherwise the worker could still be
        // handling an event of the session while the test's thread destroys it. The relay and
        // spies go afterwards, as members.
        worker.quit();
        worker.wait();
        delete session;
    }
    // Searches the recorded history, so a state that passed too quickly to be caught by polling
    // state() is still found. It knows just the signals already delivered to the relay.
    bool sawState(Session::PlayerState state) const
    {
        for (const auto& args : states)
            if (args.at(0).value<Session::PlayerState>() == state)
                return true;
        return false;
    }
    // An empty map can mean that no signal came or that the last one carried an empty map; a test
    // that must tell them apart checks metadata.count() too.
    QVariantMap lastMetadata() const { return metadata.isEmpty() ? QVariantMap() : metadata.last().at(0).toMap(); }

    QThread worker;
    // Owned, but held as a plain pointer because the destructor has to delete it at a set point,
    // after the worker has ended.
    Session* session;
    Relay relay;
    QSignalSpy states;
    QSignalSpy done;
    QSignalSpy errors;
    QSignalSpy metadata;
    QSignalSpy positions;
};
}  // namespace

// Plays small media files through a real session. A test function builds its own Harness, sends
// commands from the test's thread with manageActList() or stop(), then reads the session's queries
// or the relay's spies. The two run on different clocks: a query can answer from the last command
// at once, while signals from the worker arrive later through the event loop. So a test that needs
// the pipeline itself to have moved waits for a signal or for the position to grow, not just for a
// state.
class TestZorbelSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A sink chosen from outside is kept. The default throws the audio away but follows the
        // clock, so a file takes its real length to play and the tests can catch it midway. It is
        // set before any session is built.
        if (qEnvironmentVariableIsEmpty("ZORBEL_AUDIO_SINK"))
            qputenv("ZORBEL_AUDIO_SINK", "fakesink sync=true");
    }

    // A stop or new media told right after a seek: until the session has
    // handled them, the position is theirs (0), never the seek's target.
    void positionOfAStopOutlastsAnEarlierSeek_data()
    {
        QTest::addColumn<bool>("newMedia");
        QTest::newRow("stop") << false;
        QTest::newRow("new media") << true;
    }
    void positionOfAStopOutlastsAnEarlierSeek()
    {
        QFETCH(bool, newMedia);
        Harness h;
        h.session->manageActList(Session::SetMedia, fixture("long.mp3"));
        h.session->manageActList(Session::Pause, 0);
        QTRY_COMPARE_WITH_TIMEOUT(h.session->state(), Session::Paused, kWait);
        constexpr int kRounds = 20;
        // Whether the worker is caught between the two commands depends on timing, so the attempt
        // is repeated. The targets run from 3000 to 3019 ms, far from the expected 0.
        for (int round = 0; round < kRounds; ++round) {
            h.session->manageActList(Session::Seek, QVariant::fromValue<qint64>(3000 + round));
            if (newMedia)
                h.session->manageActList(Session::SetMedia, fixture("long.mp3"));
            else
                h.session->stop();
            QElapsedTimer watched;
            watched.start();
            // Polls without a pause and without running the event loop, to sample the position
            // while the worker is handling the commands. One sample other than 0 fails the round.
            while (watched.elapsed() < 100)
                QVERIFY2(h.session->position() == 0, qPrintable(QStringLiteral("round %1").arg(round)));
            // Brings the media back to a paused state, from which the next round can seek.
            h.session->manageActList(Session::Pause, 0);
            QTRY_COMPARE_WITH_TIMEOUT(h.session->state(), Session::Paused, kWait);
        }
    }

    void playsToTheEndWithTags()
    {
        Harness h;
        h.session->manageActList(Session::SetMedia, fixture("tone.mp3"));
        h.session->manageActList(Session::Play, 0);
        // The comparison relies on the order of the enum: states listed after Playing are accepted
        // too, in case playback has moved on between two polls.
        QTRY_VERIFY_WITH_TIMEOUT(h.session->state() >= Session::Playing, kWait);
        // Queries from this thread while the session works in its own.
        qint64 previous = -1;
        int advances = 0;
        while (h.done.isEmpty() && h.errors.isEmpty()) {
            const qint64 position = h.session->position();
            QVERIFY(position >= 0);
            // The first sample has nothing to compare with and is not counted. At one sample every
            // 50 ms, a file of about 1.5 s gives some 30, so asking for three advances leaves
            // ample room for a slow machine.
            if (position > previous && previous >= 0)
                ++advances;
            previous = position;
            (void)h.session->duration();
            (void)h.session->getID3Pic();
            // Runs the event loop, which delivers the queued signals that end this while loop.
            QTest::qWait(50);
        }
        // value() yields empty defaults where an index would be out of range, so the message can
        // be built even when no error was recorded.
        QVERIFY2(h.errors.isEmpty(), qPrintable(h.errors.value(0).value(1).toString()));
        QVERIFY(advances >= 3);
        QVERIFY(h.sawState(Session::Loading));
        QVERIFY(h.sawState(Session::Loaded));
        QVERIFY(h.sawState(Session::Playing));
        QVERIFY(h.session->duration() > 1400 && h.session->duration() < 1700);
        QVERIFY(h.session->position() >= 1400);  // the end, until a restart
        QCOMPARE(h.session->state(), Session::Finished);
        QVERIFY(h.session->isAudioAvailable());
        QVERIFY(!h.session->isVideoAvailable());
        QVERIFY(h.session->isSeekable());

        const QVariantMap tags = h.lastMetadata();
        QCOMPARE(tags.value(QMediaMetaData::Title).toString(), QStringLiteral("Fixture Tone"));
        QCOMPARE(tags.value(QMediaMetaData::ContributingArtist).toStringList(), QStringList{"Fixture Artist"});
        QCOMPARE(tags.value(QMediaMetaData::AlbumTitle).toString(), QStringLiteral("Fixture Album"));
        QCOMPARE(tags.value(QMediaMetaData::AudioStream).toInt(), 0);
        const QImage picture = h.session->getID3Pic();
        QCOMPARE(picture.size(), QSize(16, 8));
        const QColor pixel(picture.pixel(3, 3));
        QVERIFY(pixel.red() > 240 && pixel.green() < 16 && pixel.blue() < 16);
        // The cover must be the same picture by both routes, the getID3Pic() query and the
        // metadata map.
        QCOMPARE(tags.value(QMediaMetaData::ThumbnailImage).value<QImage>(), picture);
    }

    void pauseSeekAndResume()
    {
        Harness h;
        h.session->manageActList(Session::SetMedia, fixture("tone.ogg"));
        h.session->manageActList(Session::Play, 0);
        // Waiting for the position rather than the state shows that audio is really running before
        // the pause.
        QTRY_VERIFY_WITH_TIMEOUT(h.session->position() >= 200, kWait);
        h.session->manageActList(Session::Pause, 0);
        QTRY_COMPARE_WITH_TIMEOUT(h.session->state(), Session::Paused, kWait);
        QTest::qWait(100);  // the state answers the command at once; let the pipeline follow
        const qint64 pausedAt = h.session->position();
        QTest::qWait(300);
        // A pipeline still running would have gained about 300 ms during the wait, ten times the
        // tolerance.
        QVERIFY(qAbs(h.session->position() - pausedAt) <= 30);

        // Emptied so that the wait below can be met only by a position reported after this point.
        h.positions.clear();
        h.session->manageActList(Session::Seek, QVariant::fromValue<qint64>(700));
        QTRY_VERIFY_WITH_TIMEOUT(!h.positions.isEmpty(), kWait);
        QVERIFY(qAbs(h.positions.last().at(0).toLongLong() - 700) <= 50);
        // A seek while paused must not start playback.
        QCOMPARE(h.session->state(), Session::Paused);
        h.session->manageActList(Session::Play, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!h.done.isEmpty(), kWait);
        QVERIFY(h.errors.isEmpty());
    }

    void stopThenPlayStartsAgain()
    {
        Harness h;
        h.session->manageActList(Session::SetMedia, fixture("tone.flac"));
        h.session->manageActList(Session::Play, 0);
        QTRY_VERIFY_WITH_TIMEOUT(h.session->position() >= 300, kWait);
        h.session->stop();
        QTRY_COMPARE_WITH_TIMEOUT(h.session->state(), Session::Stopped, kWait);
        // A stop goes back to the start, unlike reaching the end, where the position stays at the
        // end (see playsToTheEndWithTags).
        QCOMPARE(h.session->position(), qint64(0));
        h.session->manageActList(Session::Play, 0);
        QTRY_VERIFY_WITH_TIMEOUT(h.session->state() >= Session::Playing, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!h.done.isEmpty(), kWait);
        // One completion for two starts: the playback that was stopped must not report one.
        QCOMPARE(h.done.count(), 1);
        QVERIFY(h.errors.isEmpty());
    }

    void volumeMuteAndRate()
    {
        Harness h;
        // These spies are specific to this test, so they are added here and not in the Harness.
        // They are set up before the first command in order to count the signals from the
        // beginning.
        QSignalSpy volume(&h.relay, &Relay::volumeChanged);
        QSignalSpy muted(&h.relay, &Relay::mutedStateChanged);
        QSignalSpy rate(&h.relay, &Relay::playbackRateChanged);
        h.session->manageActList(Session::SetMedia, fixture("tone.flac"));
        // Volume and mute are set before Play and have to hold once playback runs, with one signal
        // for each change.
        h.session->manageActList(Session::SetVolume, 30);
        h.session->manageActList(Session::SetMuted, true);
        h.session->manageActList(Session::Play, 0);
        QTRY_COMPARE_WITH_TIMEOUT(h.session->state(), Session::Playing, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(volume.count(), 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(muted.count(), 1, kWait);
        QCOMPARE(volume.value(0).value(0).toInt(), 30);
        QCOMPARE(muted.value(0).value(0).toBool(), true);
        QCOMPARE(h.session->volume(), 30);
        QVERIFY(h.session->isMuted());
        h.session->manageActList(Session::SetPlaybackRate, QVariant::fromValue<qreal>(2.0));
        // A rate of 2.0 shows as a state of its own in place of Playing.
        QTRY_COMPARE_WITH_TIMEOUT(h.session->state(), Session::FastForward, kWait);
        // The state is read from the snapshot at once; the signal comes
        // queued from the session's thread.
        QTRY_COMPARE_WITH_TIMEOUT(rate.count(), 1, kWait);
        QCOMPARE(rate.value(0).value(0).toReal(), qreal(2.0));
        QCOMPARE(h.session->playbackRate(), qreal(2.0));
        // Playback at the raised rate still has to reach its end and report it.
        QTRY_VERIFY_WITH_TIMEOUT(!h.done.isEmpty(), kWait);
    }

    void metadataOnlyNeverPlays()
    {
        Harness h(QMediaPlayer::Flags(QMediaPlayerExt::OnlyMetaData));
        QSignalSpy volume(&h.relay, &Relay::volumeChanged);
        h.session->manageActList(Session::SetMedia, fixture("tone.mp3"));
        h.session->manageActList(Session::Play, 0);
        // Sent after Play, so that waiting for its signal gives the session time to have come past
        // the Play command.
        h.session->manageActList(Session::SetVolume, 10);
        QTRY_VERIFY_WITH_TIMEOUT(h.sawState(Session::Loaded), kWait);  // the metadata came first
        QTRY_VERIFY_WITH_TIMEOUT(!volume.isEmpty(), kWait);
        // Leaves time for a playback started by mistake to show up in the recorded states.
        QTest::qWait(300);
        QVERIFY(!h.sawState(Session::Playing));
        QCOMPARE(h.session->state(), Session::Loaded);
        QCOMPARE(h.lastMetadata().value(QMediaMetaData::Title).toString(), QStringLiteral("Fixture Tone"));
        QCOMPARE(h.session->getID3Pic().size(), QSize(16, 8));
        // Accepts 1508 to 1626 ms.
        QVERIFY(qAbs(h.session->duration() - 1567) < 60);  // 1.5 s of audio, estimated
    }

    void thumbnailFromVideo()
    {
        Harness h(QMediaPlayer::Flags(QMediaPlayerExt::VideoThumbnail));
        // No Play is sent: with this flag, setting the media is enough to get the picture. The
        // video frame comes out through the same query that returns the cover of an audio file.
        h.session->manageActList(Session::SetMedia, fixture("clip.avi"));
        QTRY_VERIFY_WITH_TIMEOUT(h.sawState(Session::Loaded), kWait);  // the metadata came first
        QVERIFY(h.session->isVideoAvailable());
        QVERIFY(!h.session->isAudioAvailable());
        QCOMPARE(h.session->getID3Pic().size(), QSize(64, 48));
        QCOMPARE(h.lastMetadata().value(QMediaMetaData::ThumbnailImage).value<QImage>().size(), QSize(64, 48));
    }

    void audioTracks()
    {
        Harness h;
        QSignalSpy messages(&h.relay, &Relay::mediaMessageChanged);
        QSignalSpy single(&h.relay, &Relay::metaDataChanged);
        h.session->manageActList(Session::SetMedia, fixture("twotracks.mka"));
        h.session->manageActList(Session::Pause, 0);  // loads without playing
        QTRY_VERIFY_WITH_TIMEOUT(h.sawState(Session::Loaded), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(h.session->state(), Session::Paused, kWait);
        // The first message has to announce the tracks, with their number as its parameter.
        QCOMPARE(messages.value(0).value(0).value<QMediaPlayerExt::MediaMessage>(),
                 QMediaPlayerExt::AudioTracksChanged);
        QCOMPARE(messages.value(0).value(1).toInt(), 2);
        QCOMPARE(h.session->metadataInvoke(QMediaPlayerExt::AudioTrackCount, QVariant()).toInt(), 2);
        const QVariantMap second = h.session->metadataInvoke(QMediaPlayerExt::AudioTrackInfo, 1).toMap();
        QCOMPARE(second.value("language").toString(), QStringLiteral("de"));
        // Valid indexes are 0 and 1 for two tracks; one past the end and a negative one both give
        // an invalid QVariant.
        QVERIFY(!h.session->metadataInvoke(QMediaPlayerExt::AudioTrackInfo, 2).isValid());
        QVERIFY(!h.session->metadataInvoke(QMediaPlayerExt::AudioTrackInfo, -1).isValid());
        QCOMPARE(h.session->getCurrentAudioStream(), 0);

        // Sent ahead of the valid change so that a signal for it would be noticed: the spy would
        // then hold 5 first, or two entries, where one entry with 1 is expected.
        h.session->manageActList(Session::ChangeAudioTrack, 5);  // no such track
        h.session->manageActList(Session::ChangeAudioTrack, 1);
        QTRY_COMPARE_WITH_TIMEOUT(single.count(), 1, kWait);
        QCOMPARE(single[0][0].toString(), QMediaMetaData::AudioStream);
        QCOMPARE(single[0][1].toInt(), 1);
        QCOMPARE(h.session->getCurrentAudioStream(), 1);
    }

    void errors_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("code");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/none.mp3") << int(QMediaPlayer::ResourceError);
        // The empty path is a marker: errors() replaces it with a temporary file of 4096 letters,
        // which exists but holds no media.
        QTest::newRow("not media") << QString() << int(QMediaPlayer::FormatError);
    }
    void errors()
    {
        QFETCH(QString, path);
        QFETCH(int, code);
        // Declared before the Harness and so destroyed after it, which keeps the file on disk for
        // as long as the session lives.
        QTemporaryFile text;
        if (path.isEmpty()) {
            QVERIFY(text.open());
            text.write(QByteArray(4096, 'z'));
            // The session opens the file by name, so the bytes must have left this object's buffer
            // first.
            text.flush();
            path = text.fileName();
        }
        Harness h;
        h.session->manageActList(Session::SetMedia, path);
        h.session->manageActList(Session::Play, 0);
        QTRY_COMPARE_WITH_TIMEOUT(h.errors.count(), 1, kWait);
        QCOMPARE(h.errors[0][0].toInt(), code);
        QVERIFY(!h.errors[0][1].toString().isEmpty());
        // After a failure the session is Stopped, not Idle: Idle is the state without media.
        QCOMPARE(h.session->state(), Session::Stopped);
        // Gives a second report of the same failure time to arrive before the count is checked
        // again.
        QTest::qWait(200);
        QCOMPARE(h.errors.count(), 1);  // one report per failure
        QVERIFY(h.done.isEmpty());
    }

    // Queries answer what the session was told, before its thread has acted.
    void queriesAnswerTheLastCommand()
    {
        Harness h;
        h.session->manageActList(Session::SetMedia, fixture("tone.mp3"));
        // Compared without a QTRY wait on purpose: the event loop does not run in between, so the
        // answer has to be right when the command returns.
        QCOMPARE(h.session->state(), Session::Loading);
        h.session->manageActList(Session::Play, 0);
        QCOMPARE(h.session->state(), Session::Playing);
        h.session->manageActList(Session::Pause, 0);
        QCOMPARE(h.session->state(), Session::Paused);
        h.session->manageActList(Session::SetVolume, 140);
        // The clamped value is what the query returns: 140 becomes 100.
        QCOMPARE(h.session->volume(), 100);
        h.session->manageActList(Session::SetMuted, true);
        QVERIFY(h.session->isMuted());
        h.session->manageActList(Session::Play, 0);
        // Waits for real playback, so that the seeks below work on loaded media with a known
        // duration.
        QTRY_VERIFY_WITH_TIMEOUT(h.session->position() >= 200, kWait);
        h.session->manageActList(Session::Seek, QVariant::fromValue<qint64>(1000));
        QCOMPARE(h.session->position(), qint64(1000));
        h.session->manageActList(Session::Seek, QVariant::fromValue<qint64>(99999));
        QCOMPARE(h.session->position(), h.session->duration());  // clamped to the end
        h.session->stop();
        QCOMPARE(h.session->state(), Session::Stopped);
        QCOMPARE(h.session->position(), qint64(0));
        // Gives late effects of the earlier Play and seeks time to show; none may bring the
        // session out of Stopped.
        QTest::qWait(300);
        QCOMPARE(h.session->state(), Session::Stopped);
        QVERIFY(h.errors.isEmpty());
    }

    void unloadingForgetsTheMedia()
    {
        Harness h;
        h.session->manageActList(Session::SetMedia, fixture("tone.mp3"));
        QTRY_VERIFY_WITH_TIMEOUT(h.sawState(Session::Loaded), kWait);  // the metadata came first
        QVERIFY(!h.lastMetadata().isEmpty());
        QVERIFY(!h.session->getID3Pic().isNull());
        // Emptied so that the count below covers just the signals caused by unloading.
        h.metadata.clear();
        // An empty path unloads the media. The metadata signal is emitted inside this call, so the
        // relay passes it on directly and the spy has it without the event loop.
        h.session->manageActList(Session::SetMedia, QString());
        // At once, in the caller's thread.
        QCOMPARE(h.metadata.count(), 1);
        QVERIFY(h.lastMetadata().isEmpty());
        QCOMPARE(h.session->duration(), qint64(0));
        QCOMPARE(h.session->position(), qint64(0));
        QVERIFY(h.session->getID3Pic().isNull());
        QTRY_COMPARE_WITH_TIMEOUT(h.session->state(), Session::Idle, kWait);
        QTest::qWait(200);
        // Checked a second time after the wait: metadata of the old media still on its way from
        // the worker must not arrive after the empty map.
        QVERIFY(h.lastMetadata().isEmpty());
        QVERIFY(!h.session->isAudioAvailable());
        QVERIFY(h.errors.isEmpty());
        // Without media the command is dropped, and the session stays Idle instead of answering
        // Playing.
        h.session->manageActList(Session::Play, 0);  // nothing to play
        QTest::qWait(200);
        QCOMPARE(h.session->state(), Session::Idle);
    }

    void commandsWithoutMediaAreHarmless()
    {
        Harness h;
        QSignalSpy volume(&h.relay, &Relay::volumeChanged);
        h.session->manageActList(Session::Play, 0);
        h.session->manageActList(Session::Seek, QVariant::fromValue<qint64>(500));
        h.session->stop();
        // A number that stands for no command has to be ignored.
        h.session->manageActList(Session::MessageId(99), 1);
        h.session->manageActList(Session::SetVolume, -5);   // clamped to 0
        h.session->manageActList(Session::SetVolume, 250);  // clamped to 100
        // Both clamped values must be signalled, as 0 and then 100. The wait also runs the event
        // loop, so state signals or errors from the commands before would have been recorded by
        // the checks below.
        QTRY_COMPARE_WITH_TIMEOUT(volume.count(), 2, kWait);
        QCOMPARE(volume[0][0].toInt(), 0);
        QCOMPARE(volume[1][0].toInt(), 100);
        QCOMPARE(h.session->state(), Session::Idle);
        QVERIFY(h.errors.isEmpty());
        // No state signal at all is expected: the session starts Idle, and none of these commands
        // may move it, even briefly.
        QVERIFY(h.states.isEmpty());
    }
};

// Needs no display either, since it runs on a QCoreApplication. The include below supplies the moc
// output for both Q_OBJECT classes above, Relay and the test class.
QTEST_GUILESS_MAIN(TestZorbelSession)
#include "tst_zorbelsession.moc"
