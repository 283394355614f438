#ifndef QZORBELPLAYERSERVICE_H
#define QZORBELPLAYERSERVICE_H

#include <QtCore/QThread>
#include <QtMultimedia/QMediaPlayer>
#include <QtMultimedia/QMediaService>

class QZorbelPlayerControl;
class QZorbelPlayerSession;
class QZorbelMetaDataProvider;

// Media service of one media player: owns a player session on a worker
// thread of its own, the player control and the metadata provider.
class QZorbelPlayerService : public QMediaService {
    Q_OBJECT
public:
    explicit QZorbelPlayerService(QMediaPlayer::Flags flags, QObject* parent = nullptr);
    ~QZorbelPlayerService() override;

    QMediaControl* requestControl(const char* name) override;
    void releaseControl(QMediaControl* control) override;

private:
    QThread m_workerThread;
    QZorbelPlayerControl* m_control = nullptr;
    QZorbelPlayerSession* m_session = nullptr;
    QZorbelMetaDataProvider* m_metaDataProvider = nullptr;
};

#endif  // QZORBELPLAYERSERVICE_H
