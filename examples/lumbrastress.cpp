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

namespace {

// Tally for one sequence, shared by the runs of every player. It needs no lock, because the runs
// are driven by timers on the application's thread.
struct Counts {
    QMap<QString, int> faults;
    int runs = 0;
    // The text is the key, so equal texts add up. A text seen for the first time starts from the 0
    // that operator[] inserts.
    void add(const QString& what) { ++faults[what]; }
};

// One step: wait until `ready` holds (or the step times out), then act.
struct Step {
    // Asked again on each poll until it holds, so it must be cheap and free of side effects.
    std::function<bool()> ready;
    // Called once at most. An empty act makes the step a pure wait, which keeps the run alive
    // until its condition holds.
    std::function<void()> act;
    // Counted from the moment the step before it acted, or from start() for the first step.
    int timeoutMs = 10000;
};

// One player running one sequence once, watching every signal beside the
// getters.
class Run : public QObject {
public:
    // The signals are connected before the steps are built, so the cached values follow the player
    // from its first command on. Nothing moves until start() starts the timer.
    Run(const QString& sequence, const QDir& data, Counts* counts, bool verbose)
        : m_counts(counts), m_verbose(verbose), m_player(nullptr, QMediaPlayer::LowLatency)
    {
        watch();
        build(sequence, data);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
    }

    // `done` is called once, from a timer callback of this object. It must not delete the Run
    // directly, since the Run's own code is still on the stack.
    void start(std::function<void()> done)
    {
        m_done = std::move(done);
        m_clock.start();
        m_timer.start();
    }

private:
    // With --verbose the signal log is printed along with the fault, so callers append the current
    // signal to m_log before they check anything.
    void fault(const QString& what)
    {
        m_counts->add(what);
        if (m_verbose)
            std::fprintf(stderr, "fault: %s | %s\n", qPrintable(what), qPrintable(m_log.join(", ")));
    }

    // The getters against the last value their signals gave.
    void checkGetters(const char* at)
    {
        // The last signals are enough to show a fault; a storm of signals
        // is a fault of its own.
        if (m_log.size() > kLogLines) {
            // Drops the oldest lines: with 401 entries one goes and the newest 400 stay. m_storm
            // limits the fault to one per run, although the trimming repeats.
            m_log.erase(m_log.begin(), m_log.begin() + (m_log.size() - kLogLines));
            if (!m_storm)
                fault(QStringLiteral("more than %1 signals in a run").arg(kLogLines));
            m_storm = true;
        }
        const QString where = QString::fromLatin1(at);
        // This also runs inside the handlers of other signals. A player that changes both audio
        // and seekable first and emits the two signals afterwards is therefore counted, because
        // the second getter is ahead during the first signal.
        if (m_player.isAudioAvailable() != m_audio)
            fault(QStringLiteral("isAudioAvailable disagrees with its signal"));
        if (m_player.isSeekable() != m_seekable)
            fault(QStringLiteral("isSeekable disagrees with its signal"));
        if (m_player.duration() != m_duration)
            fault(QStringLiteral("duration disagrees with its signal"));
        // Compared only when stopped, because a playing position moves on between two
        // positionChanged signals.
        if (m_player.state() == QMediaPlayer::StoppedState && m_player.position() != m_position)
            fault(QStringLiteral("position when stopped disagrees with its signal"));
        if (m_player.mediaStatus() == QMediaPlayer::NoMedia && m_player.isSeekable())
            fault(QStringLiteral("seekable at NoMedia"));
        Q_UNUSED(where)
    }

