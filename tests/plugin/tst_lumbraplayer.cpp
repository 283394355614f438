// What a Qt application relies on, seen through a stock QMediaPlayer that
// loads the built plugin and plays real files through the GStreamer session:
// the order of statuses whatever the timing, the last of many commands
// winning, queries that answer the command just given, unloading, metadata
// before playback and every kind of source Qt hands over.

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QTemporaryDir>
#include <QtMultimedia/QMediaPlaylist>
#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <QtMultimedia/QMediaMetaData>
#include <QtMultimedia/QMediaPlayer>
#include <QtMultimedia/QMediaPlayerControl>
#include <QtMultimedia/QMediaService>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include "playerwatch.h"
#include "signaltext.h"
#include "waittime.h"

namespace {
// The longest a condition may take, not a pause: a QTRY macro returns as soon as its condition is
// true.
const int kWait = waitBoundMs(8000);  // ms; the short files last one or two seconds

QString fixturePath(const QString& name)
{
    return QStringLiteral(PLUGIN_TEST_DATA "/") + name;
}
QUrl fixture(const QString& name)
{
    return QUrl::fromLocalFile(fixturePath(name));
}

// Qt gives a player without flags to a service without low-latency playback
// where one is installed; ours offers it, so the player asks for it.
constexpr QMediaPlayer::Flag kPlayerFlags = QMediaPlayer::LowLatency;

// Reaches the plugin's control under the player, so that a test can compare its state with the
// state QMediaPlayer reports. The player must have a service, as the call goes straight through
// service().
QMediaPlayerControl* controlOf(QMediaPlayer& player)
{
    return qobject_cast<QMediaPlayerControl*>(player.service()->requestControl(QMediaPlayerControl_iid));
}

// The player's signals, in the order they come, as short texts.
class Recorder : public QObject {
public:
    // Connects at once, so what is recorded starts where the recorder is made: a test that wants
    // only the signals of the next media creates it just before setMedia. The recorder is the
    // context of its connections, which end with it or with the player, whichever goes first.
    explicit Recorder(QMediaPlayer* player)
    {
        connect(player, &QMediaPlayer::positionChanged, this, [this](qint64 p) { entries << positionText(p); });
        connect(player, &QMediaPlayer::durationChanged, this, [this](qint64 d) { entries << durationText(d); });
        // A status is kept twice: as text among the other signals, to check what came before and
        // after it, and as a value in its own list, to compare the whole sequence.
        connect(player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
            entries << statusText(s);
            statuses << s;
        });
        connect(player, &QMediaPlayer::stateChanged, this, [this](QMediaPlayer::State s) { entries << stateText(s); });
    }
    QStringList entries;
    QList<QMediaPlayer::MediaStatus> statuses;
};

// Serves one body over HTTP/1.0 to every request, from the test's thread.
class HttpServer : public QObject {
public:
    // RangesUnannounced: serves ranges (206) but never says so in
    // Accept-Ranges.
    enum class Mode { Ranges, RangesUnannounced, NoRanges, NotFound };
    // Answers from slots in the thread that created it, so it serves only while that thread runs
    // its event loop, as it does inside QTRY macros and qWait. During QThread::msleep a request
    // would wait.
    explicit HttpServer(const QByteArray& body, Mode mode = Mode::Ranges) : m_body(body), m_mode(mode)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // One buffer for each connection, shared by the successive calls of the lambda
                // below, because a request can arrive in several pieces.
                auto request = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    request->append(socket->readAll());
                    // An empty line ends the request's header. Until it is there, the pieces are
                    // only collected; an answer given earlier could miss a Range line that is
                    // still on its way.
                    if (!request->contains("\r\n\r\n"))
                        return;
                    ++requests;
                    socket->write(respond(*request));
                    // Closes once the written answer has been sent, which suits HTTP/1.0 with one
                    // request per connection. A further range therefore comes over a new
                    // connection and counts as another request.
                    socket->disconnectFromHost();
                });
                // The socket is sending the signal at this moment, so its deletion is left to the
                // event loop.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // No port is given, so the system picks a free one and url() reads it back. Several
        // servers can run at once this way.
        m_server.listen(QHostAddress::LocalHost);
    }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    int requests = 0;

private:
    // The whole body, or the byte range asked for (GStreamer reads the end
    // of an Ogg file for its duration).
    QByteArray respond(const QByteArray& request) const
    {
        // The answer depends on the mode first: NotFound and NoRanges return here and below
        // without looking at the Range line. Only the two range modes get to the parsing.
        if (m_mode == Mode::NotFound)
            return "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        if (m_mode == Mode::NoRanges)  // the whole body, whatever was asked
            return "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                   QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body;
        // The line break before "Range" ties the match to the start of a header line, so
        // "If-Range:" does not match. The second number may be missing: "bytes=100-" gives 100 and
        // an empty text. A suffix form such as "bytes=-500" does not match and gets the whole body
        // with 200.
        const QRegularExpressionMatch range = QRegularExpression(QStringLiteral("\r\nRange: bytes=(\\d+)-(\\d*)"),
                                                                 QRegularExpression::CaseInsensitiveOption)
                                                  .match(QString::fromLatin1(request));
        // Both ends are inclusive and start out covering the whole body. An end beyond the body is
        // cut back: for 1000 bytes, "bytes=900-5000" becomes 900 to 999.
        qint64 first = 0;
        qint64 last = m_body.size() - 1;
        if (range.hasMatch()) {
            first = range.captured(1).toLongLong();
            if (!range.captured(2).isEmpty())
                last = qMin(last, range.captured(2).toLongLong());
        }
        // True for a start beyond the last byte, such as "bytes=1000-" for a body of 1000 bytes,
        // whose last index is 999. An empty body has -1 as its last index and also ends here, even
        // without a range.
        if (first > last)
            return "HTTP/1.0 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n";
        // Both ends belong to the range, hence the + 1: 900 to 999 are 100 bytes.
        const QByteArray part = m_body.mid(int(first), int(last - first + 1));
        // Status and Content-Range follow from whether the request asked for a range, not from the
        // mode. For 900 to 999 of 1000 bytes the line reads "bytes 900-999/1000", which also tells
        // the client the full size.
        QByteArray head = range.hasMatch()
                              ? "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes " + QByteArray::number(first) +
                                    '-' + QByteArray::number(last) + '/' + QByteArray::number(m_body.size()) + "\r\n"
                              : QByteArray("HTTP/1.0 200 OK\r\n");
        // The one difference between the two range modes: RangesUnannounced answers with the same
        // 206 but leaves this line out.
        if (m_mode == Mode::Ranges)
            head += "Accept-Ranges: bytes\r\n";
        return head + "Content-Type: application/ogg\r\nContent-Length: " + QByteArray::number(part.size()) +
               "\r\n\r\n" + part;
    }

    QTcpServer m_server;
    QByteArray m_body;
    Mode m_mode;
};

