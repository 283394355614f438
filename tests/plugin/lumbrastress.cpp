// lumbrastress: runs sequences of commands on several QMediaPlayers at once
// and counts where the players disagree with what Qt's documented player
// contract promises: a playlist entry skipped, a media without LoadedMedia,
// a getter that answers ahead of (or behind) the last change signal, a
// position that runs back. Each player is driven by its own list of steps,
// polled from the application's thread, so that the players load each other.
//
//   lumbrastress [--runs N] [--players P] [--sequence NAME]... [--verbose] DATA_DIR
//
// DATA_DIR holds tone.ogg, tone.flac and long.mp3 (tests/data/plugin).
// Sequences: playlist, switch, stop, unload, end (all by default). Prints one
// line per sequence with the counts, and exits with 1 when any is not 0.

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMap>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtMultimedia/QMediaPlayer>
#include <QtMultimedia/QMediaPlaylist>

#include <cstdio>
#include <functional>
#include <memory>

#include "playerwatch.h"

namespace {

// One object serves all players of a sequence. Faults are keyed by their text, so equal ones add
// up; runs also includes those that a timeout cut short.
struct Counts {
    QMap<QString, int> faults;
    int runs = 0;
    void add(const QString& what) { ++faults[what]; }
};

// One step: wait until `ready` holds (or the step times out), then act.
struct Step {
    // Polled again and again until it holds, so it must not change anything.
    std::function<bool()> ready;
    std::function<void()> act;
    // Measured from the moment the previous step acted, or from the start of the run for the first
    // step.
    int timeoutMs = 10000;
};

// One player running one sequence once, watching every signal beside the
// getters.
class Run : public QObject {
public:
    Run(const QString& sequence, const QDir& data, Counts* counts, bool verbose)
        : m_counts(counts), m_verbose(verbose), m_player(nullptr, QMediaPlayer::LowLatency),
          m_watch(&m_player, [this](const QString& what, const QStringList& log) { fault(what, log); })
    {
        build(sequence, data);
        // Steps are tried from a timer and not from the player's signals, so no command is given
        // from inside a signal handler.
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
    }

    void start(std::function<void()> done)
    {
        m_done = std::move(done);
        // m_stepStarted is still 0 here, which matches the restarted clock, so the first step gets
        // its full time.
        m_clock.start();
        m_timer.start();
    }

private:
    void fault(const QString& what, const QStringList& log)
    {
        m_counts->add(what);
        if (m_verbose)
            std::fprintf(stderr, "fault: %s | %s\n", qPrintable(what), qPrintable(log.join(", ")));
    }
    // Goes by way of the watcher rather than straight to the counts, because the log printed with
    // a fault comes from there.
    void fault(const QString& what) { m_watch.fault(what); }
    void command(const char* name, const std::function<void()>& fn) { m_watch.command(name, fn); }
    void setMedia(const QUrl& url) { m_watch.setMedia(url); }

