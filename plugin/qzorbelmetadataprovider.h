#ifndef QZORBELMETADATAPROVIDER_H
#define QZORBELMETADATAPROVIDER_H

#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtMultimedia/QMetaDataReaderControl>

class QZorbelPlayerSession;

// Metadata reader control: keeps the last complete tag map of the session,
// answers the picture and the current audio stream from the session itself
// and relays single tag changes.
class QZorbelMetaDataProvider : public QMetaDataReaderControl {
    Q_OBJECT
public:
    explicit QZorbelMetaDataProvider(QZorbelPlayerSession* session, QObject* parent = nullptr);

    bool isMetaDataAvailable() const override;
    QVariant metaData(const QString& key) const override;
    QStringList availableMetaData() const override;

    bool isWritable() const;

private Q_SLOTS:
    void updateData(QVariantMap metadata);

private:
    QVariantMap m_metadata;
    QZorbelPlayerSession* m_session;
};

#endif  // QZORBELMETADATAPROVIDER_H