    // Each handler stores the signalled value before it calls checkGetters(), otherwise the signal
    // being handled would itself count as a disagreement.
    void watch()
    {
        connect(&m_player, &QMediaPlayer::audioAvailableChanged, this, [this](bool a) {
            m_log << QStringLiteral("audio %1").arg(a);
            m_audio = a;
            checkGetters("audioAvailableChanged");
        });
        connect(&m_player, &QMediaPlayer::seekableChanged, this, [this](bool s) {
            m_log << QStringLiteral("seekable %1").arg(s);
            m_seekable = s;
            checkGetters("seekableChanged");
        });
        connect(&m_player, &QMediaPlayer::durationChanged, this, [this](qint64 d) {
            m_log << QStringLiteral("duration %1").arg(d);
            m_duration = d;
            checkGetters("durationChanged");
        });
        // 0 is accepted as a restart after a stop or with new media. After 300, a 250 is a fault
        // but a 0 is not, and playback may then climb from 0 again. m_seeked turns the check off
        // until the next setMedia().
        connect(&m_player, &QMediaPlayer::positionChanged, this, [this](qint64 p) {
            // While playing without a seek, a position never goes back.
            if (p < m_position && p != 0 && !m_seeked)
                fault(QStringLiteral("position went back"));
            m_position = p;
            checkGetters("positionChanged");
        });
        connect(&m_player, &QMediaPlayer::currentMediaChanged, this, [this](const QMediaContent& m) {
            m_log << QStringLiteral("media %1").arg(m.request().url().fileName());
            m_mediaSignalled = true;
            checkGetters("currentMediaChanged");
        });
        connect(&m_player, &QMediaPlayer::stateChanged, this, [this](QMediaPlayer::State s) {
            m_log << QStringLiteral("state %1").arg(int(s));
            checkGetters("stateChanged");
        });
        // Follows the load cycle: UnknownMediaStatus opens a new one, LoadedMedia marks it as
        // loaded, and EndOfMedia closes it and is counted for the steps that wait on m_ends.
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
            m_log << QStringLiteral("status %1").arg(int(s));
            // The new media has to be announced before its status is reset. The check is off when
            // setMedia() got the URL already set, and in the playlist sequence, which does not go
            // through setMedia().
            if (s == QMediaPlayer::UnknownMediaStatus && !m_mediaSignalled && m_expectMediaSignal)
                fault(QStringLiteral("UnknownMediaStatus before currentMediaChanged"));
            if (s == QMediaPlayer::LoadingMedia)
                m_loading = true;
            if (s == QMediaPlayer::LoadedMedia)
                m_loaded = true;
            if (s == QMediaPlayer::EndOfMedia) {
                ++m_ends;
                if (!m_loaded)
                    fault(QStringLiteral("EndOfMedia without LoadedMedia"));
                // Cleared so that each end needs a LoadedMedia of its own. In the end sequence the
                // replay after the seek must therefore report LoadedMedia again.
                m_loaded = false;
            }
            if (s == QMediaPlayer::UnknownMediaStatus) {
                m_loading = false;
                m_loaded = false;
            }
            if (s == QMediaPlayer::NoMedia && m_player.duration() != 0)
                fault(QStringLiteral("duration not 0 at NoMedia"));
            checkGetters("mediaStatusChanged");
        });
        // QOverload picks the signal, since QMediaPlayer also has a getter named error().
        connect(&m_player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this,
                [this](QMediaPlayer::Error e) {
                    // The two strings go into one arg() call, so a percent sign in the error text
                    // is not taken for a placeholder.
                    m_log << QStringLiteral("error %1 %2 (%3)")
                                 .arg(int(e))
                                 .arg(m_player.errorString(), m_player.currentMedia().request().url().fileName());
                    // An error is no fault by itself. It is logged and counted, and the playlist
                    // sequence compares the count with the one bad entry it adds.
                    ++m_errors;
                });
    }

    // A command, then the getters against the signals it gave.
    void command(const char* name, const std::function<void()>& fn)
    {
        m_log << QString::fromLatin1(name);
        fn();
        checkGetters(name);
    }

    void setMedia(const QUrl& url)
    {
        // The flags are set before the player is called, because it may emit signals from within
        // setMedia(). The current URL must also be read before it is replaced.
        m_mediaSignalled = false;
        m_expectMediaSignal = m_player.currentMedia().request().url() != url;
        m_seeked = false;
        command("setMedia", [this, url] { m_player.setMedia(url); });
    }

    // Only fills m_steps. The lambdas run later from poll(), after this function has returned, so
    // they take the URLs and the folder by value.
    void build(const QString& sequence, const QDir& data)
    {
        const QUrl a = QUrl::fromLocalFile(data.filePath(QStringLiteral("tone.ogg")));
        const QUrl b = QUrl::fromLocalFile(data.filePath(QStringLiteral("tone.flac")));
        const QUrl longer = QUrl::fromLocalFile(data.filePath(QStringLiteral("long.mp3")));
        auto always = [] { return true; };
        // Makes a condition for a step. The state is tested too, so that a position left over from
        // earlier playback does not satisfy it.
        auto playedFor = [this](qint64 ms) {
            return [this, ms] { return m_player.state() == QMediaPlayer::PlayingState && m_player.position() >= ms; };
        };
        if (sequence == QLatin1String("playlist")) {
            // [A, missing, B]: both good entries play to their end.
            m_steps.push_back({always, [this, a, b, data] {
                                   // Created here and not in the constructor. The next step may
                                   // dereference m_playlist because steps run strictly in order.
                                   m_playlist = std::make_unique<QMediaPlaylist>();
                                   m_playlist->addMedia(a);
                                   m_playlist->addMedia(QUrl::fromLocalFile(data.filePath(QStringLiteral("none.ogg"))));
                                   m_playlist->addMedia(b);
                                   m_player.setPlaylist(m_playlist.get());
                                   command("play", [this] { m_player.play(); });
                               }});
            // A playlist that has run out reports index -1. A fresh one does too, so this relies
            // on play() in the step before having moved to the first entry. The act issues no
            // command but judges the totals: three entries, one of them missing, must give 2 ends
            // and 1 error. If the wait times out, these two checks are skipped.
            m_steps.push_back({[this] { return m_playlist->currentIndex() == -1; },
                               [this] {
                                   if (m_ends != 2)
                                       fault(QStringLiteral("playlist entry skipped"));
                                   if (m_errors != 1)
                                       fault(QStringLiteral("errors for one bad entry: %1").arg(m_errors));
                               },
                               20000});
        } else if (sequence == QLatin1String("switch")) {
            // setMedia(B); play() while A plays: B passes LoadedMedia.
            m_steps.push_back({always, [this, longer] {
                                   setMedia(longer);
                                   command("play", [this] { m_player.play(); });
                               }});
            // Switches while the first file is still playing. The last position is then 200 or
            // more, so the new file has to signal 0 before its own small positions, or they count
            // as going back.
            m_steps.push_back({playedFor(200), [this, a] {
                                   setMedia(a);
                                   command("play", [this] { m_player.play(); });
                               }});
            m_steps.push_back({[this] { return m_ends >= 1; }, [] {}});
        } else if (sequence == QLatin1String("stop")) {
            m_steps.push_back({always, [this, a] {
                                   setMedia(a);
                                   command("play", [this] { m_player.play(); });
                               }});
            m_steps.push_back({playedFor(300), [this] { command("stop", [this] { m_player.stop(); }); }});
            // After stop() the player must reach NoMedia, or the step times out. The play() that
            // follows has no setMedia() before it, so the player has to load the same file again
            // by itself and play it to the end.
            m_steps.push_back({[this] { return m_player.mediaStatus() == QMediaPlayer::NoMedia; },
                               [this] { command("play", [this] { m_player.play(); }); }});
            m_steps.push_back({[this] { return m_ends >= 1; }, [] {}});
        } else if (sequence == QLatin1String("unload")) {
            m_steps.push_back({always, [this, b] {
                                   setMedia(b);
                                   command("play", [this] { m_player.play(); });
                               }});
            m_steps.push_back({playedFor(300), [this] {
                                   // Unloading calls the player directly, past the setMedia()
                                   // helper, so the expectation left by the first step is
                                   // withdrawn here.
                                   m_expectMediaSignal = false;
                                   command("unload", [this] { m_player.setMedia(QMediaContent()); });
                               }});
            // Reaching NoMedia is all this step waits for. That the duration is 0 and seekable is
            // false by then is checked by the mediaStatusChanged handler and checkGetters().
            m_steps.push_back({[this] { return m_player.mediaStatus() == QMediaPlayer::NoMedia; }, [] {}});
        } else {  // end
            m_steps.push_back({always, [this, a] {
                                   setMedia(a);
                                   command("play", [this] { m_player.play(); });
                               }});
            // Seeks back after the end and plays again. m_seeked is set before setPosition(),
            // since the jump back to 500 may be signalled from inside that call. m_ends is not
            // reset, so the second end is awaited as a count of 2.
            m_steps.push_back({[this] { return m_ends >= 1; }, [this] {
                                   m_seeked = true;
                                   command("seek", [this] { m_player.setPosition(500); });
                                   command("play", [this] { m_player.play(); });
                               }});
            m_steps.push_back({[this] { return m_ends >= 2; }, [] {}});
        }
    }

    // Handles at most one step per tick, so the event loop gets a turn between two steps and
    // queued signals can arrive before the next condition is read.
    void poll()
    {
        if (m_next >= m_steps.size()) {
            finish();
            return;
        }
        Step& step = m_steps[m_next];
        // The condition is tested before the time, so a step that becomes ready late still acts. A
        // timeout abandons the steps that remain, as they build on this one.
        if (!step.ready()) {
            if (m_clock.elapsed() - m_stepStarted > step.timeoutMs) {
                fault(QStringLiteral("step %1 timed out").arg(m_next));
                finish();
            }
            return;
        }
        step.act();
        ++m_next;
        m_stepStarted = m_clock.elapsed();
    }

    // Reached once per run, because stopping the timer ends the polling. A run that timed out
    // comes through here as well and is counted in `runs`.
    void finish()
    {
        m_timer.stop();
        // What is left in the queue still counts.
        QTimer::singleShot(200, this, [this] {
            checkGetters("end");
            ++m_counts->runs;
            if (m_done)
                m_done();
        });
    }

    static constexpr int kLogLines = 400;
    Counts* m_counts;
    bool m_verbose;
    bool m_storm = false;
    QMediaPlayer m_player;
    std::unique_ptr<QMediaPlaylist> m_playlist;
    std::vector<Step> m_steps;
    size_t m_next = 0;
    qint64 m_stepStarted = 0;
    QElapsedTimer m_clock;
    QTimer m_timer;
    // Called last in finish(), after the counts are complete.
    std::function<void()> m_done;
    QStringList m_log;
    // The last signalled values. They start as what a fresh player should answer, so a getter that
    // differs before its first signal is a fault too.
    bool m_audio = false;
    bool m_seekable = false;
    qint64 m_duration = 0;
    qint64 m_position = 0;
    bool m_seeked = false;
    bool m_mediaSignalled = false;
    bool m_expectMediaSignal = false;
    bool m_loading = false;
    bool m_loaded = false;
    // Counts over the whole run, across changes of media.
    int m_ends = 0;
    int m_errors = 0;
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
    // Handles --help and unknown options itself by ending the process, so the code below sees
    // parsed options.
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "lumbrastress: give the folder of the fixtures\n");
        // Exit code 2 marks wrong usage and keeps it apart from 1, which means that faults were
        // found.
        return 2;
    }
    bool ok = false;
    const int runs = parser.value(QStringLiteral("runs")).toInt(&ok);
    const int players = parser.value(QStringLiteral("players")).toInt(&ok) * (ok ? 1 : 0);
    // toInt() gives 0 for text that is not a number, so `--runs abc` is refused here just like
    // `--runs 0`.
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
    // One sequence finishes completely before the next begins, each with its own counts and its
    // own pass through the event loop.
    for (const QString& sequence : sequences) {
        Counts counts;
        // Each of the players runs the sequence `runs` times, one run after
        // another; the players run at the same time.
        int active = players;
        // Sized once and not resized, because the lambdas reach their own entry by reference.
        // These locals outlive the callbacks, as exec() returns only after the last player is
        // done.
        std::vector<std::function<void(int)>> loops(static_cast<size_t>(players));
        std::vector<std::unique_ptr<Run>> current(static_cast<size_t>(players));
        for (int p = 0; p < players; ++p) {
            // `left` is the number of runs still to do. With 50 it starts a run for 50 down to 1
            // and cleans up at 0, so 4 players make 200 runs per sequence.
            loops[size_t(p)] = [&, p](int left) {
                if (left == 0) {
                    // Postponed because this is called from the last Run's own callback, and
                    // reset() deletes that Run. The player that brings `active` to 0 ends exec().
                    QTimer::singleShot(0, &app, [&, p] {
                        current[size_t(p)].reset();
                        if (--active == 0)
                            app.quit();
                    });
                    return;
                }
                // Postponed for the same reason: the assignment deletes the previous Run. The new
                // one is constructed first, so for a moment both players exist.
                QTimer::singleShot(0, &app, [&, p, left] {
                    current[size_t(p)] = std::make_unique<Run>(sequence, data, &counts, verbose);
                    current[size_t(p)]->start([&, p, left] { loops[size_t(p)](left - 1); });
                });
            };
            // Only queues the first run. Nothing starts before exec(), so the players begin
            // together.
            loops[size_t(p)](runs);
        }
        app.exec();
        int faults = 0;
        QStringList parts;
        // QMap iterates in key order, so the faults are listed alphabetically, for example "stop:
        // 200 runs, 3 faults; duration disagrees with its signal: 3".
        for (auto it = counts.faults.cbegin(); it != counts.faults.cend(); ++it) {
            parts << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
            faults += it.value();
        }
        std::printf("%s: %d runs, %d faults%s%s\n", qPrintable(sequence), counts.runs, faults,
                    parts.isEmpty() ? "" : "; ", qPrintable(parts.join(QStringLiteral("; "))));
        // Shows each result as soon as its sequence ends, also when the output goes to a pipe.
        std::fflush(stdout);
        total += faults;
    }
    return total == 0 ? 0 : 1;
}
