#ifndef QZORBELMEDIASTREAM_H
#define QZORBELMEDIASTREAM_H

#include <memory>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

class QFile;
class QIODevice;
class QSocketNotifier;
class QTimer;
class QUrl;

// Turns a media stream (a QIODevice, or a qrc: resource) into a path that
// the player session opens like any file, without blocking the caller:
//  - a file device opened on a local file at its start: that file's path;
//  - a small random-access device: a copy in a memory file, which never has
//    a name, reached through /proc/self/fd;
//  - anything else (sequential devices, endless ones, large devices): a pipe
//    that this object fills from the device as data arrives, reading the
//    device only in the device's own thread. A pause of the device stalls
//    the reader of the pipe; the end or failure of the device closes it.
// Nothing of it stays on disk, even when the process is killed.
class QZorbelMediaStream;

// Owns a media stream; lets it go in the stream's own thread.
struct QZorbelMediaStreamRelease {
    void operator()(QZorbelMediaStream* stream) const;
};
using QZorbelMediaStreamHandle = std::unique_ptr<QZorbelMediaStream, QZorbelMediaStreamRelease>;

class QZorbelMediaStream : public QObject {
    Q_OBJECT
public:
    // stream may be null for a qrc: URL. Null and *error set when the stream
    // cannot be read.
    static QZorbelMediaStreamHandle create(QIODevice* stream, const QUrl& url, QString* error);
    ~QZorbelMediaStream() override;

    QString path() const { return m_path; }
    // Whether the path is a pipe fed from the device.
    bool isPipe() const { return m_writeFd >= 0 || m_readFd >= 0; }

private:
    friend struct QZorbelMediaStreamRelease;
    // Deletes the object in its own thread; callable from any thread.
    void release();

    QZorbelMediaStream() = default;
    bool startPipe(QIODevice* device, QString* error);
    void pump();
    void closeWriteEnd();

    QString m_path;
    int m_copyFd = -1;                  // the copy of a random-access device, a memory file
    std::unique_ptr<QFile> m_resource;  // a qrc: resource streamed through the pipe
    // Pipe: the read end stays open here for the object's life, so the
    // session can open it again after a restart and writes never raise
    // SIGPIPE; the write end closes at the device's end.
    int m_readFd = -1;
    int m_writeFd = -1;
    QPointer<QIODevice> m_device;
    QByteArray m_pending;  // read from the device, not yet in the pipe
    qint64 m_pendingOffset = 0;
    bool m_inputFinished = false;  // the device said it has no more to come
    bool m_pumping = false;
    QSocketNotifier* m_writable = nullptr;
    QTimer* m_poll = nullptr;
};

#endif  // QZORBELMEDIASTREAM_H
