// A QML Audio item plays a file through the plugin. Audio creates its player
// without flags, which Qt gives to the first media service that it finds;
// as on the target, the only one found is ours: the library path is the
// build's plugin directory alone, so Qt's own plugin directory, with any
// other media service, is not searched.

#include <QtCore/QUrl>
#include <QtMultimedia/QMediaPlayer>
#include <QtMultimedia/QMediaPlayerControl>
#include <QtMultimedia/QMediaService>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtTest/QtTest>

#include "waittime.h"

namespace {
// Upper bound in milliseconds for the QTRY waits below. They return as soon as their condition
// holds, so a large bound costs time only when a test fails.
const int kWait = waitBoundMs(8000);  // ms; the file lasts one second
}  // namespace

// Both tests compile a short QML text, drive the Audio item through its properties and reach the
// QMediaPlayer behind it through mediaObject. Results are mostly read back from the item's
// properties, so what is checked is what a script would see.
class TestQml : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests. It replaces the whole path list, and has to do so before the
    // first Audio item makes Qt look for a media service.
    void initTestCase() { QCoreApplication::setLibraryPaths({QStringLiteral(LUMBRA_PLUGIN_BUILD_DIR)}); }

    void audioPlaysToTheEnd()
    {
        const QUrl source = QUrl::fromLocalFile(QStringLiteral(PLUGIN_TEST_DATA "/tone.ogg"));
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The empty base URL gives relative paths nothing to resolve against, so the source goes
        // in as a full file URL.
        component.setData(QStringLiteral("import QtMultimedia 5.15\n"
                                         "Audio { source: \"%1\"; autoPlay: true }\n")
                              .arg(source.toString())
                              .toUtf8(),
                          QUrl());
        QScopedPointer<QObject> audio(component.create());
        QVERIFY2(audio, qPrintable(component.errorString()));

        auto* player = qobject_cast<QMediaPlayer*>(audio->property("mediaObject").value<QObject*>());
        QVERIFY(player);
        QMediaControl* control = player->service()->requestControl(QMediaPlayerControl_iid);
        QVERIFY(control);
        // The class name proves whose service was picked, without a header from the plugin.
        QCOMPARE(control->metaObject()->className(), "QZorbelPlayerControl");

        QList<int> statuses;
        QList<qint64> positions;
        connect(player, &QMediaPlayer::mediaStatusChanged, this,
                [&] { statuses << audio->property("status").toInt(); });
        connect(player, &QMediaPlayer::positionChanged, this,
                [&] { positions << audio->property("position").toLongLong(); });
        // At 100 ms a one-second file leaves room for about ten position reports, of which three
        // are required below.
        player->setNotifyInterval(100);
        QTRY_COMPARE_WITH_TIMEOUT(audio->property("status").toInt(), int(QMediaPlayer::EndOfMedia), kWait);
        QVERIFY(statuses.contains(int(QMediaPlayer::LoadedMedia)));
        QVERIFY(qAbs(audio->property("duration").toInt() - 1000) < 100);
        QVERIFY(positions.size() >= 3);
        // The maximum is taken, not the last entry, because the position can fall back to 0 at the
        // end. The size check above keeps the iterator valid.
        QVERIFY(*std::max_element(positions.begin(), positions.end()) >= 900);
        QCOMPARE(audio->property("playbackState").toInt(), int(QMediaPlayer::StoppedState));
        QObject* metaData = audio->property("metaData").value<QObject*>();
        QVERIFY(metaData);
        QCOMPARE(metaData->property("title").toString(), QStringLiteral("Vorbis Tone"));
        QCOMPARE(metaData->property("sampleRate").toInt(), 22050);
    }

    // A QML playlist plays on past a missing entry to its end; the volume
    // a script sets is signalled at once.
    void playlistPlaysPastAMissingEntry()
    {
        const QString data = QUrl::fromLocalFile(QStringLiteral(PLUGIN_TEST_DATA)).toString();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtMultimedia 5.15\n"
                                         "Audio {\n"
                                         "  property int volumeSignals: 0\n"
                                         "  onVolumeChanged: ++volumeSignals\n"
                                         "  playlist: Playlist {\n"
                                         "    PlaylistItem { source: \"%1/tone.ogg\" }\n"
                                         "    PlaylistItem { source: \"%1/no-such-file.mp3\" }\n"
                                         "    PlaylistItem { source: \"%1/tone.flac\" }\n"
                                         "  }\n"
                                         "}\n")
                              .arg(data)
                              .toUtf8(),
                          QUrl());
        QScopedPointer<QObject> audio(component.create());
        QVERIFY2(audio, qPrintable(component.errorString()));
        auto* player = qobject_cast<QMediaPlayer*>(audio->property("mediaObject").value<QObject*>());
        QVERIFY(player);
        audio->setProperty("volume", 0.25);
        // No event loop runs between the two lines, so the signal must come from within the
        // property write.
        QCOMPARE(audio->property("volumeSignals").toInt(), 1);
        int ends = 0;
        connect(player, &QMediaPlayer::mediaStatusChanged, this, [&](QMediaPlayer::MediaStatus s) {
            if (s == QMediaPlayer::EndOfMedia)
                ++ends;
        });
        QObject* playlist = audio->property("playlist").value<QObject*>();
        QVERIFY(QMetaObject::invokeMethod(audio.data(), "play"));
        // The missing entry never reaches EndOfMedia, so three entries give two ends. The index
        // leaves the list (-1) after the last one, and the bound allows one kWait per entry.
        QTRY_VERIFY_WITH_TIMEOUT(ends == 2 && playlist->property("currentIndex").toInt() == -1, 3 * kWait);
        QCOMPARE(audio->property("volumeSignals").toInt(), 1);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its meta-object code has to be included
// below.
QTEST_GUILESS_MAIN(TestQml)
#include "tst_lumbraqml.moc"
