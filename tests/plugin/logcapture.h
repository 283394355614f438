/*
 * Records what passes through Qt's message handler during an object's lifetime, for a test to
 * search. The static handler reaches the object through one shared pointer, so only one may live
 * at a time. A mutex guards the list because messages can come from any thread; they are not
 * passed on to the previous handler.
 */
#ifndef LOGCAPTURE_H
#define LOGCAPTURE_H

// Collects the lines written through Qt's message handler while it lives.

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

class LogCapture {
public:
    LogCapture()
    {
        // Set before the handler is installed, so that the first message finds its object.
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }

    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }
    QStringList matching(const QString& part) const { return lines().filter(part); }

private:
    static LogCapture*& current()
    {
        static LogCapture* instance = nullptr;
        return instance;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        LogCapture* self = current();
        if (!self)
            return;
        QMutexLocker lock(&self->m_mutex);
        self->m_lines.append(message);
    }

    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

#endif  // LOGCAPTURE_H