    // Only fills m_steps; nothing is played before start. The steps run long after this returns,
    // so they capture the URLs by value, and they use the Run through this. Any name other than
    // the four compared here gets the steps of "end".
    void build(const QString& sequence, const QDir& data)
    {
        const QUrl a = QUrl::fromLocalFile(data.filePath(QStringLiteral("tone.ogg")));
        const QUrl b = QUrl::fromLocalFile(data.filePath(QStringLiteral("tone.flac")));
        const QUrl longer = QUrl::fromLocalFile(data.filePath(QStringLiteral("long.mp3")));
        auto always = [] { return true; };
        // Makes a condition for a step. Both parts are needed: the position alone would also hold
        // for a player that is paused or stopped further on.
        auto playedFor = [this](qint64 ms) {
            return [this, ms] { return m_player.state() == QMediaPlayer::PlayingState && m_player.position() >= ms; };
        };
        if (sequence == QLatin1String("playlist")) {
            // [A, missing, B]: both good entries play to their end.
            m_steps.push_back({always, [this, a, b, data] {
                                   // Held by the Run because the player does not take ownership of
                                   // its playlist.
                                   m_playlist = std::make_unique<QMediaPlaylist>();
                                   m_playlist->addMedia(a);
                                   m_playlist->addMedia(QUrl::fromLocalFile(data.filePath(QStringLiteral("none.ogg"))));
                                   m_playlist->addMedia(b);
                                   m_player.setPlaylist(m_playlist.get());
                                   command("play", [this] { m_player.play(); });
                               }});
            // The index goes to -1 once the playlist has run past its last entry. Of the three
            // entries two play to their end and the missing one fails, hence 2 ends and 1 error.
            // The wait spans the whole playlist, so it gets twice the default time.
            m_steps.push_back({[this] { return m_playlist->currentIndex() == -1; },
                               [this] {
                                   if (m_watch.ends != 2)
                                       fault(QStringLiteral("playlist entry skipped"));
                                   if (m_watch.errors != 1)
                                       fault(QStringLiteral("errors for one bad entry: %1").arg(m_watch.errors));
                               },
                               20000});
        } else if (sequence == QLatin1String("switch")) {
            // setMedia(B); play() while A plays: B passes LoadedMedia.
            m_steps.push_back({always, [this, longer] {
                                   setMedia(longer);
                                   command("play", [this] { m_player.play(); });
                               }});
            // Waits for 200 ms of playback, so that the switch meets a player that is really
            // running and not one still loading.
            m_steps.push_back({playedFor(200), [this, a] {
                                   setMedia(a);
                                   command("play", [this] { m_player.play(); });
                               }});
            // A step with nothing to do is there for its wait: the run ends only once the end of a
            // media has been seen, or with a timeout fault.
            m_steps.push_back({[this] { return m_watch.ends >= 1; }, [] {}});
        } else if (sequence == QLatin1String("stop")) {
            m_steps.push_back({always, [this, a] {
                                   setMedia(a);
                                   command("play", [this] { m_player.play(); });
                               }});
            m_steps.push_back({playedFor(300), [this] { command("stop", [this] { m_player.stop(); }); }});
            m_steps.push_back({[this] { return m_player.mediaStatus() == QMediaPlayer::NoMedia; },
                               [this] { command("play", [this] { m_player.play(); }); }});
            m_steps.push_back({[this] { return m_watch.ends >= 1; }, [] {}});
        } else if (sequence == QLatin1String("unload")) {
            m_steps.push_back({always, [this, b] {
                                   setMedia(b);
                                   command("play", [this] { m_player.play(); });
                               }});
            m_steps.push_back({playedFor(300), [this] { m_watch.unload(); }});
            m_steps.push_back({[this] { return m_player.mediaStatus() == QMediaPlayer::NoMedia; }, [] {}});
        } else {  // end
            m_steps.push_back({always, [this, a] {
                                   setMedia(a);
                                   command("play", [this] { m_player.play(); });
                               }});
            // Starts again from 500 ms after the media has ended. The watcher's count goes on over
            // both playbacks, so the last step waits for 2 and not for 1.
            m_steps.push_back({[this] { return m_watch.ends >= 1; },
                               [this] {
                                   m_watch.seek(500);
                                   command("play", [this] { m_player.play(); });
                               }});
            m_steps.push_back({[this] { return m_watch.ends >= 2; }, [] {}});
        }
    }

    void poll()
    {
        // Each call takes one step at most, so the event loop runs between two steps and the
        // player's queued signals can arrive.
        if (m_next >= m_steps.size()) {
            finish();
            return;
        }
        Step& step = m_steps[m_next];
        if (!step.ready()) {
            // If the previous step acted at 1200 ms and the limit is 10000, the first poll after
            // 11200 ms reports the fault. The remaining steps are dropped, as they build on this
            // one; the number in the text counts from 0.
            if (m_clock.elapsed() - m_stepStarted > step.timeoutMs) {
                fault(QStringLiteral("step %1 timed out").arg(m_next));
                finish();
            }
            return;
        }
        step.act();
        ++m_next;
        // Read after act returns, so the time a command itself takes is not charged to the next
        // step.
        m_stepStarted = m_clock.elapsed();
    }

    void finish()
    {
        // Stopped first, or the next poll would come here again during the 200 ms below and count
        // the run twice.
        m_timer.stop();
        // What is left in the queue still counts.
        QTimer::singleShot(200, this, [this] {
            m_watch.checkGetters();
            ++m_counts->runs;
            // Called last, after the counts are updated, because it leads to this Run being
            // replaced.
            if (m_done)
                m_done();
        });
    }

