// A stock QMediaPlayer loads the built plugin (QT_PLUGIN_PATH points at the
// build's plugin directory) and plays real files through the GStreamer
// session, watched through Qt's own API only.

#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtMultimedia/QMediaMetaData>
#include <QtMultimedia/QMediaPlayer>
#include <QtMultimedia/QMediaPlayerControl>
#include <QtMultimedia/QMediaService>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include "qmediaplayerext.h"
#include "waittime.h"

namespace {
// An upper bound, not a delay: the QTRY macros poll and go on as soon as their condition holds.
const int kWait = waitBoundMs(8000);  // ms; the files last one or two seconds

QUrl fixture(const QString& name)
{
    return QUrl::fromLocalFile(QStringLiteral(PLUGIN_TEST_DATA "/") + name);
}

// Qt prefers, for a player created without flags, a service that does not
// offer low-latency playback; ours does, so the player asks for it.
constexpr QMediaPlayer::Flag kPlayerFlags = QMediaPlayer::LowLatency;

// Names the class behind the player's control through its meta-object, which gives the object's
// real class and not the interface it was asked by. A player without a service or without that
// control gives "none", so the comparison fails with a readable text instead of a crash.
QString controlClass(QMediaPlayer& player)
{
    QMediaService* service = player.service();
    QMediaControl* control = service ? service->requestControl(QMediaPlayerControl_iid) : nullptr;
    return QString::fromLatin1(control ? control->metaObject()->className() : "none");
}
}  // namespace

