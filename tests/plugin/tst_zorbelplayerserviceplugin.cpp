// The plugin object (with the session double) and the metadata embedded in
// the built plugin file.

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QPluginLoader>
#include <QtMultimedia/QMediaPlayerControl>
#include <QtTest/QtTest>

#include "logcapture.h"
#include "qmediaplayerext.h"
#include "qzorbelplayerservice.h"
#include "qzorbelplayerserviceplugin.h"
#include "sessiondouble.h"

// The instance function that the plugin metadata macro provides.
extern "C" QObject* qt_plugin_instance();

// Drives the service plugin as Qt would: it creates services by key, asks for features and
// formats, casts to the plugin interfaces, calls the exported instance function and reads the
// metadata of the built file. The creation tests see results through the log lines held by a
// LogCapture and through liveSessions(), the list of sessions now alive. That list is shared by
// the tests, so a created service has to be released before its test ends, or the next check for
// an empty list fails. The order of preferred plugins is checked through a free function, without
// a plugin object.
class TestServicePlugin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void createByKey_data()
    {
        // A row pairs a key with the session flags it should lead to. The plain player key gives
        // 0, and a hint glued to it gives that hint's flag, such as 0x08 for OnlyMetaData.
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("flags");  // -1: no service
        const QString player = QStringLiteral(Q_MEDIASERVICE_MEDIAPLAYER);
        QTest::newRow("player") << player << 0;
        QTest::newRow("metadata only") << player + "QMediaServiceProviderHint::OnlyMetaData" << 0x08;
        QTest::newRow("thumbnail") << player + "QMediaServiceProviderHint::VideoThumbnail" << 0x10;
        // The hint has to follow the service key directly: one space or slash between them already
        // means no service.
        QTest::newRow("separator space") << player + " QMediaServiceProviderHint::OnlyMetaData" << -1;
        QTest::newRow("separator slash") << player + "/QMediaServiceProviderHint::VideoThumbnail" << -1;
        // Letter case counts in both halves of the key, the service name here and the hint in the
        // next row.
        QTest::newRow("upper case") << player.toUpper() << -1;
        QTest::newRow("hint case") << player + "QMediaServiceProviderHint::onlymetadata" << -1;
        // The plugin's metadata lists this service too (see metadataOfTheBuiltPlugin), yet
        // create() is expected to return null for it.
        QTest::newRow("metadata service") << QStringLiteral(Q_MEDIASERVICE_METADATA) << -1;
        QTest::newRow("camera") << QStringLiteral(Q_MEDIASERVICE_CAMERA) << -1;
        QTest::newRow("empty") << QString() << -1;
    }
    void createByKey()
    {
        QFETCH(QString, key);
        QFETCH(int, flags);
        QZorbelPlayerServicePlugin plugin;
        // The capture has to exist before create() runs, because the lines checked below are
        // logged during that call.
        LogCapture capture;
        QMediaService* service = plugin.create(key);
        const QStringList lines = capture.lines();
        // Guards the indexes 0 to 2 used below; more lines than three are accepted.
        QVERIFY(lines.size() >= 3);
        QVERIFY(
            QRegularExpression("^Dcreate\\(\\d+\\):ZorbelPlayer version num:1\\.1\\.1603$").match(lines[0]).hasMatch());
        QVERIFY2(QRegularExpression("^Dcreate\\(\\d+\\):ZorbelPlayer version info:"
                                    "BuildTime:\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,Commit:\\S+$")
                     .match(lines[1])
                     .hasMatch(),
                 qPrintable(lines[1]));
        // The number in parentheses may be anything, so it is cut from the line itself: from
        // "create(46):creat key:x" the first section() leaves "46):creat key:x" and the second
        // "46". The two-argument arg() fills both places in one pass, so a percent sign in a key
        // is not taken for a placeholder.
        QCOMPARE(
            lines[2],
            QStringLiteral("D/ZBPlugin create(%1):creat key:%2").arg(lines[2].section('(', 1).section(')', 0, 0), key));
        // The log is checked before this branch because a refused key must be logged like an
        // accepted one.
        if (flags < 0) {
            QVERIFY(service == nullptr);
            QVERIFY(liveSessions().isEmpty());
            return;
        }
        QVERIFY(service != nullptr);
        QVERIFY(qobject_cast<QZorbelPlayerService*>(service));
        // Without a parent nothing else deletes the service, so it lives until release() is
        // called.
        QVERIFY(service->parent() == nullptr);
        QCOMPARE(liveSessions().size(), 1);
        QCOMPARE(int(liveSessions().first()->flags()), flags);
        plugin.release(service);
        QVERIFY(liveSessions().isEmpty());
    }

    void everyCreateIsAFreshService()
    {
        QZorbelPlayerServicePlugin plugin;
        LogCapture capture;
        QMediaService* a = plugin.create(QStringLiteral(Q_MEDIASERVICE_MEDIAPLAYER));
        QMediaService* b = plugin.create(QStringLiteral(Q_MEDIASERVICE_MEDIAPLAYER));
        QVERIFY(a && b && a != b);
        QCOMPARE(capture.matching("creat key:").size(), 2);
        QCOMPARE(capture.matching("version num:").size(), 2);
        QCOMPARE(capture.matching("version info:").size(), 2);
        // Releasing one leaves the other working.
        QMediaControl* control = b->requestControl(QMediaPlayerControl_iid);
        // The control of b was fetched while both services lived; the same pointer must come back
        // once a is gone.
        plugin.release(a);
        QCOMPARE(b->requestControl(QMediaPlayerControl_iid), control);
        plugin.release(b);
        // Releasing null must do nothing.
        plugin.release(nullptr);
        QVERIFY(liveSessions().isEmpty());
    }

    // Qt's order of the plugins of a service under
    // QT_MULTIMEDIA_PREFERRED_PLUGINS, with the stock GStreamer plugin (key
    // "gstreamer") beside ours.
    void preferredPluginsOrder_data()
    {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<bool>("first");
        const QStringList stock{QStringLiteral("gstreamer")};
        QTest::newRow("ours named") << QStringList{"lumbramediaplayer"} << stock << true;
        // An entry fits a plugin whose key starts with it: "lumbra" fits "lumbramediaplayer",
        // while the longer "lumbramediaplayer2" below does not.
        QTest::newRow("a prefix of ours") << QStringList{"lumbra"} << stock << true;
        QTest::newRow("stock named") << QStringList{"gstreamer"} << stock << false;
        QTest::newRow("stock before ours") << QStringList{"gstreamer", "lumbramediaplayer"} << stock << false;
        QTest::newRow("ours before stock") << QStringList{"lumbramediaplayer", "gstreamer"} << stock << true;
        // An entry that fits no plugin is passed over, and the next one decides.
        QTest::newRow("an unknown name first") << QStringList{"nosuch", "lumbramediaplayer"} << stock << true;
        QTest::newRow("letter case differs") << QStringList{"LumbraMediaPlayer"} << stock << false;
        QTest::newRow("a longer name") << QStringList{"lumbramediaplayer2"} << stock << false;
        // "l" starts both "lumbramediaplayer" and "lgst"; in such a tie ours is not first.
        QTest::newRow("a name fitting both") << QStringList{"l"} << QStringList{"lgst"} << false;
        QTest::newRow("nothing named") << QStringList{} << stock << false;
    }
    void preferredPluginsOrder()
    {
        QFETCH(QStringList, preferred);
        QFETCH(QStringList, others);
        QFETCH(bool, first);
        QCOMPARE(qzorbelPreferredFirst(preferred, others, QStringLiteral("lumbramediaplayer")), first);
    }

    void featuresAndSupport()
    {
        QZorbelPlayerServicePlugin plugin;
        QCOMPARE(int(plugin.supportedFeatures(Q_MEDIASERVICE_MEDIAPLAYER)), 5);
        // The answer does not depend on the service name.
        QCOMPARE(int(plugin.supportedFeatures("anything")), 5);
        QCOMPARE(plugin.hasSupport(QStringLiteral("audio/mp3"), {}), QMultimedia::MaybeSupported);
        QCOMPARE(plugin.hasSupport(QStringLiteral("text/plain"), {QStringLiteral("none")}),
                 QMultimedia::MaybeSupported);
    }

    void mimeTypes()
    {
        QZorbelPlayerServicePlugin plugin;
        // The list stays empty until updateSupportedMimeTypes() fills it.
        QVERIFY(plugin.supportedMimeTypes().isEmpty());
        const QStringList expected{"video/avi",
                                   "video/x-matroska",
                                   "video/mpeg",
                                   "video/quicktime",
                                   "video/mp4",
                                   "video/3gpp",
                                   "video/x-ms-asf",
                                   "video/x-ms-wmv",
                                   "video/m2ts",
                                   "video/flv",
                                   "video/rmvb",
                                   "video/x-ms-vob",
                                   "audio/x-pn-realaudio",
                                   "audio/mp3",
                                   "audio/ac3",
                                   "audio/dts",
                                   "audio/x-ms-wma",
                                   "audio/pcm",
                                   "audio/adpcm",
                                   "audio/x-aac",
                                   "audio/ogg",
                                   "audio/cook"};
        plugin.updateSupportedMimeTypes();
        QCOMPARE(plugin.supportedMimeTypes(), expected);
        // A second update must replace the list, not append to it: 22 entries, not 44. The
        // comparison also fixes their order.
        plugin.updateSupportedMimeTypes();
        QCOMPARE(plugin.supportedMimeTypes().size(), 22);
        QCOMPARE(plugin.supportedMimeTypes(), expected);
    }

    void interfaces()
    {
        QZorbelPlayerServicePlugin plugin;
        QObject* object = &plugin;
        QVERIFY(qobject_cast<QMediaServiceFeaturesInterface*>(object));
        QVERIFY(qobject_cast<QMediaServiceSupportedFormatsInterface*>(object));
        QVERIFY(qobject_cast<QMediaServiceProviderFactoryInterface*>(object));
        QVERIFY(object->qt_metacast(QMediaServiceFeaturesInterface_iid));
        QVERIFY(object->qt_metacast(QMediaServiceSupportedFormatsInterface_iid));
        // The cast by name has to accept the bare class name as well as the interface identifier
        // used above.
        QVERIFY(object->qt_metacast("QMediaServiceFeaturesInterface"));
        QVERIFY(object->qt_metacast("QMediaServiceSupportedFormatsInterface"));
        // An equal count means the plugin adds no signals, slots or invokable methods to those of
        // QObject.
        QCOMPARE(object->metaObject()->methodCount(), QObject::staticMetaObject.methodCount());
    }

    void instanceFunctionKeepsOneObject()
    {
        QObject* first = qt_plugin_instance();
        QVERIFY(qobject_cast<QZorbelPlayerServicePlugin*>(first));
        // A repeated call must hand back the same object, so the test does not delete it.
        QCOMPARE(qt_plugin_instance(), first);
    }

    void metadataOfTheBuiltPlugin()
    {
        // The metadata is read from the file without creating the plugin object. The macro must be
        // a string literal, as QStringLiteral requires.
        QPluginLoader loader(QStringLiteral(LUMBRA_PLUGIN_FILE));
        const QJsonObject meta = loader.metaData();
        QCOMPARE(meta.value("IID").toString(), QStringLiteral(QMediaServiceProviderFactoryInterface_iid));
        QCOMPARE(meta.value("className").toString(), QStringLiteral("QZorbelPlayerServicePlugin"));
        const QJsonObject data = meta.value("MetaData").toObject();
        // JSON arrays compare element by element, so an extra key or another order fails.
        QCOMPARE(data.value("Keys").toArray(), QJsonArray{QStringLiteral("lumbramediaplayer")});
        QCOMPARE(data.value("Services").toArray(),
                 (QJsonArray{QStringLiteral(Q_MEDIASERVICE_MEDIAPLAYER), QStringLiteral(Q_MEDIASERVICE_METADATA)}));
    }
};

// Runs on a QCoreApplication, so no display is needed. The include below brings in the moc output
// for the Q_OBJECT class defined in this .cpp.
QTEST_GUILESS_MAIN(TestServicePlugin)
#include "tst_zorbelplayerserviceplugin.moc"
