// The metadata provider against the session double: the map rules and the
// two keys answered by the session.

#include <QtMultimedia/QMediaMetaData>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include "qzorbelmetadataprovider.h"
#include "sessiondouble.h"

// Checks how the provider turns the session's signals into metadata answers. Each test gets a new
// session and provider; it sets values on the double through s, emits a session signal and reads
// the provider. The session has two signals whose names differ in one letter's case:
// metadataChanged carries a whole map, metaDataChanged a single key and value.
class TestMetaDataProvider : public QObject {
    Q_OBJECT

private:
    QZorbelPlayerSession* session = nullptr;
    QZorbelMetaDataProvider* provider = nullptr;
    QZorbelPlayerSessionPrivate* s = nullptr;

    static QVariantMap sample()
    {
        // QVariantMap sorts by key, so the provider is expected to list these as
        // ContributingArtist, Duration, Title, whatever the order here.
        return QVariantMap{{QMediaMetaData::Title, QStringLiteral("Tone")},
                           {QMediaMetaData::ContributingArtist, QStringList{QStringLiteral("Artist")}},
                           {QMediaMetaData::Duration, qint64(1500)}};
    }

private Q_SLOTS:
    void init()
    {
        session = new QZorbelPlayerSession(QMediaPlayer::Flags());
        s = script(session);
        s->picture = QImage(4, 3, QImage::Format_RGB32);
        // QImage leaves new pixels uninitialised; the fill gives the picture comparisons defined
        // content.
        s->picture.fill(Qt::blue);
        // Not 0, so that it can be told from a failed conversion and from the 0 that a later test
        // puts in the map.
        s->currentAudioStream = 2;
        provider = new QZorbelMetaDataProvider(session);
    }
    void cleanup()
    {
        // The provider goes first, because it was built on the session.
        delete provider;
        delete session;
    }

    void beforeTheFirstUpdate()
    {
        QVERIFY(!provider->isMetaDataAvailable());
        QVERIFY(provider->availableMetaData().isEmpty());
        QVERIFY(!provider->metaData(QMediaMetaData::Title).isValid());
        QVERIFY(!provider->isWritable());
        // The session answers these two whatever the map holds.
        const QVariant picture = provider->metaData(QMediaMetaData::ThumbnailImage);
        QCOMPARE(picture.userType(), int(QMetaType::QImage));
        QCOMPARE(picture.value<QImage>(), s->picture);
        // One read asks the session once; keysAreCaseSensitive relies on the same counter staying
        // at 0.
        QCOMPARE(s->pictureQueries, 1);
        const QVariant stream = provider->metaData(QMediaMetaData::AudioStream);
        QCOMPARE(stream.userType(), int(QMetaType::Int));
        QCOMPARE(stream.toInt(), 2);
        QCOMPARE(s->audioStreamQueries, 1);
    }

    void updateReplacesTheWholeMap()
    {
        // metaDataChanged is overloaded, and the SIGNAL text picks the form without arguments.
        QSignalSpy changed(provider, SIGNAL(metaDataChanged()));
        emit session->metadataChanged(sample());
        QCOMPARE(changed.count(), 1);
        QVERIFY(provider->isMetaDataAvailable());
        QCOMPARE(provider->metaData(QMediaMetaData::Title).toString(), QStringLiteral("Tone"));
        QCOMPARE(provider->availableMetaData(),
                 (QStringList{QMediaMetaData::ContributingArtist, QMediaMetaData::Duration, QMediaMetaData::Title}));

        emit session->metadataChanged(QVariantMap{{QMediaMetaData::Genre, QStringLiteral("Test")}});
        QCOMPARE(changed.count(), 2);
        // The second map holds Genre alone, so a Title that survived would mean the maps were
        // merged.
        QVERIFY(!provider->metaData(QMediaMetaData::Title).isValid());
        QCOMPARE(provider->availableMetaData(), QStringList{QMediaMetaData::Genre});
    }