// A sequential device that hands out its bytes from timers of its thread's
// event loop: `first` bytes at once, the rest after a pause, then its end;
// or, endless, the bytes over and over at twice their playing speed.
class TrickleDevice : public QIODevice {
public:
    // Opens itself, so it can be handed to a player right after construction. No byte is available
    // yet: the first ones come from a timer, hence only once the creating thread runs its event
    // loop. In finite mode pauseMs is the wait between first part and rest; in endless mode it is
    // the period of the repetition.
    TrickleDevice(const QByteArray& bytes, qint64 first, int pauseMs, bool endless = false)
        : m_bytes(bytes), m_endless(endless)
    {
        open(QIODevice::ReadOnly);
        // The finite device needs one tick for its rest and its end, the endless one a tick for
        // each repetition.
        m_timer.setSingleShot(!endless);
        // The timer is a member and is the sender, so this connection cannot outlive the device
        // whose pointer the lambda holds.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Each tick adds the whole content again and m_finished stays false, so a reader never
            // sees an end. With a file of 1567 ms and a tick of 700 ms, data arrives about 2.2
            // times as fast as it plays.
            if (m_endless) {
                m_available += m_bytes;
            } else {
                // Adds what the first part left out: with first = 4096 the bytes from index 4096
                // on. With first = 0 that is the whole content in one go.
                m_available += m_bytes.mid(int(m_given));
                m_given = m_bytes.size();
                m_finished = true;
            }
            // The last bytes and m_finished are in place before the signals go out, so a reader
            // that reads inside readyRead gets the rest and then the end. readChannelFinished
            // comes second, after the data it closes.
            emit readyRead();
            if (m_finished)
                emit readChannelFinished();
        });
        if (endless) {
            m_timer.start(pauseMs);
        } else {
            // A zero timer, so the first bytes come after the constructor has returned and a
            // reader has had time to connect. The timer object is the context: if the device is
            // gone before that, the lambda does not run.
            QTimer::singleShot(0, &m_timer, [this, first, pauseMs] {
                m_available = m_bytes.left(int(first));
                // Remembers where the rest begins. The pause starts counting here, with the first
                // bytes, and not at construction.
                m_given = first;
                emit readyRead();
                m_timer.start(pauseMs);
            });
        }
    }
    // Tells readers that there is no size and no way back, so what they have read they must keep
    // themselves.
    bool isSequential() const override { return true; }
    // The base class may hold bytes it has read ahead in its own buffer. They are still to be
    // read, so they are added.
    qint64 bytesAvailable() const override { return m_available.size() + QIODevice::bytesAvailable(); }
    // Counts the calls of readData, including those that found nothing. slowStreamPlaysAsItArrives
    // uses it to show that setMedia does not read.
    int reads = 0;

