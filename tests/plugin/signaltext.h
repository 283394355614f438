#ifndef SIGNALTEXT_H
#define SIGNALTEXT_H

// The short texts under which the plugin tests record a player's or a
// control's signals, so that recorders and expectations spell them alike.

#include <QtCore/QString>
#include <QtMultimedia/QMediaPlayer>

inline QString stateText(QMediaPlayer::State s)
{
    return QStringLiteral("state %1").arg(int(s));
}
inline QString statusText(QMediaPlayer::MediaStatus s)
{
    return QStringLiteral("status %1").arg(int(s));
}
inline QString positionText(qint64 p)
{
    return QStringLiteral("position %1").arg(p);
}
inline QString durationText(qint64 d)
{
    return QStringLiteral("duration %1").arg(d);
}

#endif