    void equalAndEmptyUpdatesStillSignal()
    {
        QSignalSpy changed(provider, SIGNAL(metaDataChanged()));
        emit session->metadataChanged(sample());
        emit session->metadataChanged(sample());
        QCOMPARE(changed.count(), 2);
        // An empty map counts as an update too: it signals, and it ends the availability.
        emit session->metadataChanged(QVariantMap());
        QCOMPARE(changed.count(), 3);
        QVERIFY(!provider->isMetaDataAvailable());
        QVERIFY(provider->availableMetaData().isEmpty());
    }

    void availabilityIsSignalledOnChange()
    {
        QSignalSpy available(provider, &QMetaDataReaderControl::metaDataAvailableChanged);
        emit session->metadataChanged(sample());
        emit session->metadataChanged(QVariantMap{{QMediaMetaData::Genre, QStringLiteral("Test")}});
        emit session->metadataChanged(QVariantMap());
        emit session->metadataChanged(QVariantMap());
        // Four updates give two signals: the sample turns availability on, Genre keeps it on, the
        // first empty map turns it off and the second changes nothing.
        QCOMPARE(available.count(), 2);
        QCOMPARE(available[0][0].toBool(), true);
        QCOMPARE(available[1][0].toBool(), false);
    }

    void singleChangeIsRelayedNotStored()
    {
        emit session->metadataChanged(sample());
        QSignalSpy single(provider, SIGNAL(metaDataChanged(QString, QVariant)));
        QSignalSpy whole(provider, SIGNAL(metaDataChanged()));
        emit session->metaDataChanged(QMediaMetaData::Title, QStringLiteral("Other"));
        QCOMPARE(single.count(), 1);
        QCOMPARE(single[0][0].toString(), QMediaMetaData::Title);
        QCOMPARE(single[0][1].toString(), QStringLiteral("Other"));
        QCOMPARE(whole.count(), 0);
        QCOMPARE(provider->metaData(QMediaMetaData::Title).toString(), QStringLiteral("Tone"));
    }

    void sessionKeysListedOnlyWhenInTheMap()
    {
        emit session->metadataChanged(sample());
        QVERIFY(!provider->availableMetaData().contains(QMediaMetaData::ThumbnailImage));
        QVERIFY(!provider->availableMetaData().contains(QMediaMetaData::AudioStream));
        // A stale map value never hides what the session says.
        QVariantMap map = sample();
        // A null image and stream 0 differ from the session's 4 by 3 picture and stream 2, so the
        // comparisons below show which source answered.
        map.insert(QMediaMetaData::ThumbnailImage, QImage());
        map.insert(QMediaMetaData::AudioStream, 0);
        emit session->metadataChanged(map);
        QVERIFY(provider->availableMetaData().contains(QMediaMetaData::ThumbnailImage));
        QVERIFY(provider->availableMetaData().contains(QMediaMetaData::AudioStream));
        QCOMPARE(provider->metaData(QMediaMetaData::ThumbnailImage).value<QImage>(), s->picture);
        QCOMPARE(provider->metaData(QMediaMetaData::AudioStream).toInt(), 2);
    }

    void keysAreCaseSensitive()
    {
        emit session->metadataChanged(sample());
        QVERIFY(!provider->metaData(QStringLiteral("title")).isValid());
        QVERIFY(!provider->metaData(QStringLiteral("thumbnailimage")).isValid());
        // The lower-case key was not passed to the session either, which the invalid result alone
        // would not show.
        QCOMPARE(s->pictureQueries, 0);
    }

    void updateLogLine()
    {
        // Must be registered before the update. QtTest fails the test if the line does not come,
        // and the digits stand for a source line number that may change.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^D/ZBProvider updateData\\(\\d+\\):updateData$"));
        emit session->metadataChanged(sample());
    }
};

QTEST_GUILESS_MAIN(TestMetaDataProvider)
#include "tst_zorbelmetadataprovider.moc"