protected:
    qint64 readData(char* data, qint64 max) override
    {
        ++reads;
        // The two results differ for the reader: 0 means nothing for now, with more to come, and
        // -1 means the end. During the pause a reader gets 0 and has to wait for readyRead.
        if (m_available.isEmpty())
            return m_finished ? -1 : 0;
        // Gives what is there, up to the size asked for, and does not wait for more: 4096 bytes
        // available and 16384 asked for gives 4096.
        const qint64 n = qMin<qint64>(max, m_available.size());
        memcpy(data, m_available.constData(), size_t(n));
        // Bytes that were read are dropped from the device, so a stream played once cannot be
        // played again from it. spentStreamRefusesSeeks relies on that.
        m_available.remove(0, int(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    // Bytes handed out but not read yet. It grows with the timers and shrinks with reads.
    QByteArray m_available;
    // Where the rest starts in m_bytes. Used by the finite device only.
    qint64 m_given = 0;
    bool m_endless;
    bool m_finished = false;
    // A member without a parent, so moving the device to another thread would leave the timer
    // behind. A device for another thread has to be created there, as deviceOfAnotherThread does.
    QTimer m_timer;
};

// A file that cannot be opened gives an empty array, with no failure reported here. The test then
// sees a source without data.
QByteArray fixtureBytes(const QString& name)
{
    QFile file(fixturePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The end of playback as the platform reports it: position at the end, the
// duration, EndOfMedia, Stopped, position 0.
void verifyEndOrder(const QStringList& entries, qint64 duration)
{
    // The last EndOfMedia counts, so earlier plays in the same record do not disturb. A failed
    // check returns from this function only: the test is marked as failed, but its caller goes on.
    const int end = entries.lastIndexOf(statusText(QMediaPlayer::EndOfMedia));
    // Two entries are needed on either side of EndOfMedia. The check covers a missing EndOfMedia
    // too, where the index is -1, and keeps the accesses below in range.
    QVERIFY2(end >= 2 && end + 2 < entries.size(), qPrintable(entries.join(", ")));
    QVERIFY2(entries[end - 2].startsWith("position "), qPrintable(entries.join(", ")));
    // Drops the nine characters of "position " to get the number: "position 1000" gives 1000. The
    // last position may be up to 100 ms off, while the duration in the next entry has to match
    // exactly.
    QVERIFY(qAbs(entries[end - 2].mid(9).toLongLong() - duration) < 100);
    QCOMPARE(entries[end - 1], durationText(duration));
    QCOMPARE(entries[end + 1], stateText(QMediaPlayer::StoppedState));
    QCOMPARE(entries[end + 2], QStringLiteral("position 0"));
}
}  // namespace

class TestPlayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statusesPassLoadingAndLoaded_data()
    {
        // The two pauses block the thread before or after play(), so the session's reports pile up
        // and arrive together. The statuses have to be the same whichever side of play() the pile
        // falls on.
        QTest::addColumn<int>("busyBeforePlay");
        QTest::addColumn<int>("busyAfterPlay");
        QTest::newRow("play at once") << 0 << 0;
        QTest::newRow("busy after play") << 0 << 400;
        QTest::newRow("busy before play") << 400 << 0;
    }
    void statusesPassLoadingAndLoaded()
    {
        QFETCH(int, busyBeforePlay);
        QFETCH(int, busyAfterPlay);
        QMediaPlayer player(nullptr, kPlayerFlags);
        Recorder rec(&player);
        player.setMedia(fixture("tone.ogg"));
        // Blocks without delivering events, unlike QTest::qWait. That is the point: the load goes
        // on meanwhile, and its signals wait for this thread.
        QThread::msleep(busyBeforePlay);  // the application's thread is busy
        player.play();
        QThread::msleep(busyAfterPlay);
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), QMediaPlayer::EndOfMedia, kWait);
        // Compares the whole list, so a status that is repeated, skipped or out of order fails,
        // and not just a missing one.
        QCOMPARE(rec.statuses,
                 (QList<QMediaPlayer::MediaStatus>{QMediaPlayer::UnknownMediaStatus, QMediaPlayer::LoadingMedia,
                                                   QMediaPlayer::LoadedMedia, QMediaPlayer::EndOfMedia}));
        QVERIFY(!rec.entries.contains(statusText(QMediaPlayer::BufferingMedia)));
        QVERIFY(!rec.entries.contains(statusText(QMediaPlayer::BufferedMedia)));
        // stateChanged reports changes, so the Stopped state the player begins in is not recorded.
        // A second entry would mean that playback broke off in between.
        QCOMPARE(rec.entries.count(stateText(QMediaPlayer::StoppedState)), 1);  // at the end only
        verifyEndOrder(rec.entries, player.duration());
    }

    // New media while playing: the old media's stop is no status of the new.
    void statusesOfNewMediaWhilePlaying()
    {
        QMediaPlayer player(nullptr, kPlayerFlags);
        player.setMedia(fixture("long.mp3"));
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 200, kWait);
        // Made after the old media is already playing, so its own load is not in the record and
        // what follows belongs to the change.
        Recorder rec(&player);
        player.setMedia(fixture("tone.ogg"));
        // Checked with no event delivered since setMedia: the stop has to show in the getter at
        // once and not wait for the session.
        QCOMPARE(player.state(), QMediaPlayer::StoppedState);
        QThread::msleep(300);  // the session reports while this thread is busy
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), QMediaPlayer::LoadedMedia, kWait);
        // LoadedMedia alone does not end the test. A late report of the old media's stop would
        // come within this time and lengthen the list below.
        QTest::qWait(200);
        QCOMPARE(rec.statuses,
                 (QList<QMediaPlayer::MediaStatus>{QMediaPlayer::UnknownMediaStatus, QMediaPlayer::LoadingMedia,
                                                   QMediaPlayer::LoadedMedia}));
        QCOMPARE(player.state(), QMediaPlayer::StoppedState);
    }

    // Bursts of commands with random short gaps; once things settle, Qt's
    // player, the control and the pipeline (through the position) agree
    // with the last command.
    void lastCommandWins()
    {
        // The seed is part of each failure text. Putting it in here repeats the same commands and
        // gaps, though not the exact timing of the threads.
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        QMediaPlayer player(nullptr, kPlayerFlags);
        QMediaPlayerControl* control = controlOf(player);
        QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        // Many short rounds: what decides is how the last few commands meet
        // the session's signals, so each round is one more chance to see it.
        constexpr int kRounds = 16;
        constexpr int kCommands = 60;
        for (int round = 0; round < kRounds; ++round) {
            player.setMedia(fixture("long.mp3"));
            // What the player has to settle on, carried along command by command. setMedia stops
            // the player, so a round starts from Stopped.
            QMediaPlayer::State expected = QMediaPlayer::StoppedState;
            QStringList last;
            for (int i = 0; i < kCommands; ++i) {
                switch (random.bounded(5)) {
                case 0:
                    player.play();
                    expected = QMediaPlayer::PlayingState;
                    last << "play";
                    break;
                // A pause counts only when something plays or is paused: play then pause ends
                // Paused, stop then pause stays Stopped.
                case 1:
                    player.pause();
                    if (expected != QMediaPlayer::StoppedState)
                        expected = QMediaPlayer::PausedState;
                    last << "pause";
                    break;
                case 2:
                    player.stop();
                    expected = QMediaPlayer::StoppedState;
                    last << "stop";
                    break;
                // A seek leaves the expected state alone. Targets stay below 10000 ms in a file of
                // more than 29000 ms, so playback after the last seek cannot run into the end
                // while it is measured.
                case 3: {
                    const qint64 at = random.bounded(10000);
                    player.setPosition(at);
                    last << QStringLiteral("seek %1").arg(at);
                    break;
                }
                // Sets the same URL again. That still counts as new media and ends in Stopped,
                // even in the middle of playback.
                default:
                    player.setMedia(fixture("long.mp3"));
                    expected = QMediaPlayer::StoppedState;
                    last << "media";
                    break;
                }
                // No gap, a busy gap of up to a millisecond, or up to 25 ms
                // of delivered events.
                const int gap = random.bounded(6);
                // A gap of 0 goes straight on, 1 and 2 sleep 500 or 1000 microseconds without
                // events, and 3 to 5 deliver events for 0 to 24 ms. Half of the commands on
                // average therefore follow the previous one with no signal delivered between them.
                if (gap >= 3)
                    QTest::qWait(random.bounded(25));
                else if (gap > 0)
                    QThread::usleep(500 * gap);
            }
            // The last six commands are enough for the message, as the outcome hangs on how the
            // final ones met the session.
            const QString context = QStringLiteral("seed %1 round %2, last: %3")
                                        .arg(seed)
                                        .arg(round)
                                        .arg(last.mid(last.size() - 6).join(' '));
            QTest::qWait(500);  // let the session and the pipeline catch up
            QVERIFY2(player.state() == expected, qPrintable(context));
            // The control is asked as well, because QMediaPlayer keeps a state of its own and the
            // two could drift apart.
            QVERIFY2(control->state() == expected, qPrintable(context));
            const qint64 before = player.position();
            QTest::qWait(300);
            // The position shows what the pipeline really does, whatever the states claim. In 300
            // ms a playing file has to advance by more than 150 ms, and a paused or stopped one by
            // at most 30 ms either way.
            const qint64 moved = player.position() - before;
            if (expected == QMediaPlayer::PlayingState)
                QVERIFY2(moved > 150, qPrintable(context + QStringLiteral(", moved %1").arg(moved)));
            else
                QVERIFY2(qAbs(moved) <= 30, qPrintable(context + QStringLiteral(", moved %1").arg(moved)));
            // Asked again after the measurement: a report that came late must not have turned the
            // state over.
            QVERIFY2(player.state() == expected, qPrintable(context));
        }
        QVERIFY(errors.isEmpty());
    }

    void noPlayingWithoutMedia()
    {
        QMediaPlayer player(nullptr, kPlayerFlags);
        Recorder rec(&player);
        player.play();
        player.pause();
        QTest::qWait(1200);  // two ticks of the control's timer
        QCOMPARE(player.state(), QMediaPlayer::StoppedState);
        QCOMPARE(player.mediaStatus(), QMediaPlayer::NoMedia);
        // Not just the final state counts: a short change to Playing and back would leave entries
        // here.
        QVERIFY2(rec.entries.isEmpty(), qPrintable(rec.entries.join(", ")));
    }

    // After a missing file's error, play() reports it again and ends Stopped,
    // every time.
    void playAfterAnErrorFailsAgain()
    {
        QMediaPlayer player(nullptr, kPlayerFlags);
        QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        constexpr int kRuns = 40;
        for (int run = 0; run < kRuns; ++run) {
            errors.clear();
            // The path differs from run to run, so setMedia gets another URL than the one that
            // failed before.
            player.setMedia(QUrl::fromLocalFile(QStringLiteral("/nonexistent/missing-%1.mp3").arg(run)));
            player.play();
            QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), kWait);
            // The first failure has to be over before the spy is cleared. A state change that was
            // still on its way could otherwise be taken for the result of the second play().
            QTRY_COMPARE_WITH_TIMEOUT(player.state(), QMediaPlayer::StoppedState, kWait);
            errors.clear();
            player.play();
            // Carries the run number, since a failure that depends on timing may show in only one
            // of the 40 runs.
            QTRY_VERIFY2_WITH_TIMEOUT(!errors.isEmpty(), qPrintable(QStringLiteral("run %1").arg(run)), kWait);
            QCOMPARE(player.error(), QMediaPlayer::ResourceError);
            QTRY_COMPARE_WITH_TIMEOUT(player.state(), QMediaPlayer::StoppedState, kWait);
            // A player left in LoadingMedia would look to the application as if the file were
            // still on its way.
            QVERIFY(player.mediaStatus() != QMediaPlayer::LoadingMedia);
        }
    }

    void queriesAnswerTheCommandJustGiven()
    {
        QMediaPlayer player(nullptr, kPlayerFlags);
        QSignalSpy positions(&player, &QMediaPlayer::positionChanged);
        player.setMedia(fixture("long.mp3"));
        // No event is delivered between a command and its query in this test, so each answer has
        // to come from the command itself and not from the session's later report.
        player.setVolume(37);
        QCOMPARE(player.volume(), 37);
        player.setMuted(true);
        QVERIFY(player.isMuted());
        player.play();
        // Also waits for the duration to be known, which the clamping below needs.
        QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 300, kWait);
        const qint64 duration = player.duration();
        QVERIFY(duration > 29000);

        player.setPosition(5000);
        QCOMPARE(player.position(), qint64(5000));
        player.setPosition(duration + 5000);  // clamped to the end
        // The target lies 5000 ms beyond the end, and the getter gives the clamped value, not the
        // one asked for.
        QCOMPARE(player.position(), duration);
        player.setPosition(-200);  // and to the start
        QCOMPARE(player.position(), qint64(0));
        player.setPosition(8000);
        QCOMPARE(player.position(), qint64(8000));
        // Playback has to go on from the target. Moving past 8100 shows that the pipeline followed
        // the seek and that 8000 was not just a remembered answer.
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 8100, kWait);

        player.pause();
        QTest::qWait(200);
        // Cleared after the pause has settled, so that a signal found below was caused by the
        // seek.
        positions.clear();
        player.setPosition(3000);
        QCOMPARE(player.position(), qint64(3000));
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty(), kWait);
        // When paused, the reported position may come from the pipeline and lie up to 60 ms beside
        // the target. When stopped, further down, it has to be exact.
        QVERIFY(qAbs(positions.last().at(0).toLongLong() - 3000) <= 60);

        player.stop();
        // A stop puts the position at 0 at once. The seek after it then sets where the next play()
        // begins.
        QCOMPARE(player.position(), qint64(0));
        QCOMPARE(player.state(), QMediaPlayer::StoppedState);
        QTest::qWait(200);
        positions.clear();
        player.setPosition(2000);
        QCOMPARE(player.position(), qint64(2000));
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty(), kWait);
        QCOMPARE(positions.last().at(0).toLongLong(), qint64(2000));
        // Playing again starts where the seek went.
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 2100, kWait);
        QVERIFY(player.position() < 4000);
        // Volume and mute were set before the first play() and have to outlast the seeks, the
        // pause and the stop.
        QCOMPARE(player.volume(), 37);
        QVERIFY(player.isMuted());
    }

    void reversePlayEndsAtZero()
    {
        QMediaPlayer player(nullptr, kPlayerFlags);
        Recorder rec(&player);
        QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        player.setMedia(fixture("tone.flac"));
        player.play();
        // Leaves at least 500 ms to play backwards. At a rate of -2.0 that takes about a quarter
        // of a second.
        QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 500, kWait);
        player.setPlaybackRate(-2.0);
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), QMediaPlayer::EndOfMedia, kWait);
        QVERIFY(errors.isEmpty());
        const int end = rec.entries.lastIndexOf(statusText(QMediaPlayer::EndOfMedia));
        // The order is that of verifyEndOrder, with the final position two entries before
        // EndOfMedia, but reverse play ends at 0 and not at the duration. value() gives an empty
        // text for an index out of range, so a missing end fails here without a crash.
        QCOMPARE(rec.entries.value(end - 2), QStringLiteral("position 0"));
        QCOMPARE(player.position(), qint64(0));
    }

    void unloadingReleasesTheMedia()
    {
        QMediaPlayer player(nullptr, kPlayerFlags);
        QSignalSpy available(&player, &QMediaPlayer::metaDataAvailableChanged);
        player.setMedia(fixture("tone.mp3"));
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 300 && player.isMetaDataAvailable(), kWait);
        QVERIFY(player.duration() > 0);
        // One signal for the load. The unload has to add exactly one more, which makes the 2 at
        // the end of the test.
        QCOMPARE(available.count(), 1);

        QSignalSpy current(&player, &QMediaPlayer::currentMediaChanged);
        player.setMedia(QMediaContent());
        // currentMediaChanged has to come during setMedia, with a null content, because no event
        // has been delivered since.
        QCOMPARE(current.count(), 1);
        QVERIFY(current.first().at(0).value<QMediaContent>().isNull());
        // What an empty player answers. It is called right after the unload and again 700 ms
        // later, so that late reports of the old media cannot bring its duration or tags back.
        const auto verifyEmpty = [&player] {
            QCOMPARE(player.duration(), qint64(0));
            QCOMPARE(player.position(), qint64(0));
            QVERIFY(!player.isMetaDataAvailable());
            QVERIFY(player.availableMetaData().isEmpty());
            QVERIFY(!player.metaData(QMediaMetaData::Title).isValid());
            QCOMPARE(player.mediaStatus(), QMediaPlayer::NoMedia);
            QCOMPARE(player.state(), QMediaPlayer::StoppedState);
        };
        verifyEmpty();
        QTest::qWait(700);
        verifyEmpty();
        QCOMPARE(available.count(), 2);
        QCOMPARE(available.last().at(0).toBool(), false);
    }

    void seekAfterTheEndIsLoadedMediaAgain()
    {
        QMediaPlayer player(nullptr, kPlayerFlags);
        player.setMedia(fixture("tone.ogg"));
        player.play();
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), QMediaPlayer::EndOfMedia, kWait);
        player.setPosition(400);
        // The status has to leave EndOfMedia within the call. This also makes the last wait
        // meaningful, as it can then end only on the second EndOfMedia.
        QCOMPARE(player.mediaStatus(), QMediaPlayer::LoadedMedia);
        QCOMPARE(player.position(), qint64(400));
        player.play();
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), QMediaPlayer::EndOfMedia, kWait);
    }

    void metadataOnceLoaded_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("channels");
        // The rate in bits per second that the file states. A value of -1 makes the test work it
        // out from the file's size.
        QTest::addColumn<int>("bitrate");  // -1: none stated, the average from size and duration
        QTest::newRow("cbr mp3") << "cbr192.mp3" << 44100 << 2 << 192000;
        QTest::newRow("mp3 without info frame") << "tone.mp3" << 22050 << 1 << 32000;
        QTest::newRow("vorbis") << "tone.ogg" << 22050 << 1 << 24000;
        QTest::newRow("flac") << "tone.flac" << 22050 << 1 << -1;
        // The average that the MP4 container states (ffprobe's stream bit_rate).
        QTest::newRow("aac in mp4") << "tone-aac.mp4" << 44100 << 2 << 127902;
    }
    void metadataOnceLoaded()
    {
        QFETCH(QString, file);
        QFETCH(int, sampleRate);
        QFETCH(int, channels);
        QFETCH(int, bitrate);
        QMediaPlayer player(nullptr, kPlayerFlags);
        QSignalSpy available(&player, &QMediaPlayer::metaDataAvailableChanged);
        // Filled inside the signal that reports LoadedMedia, so it holds what an application finds
        // when it asks at that very moment. Tags that came later would be missing here, even if
        // the player has them by the end of the wait.
        QVariantMap atLoaded;
        connect(&player, &QMediaPlayer::mediaStatusChanged, this, [&](QMediaPlayer::MediaStatus s) {
            // Only the first LoadedMedia that finds metadata fills the map, so playing the file
            // further down does not overwrite it.
            if (s == QMediaPlayer::LoadedMedia && atLoaded.isEmpty())
                for (const QString& key : player.availableMetaData())
                    atLoaded.insert(key, player.metaData(key));
        });
        player.setMedia(fixture(file));  // loaded, not played
        QTRY_VERIFY_WITH_TIMEOUT(!atLoaded.isEmpty(), kWait);
        // Bytes times 8 are bits, and a duration in ms needs a factor of 1000: 50000 bytes over
        // 1000 ms give 50000 * 8000 / 1000 = 400000 bits per second. The size is a 64-bit number,
        // so the product does not overflow.
        if (bitrate < 0)
            bitrate = int(QFileInfo(fixturePath(file)).size() * 8000 / player.duration());
        // A key that is missing from the map gives 0 and fails the comparison, so no separate
        // check for its presence is needed.
        QCOMPARE(atLoaded.value(QMediaMetaData::SampleRate).toInt(), sampleRate);
        QCOMPARE(atLoaded.value(QMediaMetaData::ChannelCount).toInt(), channels);
        QCOMPARE(atLoaded.value(QMediaMetaData::AudioBitRate).toInt(), bitrate);
        // The metadata becomes available once. A second signal would make an application read
        // everything again.
        QCOMPARE(available.count(), 1);
        QCOMPARE(available.first().at(0).toBool(), true);
        // Playing does not change the nominal bitrate.
        player.play();
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), QMediaPlayer::EndOfMedia, kWait);
        QCOMPARE(player.metaData(QMediaMetaData::AudioBitRate).toInt(), bitrate);
        QCOMPARE(player.metaData(QMediaMetaData::SampleRate).toInt(), sampleRate);
    }

    void streamsPlay_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("qrc") << "qrc";
        QTest::newRow("buffer") << "buffer";
        QTest::newRow("file device") << "file";
    }
    void streamsPlay()
    {
        QFETCH(QString, kind);
        // A temporary folder of this test's own: whatever the plugin keeps
        // for a stream has no name in it while it plays. Then one that does
        // not exist: a stream needs no temporary folder.
        QTemporaryDir temp;
        // The environment belongs to the whole process, so the old value is kept and put back for
        // the tests that follow.
        const QByteArray savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        // A guard, because a failed QVERIFY leaves the function at that point and would skip a
        // plain line at the end. An unset variable and an empty one look the same here, and both
        // are restored as unset.
        const auto restore = qScopeGuard([&savedTemp] {
            if (savedTemp.isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", savedTemp);
        });
        QMediaPlayer player(nullptr, kPlayerFlags);
        QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        QFile file(fixturePath("tone.flac"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QBuffer buffer;
        buffer.setData(file.readAll());
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        // readAll left the file at its end, and as a device it has to be read from the start.
        file.seek(0);
        // Three ways into the player: a resource URL, a device with a URL that names it, and a
        // device with no URL at all.
        if (kind == "qrc")
            player.setMedia(QUrl(QStringLiteral("qrc:/media/tone.ogg")));
        else if (kind == "buffer")
            player.setMedia(QUrl(QStringLiteral("stream.flac")), &buffer);
        else
            player.setMedia(QMediaContent(), &file);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 0 || !errors.isEmpty(), kWait);
        // Checked while the media plays, as a file that is removed afterwards would not be noticed
        // at the end.
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == QMediaPlayer::EndOfMedia || !errors.isEmpty(), kWait);
        QVERIFY2(errors.isEmpty(), qPrintable(player.errorString()));
        QVERIFY(qAbs(player.duration() - 1000) < 100);
        QVERIFY(!player.metaData(QMediaMetaData::Title).toString().isEmpty());

        // A path inside the test's folder that was not created, so that creating a temporary file
        // there fails.
        qputenv("TMPDIR", QFile::encodeName(temp.filePath(QStringLiteral("gone"))));
        // Both devices were read to their end by the first playback. They are rewound before they
        // are handed over again.
        buffer.seek(0);
        file.seek(0);
        // The resource row has no device to set again: the player still has its media, and play()
        // starts that once more.
        if (kind == "buffer")
            player.setMedia(QUrl(QStringLiteral("again.flac")), &buffer);
        else if (kind == "file")
            player.setMedia(QMediaContent(), &file);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == QMediaPlayer::EndOfMedia || !errors.isEmpty(), kWait);
        QVERIFY2(errors.isEmpty(), qPrintable(player.errorString()));
    }

    // A sequential stream played to its end is spent: a seek changes
    // neither its position nor its status.
    void spentStreamRefusesSeeks()
    {
        // Declared before the player, so it is destroyed after it and outlives the reading.
        TrickleDevice device(fixtureBytes("tone.flac"), 4096, 50);
        QMediaPlayer player(nullptr, kPlayerFlags);
        QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        player.setMedia(QUrl(QStringLiteral("spent.flac")), &device);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == QMediaPlayer::EndOfMedia || !errors.isEmpty(), kWait);
        QVERIFY2(errors.isEmpty(), qPrintable(player.errorString()));
        QVERIFY(!player.isSeekable());
        // Made after the end, so the spies start empty and anything in them comes from the refused
        // seek.
        QSignalSpy positions(&player, &QMediaPlayer::positionChanged);
        QSignalSpy statuses(&player, &QMediaPlayer::mediaStatusChanged);
        player.setPosition(300);
        // Checked at once and again 300 ms later: the getter must not take the target over for a
        // moment, nor may the session do so afterwards.
        QCOMPARE(player.position(), qint64(0));
        QCOMPARE(player.mediaStatus(), QMediaPlayer::EndOfMedia);
        QTest::qWait(300);  // whatever the session does with the seek has come by now
        QCOMPARE(player.position(), qint64(0));
        QCOMPARE(player.mediaStatus(), QMediaPlayer::EndOfMedia);
        QVERIFY(positions.isEmpty());
        QVERIFY(statuses.isEmpty());
    }

    // A device that lives in another thread than the player: read only in
    // its own thread, whether copied (random access) or piped (sequential).
    void deviceOfAnotherThread_data()
    {
        QTest::addColumn<bool>("sequential");
        QTest::newRow("random access") << false;
        QTest::newRow("sequential") << true;
    }
    void deviceOfAnotherThread()
    {
        QFETCH(bool, sequential);
        QThread worker;
        worker.start();
        // Stops the thread on each way out of the test, as destroying a QThread that still runs
        // ends the process.
        const auto stop = qScopeGuard([&worker] {
            worker.quit();
            worker.wait();
        });
        const QByteArray bytes = fixtureBytes("tone.flac");
        QIODevice* device = nullptr;
        // Made in the worker's thread, so that its timers run there.
        QObject anchor;
        // An object that lives in the worker's thread, so that a call sent to it runs there. It
        // has no other use.
        anchor.moveToThread(&worker);
        // Blocks until the worker has run the lambda, which makes the references to local
        // variables valid and sets the device before the next line. This needs the worker to be
        // another thread than the caller, or the call would wait for itself.
        QMetaObject::invokeMethod(
            &anchor,
            [&] {
                if (sequential) {
                    // Gives half of the file at once and the rest after 100 ms, so the reader in
                    // the worker's thread has to cope with a gap too.
                    device = new TrickleDevice(bytes, bytes.size() / 2, 100);
                } else {
                    auto* buffer = new QBuffer;
                    buffer->setData(bytes);
                    buffer->open(QIODevice::ReadOnly);
                    device = buffer;
                }
            },
            Qt::BlockingQueuedConnection);
        QVERIFY(device && device->thread() == &worker);
        // Deletes the device in its own thread, where its timer must be stopped. The order of
        // declaration matters: locals go in reverse, so the player goes first, then the device,
        // and the worker is stopped last, while it can still run this deletion.
        const auto release = qScopeGuard([device] {
            QMetaObject::invokeMethod(
                device, [device] { delete device; }, Qt::BlockingQueuedConnection);
        });
        QMediaPlayer player(nullptr, kPlayerFlags);
        QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        player.setMedia(QUrl(QStringLiteral("other-thread.flac")), device);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == QMediaPlayer::EndOfMedia || !errors.isEmpty(), kWait);
        QVERIFY2(errors.isEmpty(), qPrintable(player.errorString()));
        QCOMPARE(player.position(), qint64(0));
        // Unloads while the device still exists and waits until this has taken effect. After that
        // the media can be let go without the device having disappeared under it.
        player.setMedia(QMediaContent());
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), QMediaPlayer::NoMedia, kWait);
    }

    // setMedia returns before a stream has given its data; a pause of the
    // device stalls playback, and the media still plays to its end.
    void slowStreamPlaysAsItArrives()
    {
        const QByteArray bytes = fixtureBytes("tone.mp3");
        // A third of the 1567 ms file is roughly half a second of sound, and the rest comes 1.5
        // seconds later, so playback runs dry in between.
        TrickleDevice device(bytes, bytes.size() / 3, 1500);
        QMediaPlayer player(nullptr, kPlayerFlags);
        Recorder rec(&player);
        QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        player.setMedia(QUrl(QStringLiteral("stream.mp3")), &device);
        // Reading inside setMedia would block the caller for as long as the device is slow.
        QCOMPARE(device.reads, 0);  // read later, in the device's thread
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == QMediaPlayer::EndOfMedia || !errors.isEmpty(), kWait);
        QVERIFY2(errors.isEmpty(), qPrintable(player.errorString()));
        // Looks at the positions before the end only, as the 0 after it says nothing about how far
        // playback came. The last one has to be above 1400 ms, which the first third of the file
        // cannot reach.
        const int end = rec.entries.lastIndexOf(statusText(QMediaPlayer::EndOfMedia));
        const QStringList positions = rec.entries.mid(0, end).filter(QStringLiteral("position "));
        QVERIFY2(!positions.isEmpty() && positions.last().mid(9).toLongLong() > 1400,
                 qPrintable(rec.entries.join(", ")));
    }

    // A stream that ends early plays what it gave, to its end; one that
    // gives nothing is an error.
    void streamThatEndsEarlyOrFails_data()
    {
        QTest::addColumn<int>("share");  // percent of the file the device gives
        QTest::addColumn<bool>("plays");
        QTest::newRow("ends halfway") << 50 << true;
        QTest::newRow("gives nothing") << 0 << false;
    }
    void streamThatEndsEarlyOrFails()
    {
        QFETCH(int, share);
        QFETCH(bool, plays);
        const QByteArray bytes = fixtureBytes("tone.mp3");
        // The share is cut off first, then given in one piece after 100 ms, since the first part
        // is 0 bytes. With a share of 50 the device ends halfway; with 0 it signals its end
        // without having given a byte.
        TrickleDevice device(bytes.left(bytes.size() * share / 100), 0, 100);
        QMediaPlayer player(nullptr, kPlayerFlags);
        QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        player.setMedia(QUrl(QStringLiteral("stream.mp3")), &device);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == QMediaPlayer::EndOfMedia || !errors.isEmpty(), kWait);
        // One check for both rows: no error when the stream plays, at least one when it gives
        // nothing.
        QCOMPARE(errors.isEmpty(), plays);
        QTRY_COMPARE_WITH_TIMEOUT(player.state(), QMediaPlayer::StoppedState, kWait);
    }

    // An endless stream (a radio feed) plays on past the length of what it
    // repeats.
    void endlessStreamPlays()
    {
        TrickleDevice device(fixtureBytes("tone.mp3"), 0, 700, true);
        QMediaPlayer player(nullptr, kPlayerFlags);
        QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        player.setMedia(QUrl(QStringLiteral("radio.mp3")), &device);
        player.play();
        // Two passes of the 1567 ms file end at 3134 ms, so a position above 3500 lies in the
        // third.
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 3500 || !errors.isEmpty(), kWait);
        QVERIFY2(errors.isEmpty(), qPrintable(player.errorString()));
        QCOMPARE(player.state(), QMediaPlayer::PlayingState);
        QVERIFY(!player.isSeekable());
        player.stop();
    }

    // A playlist plays on past an entry that cannot be played, every time:
    // Qt's player moves on only when the error reaches it while it still
    // plays.
    void playlistPlaysPastABadEntry_data()
    {
        QTest::addColumn<QString>("bad");
        QTest::newRow("missing") << "missing";
        QTest::newRow("not audio") << "corrupt";
        QTest::newRow("http 404") << "404";
    }
    void playlistPlaysPastABadEntry()
    {
        QFETCH(QString, bad);
        QTemporaryDir dir;
        QFile corrupt(dir.filePath(QStringLiteral("corrupt.mp3")));
        QVERIFY(corrupt.open(QIODevice::WriteOnly));
        // 20000 equal bytes: the file exists and can be read, so it fails later than the missing
        // one, when its content has to be recognised.
        corrupt.write(QByteArray(20000, 'z'));
        corrupt.close();
        HttpServer server(QByteArray(), HttpServer::Mode::NotFound);
        // The three bad entries fail at different points: on opening, on recognising the content
        // and on the server's answer.
        const QUrl badUrl = bad == "missing"   ? QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.mp3")))
                            : bad == "corrupt" ? QUrl::fromLocalFile(corrupt.fileName())
                                               : server.url(QStringLiteral("/gone.mp3"));
        constexpr int kRuns = 4;
        for (int run = 0; run < kRuns; ++run) {
            // Declared inside the loop and before the player, so a run starts with a fresh pair
            // and the playlist outlives its player.
            QMediaPlaylist playlist;
            playlist.addMedia(fixture("tone.ogg"));
            playlist.addMedia(badUrl);
            playlist.addMedia(fixture("tone.flac"));
            QMediaPlayer player(nullptr, kPlayerFlags);
            Recorder rec(&player);
            QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
            QSignalSpy current(&player, &QMediaPlayer::currentMediaChanged);
            player.setPlaylist(&playlist);
            player.play();
            // An index of -1 means that the list has run out. The limit is three times the usual
            // one, for the three entries.
            QTRY_VERIFY_WITH_TIMEOUT(playlist.currentIndex() == -1, 3 * kWait);
            const QString context = QStringLiteral("run %1: %2").arg(run).arg(rec.entries.join(", "));
            // The two good files end normally and the bad one does not, so two ends and, below,
            // one error show that nothing was skipped or tried twice.
            QVERIFY2(rec.statuses.count(QMediaPlayer::EndOfMedia) == 2, qPrintable(context));
            QCOMPARE(errors.count(), 1);
            // The end of the list shows as no media.
            QVERIFY2(!current.isEmpty() && current.last().at(0).value<QMediaContent>().isNull(), qPrintable(context));
            QTRY_COMPARE_WITH_TIMEOUT(player.state(), QMediaPlayer::StoppedState, kWait);
        }
    }

    // Four players at once, each watched at every signal: no getter ahead
    // of its change signal, no position back, every media through
    // LoadedMedia, and a playlist plays on past its bad entry, while the
    // application's thread is busy now and then.
    void fourPlayersKeepTheContract()
    {
        constexpr int kPlayers = 4;
        QStringList faults;
        std::vector<std::unique_ptr<QMediaPlayer>> players;
        std::vector<std::unique_ptr<PlayerWatch>> watches;
        for (int i = 0; i < kPlayers; ++i) {
            players.push_back(std::make_unique<QMediaPlayer>(nullptr, kPlayerFlags));
            // Each watch is attached before its player gets a first command. The number is
            // captured by value and the list by reference, as all the watches write into the one
            // list.
            watches.push_back(std::make_unique<PlayerWatch>(players.back().get(), [&faults, i](const QString& fault,
                                                                                               const QStringList& log) {
                // Faults are collected, not checked on the spot, because a QVERIFY in this
                // callback would leave the callback and not the test. The last twelve log entries
                // show what led to the fault.
                faults
                    << QStringLiteral("player %1: %2 after %3").arg(i).arg(fault, log.mid(log.size() - 12).join(", "));
            }));
        }
        // True when the condition holds for all the players at once, which is what the waits below
        // poll for.
        auto all = [&](const std::function<bool(QMediaPlayer&, PlayerWatch&)>& holds) {
            for (int i = 0; i < kPlayers; ++i)
                if (!holds(*players[size_t(i)], *watches[size_t(i)]))
                    return false;
            return true;
        };
        auto each = [&](const std::function<void(QMediaPlayer&, PlayerWatch&)>& fn) {
            for (int i = 0; i < kPlayers; ++i)
                fn(*players[size_t(i)], *watches[size_t(i)]);
        };
        // New media while the old plays.
        each([](QMediaPlayer& p, PlayerWatch& w) {
            // Commands go through the watch, so the getters are compared with the signals right
            // after each one and not only when a signal comes.
            w.setMedia(fixture("long.mp3"));
            w.command("play", [&p] { p.play(); });
        });
        QTRY_VERIFY_WITH_TIMEOUT(all([](QMediaPlayer& p, PlayerWatch&) { return p.position() >= 200; }), kWait);
        each([](QMediaPlayer& p, PlayerWatch& w) {
            w.setMedia(fixture("tone.ogg"));
            w.command("play", [&p] { p.play(); });
        });
        // Blocks the thread shared by all four players, so their reports pile up and are then
        // delivered together.
        QThread::msleep(300);
        // long.mp3 was replaced while it played, so the one end belongs to tone.ogg.
        QTRY_VERIFY_WITH_TIMEOUT(all([](QMediaPlayer&, PlayerWatch& w) { return w.ends == 1; }), kWait);
        // A stop while playing, then an unload after playback.
        each([](QMediaPlayer& p, PlayerWatch& w) {
            w.setMedia(fixture("tone.flac"));
            w.command("play", [&p] { p.play(); });
        });
        QTRY_VERIFY_WITH_TIMEOUT(all([](QMediaPlayer& p, PlayerWatch&) { return p.position() >= 300; }), kWait);
        each([](QMediaPlayer& p, PlayerWatch& w) { w.command("stop", [&p] { p.stop(); }); });
        QTRY_VERIFY_WITH_TIMEOUT(
            all([](QMediaPlayer& p, PlayerWatch&) { return p.mediaStatus() == QMediaPlayer::NoMedia; }), kWait);
        // No setMedia before this play: the stop took the status to NoMedia, but the player kept
        // its media and has to load it again.
        each([](QMediaPlayer& p, PlayerWatch& w) { w.command("play", [&p] { p.play(); }); });
        QTRY_VERIFY_WITH_TIMEOUT(all([](QMediaPlayer& p, PlayerWatch&) { return p.position() >= 300; }), kWait);
        each([](QMediaPlayer&, PlayerWatch& w) { w.unload(); });
        QTRY_VERIFY_WITH_TIMEOUT(
            all([](QMediaPlayer& p, PlayerWatch&) { return p.mediaStatus() == QMediaPlayer::NoMedia; }), kWait);
        // A playlist with a missing entry in the middle.
        QTemporaryDir dir;
        std::vector<std::unique_ptr<QMediaPlaylist>> playlists;
        each([&](QMediaPlayer& p, PlayerWatch& w) {
            playlists.push_back(std::make_unique<QMediaPlaylist>());
            playlists.back()->addMedia(fixture("tone.ogg"));
            playlists.back()->addMedia(QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.ogg"))));
            playlists.back()->addMedia(fixture("tone.mp3"));
            // Counting starts over, as tone.ogg has already given one end above.
            w.ends = 0;
            w.errors = 0;
            p.setPlaylist(playlists.back().get());
            w.command("play", [&p] { p.play(); });
        });
        QTRY_VERIFY_WITH_TIMEOUT(all([](QMediaPlayer& p, PlayerWatch&) { return p.playlist()->currentIndex() == -1; }),
                                 3 * kWait);
        // Reported through fault() like the rest, so the message has the player's number and its
        // last signals.
        each([&](QMediaPlayer&, PlayerWatch& w) {
            if (w.ends != 2 || w.errors != 1)
                w.fault(QStringLiteral("playlist: %1 ends, %2 errors").arg(w.ends).arg(w.errors));
        });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Getters and signals agree: a command's signal comes with its answer,
    // is not repeated when the session applies it, and the end and a stop
    // leave getters that match the last signals.
    void signalsComeWithTheirAnswers()
    {
        QMediaPlayer player(nullptr, kPlayerFlags);
        QSignalSpy volume(&player, &QMediaPlayer::volumeChanged);
        QSignalSpy muted(&player, &QMediaPlayer::mutedChanged);
        QSignalSpy rate(&player, &QMediaPlayer::playbackRateChanged);
        QSignalSpy positions(&player, &QMediaPlayer::positionChanged);
        QSignalSpy durations(&player, &QMediaPlayer::durationChanged);
        player.setMedia(fixture("tone.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), QMediaPlayer::LoadedMedia, kWait);
        // In this stretch each signal has to be there when its setter returns, so the counts are
        // read with no event delivered in between.
        player.setVolume(0);
        QCOMPARE(volume.count(), 1);
        player.setMuted(true);
        QCOMPARE(muted.count(), 1);
        player.setPlaybackRate(1.5);
        QCOMPARE(rate.count(), 1);
        player.setPosition(600);  // stopped
        QCOMPARE(positions.last().at(0).toLongLong(), qint64(600));
        // Keeps the number of position signals before the session catches up. If the session
        // repeated the 600, the count below would be higher.
        const int positionsBefore = positions.count();
        QTest::qWait(400);  // the session has applied them all by now
        QCOMPARE(volume.count(), 1);
        QCOMPARE(muted.count(), 1);
        QCOMPARE(rate.count(), 1);
        QCOMPARE(positions.count(), positionsBefore);
        // Back to normal speed, so the position checks below run at the usual pace.
        player.setPlaybackRate(1.0);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 800, kWait);
        player.pause();
        QTest::qWait(100);
        player.setPosition(200);  // paused
        QCOMPARE(positions.last().at(0).toLongLong(), qint64(200));
        QCOMPARE(player.position(), qint64(200));
        player.play();
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), QMediaPlayer::EndOfMedia, kWait);
        // After the end the getter and the last signal have to name the same value, or an
        // application that only follows signals would show something else than one that asks.
        QCOMPARE(player.position(), positions.last().at(0).toLongLong());
        QCOMPARE(player.duration(), durations.last().at(0).toLongLong());
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 300, kWait);
        player.stop();
        QTest::qWait(300);
        // The same comparison after a stop in the middle of the file, once late reports have had
        // 300 ms to come.
        QCOMPARE(player.position(), positions.last().at(0).toLongLong());
        QCOMPARE(player.duration(), durations.last().at(0).toLongLong());
    }

    // Positions never run back while playing, over many plays.
    void positionsOnlyMoveOn()
    {
        constexpr int kPlays = 6;
        for (int play = 0; play < kPlays; ++play) {
            QMediaPlayer player(nullptr, kPlayerFlags);
            QList<qint64> seen;
            bool ended = false;
            // Recording ends with EndOfMedia. The position 0 that follows the end is a step back
            // by design and would otherwise fail the check.
            connect(&player, &QMediaPlayer::positionChanged, this, [&](qint64 p) {
                if (!ended)
                    seen << p;
            });
            connect(&player, &QMediaPlayer::mediaStatusChanged, this,
                    [&](QMediaPlayer::MediaStatus s) { ended = ended || s == QMediaPlayer::EndOfMedia; });
            // Plays 0, 2 and 4 take cbr192.mp3, plays 1, 3 and 5 tone.mp3.
            player.setMedia(fixture(play % 2 ? "tone.mp3" : "cbr192.mp3"));
            player.play();
            QTRY_VERIFY_WITH_TIMEOUT(ended, kWait);
            // Equal neighbours are allowed, only a smaller value fails. The message names both
            // positions and the play.
            for (int i = 1; i < seen.size(); ++i)
                QVERIFY2(seen[i] >= seen[i - 1],
                         qPrintable(QStringLiteral("play %1: %2 after %3").arg(play).arg(seen[i]).arg(seen[i - 1])));
        }
    }

    // New media right after the old began: only its own statuses, in order;
    // a seek given before the duration is known is clamped to it.
    void nothingLeaksIntoTheNextMedia()
    {
        QRandomGenerator random(QRandomGenerator::global()->generate());
        constexpr int kRuns = 12;
        for (int run = 0; run < kRuns; ++run) {
            QMediaPlayer player(nullptr, kPlayerFlags);
            player.setMedia(fixture("tone.flac"));
            player.play();
            // Up to 299 ms, so over the runs the change can fall into the loading of the 1000 ms
            // file as well as into its playback. The value is part of the failure text.
            const int delay = random.bounded(300);
            QTest::qWait(delay);
            Recorder rec(&player);
            player.setMedia(fixture("tone.mp3"));
            QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), QMediaPlayer::LoadedMedia, kWait);
            QTest::qWait(100);
            // UnknownMediaStatus comes first unless the old media had not got
            // past it yet.
            if (rec.statuses.value(0) == QMediaPlayer::UnknownMediaStatus)
                rec.statuses.removeFirst();
            // Once an initial UnknownMediaStatus is taken off, the two statuses of a load have to
            // be all there is. Another entry would be a leftover of the old media.
            QVERIFY2(rec.statuses ==
                         (QList<QMediaPlayer::MediaStatus>{QMediaPlayer::LoadingMedia, QMediaPlayer::LoadedMedia}),
                     qPrintable(QStringLiteral("delay %1: %2").arg(delay).arg(rec.entries.join(", "))));
        }
        QMediaPlayer player(nullptr, kPlayerFlags);
        player.setMedia(fixture("tone.mp3"));
        // The file is 1567 ms long, but the player does not know that yet, so the target can be
        // cut back only when the duration arrives.
        player.setPosition(5000);
        qint64 atLoaded = -1;
        // Reads the position inside the signal: the clamping has to be done by the time
        // LoadedMedia is reported, not some time after it.
        connect(&player, &QMediaPlayer::mediaStatusChanged, this, [&](QMediaPlayer::MediaStatus s) {
            if (s == QMediaPlayer::LoadedMedia)
                atLoaded = player.position();
        });
        QTRY_VERIFY_WITH_TIMEOUT(atLoaded >= 0, kWait);
        // Makes the next comparison count, as a position and a duration that were both 0 would be
        // equal too.
        QVERIFY(player.duration() > 1000);
        QCOMPARE(atLoaded, player.duration());
    }

    // A server that serves no byte ranges: not seekable, and a seek leaves
    // playback as it was.
    void httpWithoutRangesIsNotSeekable()
    {
        HttpServer server(fixtureBytes("tone.mp3"), HttpServer::Mode::NoRanges);
        QMediaPlayer player(nullptr, kPlayerFlags);
        QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        player.setMedia(server.url(QStringLiteral("/tone.mp3")));
        player.play();
        // Waits for playback and not just for loading, so that whether the source can seek has
        // been settled by the next check.
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 200 || !errors.isEmpty(), kWait);
        QVERIFY2(errors.isEmpty(), qPrintable(player.errorString()));
        QVERIFY(!player.isSeekable());
        // The refused seek shows in what does not happen: no error comes, and the file still plays
        // to its end.
        player.setPosition(1000);
        QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == QMediaPlayer::EndOfMedia || !errors.isEmpty(), kWait);
        QVERIFY2(errors.isEmpty(), qPrintable(player.errorString()));
    }

    // A server that answers a range request with 206 serves ranges, whether
    // or not it says so in Accept-Ranges.
    void httpRangesWithoutAcceptRangesSeek_data()
    {
        QTest::addColumn<QString>("name");
        // The Ogg demuxer asks for the file's end while loading, and the
        // 206 of that answer is the proof; for the others the session asks.
        QTest::newRow("ogg") << "tone.ogg";
        QTest::newRow("mp3") << "tone.mp3";
        QTest::newRow("flac") << "tone.flac";
    }
    void httpRangesWithoutAcceptRangesSeek()
    {
        QFETCH(QString, name);
        HttpServer server(fixtureBytes(name), HttpServer::Mode::RangesUnannounced);
        QMediaPlayer player(nullptr, kPlayerFlags);
        QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        player.setMedia(server.url(QStringLiteral("/") + name));
        player.play();
        // Seekable may turn true some time after play(), because it takes a 206 answer to prove
        // it. The seek has to wait for that.
        QTRY_VERIFY_WITH_TIMEOUT(player.isSeekable() || !errors.isEmpty(), kWait);
        QVERIFY2(errors.isEmpty(), qPrintable(player.errorString()));
        player.setPosition(1000);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 1000 || !errors.isEmpty(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == QMediaPlayer::EndOfMedia || !errors.isEmpty(), kWait);
        QVERIFY2(errors.isEmpty(), qPrintable(player.errorString()));
    }

    // An http: URL is GStreamer's to fetch, whatever local file has its path.
    void httpUrlsPlay()
    {
        QFile file(fixturePath("tone.ogg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Served with the default mode, which answers ranges and announces them, so the player has
        // to be seekable at the end.
        HttpServer server(file.readAll());
        QMediaPlayer player(nullptr, kPlayerFlags);
        QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        // The server ignores the path and sends its one body, while no local file has this path.
        // Playing at all therefore shows that the data came over HTTP.
        player.setMedia(server.url(QStringLiteral("/no/such/local/file.ogg")));
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == QMediaPlayer::EndOfMedia || !errors.isEmpty(), kWait);
        QVERIFY2(errors.isEmpty(), qPrintable(player.errorString()));
        // At least one and not exactly one, as each range the player asks for is a request of its
        // own.
        QVERIFY(server.requests >= 1);
        QCOMPARE(player.metaData(QMediaMetaData::Title).toString(), QStringLiteral("Vorbis Tone"));
        QVERIFY(player.isSeekable());
    }

    void urlsGoToGStreamerWhole_data()
    {
        QTest::addColumn<QUrl>("url");
        // The path of a real local file behind a host that refuses: playing
        // the local file instead would be wrong.
        QTest::newRow("http") << QUrl(QStringLiteral("http://127.0.0.1:1") + fixturePath("tone.ogg"));
        // A scheme made up for the test, with the same real path behind it. It has to fail as a
        // whole and must not be cut down to the path.
        QTest::newRow("unknown scheme") << QUrl(QStringLiteral("zzlumbra://") + fixturePath("tone.ogg"));
    }
    void urlsGoToGStreamerWhole()
    {
        QFETCH(QUrl, url);
        QMediaPlayer player(nullptr, kPlayerFlags);
        QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        player.setMedia(url);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), kWait);
        QCOMPARE(player.error(), QMediaPlayer::ResourceError);
        QTRY_COMPARE_WITH_TIMEOUT(player.state(), QMediaPlayer::StoppedState, kWait);
        // Had the local file been played instead, it would have reached its end and left its tags.
        // Neither may be there.
        QVERIFY(player.mediaStatus() != QMediaPlayer::EndOfMedia);
        QVERIFY(!player.isMetaDataAvailable());
    }
};

QTEST_GUILESS_MAIN(TestPlayer)
#include "tst_lumbraplayer.moc"
