#ifndef QZORBELPLAYERSERVICEPLUGIN_H
#define QZORBELPLAYERSERVICEPLUGIN_H

#include <QtCore/QStringList>
#include <QtMultimedia/QMediaServiceProviderPlugin>

// Whether Qt's provider puts the plugin with key ownKey first among the
// plugins of one service, given the names of QT_MULTIMEDIA_PREFERRED_PLUGINS
// (in order) and the keys of the other plugins of that service. Qt moves,
// for each name from the last to the first, the first plugin whose key
// starts with it to the front.
bool qzorbelPreferredFirst(const QStringList& preferred, const QStringList& otherKeys, const QString& ownKey);

// Entry point of the plugin: Qt's media service provider finds it by its
// metadata and asks it for media player services.
class QZorbelPlayerServicePlugin : public QMediaServiceProviderPlugin,
                                   public QMediaServiceFeaturesInterface,
                                   public QMediaServiceSupportedFormatsInterface {
    Q_OBJECT
    Q_INTERFACES(QMediaServiceFeaturesInterface)
    Q_INTERFACES(QMediaServiceSupportedFormatsInterface)
    Q_PLUGIN_METADATA(IID QMediaServiceProviderFactoryInterface_iid FILE "lumbramediaplayer.json")

public:
    QMediaService* create(const QString& key) override;
    void release(QMediaService* service) override;
    QMediaServiceProviderHint::Features supportedFeatures(const QByteArray& service) const override;
    QMultimedia::SupportEstimate hasSupport(const QString& mimeType, const QStringList& codecs) const override;
    QStringList supportedMimeTypes() const override;

    void updateSupportedMimeTypes();

private:
    QStringList m_supportedMimeTypeSet;
};

#endif  // QZORBELPLAYERSERVICEPLUGIN_H
