#include "qzorbelmediastream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileDevice>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

namespace {
// Random-access devices up to this size are copied at once: a copy of
// memory-backed data that takes a few milliseconds. Larger ones are streamed.
constexpr qint64 kCopyLimit = 8 * 1024 * 1024;
// Bytes read from the device at a time.
constexpr qint64 kChunk = 64 * 1024;
// Pipe capacity asked for; the system's default (64 KiB) stays if refused.
constexpr int kPipeSize = 256 * 1024;
// A device that has no data and emits no readyRead is asked again this often.
constexpr int kPollMs = 50;

QString fdPath(int fd)
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}
}  // namespace

QZorbelMediaStreamHandle QZorbelMediaStream::create(QIODevice* stream, const QUrl& url, QString* error)
{
    QZorbelMediaStreamHandle out(new QZorbelMediaStream);
    QIODevice* source = stream;
    if (!source) {
        out->m_resource = std::make_unique<QFile>(QLatin1Char(':') + url.path(QUrl::FullyDecoded));
        if (!out->m_resource->open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot open the resource %1").arg(url.toString());
            return nullptr;
        }
        source = out->m_resource.get();
    }
    if (!source->isOpen() || !source->isReadable()) {
        *error = QStringLiteral("The media stream is not open for reading");
        return nullptr;
    }

    // A file on disk, read from its start: the session reads the file itself.
    if (auto* file = qobject_cast<QFileDevice*>(source); file && !source->isSequential() && source->pos() == 0) {
        const QString name = file->fileName();
        if (!name.isEmpty() && !name.startsWith(QLatin1Char(':')) && QFile::exists(name)) {
            out->m_path = name;
            out->m_resource.reset();
            return out;
        }
    }

    if (!source->isSequential() && source->size() - source->pos() <= kCopyLimit) {
        // A memory file: it never has a name, needs no temporary folder and
        // goes with its last descriptor.
        const int fd = ::memfd_create("lumbra-stream", MFD_CLOEXEC);
        if (fd < 0) {
            *error = QStringLiteral("Cannot make a copy of the media stream: %1").arg(qt_error_string(errno));
            return nullptr;
        }
        out->m_copyFd = fd;
        const qint64 start = source->pos();
        const QByteArray bytes = source->read(source->size() - start);
        source->seek(start);
        if (bytes.isEmpty()) {
            *error = QStringLiteral("The media stream holds no data");
            return nullptr;
        }
        for (qint64 done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                *error = QStringLiteral("Cannot write the copy of the media stream: %1").arg(qt_error_string(errno));
                return nullptr;
            }
            done += n;
        }
        out->m_path = fdPath(fd);
        out->m_resource.reset();
        return out;
    }

    if (!out->startPipe(source, error))
        return nullptr;
    return out;
}

bool QZorbelMediaStream::startPipe(QIODevice* device, QString* error)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error =
            QStringLiteral("Cannot make a pipe for the media stream: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    ::fcntl(m_writeFd, F_SETFL, ::fcntl(m_writeFd, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_writeFd, F_SETPIPE_SZ, kPipeSize);
    m_path = fdPath(m_readFd);
    m_device = device;

    // Everything that touches the device runs in the device's thread.
    if (!m_resource)
        moveToThread(device->thread());
    connect(device, &QIODevice::readyRead, this, &QZorbelMediaStream::pump);
    connect(device, &QIODevice::readChannelFinished, this, [this] {
        m_inputFinished = true;
        pump();
    });
    connect(device, &QIODevice::aboutToClose, this, [this] {
        m_inputFinished = true;
        pump();
    });
    QMetaObject::invokeMethod(this, &QZorbelMediaStream::pump, Qt::QueuedConnection);
    return true;
}

// Moves what the device has into the pipe until the pipe is full (then the
// pipe's readiness calls again) or the device has nothing (then its
// readyRead, or the poll, calls again).
void QZorbelMediaStream::pump()
{
    if (m_writeFd < 0 || m_pumping)
        return;
    m_pumping = true;
    if (!m_writable) {
        m_writable = new QSocketNotifier(m_writeFd, QSocketNotifier::Write, this);
        connect(m_writable, &QSocketNotifier::activated, this, &QZorbelMediaStream::pump);
        m_poll = new QTimer(this);
        m_poll->setSingleShot(true);
        m_poll->setInterval(kPollMs);
        connect(m_poll, &QTimer::timeout, this, &QZorbelMediaStream::pump);
    }
    m_writable->setEnabled(false);
    for (;;) {
        if (m_pendingOffset < m_pending.size()) {
            const ssize_t n =
                ::write(m_writeFd, m_pending.constData() + m_pendingOffset, size_t(m_pending.size() - m_pendingOffset));
            if (n > 0) {
                m_pendingOffset += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                m_writable->setEnabled(true);
            else
                closeWriteEnd();
            break;
        }
        m_pending.clear();
        m_pendingOffset = 0;
        QIODevice* device = m_device.data();
        if (!device || !device->isOpen()) {
            closeWriteEnd();
            break;
        }
        QByteArray chunk(int(kChunk), Qt::Uninitialized);
        const qint64 n = device->read(chunk.data(), kChunk);
        if (n > 0) {
            chunk.truncate(int(n));
            m_pending = chunk;
            continue;
        }
        // A sequential device may have more later; the end is what it says
        // (finished, closed, failed), or the end of a random-access one.
        if (n < 0 || m_inputFinished || (!device->isSequential() && device->atEnd())) {
            closeWriteEnd();
            break;
        }
        m_poll->start();
        break;
    }
    m_pumping = false;
}

void QZorbelMediaStream::closeWriteEnd()
{
    if (m_writable)
        m_writable->setEnabled(false);
    if (m_poll)
        m_poll->stop();
    if (m_writeFd >= 0)
        ::close(m_writeFd);
    m_writeFd = -1;
    m_pending.clear();
    m_pendingOffset = 0;
}

void QZorbelMediaStreamRelease::operator()(QZorbelMediaStream* stream) const
{
    stream->release();
}

void QZorbelMediaStream::release()
{
    if (thread() == QThread::currentThread() || !thread()->isRunning())
        delete this;
    else
        deleteLater();
}

QZorbelMediaStream::~QZorbelMediaStream()
{
    delete m_writable;
    m_writable = nullptr;
    closeWriteEnd();
    if (m_readFd >= 0)
        ::close(m_readFd);
    if (m_copyFd >= 0)
        ::close(m_copyFd);
}
