/*
 * Defines the audio-track metadata key and has each extended control register the extension
 * enumerations as it is constructed.
 */
#include "qmediaplayerext.h"

namespace QMediaMetaData {
const QString AudioStream = QStringLiteral("AudioStream");
}

void QMediaPlayerExt::registerMetaTypes()
{
    qRegisterMetaType<QMediaPlayerExt::MediaInvoke>();
    qRegisterMetaType<QMediaPlayerExt::MetadataInvoke>();
    qRegisterMetaType<QMediaPlayerExt::MediaMessage>();
}

QMediaPlayerControlExt::QMediaPlayerControlExt(QObject* parent) : QMediaPlayerControl(parent)
{
    // A queued connection to mediaMessageChanged can carry its enum argument only once that type
    // is registered.
    QMediaPlayerExt::registerMetaTypes();
}

QMediaPlayerControlExt::~QMediaPlayerControlExt() = default;
