// A player that runs all day: many cycles of setMedia, play and stop (or
// unload) in one process through a stock QMediaPlayer keep the process's
// resident memory where the first cycles left it. Not timed: the cycles
// wait for signals, and only memory is compared.

#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtMultimedia/QMediaPlayer>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include "waittime.h"

#include <unistd.h>

namespace {
const int kWait = waitBoundMs(8000);

QUrl fixture(const QString& name)
{
    return QUrl::fromLocalFile(QStringLiteral(PLUGIN_TEST_DATA "/") + name);
}

// Resident set size of this process, KiB.
qint64 residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Under AddressSanitizer freed memory stays in its quarantine, so resident
// memory grows whatever the code does; there its leak check counts instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasuresMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif
#else
constexpr bool kMeasuresMemory = true;
#endif
}  // namespace

class TestMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cyclesKeepMemory_data()
    {
        QTest::addColumn<bool>("unload");
        QTest::addColumn<int>("cycles");
        // Fewer cycles under the sanitizers, which run slower and only
        // check for leaks.
        // LUMBRA_MEMORY_CYCLES sets another count (a short run under valgrind).
        bool ok = false;
        const int asked = qEnvironmentVariableIntValue("LUMBRA_MEMORY_CYCLES", &ok);
        const int cycles = ok && asked > 0 ? asked : kMeasuresMemory ? 1000 : 60;
        QTest::newRow("play, stop") << false << cycles;
        QTest::newRow("play, unload") << true << cycles;
    }
    void cyclesKeepMemory()
    {
        QFETCH(bool, unload);
        QFETCH(int, cycles);
        QMediaPlayer player(nullptr, QMediaPlayer::LowLatency);
        QSignalSpy statuses(&player, &QMediaPlayer::mediaStatusChanged);
        // Memory after the first cycles, when every cache has filled once.
        constexpr int kWarmUp = 50;
        qint64 first = -1;
        const QUrl media = fixture(QStringLiteral("tone.ogg"));
        for (int cycle = 0; cycle < cycles; ++cycle) {
            player.setMedia(media);
            player.play();
            QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == QMediaPlayer::LoadedMedia &&
                                         player.state() == QMediaPlayer::PlayingState,
                                     kWait);
            statuses.clear();
            if (unload)
                player.setMedia(QMediaContent());
            else
                player.stop();
            QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == QMediaPlayer::NoMedia, kWait);
            if (cycle + 1 == qMin(kWarmUp, cycles))
                first = residentKiB();
        }
        // Let queued work of the last cycle drain.
        QTRY_VERIFY_WITH_TIMEOUT(statuses.isEmpty() ||
                                     statuses.last().at(0).value<QMediaPlayer::MediaStatus>() == QMediaPlayer::NoMedia,
                                 kWait);
        const qint64 last = residentKiB();
        qInfo("resident memory after cycle %d: %lld KiB, after cycle %d: %lld KiB (%+lld KiB)", qMin(kWarmUp, cycles),
              static_cast<long long>(first), cycles, static_cast<long long>(last),
              static_cast<long long>(last - first));
        if (!kMeasuresMemory)
            QSKIP("memory is not comparable under AddressSanitizer; its leak check runs at exit");
        QVERIFY(first > 0 && last > 0);
        // A few MB of slack for allocator fragmentation; what a leak of a
        // few KB per cycle gives over 950 cycles is far above.
        constexpr qint64 kSlackKiB = 6 * 1024;
        QVERIFY2(last - first < kSlackKiB, qPrintable(QStringLiteral("%1 KiB -> %2 KiB").arg(first).arg(last)));
    }
};

QTEST_GUILESS_MAIN(TestMemory)
#include "tst_lumbramemory.moc"