class TestIntegration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theServiceIsOurs()
    {
        QMediaPlayer player(nullptr, kPlayerFlags);
        QVERIFY(player.isAvailable());
        QCOMPARE(controlClass(player), QStringLiteral("QZorbelPlayerControl"));
        // The class name alone does not show that the extension interface can be reached. This
        // cast does, and extensionsThroughTheControl depends on it.
        QVERIFY(qobject_cast<QMediaPlayerControlExt*>(player.service()->requestControl(QMediaPlayerControl_iid)));
    }

    void playsToTheEnd_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<QSize>("picture");
        QTest::newRow("mp3") << "tone.mp3"
                             << "Fixture Tone"
                             << "Fixture Artist" << 1567 << QSize(16, 8);
        QTest::newRow("flac") << "tone.flac"
                              << "Flac Tone"
                              << "Flac Artist" << 1000 << QSize();
        QTest::newRow("ogg") << "tone.ogg"
                             << "Vorbis Tone"
                             << "Vorbis Artist" << 1000 << QSize();
    }
    void playsToTheEnd()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QString, artist);
        QFETCH(int, durationMs);
        QFETCH(QSize, picture);

        QMediaPlayer player(nullptr, kPlayerFlags);
        player.setNotifyInterval(100);
        QSignalSpy statuses(&player, &QMediaPlayer::mediaStatusChanged);
        QSignalSpy states(&player, &QMediaPlayer::stateChanged);
        QSignalSpy positions(&player, &QMediaPlayer::positionChanged);
        QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        player.setMedia(fixture(file));
        player.play();
        // An error also ends the wait, so a failed load shows its error text in the next check
        // instead of running into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == QMediaPlayer::EndOfMedia || !errors.isEmpty(), kWait);
        QVERIFY2(errors.isEmpty(), qPrintable(player.errorString()));
        QCOMPARE(player.state(), QMediaPlayer::StoppedState);
        // The end reports the final position, then 0.
        QVERIFY(positions.count() >= 2);
        QCOMPARE(positions.last().at(0).toLongLong(), qint64(0));
        // The entry before the closing 0 has to lie within 100 ms of the file's length. For the
        // mp3 of 1567 ms that is 1468 to 1666. The count check above keeps this index valid.
        QVERIFY(qAbs(positions.at(positions.count() - 2).at(0).toLongLong() - durationMs) < 100);

        QVERIFY2(qAbs(player.duration() - durationMs) < 100, qPrintable(QString::number(player.duration())));
        QList<qint64> seen;
        for (const auto& args : positions)
            seen << args.at(0).toLongLong();
        // The position advanced through the file while playing.
        int rising = 0;
        // Counts steps upward from a position that was already above 0. The step from 0 to the
        // first position and the closing fall to 0 do not count: 0, 100, 200, 300, 1000, 0 gives
        // three. At a notify interval of 100 ms a file of one second leaves ample room for three.
        for (int i = 1; i < seen.size(); ++i)
            if (seen[i] > seen[i - 1] && seen[i - 1] > 0)
                ++rising;
        QVERIFY2(rising >= 3, qPrintable(QString::number(rising)));
        QVERIFY(states.count() >= 2);
        QCOMPARE(states.first().at(0).value<QMediaPlayer::State>(), QMediaPlayer::PlayingState);
        QCOMPARE(states.last().at(0).value<QMediaPlayer::State>(), QMediaPlayer::StoppedState);
        QVERIFY(statuses.count() >= 3);
        QCOMPARE(statuses.last().at(0).value<QMediaPlayer::MediaStatus>(), QMediaPlayer::EndOfMedia);

        QVERIFY(player.isMetaDataAvailable());
        QCOMPARE(player.metaData(QMediaMetaData::Title).toString(), title);
        QCOMPARE(player.metaData(QMediaMetaData::ContributingArtist).toStringList(), QStringList{artist});
        QVERIFY(player.availableMetaData().contains(QMediaMetaData::Title));
        // A missing thumbnail gives an invalid variant, whose value is a null image. The rows with
        // a default QSize, which is not valid, expect just that.
        const QImage image = player.metaData(QMediaMetaData::ThumbnailImage).value<QImage>();
        if (picture.isValid())
            QCOMPARE(image.size(), picture);
        else
            QVERIFY(image.isNull());
        // The key list has to agree with the value: the thumbnail key is listed exactly when the
        // file has a picture.
        QCOMPARE(player.availableMetaData().contains(QMediaMetaData::ThumbnailImage), picture.isValid());
    }

    void pauseResumeAndSeek()
    {
        QMediaPlayer player(nullptr, kPlayerFlags);
        player.setNotifyInterval(100);
        QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        player.setMedia(fixture("tone.mp3"));
        player.play();
        // Waits until the position has really moved, so that the pause below interrupts running
        // playback and not a load.
        QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 250, kWait);
        QVERIFY(player.isSeekable());
        QVERIFY(player.isAudioAvailable());

        player.pause();
        QCOMPARE(player.state(), QMediaPlayer::PausedState);
        QTest::qWait(200);  // let the pause reach the pipeline
        const qint64 pausedAt = player.position();
        QTest::qWait(300);
        // Playback that had gone on would have moved by about 300 ms in this wait. The 30 ms leave
        // room for a position that settles late.
        QVERIFY2(qAbs(player.position() - pausedAt) <= 30, qPrintable(QString::number(player.position())));
        QCOMPARE(player.state(), QMediaPlayer::PausedState);

        player.setPosition(1000);
        // The seek is given while paused and has to show without a play(). The 60 ms allow for a
        // landing beside the exact target.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(player.position() - 1000) <= 60, kWait);
        player.play();
        QCOMPARE(player.state(), QMediaPlayer::PlayingState);
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), QMediaPlayer::EndOfMedia, kWait);
        QVERIFY(errors.isEmpty());

        // Playing again after the end starts from the beginning.
        player.play();
        // The upper bound keeps the check away from the end of the 1567 ms file: the position has
        // to be seen inside the new run, before that run can end.
        QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 200 && player.position() < 1400, kWait);
        player.stop();
        QCOMPARE(player.state(), QMediaPlayer::StoppedState);
        // After a stop the status goes back to NoMedia, although the media was not unloaded.
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), QMediaPlayer::NoMedia, kWait);
    }

    void extensionsThroughTheControl()
    {
        QMediaPlayer player(nullptr, kPlayerFlags);
        auto* control =
            qobject_cast<QMediaPlayerControlExt*>(player.service()->requestControl(QMediaPlayerControl_iid));
        QVERIFY(control);
        // Attached before setMedia, so that the first message recorded is the first one this media
        // causes.
        QSignalSpy messages(control, &QMediaPlayerControlExt::mediaMessageChanged);
        player.setMedia(fixture("twotracks.mka"));
        player.pause();  // stays stopped for Qt, but the media loads
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), QMediaPlayer::LoadedMedia, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), kWait);
        // The second argument of the first message carries the number of audio tracks. The query
        // in the next line has to give the same 2.
        QCOMPARE(messages.first().at(1).toInt(), 2);
        QCOMPARE(control->metadataInvoke(QMediaPlayerExt::AudioTrackCount, QVariant()).toInt(), 2);
        // metaDataChanged is overloaded, and this picks the form with key and value. The spy
        // starts after loading, so the changes made while the media loaded are not in its count.
        QSignalSpy single(&player, QOverload<const QString&, const QVariant&>::of(&QMediaObject::metaDataChanged));
        control->invoke(QMediaPlayerExt::ChangeAudioTrack, 1);
        QTRY_COMPARE_WITH_TIMEOUT(player.metaData(QMediaMetaData::AudioStream).toInt(), 1, kWait);
        // Switching the track changes one key, so one signal is due, and it has to name
        // AudioStream.
        QTRY_COMPARE_WITH_TIMEOUT(single.count(), 1, kWait);
        QCOMPARE(single[0][0].toString(), QMediaMetaData::AudioStream);
    }

    void missingFileIsAResourceError()
    {
        QMediaPlayer player(nullptr, kPlayerFlags);
        QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        player.setMedia(QUrl::fromLocalFile(QStringLiteral("/nonexistent/missing.mp3")));
        player.play();
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, kWait);
        QCOMPARE(player.error(), QMediaPlayer::ResourceError);
        QVERIFY(!player.errorString().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(player.state(), QMediaPlayer::StoppedState, kWait);
    }

    // A play given after the session failed, but before the error reached
    // the application, belongs to the failed run: one failure, one error.
    void oneErrorForOneFailure()
    {
        QMediaPlayer player(nullptr, kPlayerFlags);
        QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        QSignalSpy states(&player, &QMediaPlayer::stateChanged);
        player.setMedia(QUrl::fromLocalFile(QStringLiteral("/nonexistent/missing.mp3")));
        // msleep runs no event loop, so a queued error stays undelivered and play() is called
        // before the application can know of it. QTest::qWait would deliver the error here and the
        // case would be lost.
        QThread::msleep(300);  // the session fails meanwhile; its error waits in this thread's queue
        player.play();
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(player.state(), QMediaPlayer::StoppedState, kWait);
        // Long enough for a second attempt to fail as the first did.
        QTest::qWait(500);
        // Still one error after the wait: the play() above did not start a second attempt on the
        // missing file.
        QCOMPARE(errors.count(), 1);
        QCOMPARE(player.state(), QMediaPlayer::StoppedState);
        // A play given once the error is known tries again.
        player.play();
        // The count goes on from the first error, so 2 means that this play() made a new attempt,
        // which failed again.
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 2, kWait);
    }
};

// Runs with a QCoreApplication, so the test needs no display. QImage works without a GUI
// application.
QTEST_GUILESS_MAIN(TestIntegration)
#include "tst_lumbraintegration.moc"
