// The media service against the session double: control requests, the
// worker thread, queued delivery of every session signal and the order of
// destruction.

#include <QtMultimedia/QMediaPlayerControl>
#include <QtMultimedia/QMetaDataReaderControl>
#include <QtMultimedia/QVideoRendererControl>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include "logcapture.h"
#include "qzorbelmetadataprovider.h"
#include "qzorbelplayercontrol.h"
#include "qzorbelplayerservice.h"
#include "sessiondouble.h"

using Session = QZorbelPlayerSession;

// Checks a player service by building one in each test, finding the session it created through
// liveSessions() and steering that session through script(), which sets getter answers, exposes
// recorded commands and hooks destruction. Nothing is kept in the class between tests, but the
// list of live sessions is shared. Tests that take its first entry therefore rely on earlier
// services having destroyed their sessions. Results come back through the control and the metadata
// provider, which live on the test's thread while the session runs on another.
class TestPlayerService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty className marks a row where the request must return null.
    void requestControl_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("className");
        QTest::newRow("player") << QByteArray(QMediaPlayerControl_iid) << "QZorbelPlayerControl";
        QTest::newRow("metadata") << QByteArray(QMetaDataReaderControl_iid) << "QZorbelMetaDataProvider";
        QTest::newRow("video renderer") << QByteArray(QVideoRendererControl_iid) << "";
        // Adjacent string literals join, so this name is the player iid plus one character. A
        // lookup that compared only the prefix would wrongly return the player control.
        QTest::newRow("player iid with suffix") << QByteArray(QMediaPlayerControl_iid "x") << "";
        QTest::newRow("empty") << QByteArray("") << "";
    }
    void requestControl()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, className);
        QZorbelPlayerService service{QMediaPlayer::Flags()};
        QMediaControl* first = service.requestControl(name.constData());
        if (className.isEmpty()) {
            QVERIFY(first == nullptr);
            return;
        }
        QVERIFY(first != nullptr);
        QCOMPARE(QString::fromLatin1(first->metaObject()->className()), className);
        QCOMPARE(first->parent(), &service);
        // The control is a child of the service, so releasing it must not delete it: a second
        // request has to return the same pointer.
        service.releaseControl(first);
        QCOMPARE(service.requestControl(name.constData()), first);
        QCOMPARE(first->metaObject()->className(), qPrintable(className));  // alive after release
    }

    void flagsReachTheSession_data()
    {
        QTest::addColumn<int>("flags");
        QTest::newRow("none") << 0;
        QTest::newRow("metadata only") << 0x08;
        QTest::newRow("thumbnail") << 0x10;
    }
    void flagsReachTheSession()
    {
        QFETCH(int, flags);
        // Must exist before the service, because the "create in:" line is logged while the service
        // is being constructed.
        LogCapture capture;
        QZorbelPlayerService service{QMediaPlayer::Flags(flags)};
        const QList<Session*> sessions = liveSessions();
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(int(sessions.first()->flags()), flags);
        // Qt cannot move an object with a parent to another thread, so the session has to be
        // parentless. Its deletion then cannot be left to the parent-child mechanism.
        QVERIFY(sessions.first()->parent() == nullptr);
        QVERIFY(sessions.first()->thread() != QThread::currentThread());
        QVERIFY(sessions.first()->thread()->isRunning());
        const QStringList lines = capture.matching("create in:");
        QCOMPARE(lines.size(), 1);
        QString expected;
        // The expected text comes from the same Qt stream operator, so the test does not depend on
        // how flags are spelled. Without nospace() a trailing space would be added and endsWith()
        // would fail.
        QDebug(&expected).nospace() << QMediaPlayer::Flags(flags);
        QVERIFY2(lines.first().endsWith(expected), qPrintable(lines.first() + " / " + expected));
    }

    void everySessionSignalCrossesTheThread()
    {
        LogCapture capture;
        QZorbelPlayerService service{QMediaPlayer::Flags()};
        Session* session = liveSessions().first();
        auto* control = qobject_cast<QZorbelPlayerControl*>(service.requestControl(QMediaPlayerControl_iid));
        auto* provider = qobject_cast<QZorbelMetaDataProvider*>(service.requestControl(QMetaDataReaderControl_iid));
        QVERIFY(control && provider);
        // The control signals what the session's getters answer.
        auto* sc = script(session);
        sc->state = Session::Loaded;
        // Deliberately different from the 111 emitted below. Since the spy must see 111, the
        // position has to come from the signal's argument, not from this getter.
        sc->position = 900;
        sc->duration = 2222;
        sc->muted = true;
        sc->volume = 33;
        sc->audioAvailable = true;
        sc->videoAvailable = true;
        sc->seekable = true;
        sc->rate = 0.5;

        QSignalSpy position(control, &QMediaPlayerControl::positionChanged);
        QSignalSpy duration(control, &QMediaPlayerControl::durationChanged);
        QSignalSpy muted(control, &QMediaPlayerControl::mutedChanged);
        QSignalSpy volume(control, &QMediaPlayerControl::volumeChanged);
        QSignalSpy audio(control, &QMediaPlayerControl::audioAvailableChanged);
        QSignalSpy video(control, &QMediaPlayerControl::videoAvailableChanged);
        QSignalSpy seekable(control, &QMediaPlayerControl::seekableChanged);
        QSignalSpy error(control, &QMediaPlayerControl::error);
        QSignalSpy rate(control, &QMediaPlayerControl::playbackRateChanged);
        QSignalSpy buffer(control, &QMediaPlayerControl::bufferStatusChanged);
        QSignalSpy status(control, &QMediaPlayerControl::mediaStatusChanged);
        QSignalSpy message(control, &QMediaPlayerControlExt::mediaMessageChanged);
        // metaDataChanged is overloaded, so the string form selects each signature without a cast.
        QSignalSpy whole(provider, SIGNAL(metaDataChanged()));
        QSignalSpy single(provider, SIGNAL(metaDataChanged(QString, QVariant)));

        QThread* mainThread = QThread::currentThread();
        bool emittedElsewhere = false;
        // Runs the lambda on the session's thread and waits for it to return. The wait keeps the
        // captured references valid and makes emittedElsewhere readable afterwards without a lock.
        // It would deadlock if the session lived on the calling thread.
        QVERIFY(QMetaObject::invokeMethod(
            session,
            [&] {
                emittedElsewhere = QThread::currentThread() != mainThread;
                emit session->positionChanged(111);
                emit session->durationChanged(2222);
                emit session->mutedStateChanged(true);
                emit session->volumeChanged(33);
                emit session->audioAvailableChanged(true);
                emit session->videoAvailableChanged(true);
                emit session->seekableChanged(true);
                emit session->error(1, QStringLiteral("gone"));
                emit session->playbackRateChanged(0.5);
                emit session->bufferingProgressChanged(44);
                emit session->stateChanged(Session::Loaded);
                emit session->mediaMessageChanged(QMediaPlayerExt::AudioTracksChanged, QVariant(2));
                emit session->playbackComplete();
                emit session->metadataChanged(QVariantMap{{QStringLiteral("Title"), QStringLiteral("T")}});
                emit session->metaDataChanged(QStringLiteral("Title"), QStringLiteral("U"));
            },
            Qt::BlockingQueuedConnection));
        QVERIFY(emittedElsewhere);

        // The emissions are over, but their queued deliveries still need this thread's event loop,
        // which this macro spins. The signal waited for is the last one emitted, and Qt delivers
        // events posted to one thread in order, so the earlier ones have arrived by then.
        QTRY_COMPARE(single.count(), 1);
        QCOMPARE(position.value(0).at(0).toLongLong(), qint64(111));
        QCOMPARE(duration.value(0).at(0).toLongLong(), qint64(2222));
        QCOMPARE(muted.count(), 1);
        QCOMPARE(volume.value(0).at(0).toInt(), 33);
        QCOMPARE(audio.count(), 1);
        QCOMPARE(video.count(), 1);
        QCOMPARE(seekable.count(), 1);
        QCOMPARE(error.value(0).at(1).toString(), QStringLiteral("gone"));
        QCOMPARE(rate.value(0).at(0).toReal(), qreal(0.5));
        QCOMPARE(buffer.value(0).at(0).toInt(), 44);
        // The loaded state must give the first status and playback completion the last; extra ones
        // in between are tolerated. Buffering progress is emitted before the state change, so it
        // must not introduce a different status ahead of LoadedMedia.
        QVERIFY(status.count() >= 2);
        QCOMPARE(status.at(0).at(0).value<QMediaPlayer::MediaStatus>(), QMediaPlayer::LoadedMedia);
        QCOMPARE(status.last().at(0).value<QMediaPlayer::MediaStatus>(), QMediaPlayer::EndOfMedia);
        QCOMPARE(message.value(0).at(0).value<QMediaPlayerExt::MediaMessage>(), QMediaPlayerExt::AudioTracksChanged);
        QCOMPARE(whole.count(), 1);
        // The map stored "T"; the later single-key signal carrying "U" is passed on but must not
        // overwrite the stored value.
        QCOMPARE(provider->metaData(QStringLiteral("Title")).toString(), QStringLiteral("T"));
        // Qt logs this warning and drops the delivery when a queued argument's type is not
        // registered with the meta-type system.
        QVERIFY2(capture.matching("Cannot queue").isEmpty(), qPrintable(capture.matching("Cannot queue").join('\n')));
    }

    void commandsAreDirectCalls()
    {
        QZorbelPlayerService service{QMediaPlayer::Flags()};
        Session* session = liveSessions().first();
        auto* control = static_cast<QMediaPlayerControl*>(service.requestControl(QMediaPlayerControl_iid));
        // Each call should add one entry, giving 2. Had they been posted to the worker thread, the
        // count could still be lower when read.
        control->setMedia(QMediaContent(QUrl::fromLocalFile("/music/a.mp3")), nullptr);
        control->play();
        // Recorded at once, before any event loop ran.
        QCOMPARE(script(session)->commands.size(), 2);
    }

    void destructionOrder()
    {
        auto* service = new QZorbelPlayerService(QMediaPlayer::Flags());
        Session* session = liveSessions().first();
        QThread* worker = session->thread();
        QStringList order;
        bool workerFinishedFirst = false;
        bool controlsAliveAtSessionDeath = false;
        QObject* control = service->requestControl(QMediaPlayerControl_iid);
        QObject* provider = service->requestControl(QMetaDataReaderControl_iid);
        QPointer<QObject> controlGuard(control);
        QPointer<QObject> providerGuard(provider);
        // Runs inside the delete below, so the captured locals are still alive. It also
        // dereferences worker, which means the thread object must outlive the session even though
        // the thread has already finished.
        script(session)->onDestroy = [&] {
            order << "session";
            workerFinishedFirst = worker->isFinished();
            controlsAliveAtSessionDeath = !controlGuard.isNull() && !providerGuard.isNull();
        };
        connect(control, &QObject::destroyed, [&] { order << "control"; });
        connect(provider, &QObject::destroyed, [&] { order << "provider"; });
        delete service;
        QVERIFY(workerFinishedFirst);
        QVERIFY(controlsAliveAtSessionDeath);
        // The controls are children of the service, so they die in the QObject base destructor,
        // after the service's own destructor body. The session must be gone before that.
        QCOMPARE(order, (QStringList{"session", "control", "provider"}));
        QVERIFY(liveSessions().isEmpty());
    }
};

// Creates a QCoreApplication without a GUI, enough for the event loop that queued delivery needs.
QTEST_GUILESS_MAIN(TestPlayerService)
#include "tst_zorbelplayerservice.moc"
