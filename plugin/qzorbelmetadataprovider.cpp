/*
 * Serves Qt's metadata queries from a map that updateData swaps whole, except for two keys that
 * are fetched from the session on every query.
 */
#include "qzorbelmetadataprovider.h"
#include "qzorbellogging.h"

#include <QtCore/QDebug>
#include <QtGui/QImage>
#include <QtMultimedia/QMediaMetaData>

#include "qmediaplayerext.h"
#include "qzorbelplayersession.h"

QZorbelMetaDataProvider::QZorbelMetaDataProvider(QZorbelPlayerSession* session, QObject* parent)
    : QMetaDataReaderControl(parent), m_session(session)
{
    // This signal and the next differ only in the case of one letter; this one carries the whole
    // map.
    connect(m_session, SIGNAL(metadataChanged(QVariantMap)), this, SLOT(updateData(QVariantMap)));
    connect(m_session, SIGNAL(metaDataChanged(QString, QVariant)), this, SIGNAL(metaDataChanged(QString, QVariant)));
}

bool QZorbelMetaDataProvider::isMetaDataAvailable() const
{
    return !m_metadata.isEmpty();
}

QVariant QZorbelMetaDataProvider::metaData(const QString& key) const
{
    // These two keys bypass the map, so availableMetaData lists them only if the map also holds
    // them.
    if (key == QMediaMetaData::ThumbnailImage)
        return QVariant::fromValue<QImage>(m_session->getID3Pic());
    if (key == QMediaMetaData::AudioStream)
        return QVariant::fromValue<int>(m_session->getCurrentAudioStream());
    return m_metadata.value(key);
}

QStringList QZorbelMetaDataProvider::availableMetaData() const
{
    return m_metadata.keys();
}

bool QZorbelMetaDataProvider::isWritable() const
{
    return false;
}

void QZorbelMetaDataProvider::updateData(QVariantMap metadata)
{
    qCDebug(lcZorbelProvider, "D/ZBProvider %s(%d):updateData", __FUNCTION__, __LINE__);
    // Taken before the map is replaced: going from no tags to three emits both signals, from three
    // to five only metaDataChanged.
    const bool wasAvailable = isMetaDataAvailable();
    m_metadata = metadata;
    emit metaDataChanged();
    if (isMetaDataAvailable() != wasAvailable)
        emit metaDataAvailableChanged(isMetaDataAvailable());
}