    Counts* m_counts;
    bool m_verbose;
    // The order of the members matters: the watcher is built on the player and reports through
    // m_counts and m_verbose, so it comes after all three and is destroyed before them.
    QMediaPlayer m_player;
    PlayerWatch m_watch;
    std::unique_ptr<QMediaPlaylist> m_playlist;
    std::vector<Step> m_steps;
    size_t m_next = 0;
    qint64 m_stepStarted = 0;
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::function<void()> m_done;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each sequence per player."), "N", "50"});
    parser.addOption({QStringLiteral("players"), QStringLiteral("Players at once."), "P", "4"});
    parser.addOption({QStringLiteral("sequence"), QStringLiteral("A sequence to run (repeatable)."), "NAME"});
    parser.addOption({QStringLiteral("verbose"), QStringLiteral("Print each fault with the signals before it.")});
    parser.addPositionalArgument(QStringLiteral("DATA_DIR"), QStringLiteral("Folder of the fixtures."));
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "lumbrastress: give the folder of the fixtures\n");
        return 2;
    }
    bool ok = false;
    const int runs = parser.value(QStringLiteral("runs")).toInt(&ok);
    // toInt gives 0 for text that is not a number, so the check below catches bad input for both
    // options, even though ok is overwritten here.
    const int players = parser.value(QStringLiteral("players")).toInt(&ok) * (ok ? 1 : 0);
    if (runs < 1 || players < 1) {
        std::fprintf(stderr, "lumbrastress: --runs and --players take a positive number\n");
        return 2;
    }
    const QDir data(parser.positionalArguments().first());
    QStringList sequences = parser.values(QStringLiteral("sequence"));
    if (sequences.isEmpty())
        sequences = QStringList{QStringLiteral("playlist"), QStringLiteral("switch"), QStringLiteral("stop"),
                                QStringLiteral("unload"), QStringLiteral("end")};
    const bool verbose = parser.isSet(QStringLiteral("verbose"));

    int total = 0;
    for (const QString& sequence : sequences) {
        Counts counts;
        // Each of the players runs the sequence `runs` times, one run after
        // another; the players run at the same time.
        int active = players;
        // The lambdas hold these vectors, the counts and active by reference. That works because
        // app.exec() below returns only after the last player is done.
        std::vector<std::function<void(int)>> loops(static_cast<size_t>(players));
        std::vector<std::unique_ptr<Run>> current(static_cast<size_t>(players));
        for (int p = 0; p < players; ++p) {
            // Counts down through the callback of each Run: with 2 runs it is called with 2, 1 and
            // 0, and the call with 0 retires the player.
            loops[size_t(p)] = [&, p](int left) {
                if (left == 0) {
                    // Put off to the event loop because this call comes from inside the last Run's
                    // own callback, which must return before the Run is destroyed. The player that
                    // brings active to 0 ends the loop.
                    QTimer::singleShot(0, &app, [&, p] {
                        current[size_t(p)].reset();
                        if (--active == 0)
                            app.quit();
                    });
                    return;
                }
                QTimer::singleShot(0, &app, [&, p, left] {
                    // Deferred for the same reason, since the assignment destroys the previous
                    // Run. The new one is built first, so for a moment this slot has two players.
                    current[size_t(p)] = std::make_unique<Run>(sequence, data, &counts, verbose);
                    current[size_t(p)]->start([&, p, left] { loops[size_t(p)](left - 1); });
                });
            };
            // Only queues the first run; nothing starts before app.exec(), so quit cannot come too
            // early.
            loops[size_t(p)](runs);
        }
        app.exec();
        int faults = 0;
        QStringList parts;
        // QMap goes through its keys in sorted order, so the faults are listed in the same order
        // each time.
        for (auto it = counts.faults.cbegin(); it != counts.faults.cend(); ++it) {
            parts << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
            faults += it.value();
        }
        std::printf("%s: %d runs, %d faults%s%s\n", qPrintable(sequence), counts.runs, faults,
                    parts.isEmpty() ? "" : "; ", qPrintable(parts.join(QStringLiteral("; "))));
        // Flushed so that the line appears before the next sequence starts, also when the output
        // goes to a pipe.
        std::fflush(stdout);
        total += faults;
    }
    // Faults give 1, while wrong arguments gave 2 above, so a caller can tell the two apart.
    return total == 0 ? 0 : 1;
}
