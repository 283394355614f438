#include "qzorbelplayerservice.h"
#include "qzorbellogging.h"

#include <cstring>

#include <QtCore/QDebug>
#include <QtMultimedia/QMediaPlayerControl>
#include <QtMultimedia/QMetaDataReaderControl>

#include "qzorbelmetadataprovider.h"
#include "qzorbelplayercontrol.h"
#include "qzorbelplayersession.h"

QZorbelPlayerService::QZorbelPlayerService(QMediaPlayer::Flags flags, QObject* parent) : QMediaService(parent)
{
    qCDebug(lcZorbelService) << "create in:" << flags;
    m_session = new QZorbelPlayerSession(flags, nullptr);
    // The controls connect to the session while it still belongs to this
    // thread; the automatic connections turn queued once it has moved.
    m_control = new QZorbelPlayerControl(m_session, this);
    m_metaDataProvider = new QZorbelMetaDataProvider(m_session, this);
    m_workerThread.start(QThread::NormalPriority);
    m_session->moveToThread(&m_workerThread);
}

QZorbelPlayerService::~QZorbelPlayerService()
{
    if (m_workerThread.isRunning()) {
        m_workerThread.exit(0);
        while (!m_workerThread.isFinished())
            QThread::msleep(1);
        m_workerThread.wait();
    }
    delete m_session;
    m_session = nullptr;
    // The worker thread object goes next, then the base class deletes the
    // control and the provider, its children.
}

QMediaControl* QZorbelPlayerService::requestControl(const char* name)
{
    if (name == nullptr)
        return nullptr;
    if (std::strcmp(name, QMediaPlayerControl_iid) == 0)
        return m_control;
    if (std::strcmp(name, QMetaDataReaderControl_iid) == 0)
        return m_metaDataProvider;
    return nullptr;
}

void QZorbelPlayerService::releaseControl(QMediaControl* control)
{
    Q_UNUSED(control)
}
