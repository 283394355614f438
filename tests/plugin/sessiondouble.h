#ifndef SESSIONDOUBLE_H
#define SESSIONDOUBLE_H

// Test double of the player session: the same class and header as the real
// library, with an implementation that answers scripted values and records
// every call. Tests reach a session's script through script().

#include <functional>

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QPair>
#include <QtCore/QThread>
#include <QtCore/QVariant>

#include "qzorbelplayersession.h"

class QZorbelPlayerSessionPrivate {
public:
    static QZorbelPlayerSessionPrivate* of(QZorbelPlayerSession* session) { return session->d; }

    // Scripted answers of the queries.
    QMediaPlayer::Flags flags;
    QZorbelPlayerSession::PlayerState state = QZorbelPlayerSession::Idle;
    qint64 position = 0;
    qint64 duration = 0;
    int volume = 100;
    bool muted = false;
    bool seekable = false;
    bool audioAvailable = false;
    bool videoAvailable = false;
    QMediaTimeRange ranges;
    qreal rate = 1.0;
    int currentAudioStream = 0;
    QImage picture;
    QVariant metadataInvokeResult;

    // Calls received, in order. Guarded because the service test calls from
    // one thread while the session lives in another.
    mutable QMutex mutex;
    QList<QPair<QZorbelPlayerSession::MessageId, QVariant>> commands;
    int stopCalls = 0;
    QList<qint64> timeUpdates;
    QObject* videoOutput = nullptr;
    QList<QPair<QMediaPlayerExt::MetadataInvoke, QVariant>> metadataInvokes;
    mutable int pictureQueries = 0;
    mutable int audioStreamQueries = 0;

    // Runs at the start of the session's destructor.
    std::function<void()> onDestroy;
};

// The script of a session built by the double.
inline QZorbelPlayerSessionPrivate* script(QZorbelPlayerSession* session)
{
    return QZorbelPlayerSessionPrivate::of(session);
}

// The sessions alive right now, oldest first.
QList<QZorbelPlayerSession*> liveSessions();

#endif  // SESSIONDOUBLE_H
