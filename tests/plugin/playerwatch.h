#ifndef PLAYERWATCH_H
#define PLAYERWATCH_H

// Watches a QMediaPlayer as an application writer would: logs each signal
// beside the getters and reports each place where they disagree with Qt's
// player contract (a getter other than its last change signal said, a
// position that runs back, a media that ends without LoadedMedia, its
// status before its currentMediaChanged, seekable or a duration at NoMedia).
// Used by the plugin's tests and by lumbrastress.

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtMultimedia/QMediaPlayer>

#include <functional>

class PlayerWatch : public QObject {
public:
    PlayerWatch(QMediaPlayer* player, std::function<void(const QString& fault, const QStringList& log)> onFault)
        : m_player(*player), m_onFault(std::move(onFault))
    {
        watch();
    }

    // A command, then the getters against the signals it gave.
    void command(const char* name, const std::function<void()>& fn)
    {
        m_log << QString::fromLatin1(name);
        fn();
        checkGetters();
    }
    void setMedia(const QUrl& url)
    {
        m_mediaSignalled = false;
        m_expectMediaSignal = m_player.currentMedia().request().url() != url;
        m_seeked = false;
        command("setMedia", [this, url] { m_player.setMedia(url); });
    }
    void unload()
    {
        m_expectMediaSignal = false;
        command("unload", [this] { m_player.setMedia(QMediaContent()); });
    }
    void seek(qint64 ms)
    {
        m_seeked = true;
        command("seek", [this, ms] { m_player.setPosition(ms); });
    }
    void fault(const QString& what) { m_onFault(what, m_log); }

    // The getters against the last value their signals gave.
    void checkGetters()
    {
        // The last signals are enough to show a fault; a storm of signals
        // is a fault of its own.
        if (m_log.size() > kLogLines) {
            m_log.erase(m_log.begin(), m_log.begin() + (m_log.size() - kLogLines));
            if (!m_storm)
                fault(QStringLiteral("more than %1 signals in a run").arg(kLogLines));
            m_storm = true;
        }
        if (m_player.isAudioAvailable() != m_audio)
            fault(QStringLiteral("isAudioAvailable disagrees with its signal"));
        if (m_player.isSeekable() != m_seekable)
            fault(QStringLiteral("isSeekable disagrees with its signal"));
        if (m_player.duration() != m_duration)
            fault(QStringLiteral("duration disagrees with its signal"));
        if (m_player.state() == QMediaPlayer::StoppedState && m_player.position() != m_position)
            fault(QStringLiteral("position when stopped disagrees with its signal"));
        if (m_player.mediaStatus() == QMediaPlayer::NoMedia && m_player.isSeekable())
            fault(QStringLiteral("seekable at NoMedia"));
    }

    int ends = 0;    // EndOfMedia statuses
    int errors = 0;  // error signals
    const QStringList& log() const { return m_log; }

private:
    static constexpr int kLogLines = 400;
    void watch()
    {
        connect(&m_player, &QMediaPlayer::audioAvailableChanged, this, [this](bool a) {
            m_log << QStringLiteral("audio %1").arg(a);
            m_audio = a;
            checkGetters();
        });
        connect(&m_player, &QMediaPlayer::seekableChanged, this, [this](bool s) {
            m_log << QStringLiteral("seekable %1").arg(s);
            m_seekable = s;
            checkGetters();
        });
        connect(&m_player, &QMediaPlayer::durationChanged, this, [this](qint64 d) {
            m_log << QStringLiteral("duration %1").arg(d);
            m_duration = d;
            checkGetters();
        });
        connect(&m_player, &QMediaPlayer::positionChanged, this, [this](qint64 p) {
            // While playing without a seek, a position never goes back.
            if (p < m_position && p != 0 && !m_seeked)
                fault(QStringLiteral("position went back"));
            m_position = p;
            checkGetters();
        });
        connect(&m_player, &QMediaPlayer::currentMediaChanged, this, [this](const QMediaContent& m) {
            m_log << QStringLiteral("media %1").arg(m.request().url().fileName());
            m_mediaSignalled = true;
            checkGetters();
        });
        connect(&m_player, &QMediaPlayer::stateChanged, this, [this](QMediaPlayer::State s) {
            m_log << QStringLiteral("state %1").arg(int(s));
            checkGetters();
        });
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
            m_log << QStringLiteral("status %1").arg(int(s));
            if (s == QMediaPlayer::UnknownMediaStatus && !m_mediaSignalled && m_expectMediaSignal)
                fault(QStringLiteral("UnknownMediaStatus before currentMediaChanged"));
            if (s == QMediaPlayer::LoadedMedia)
                m_loaded = true;
            if (s == QMediaPlayer::EndOfMedia) {
                ++ends;
                if (!m_loaded)
                    fault(QStringLiteral("EndOfMedia without LoadedMedia"));
                m_loaded = false;
            }
            if (s == QMediaPlayer::UnknownMediaStatus) {
                m_loaded = false;
            }
            if (s == QMediaPlayer::NoMedia && m_player.duration() != 0)
                fault(QStringLiteral("duration not 0 at NoMedia"));
            checkGetters();
        });
        connect(&m_player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this,
                [this](QMediaPlayer::Error e) {
                    m_log << QStringLiteral("error %1 %2 (%3)")
                                 .arg(int(e))
                                 .arg(m_player.errorString(), m_player.currentMedia().request().url().fileName());
                    ++errors;
                });
    }

    QMediaPlayer& m_player;
    std::function<void(const QString&, const QStringList&)> m_onFault;
    QStringList m_log;
    bool m_storm = false;
    bool m_audio = false;
    bool m_seekable = false;
    qint64 m_duration = 0;
    qint64 m_position = 0;
    bool m_seeked = false;
    bool m_mediaSignalled = false;
    bool m_expectMediaSignal = false;
    bool m_loaded = false;
};

#endif  // PLAYERWATCH_H
