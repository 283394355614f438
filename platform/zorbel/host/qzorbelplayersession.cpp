// Host player session on GStreamer's playbin.
//
// Threads: commands are queued to the session's own thread, where all work
// on the pipeline and every emission happens. GStreamer's bus messages are
// caught by a synchronous handler in whatever thread posts them and queued
// to the session's thread as well. Queries may come from any thread and
// read a snapshot kept under a mutex; the position alone is asked of the
// pipeline directly, which GStreamer allows from any thread.

#include "qzorbelplayersession.h"

#include "qzorbelsessionsnapshot.h"
#include "qzorbeltags.h"

#include <gst/gst.h>

#include <atomic>
#include <climits>
#include <memory>

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtMultimedia/QMediaMetaData>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

Q_LOGGING_CATEGORY(lcZorbelSession, "zorbel.session")

namespace {
// Environment variable naming the GStreamer audio sink, as a pipeline
// description ("fakesink sync=true", "alsasink device=null").
constexpr char kAudioSinkVariable[] = "ZORBEL_AUDIO_SINK";
constexpr char kDefaultAudioSink[] = "autoaudiosink";
constexpr int kFullBuffer = 100;

using MessagePtr = std::shared_ptr<GstMessage>;

qint64 toMs(gint64 ns)
{
    return ns < 0 ? 0 : qint64(ns / GST_MSECOND);
}

// fromSource: the source element posted it. A source that cannot deliver
// (a refused connection) reports only a generic stream failure.
int errorCodeFor(const GError* err, bool fromSource)
{
    if (err->domain == GST_STREAM_ERROR && err->code == GST_STREAM_ERROR_FAILED && fromSource)
        return QMediaPlayer::ResourceError;
    if (err->domain == GST_STREAM_ERROR)
        return QMediaPlayer::FormatError;
    if (err->domain == GST_CORE_ERROR && err->code == GST_CORE_ERROR_MISSING_PLUGIN)
        return QMediaPlayer::FormatError;
    return QMediaPlayer::ResourceError;
}
}  // namespace

class QZorbelPlayerSessionPrivate {
public:
    // What queries answer; written under the mutex, in the session's thread
    // and, for what a command states at once, by the caller of the command.
    using Snapshot = QZorbelSessionSnapshot;

    // What the session's thread has announced through signals, so that a
    // value the caller already wrote into the snapshot is still signalled.
    // The rate is also the one in effect for the session's own work.
    struct Announced {
        int volume = Snapshot::kMaxVolume;
        bool muted = false;
        qreal rate = 1.0;
        qint64 duration = 0;
    };

    // What the last play, pause or stop asked for.
    enum class Intent { None, Play, Pause };

    QZorbelPlayerSessionPrivate(QZorbelPlayerSession* session, QMediaPlayer::Flags playerFlags)
        : q(session), flags(playerFlags)
    {
    }

    bool playsNothing() const
    {
        return flags & (QMediaPlayer::Flags(QMediaPlayerExt::OnlyMetaData) |
                        QMediaPlayer::Flags(QMediaPlayerExt::VideoThumbnail));
    }

    void createPipeline();
    static GstBusSyncReply busSyncHandler(GstBus* bus, GstMessage* message, gpointer data);
    static void onElementSetup(GstElement* playbin, GstElement* element, gpointer data);
    static GstPadProbeReturn onParsedAudio(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    static void onSourceSetup(GstElement* playbin, GstElement* source, gpointer data);
    static GstPadProbeReturn onSourceEvent(GstPad* pad, GstPadProbeInfo* info, gpointer data);

    void tell(QZorbelPlayerSession::MessageId id, const QVariant& param);
    using Pending = Snapshot::Pending;
    void queueCommand(QZorbelPlayerSession::MessageId id, const QVariant& param, Pending pending);
    // Whether a play or pause was told before the caller had received the
    // failure of the run it was meant for, so that it does not start the
    // failed media again (and report its failure twice).
    bool toldBeforeFailure(unsigned toldAt) const { return failed && toldAt != failures.load(); }
    void handleCommand(QZorbelPlayerSession::MessageId id, const QVariant& param);
    void handleMessage(GstMessage* message, unsigned generation);

    void setMedia(const QString& location);
    void unload();
    void play();
    void pause();
    void stopPlayback();
    void seek(qint64 ms);
    void setRate(qreal rate);
    void setVolume(int volume);
    void setMuted(bool muted);
    void setAudioTrack(int track);
    void refreshDuration();
    qint64 queryDuration() const;

    void onPrerolled();
    void onEndOfStream();
    void onError(GstMessage* message);
    void onTags(GstMessage* message);

    void resetPipeline(GstState to = GST_STATE_READY);
    void clearMedia();
    void startPreroll(bool announceLoading = false);
    bool issueSeek(qint64 ms, qreal rate);
    void setState(QZorbelPlayerSession::PlayerState state, bool always = false);
    // The state the session's thread last announced.
    QZorbelPlayerSession::PlayerState sessionState() const
    {
        Snapshot::Locked lock(snap);
        return snap.fields(lock).state;
    }
    void refreshStreamInfo();
    void askForRanges();
    void readAudioCaps();
    guint nominalBitrate() const;
    void emitMetadataIfChanged();
    QVariantMap buildMetadata() const;
    void fail(int code, const QString& text);

    QZorbelPlayerSession* q;
    const QMediaPlayer::Flags flags;
    GstElement* playbin = nullptr;
    GstBus* bus = nullptr;
    std::atomic<bool> closing{false};
    // Messages posted before the last reset of the pipeline are stale.
    std::atomic<unsigned> generation{0};
    // Failures reported so far, and those whose error has reached the
    // caller's thread; a command carries the count its caller had seen.
    std::atomic<unsigned> failures{0};
    std::atomic<unsigned> failuresSeen{0};
    // Lives in the caller's thread: what is posted to it runs after the
    // signals queued to that thread before.
    QObject* callerContext = nullptr;
    // The bitrate of the first MPEG audio frame header the parser passed on,
    // written in a streaming thread.
    std::atomic<guint> frameBitrate{0};
    // Whether an HTTP source's server serves byte ranges: -1 not known (or
    // not HTTP), 0 no, 1 yes; written in a streaming thread.
    std::atomic<int> httpRanges{-1};
    // The server's first answer said nothing of ranges: ask once loaded.
    std::atomic<bool> httpAskRanges{false};
    // The URI handed to playbin, and what asks an HTTP server for a range.
    QByteArray currentUri;
    QNetworkAccessManager* network = nullptr;

    Snapshot snap;  // holds its own lock

    // Used only in the session's thread.
    Announced announced;
    bool hasMedia = false;
    bool loaded = false;  // prerolled since the media was set or restarted
    Intent intent = Intent::None;
    bool failed = false;  // an error was reported for the current run
    qint64 pendingSeek = -1;
    qint64 firstBitrate = -1;
    GstTagList* tags = nullptr;
    QVariantMap lastMetadata;
};

void QZorbelPlayerSessionPrivate::createPipeline()
{
    GError* err = nullptr;
    if (!gst_init_check(nullptr, nullptr, &err)) {
        qCWarning(lcZorbelSession, "GStreamer init failed: %s", err ? err->message : "unknown");
        g_clear_error(&err);
        return;
    }
    playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
        qCWarning(lcZorbelSession, "GStreamer element playbin is missing");
        return;
    }
    gst_object_ref_sink(playbin);

    GstElement* audioSink = nullptr;
    GstElement* videoSink = nullptr;
    if (playsNothing()) {
        audioSink = gst_element_factory_make("fakesink", nullptr);
        videoSink = gst_element_factory_make("fakesink", nullptr);
    } else {
        QByteArray description = qgetenv(kAudioSinkVariable).trimmed();
        if (description.isEmpty())
            description = kDefaultAudioSink;
        audioSink = gst_parse_bin_from_description(description.constData(), TRUE, &err);
        if (!audioSink) {
            qCWarning(lcZorbelSession, "%s=\"%s\" is not a usable sink (%s); using %s", kAudioSinkVariable,
                      description.constData(), err ? err->message : "unknown", kDefaultAudioSink);
            g_clear_error(&err);
            audioSink = gst_element_factory_make(kDefaultAudioSink, nullptr);
        }
        // Video is decoded but not shown: this session has no video output.
        videoSink = gst_element_factory_make("fakesink", nullptr);
        if (videoSink)
            g_object_set(videoSink, "sync", TRUE, nullptr);
    }
    if (audioSink)
        g_object_set(playbin, "audio-sink", audioSink, nullptr);
    if (videoSink)
        g_object_set(playbin, "video-sink", videoSink, nullptr);
    g_signal_connect(playbin, "element-setup", G_CALLBACK(&QZorbelPlayerSessionPrivate::onElementSetup), this);
    g_signal_connect(playbin, "source-setup", G_CALLBACK(&QZorbelPlayerSessionPrivate::onSourceSetup), this);

    bus = gst_element_get_bus(playbin);
    gst_bus_set_sync_handler(bus, &QZorbelPlayerSessionPrivate::busSyncHandler, this, nullptr);
}

// MPEG audio states its bitrate in every frame header, while the parser's
// tags give only a running average until playback has gone on for a while;
// the first header that the parser passes on is read instead.
void QZorbelPlayerSessionPrivate::onElementSetup(GstElement*, GstElement* element, gpointer data)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "mpegaudioparse") != 0)
        return;
    GstPad* src = gst_element_get_static_pad(element, "src");
    if (!src)
        return;
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, &QZorbelPlayerSessionPrivate::onParsedAudio, data, nullptr);
    gst_object_unref(src);
}

GstPadProbeReturn QZorbelPlayerSessionPrivate::onParsedAudio(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* d = static_cast<QZorbelPlayerSessionPrivate*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        d->frameBitrate.store(zorbel::mpegAudioFrameBitrate(map.data, map.size));
        gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_REMOVE;
}

// An HTTP source may claim to seek while its server ignores byte ranges
// (the seek then fails with an error); the server's response headers,
// which the source sends downstream as a sticky event, tell.
void QZorbelPlayerSessionPrivate::onSourceSetup(GstElement*, GstElement* source, gpointer data)
{
    auto* d = static_cast<QZorbelPlayerSessionPrivate*>(data);
    d->httpRanges.store(-1);
    d->httpAskRanges.store(false);
    GstPad* src = gst_element_get_static_pad(source, "src");
    if (!src)
        return;
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &QZorbelPlayerSessionPrivate::onSourceEvent, data,
                      nullptr);
    gst_object_unref(src);
}

GstPadProbeReturn QZorbelPlayerSessionPrivate::onSourceEvent(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    const GstStructure* s = event ? gst_event_get_structure(event) : nullptr;
    if (!s || !gst_structure_has_name(s, "http-headers"))
        return GST_PAD_PROBE_OK;
    guint status = 0;
    gst_structure_get_uint(s, "http-status-code", &status);
    bool ranges = status == 206;
    bool stated = false;  // an Accept-Ranges header came
    const GstStructure* headers = nullptr;
    const GValue* value = gst_structure_get_value(s, "response-headers");
    if (value && GST_VALUE_HOLDS_STRUCTURE(value))
        headers = gst_value_get_structure(value);
    for (int i = 0; headers && i < gst_structure_n_fields(headers); ++i) {
        const gchar* name = gst_structure_nth_field_name(headers, i);
        if (g_ascii_strcasecmp(name, "Accept-Ranges") != 0)
            continue;
        const GValue* field = gst_structure_get_value(headers, name);
        const gchar* text = field && G_VALUE_HOLDS_STRING(field) ? g_value_get_string(field) : nullptr;
        stated = true;
        if (text && g_ascii_strcasecmp(text, "bytes") == 0)
            ranges = true;
    }
    auto* d = static_cast<QZorbelPlayerSessionPrivate*>(data);
    d->httpRanges.store(ranges ? 1 : 0);
    // A whole answer that says nothing of ranges: only a range request tells.
    d->httpAskRanges.store(!ranges && !stated && status == 200);
    return GST_PAD_PROBE_OK;
}

// A handler that drops a message owns it: every path gives up the reference,
// the queued ones by the holder that goes with the message.
GstBusSyncReply QZorbelPlayerSessionPrivate::busSyncHandler(GstBus*, GstMessage* message, gpointer data)
{
    MessagePtr held(message, gst_message_unref);
    auto* d = static_cast<QZorbelPlayerSessionPrivate*>(data);
    if (d->closing.load())
        return GST_BUS_DROP;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_STATE_CHANGED:
    case GST_MESSAGE_ASYNC_DONE:
        if (GST_MESSAGE_SRC(message) != GST_OBJECT(d->playbin))
            return GST_BUS_DROP;
        break;
    case GST_MESSAGE_EOS:
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_WARNING:
    case GST_MESSAGE_TAG:
    case GST_MESSAGE_BUFFERING:
    case GST_MESSAGE_DURATION_CHANGED:
    case GST_MESSAGE_LATENCY: break;
    default: return GST_BUS_DROP;
    }
    const unsigned generation = d->generation.load();
    QMetaObject::invokeMethod(
        d->q, [d, held, generation] { d->handleMessage(held.get(), generation); }, Qt::QueuedConnection);
    return GST_BUS_DROP;
}

// Runs in the caller's thread: what the command states goes into the
// snapshot at once, so that the queries answer the command just given; the
// pipeline follows in the session's thread.
void QZorbelPlayerSessionPrivate::tell(QZorbelPlayerSession::MessageId id, const QVariant& param)
{
    const bool unloading = id == QZorbelPlayerSession::SetMedia && param.toString().isEmpty();
    Pending pending = Pending::Nothing;
    {
        Snapshot::Locked lock(snap);
        pending = snap.tell(lock, id, param, playsNothing());
    }
    // Unloading empties the metadata for this thread's receivers at once.
    if (unloading)
        emit q->metadataChanged(QVariantMap());
    queueCommand(id, param, pending);
}

void QZorbelPlayerSessionPrivate::queueCommand(QZorbelPlayerSession::MessageId id, const QVariant& param,
                                               Pending pending)
{
    if (!callerContext)
        callerContext = new QObject;
    const unsigned toldAt = failuresSeen.load();
    QMetaObject::invokeMethod(
        q,
        [this, id, param, pending, toldAt] {
            const bool startsRun = id == QZorbelPlayerSession::Play || id == QZorbelPlayerSession::Pause;
            if (startsRun && toldBeforeFailure(toldAt)) {
                qCDebug(lcZorbelSession, "command %d told before the media failed; ignored", int(id));
                {
                    Snapshot::Locked lock(snap);
                    snap.handled(lock, pending);
                }
                // What the caller answered for the command gives way to
                // the failure again.
                setState(QZorbelPlayerSession::Stopped, true);
                return;
            }
            handleCommand(id, param);
            Snapshot::Locked lock(snap);
            snap.handled(lock, pending);
        },
        Qt::QueuedConnection);
}

void QZorbelPlayerSessionPrivate::handleCommand(QZorbelPlayerSession::MessageId id, const QVariant& param)
{
    switch (id) {
    case QZorbelPlayerSession::SetMedia: setMedia(param.toString()); break;
    case QZorbelPlayerSession::SetPlaybackRate: setRate(param.toReal()); break;
    case QZorbelPlayerSession::Seek: seek(param.toLongLong()); break;
    case QZorbelPlayerSession::Play: play(); break;
    case QZorbelPlayerSession::Pause: pause(); break;
    case QZorbelPlayerSession::Stop: stopPlayback(); break;
    case QZorbelPlayerSession::SetVolume: setVolume(param.toInt()); break;
    case QZorbelPlayerSession::SetMuted: setMuted(param.toBool()); break;
    case QZorbelPlayerSession::ChangeAudioTrack: setAudioTrack(param.toInt()); break;
    case QZorbelPlayerSession::TimeUpdate: refreshDuration(); break;
    case QZorbelPlayerSession::SetResumeData: {
        bool ok = false;
        const qint64 ms = param.toLongLong(&ok);
        if (ok && ms >= 0)
            seek(ms);
        else
            qCDebug(lcZorbelSession) << "resume data is not a position:" << param;
        break;
    }
    default: qCDebug(lcZorbelSession, "message %d is not supported", int(id)); break;
    }
}

void QZorbelPlayerSessionPrivate::handleMessage(GstMessage* message, unsigned messageGeneration)
{
    if (messageGeneration != generation.load())
        return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_STATE_CHANGED: {
        GstState oldState, newState, pending;
        gst_message_parse_state_changed(message, &oldState, &newState, &pending);
        // Only what the last command asked for counts; a transition that a
        // later pause or play has overtaken is not announced.
        if (newState == GST_STATE_PLAYING && intent == Intent::Play) {
            setState(Snapshot::playingState(announced.rate));
        } else if (newState == GST_STATE_PAUSED && oldState == GST_STATE_PLAYING && pending == GST_STATE_VOID_PENDING &&
                   intent == Intent::Pause) {
            setState(QZorbelPlayerSession::Paused);
        }
        break;
    }
    case GST_MESSAGE_ASYNC_DONE: onPrerolled(); break;
    case GST_MESSAGE_EOS: onEndOfStream(); break;
    case GST_MESSAGE_ERROR: onError(message); break;
    case GST_MESSAGE_WARNING: {
        GError* err = nullptr;
        gst_message_parse_warning(message, &err, nullptr);
        qCWarning(lcZorbelSession, "GStreamer warning: %s", err ? err->message : "unknown");
        g_clear_error(&err);
        break;
    }
    case GST_MESSAGE_TAG: onTags(message); break;
    case GST_MESSAGE_BUFFERING: {
        gint percent = 0;
        gst_message_parse_buffering(message, &percent);
        emit q->bufferingProgressChanged(percent);
        break;
    }
    case GST_MESSAGE_DURATION_CHANGED: refreshDuration(); break;
    case GST_MESSAGE_LATENCY: gst_bin_recalculate_latency(GST_BIN(playbin)); break;
    default: break;
    }
}

void QZorbelPlayerSessionPrivate::resetPipeline(GstState to)
{
    gst_element_set_state(playbin, to);
    // Whatever the old run posted before this point is stale.
    generation.fetch_add(1);
    loaded = false;
    Snapshot::Locked lock(snap);
    snap.resetPipeline(lock);
}

// announceLoading: new media is announced as loading even when the media
// before was still loading, so that every media passes Loading.
void QZorbelPlayerSessionPrivate::startPreroll(bool announceLoading)
{
    failed = false;
    {
        // A restart begins at the start, or where a seek meanwhile asked for.
        Snapshot::Locked lock(snap);
        snap.restart(lock, pendingSeek);
    }
    setState(QZorbelPlayerSession::Loading, announceLoading);
    if (gst_element_set_state(playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        // The element that refused has posted its error by now, and it is
        // queued ahead of this check; a refusal without one still fails.
        const unsigned at = generation.load();
        QMetaObject::invokeMethod(
            q,
            [this, at] {
                if (at == generation.load() && !failed) {
                    resetPipeline(GST_STATE_NULL);
                    fail(QMediaPlayer::ResourceError, QStringLiteral("The media cannot be opened"));
                }
            },
            Qt::QueuedConnection);
    }
}

void QZorbelPlayerSessionPrivate::clearMedia()
{
    hasMedia = false;
    intent = Intent::None;
    pendingSeek = -1;
    firstBitrate = -1;
    frameBitrate.store(0);
    if (tags)
        gst_tag_list_unref(tags);
    tags = nullptr;

    Snapshot::Fields old;
    {
        Snapshot::Locked lock(snap);
        old = snap.clearMedia(lock);
    }
    if (announced.duration != 0) {
        announced.duration = 0;
        emit q->durationChanged(0);
    }
    if (old.seekable)
        emit q->seekableChanged(false);
    if (old.audioAvailable)
        emit q->audioAvailableChanged(false);
    if (old.videoAvailable)
        emit q->videoAvailableChanged(false);
    emitMetadataIfChanged();
}

void QZorbelPlayerSessionPrivate::setMedia(const QString& location)
{
    if (!playbin) {
        fail(QMediaPlayer::ResourceError, QStringLiteral("GStreamer playbin is not available"));
        return;
    }
    if (location.isEmpty()) {
        unload();
        return;
    }
    resetPipeline();
    clearMedia();

    // A URL with a scheme goes to GStreamer whole; anything else is a path.
    QByteArray uri;
    const QByteArray utf8 = location.toUtf8();
    if (!location.startsWith(QLatin1Char('/')) && gst_uri_is_valid(utf8.constData())) {
        gchar* protocol = gst_uri_get_protocol(utf8.constData());
        const bool supported = gst_uri_protocol_is_supported(GST_URI_SRC, protocol);
        const QString scheme = QString::fromUtf8(protocol);
        g_free(protocol);
        if (!supported) {
            fail(QMediaPlayer::ResourceError, QStringLiteral("No GStreamer source reads %1: URLs").arg(scheme));
            return;
        }
        uri = utf8;
    } else {
        GError* err = nullptr;
        gchar* fromPath = gst_filename_to_uri(QFile::encodeName(location).constData(), &err);
        if (!fromPath) {
            fail(QMediaPlayer::ResourceError,
                 QStringLiteral("Invalid media path %1: %2").arg(location, QString::fromUtf8(err ? err->message : "")));
            g_clear_error(&err);
            return;
        }
        uri = fromPath;
        g_free(fromPath);
    }
    g_object_set(playbin, "uri", uri.constData(), nullptr);
    currentUri = uri;
    hasMedia = true;
    startPreroll(true);
}

void QZorbelPlayerSessionPrivate::unload()
{
    resetPipeline(GST_STATE_NULL);
    clearMedia();
    failed = false;
    setState(QZorbelPlayerSession::Idle);
}

void QZorbelPlayerSessionPrivate::play()
{
    if (!hasMedia) {
        qCDebug(lcZorbelSession, "play without media ignored");
        return;
    }
    if (playsNothing()) {
        qCDebug(lcZorbelSession, "play ignored: this session only reads metadata");
        return;
    }
    intent = Intent::Play;
    if (loaded) {
        gst_element_set_state(playbin, GST_STATE_PLAYING);
    } else if (sessionState() != QZorbelPlayerSession::Loading) {
        // Stopped, finished or failed: start the media again from its
        // beginning (or from a seek made meanwhile).
        startPreroll();
    }
}

void QZorbelPlayerSessionPrivate::pause()
{
    if (!hasMedia || playsNothing())
        return;
    intent = Intent::Pause;
    if (loaded) {
        // A prerolled pipeline pauses at once.
        gst_element_set_state(playbin, GST_STATE_PAUSED);
        setState(QZorbelPlayerSession::Paused);
    } else if (sessionState() != QZorbelPlayerSession::Loading) {
        startPreroll();
    }
}

void QZorbelPlayerSessionPrivate::stopPlayback()
{
    intent = Intent::None;
    pendingSeek = -1;
    if (!hasMedia)
        return;  // nothing to stop; the session stays idle
    if (playbin)
        resetPipeline();
    {
        Snapshot::Locked lock(snap);
        snap.stopped(lock);
    }
    setState(QZorbelPlayerSession::Stopped);
}

bool QZorbelPlayerSessionPrivate::issueSeek(qint64 ms, qreal rate)
{
    const auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    const gint64 at = gint64(ms) * GST_MSECOND;
    if (rate > 0)
        return gst_element_seek(playbin, rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, at, GST_SEEK_TYPE_NONE,
                                GST_CLOCK_TIME_NONE);
    return gst_element_seek(playbin, rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_SET, at);
}

void QZorbelPlayerSessionPrivate::seek(qint64 ms)
{
    ms = qMax<qint64>(ms, 0);
    {
        Snapshot::Locked lock(snap);
        if ((loaded || snap.fields(lock).atEnd) && !snap.fields(lock).seekable) {
            qCDebug(lcZorbelSession, "seek to %lld ms refused: the source cannot seek", static_cast<long long>(ms));
            return;
        }
        ms = snap.clampSeek(lock, ms);
    }
    if (!loaded) {
        // Kept for the next start; for whoever watches, it is applied.
        pendingSeek = ms;
        bool current = false;  // nothing later was told meanwhile
        {
            Snapshot::Locked lock(snap);
            current = snap.holdSeek(lock, ms);
        }
        if (hasMedia && current)
            emit q->positionChanged(ms);
        return;
    }
    {
        Snapshot::Locked lock(snap);
        snap.beginSeek(lock, ms);
    }
    if (!issueSeek(ms, announced.rate)) {
        qCDebug(lcZorbelSession, "seek to %lld ms refused", static_cast<long long>(ms));
        Snapshot::Locked lock(snap);
        snap.seekRefused(lock);
    }
}

void QZorbelPlayerSessionPrivate::setRate(qreal rate)
{
    if (rate == 0 || rate != rate) {
        qCDebug(lcZorbelSession) << "playback rate" << rate << "ignored";
        return;
    }
    if (loaded) {
        gint64 ns = 0;
        const qint64 at = gst_element_query_position(playbin, GST_FORMAT_TIME, &ns) ? toMs(ns) : 0;
        if (!issueSeek(at, rate)) {
            qCDebug(lcZorbelSession) << "playback rate" << rate << "refused";
            Snapshot::Locked lock(snap);
            snap.setRate(lock, announced.rate);
            return;
        }
    }
    {
        Snapshot::Locked lock(snap);
        snap.setRate(lock, rate);
    }
    if (announced.rate != rate) {
        announced.rate = rate;
        emit q->playbackRateChanged(rate);
    }
    const auto state = sessionState();
    if (state == QZorbelPlayerSession::Playing ||
        (state >= QZorbelPlayerSession::FastBackward && state <= QZorbelPlayerSession::SlowForward))
        setState(Snapshot::playingState(rate));
}

void QZorbelPlayerSessionPrivate::setVolume(int volume)
{
    volume = qBound(0, volume, Snapshot::kMaxVolume);
    if (playbin)
        g_object_set(playbin, "volume", double(volume) / Snapshot::kMaxVolume, nullptr);
    if (announced.volume != volume) {
        announced.volume = volume;
        emit q->volumeChanged(volume);
    }
}

void QZorbelPlayerSessionPrivate::setMuted(bool muted)
{
    if (playbin)
        g_object_set(playbin, "mute", gboolean(muted), nullptr);
    if (announced.muted != muted) {
        announced.muted = muted;
        emit q->mutedStateChanged(muted);
    }
}

void QZorbelPlayerSessionPrivate::setAudioTrack(int track)
{
    int tracks = 0;
    {
        Snapshot::Locked lock(snap);
        tracks = snap.fields(lock).audioCount;
    }
    if (track < 0 || track >= tracks) {
        qCDebug(lcZorbelSession, "audio track %d does not exist (%d tracks)", track, tracks);
        return;
    }
    g_object_set(playbin, "current-audio", gint(track), nullptr);
    {
        Snapshot::Locked lock(snap);
        snap.setCurrentAudio(lock, track);
    }
    readAudioCaps();
    emit q->metaDataChanged(QMediaMetaData::AudioStream, QVariant::fromValue<int>(track));
}

guint QZorbelPlayerSessionPrivate::nominalBitrate() const
{
    const guint fromTags = tags ? zorbel::nominalBitrateFromTags(tags) : 0;
    return fromTags > 0 ? fromTags : frameBitrate.load();
}

qint64 QZorbelPlayerSessionPrivate::queryDuration() const
{
    gint64 ns = -1;
    if (gst_element_query_duration(playbin, GST_FORMAT_TIME, &ns) && ns >= 0)
        return toMs(ns);
    // Some parsers (MP3 without a frame count) learn the duration only while
    // playing; until then estimate it from the stream's size and bitrate.
    guint bitrate = nominalBitrate();
    if (bitrate == 0 && firstBitrate > 0)
        bitrate = guint(firstBitrate);
    gint64 bytes = -1;
    if (bitrate > 0 && gst_element_query_duration(playbin, GST_FORMAT_BYTES, &bytes) && bytes > 0 &&
        bytes < (G_MAXINT64 / 8000))
        return qint64(bytes * 8000 / bitrate);
    return -1;
}

void QZorbelPlayerSessionPrivate::refreshDuration()
{
    if (!loaded)
        return;
    const qint64 ms = queryDuration();
    if (ms < 0)
        return;
    {
        Snapshot::Locked lock(snap);
        snap.setDuration(lock, ms);
    }
    if (announced.duration != ms) {
        announced.duration = ms;
        emit q->durationChanged(ms);
    }
}

// The negotiated format of the current audio track.
void QZorbelPlayerSessionPrivate::readAudioCaps()
{
    gint current = -1;
    g_object_get(playbin, "current-audio", &current, nullptr);
    GstPad* pad = nullptr;
    g_signal_emit_by_name(playbin, "get-audio-pad", qMax(current, 0), &pad);
    int rate = 0;
    int channels = 0;
    if (pad) {
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            const GstStructure* s = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
            if (s) {
                gst_structure_get_int(s, "rate", &rate);
                gst_structure_get_int(s, "channels", &channels);
            }
            gst_caps_unref(caps);
        }
        gst_object_unref(pad);
    }
    Snapshot::Locked lock(snap);
    snap.setAudioFormat(lock, rate, channels);
}

void QZorbelPlayerSessionPrivate::refreshStreamInfo()
{
    const qint64 duration = qMax<qint64>(queryDuration(), 0);
    gboolean canSeek = FALSE;
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
    if (gst_element_query(playbin, query))
        gst_query_parse_seeking(query, nullptr, &canSeek, nullptr, nullptr);
    gst_query_unref(query);
    const bool seekable = canSeek != FALSE && httpRanges.load() != 0;
    gint audioCount = 0;
    gint videoCount = 0;
    gint currentAudio = -1;
    g_object_get(playbin, "n-audio", &audioCount, "n-video", &videoCount, "current-audio", &currentAudio, nullptr);

    Snapshot::Fields old;
    {
        Snapshot::Locked lock(snap);
        old = snap.setStreamInfo(lock, {duration, seekable, audioCount, videoCount, currentAudio});
    }
    readAudioCaps();
    if (announced.duration != duration) {
        announced.duration = duration;
        emit q->durationChanged(duration);
    }
    if (old.seekable != seekable)
        emit q->seekableChanged(seekable);
    if (old.audioAvailable != (audioCount > 0))
        emit q->audioAvailableChanged(audioCount > 0);
    if (old.videoAvailable != (videoCount > 0))
        emit q->videoAvailableChanged(videoCount > 0);
    if (old.audioCount != audioCount)
        emit q->mediaMessageChanged(QMediaPlayerExt::AudioTracksChanged, QVariant::fromValue<int>(audioCount));
}

// A server that answered the whole file without a word on ranges may still
// serve them: one range request of a single byte tells, and a 206 answer is
// the proof. The answer counts only for the media and run it was asked for.
void QZorbelPlayerSessionPrivate::askForRanges()
{
    const QUrl url = QUrl::fromEncoded(currentUri);
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return;
    if (!network)
        network = new QNetworkAccessManager(q);
    QNetworkRequest request(url);
    request.setRawHeader("Range", "bytes=0-0");
    QNetworkReply* reply = network->get(request);
    const unsigned at = generation.load();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, q, [this, reply, at] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->abort();
        if (status != 206 || at != generation.load() || !loaded)
            return;
        qCDebug(lcZorbelSession, "the server serves ranges (206 without Accept-Ranges)");
        httpRanges.store(1);
        refreshStreamInfo();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void QZorbelPlayerSessionPrivate::onPrerolled()
{
    if (loaded) {
        // A seek or a change of rate has completed.
        gint64 ns = 0;
        qint64 ms;
        {
            Snapshot::Locked lock(snap);
            ms = snap.fields(lock).position;
        }
        if (gst_element_query_position(playbin, GST_FORMAT_TIME, &ns))
            ms = toMs(ns);
        {
            Snapshot::Locked lock(snap);
            if (!snap.completeSeek(lock, ms))
                return;  // a later seek or stop is on its way; its position stands
        }
        emit q->positionChanged(ms);
        return;
    }
    loaded = true;
    {
        Snapshot::Locked lock(snap);
        snap.prerolled(lock);
    }
    refreshStreamInfo();
    if (httpAskRanges.exchange(false))
        askForRanges();
    bool wantsThumbnail = false;
    {
        Snapshot::Locked lock(snap);
        wantsThumbnail = snap.fields(lock).videoAvailable && snap.fields(lock).picture.isNull();
    }
    if ((flags & QMediaPlayer::Flags(QMediaPlayerExt::VideoThumbnail)) && wantsThumbnail) {
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBx", "pixel-aspect-ratio",
                                            GST_TYPE_FRACTION, 1, 1, nullptr);
        GstSample* sample = nullptr;
        g_signal_emit_by_name(playbin, "convert-sample", caps, &sample);
        gst_caps_unref(caps);
        if (sample) {
            const QImage picture = zorbel::imageFromRawSample(sample);
            gst_sample_unref(sample);
            Snapshot::Locked lock(snap);
            snap.setPicture(lock, picture);
        } else {
            qCDebug(lcZorbelSession, "no video frame for a thumbnail");
        }
    }
    // A seek made before the duration was known goes no further than the
    // end, and none where the source cannot seek.
    if (pendingSeek >= 0) {
        const qint64 asked = pendingSeek;
        qint64 at = asked;
        bool seekable = false;
        bool told = false;  // a later seek is on its way; its target stands
        {
            Snapshot::Locked lock(snap);
            seekable = snap.fields(lock).seekable;
            if (!seekable)
                at = 0;
            else if (snap.fields(lock).duration > 0)
                at = qMin(at, snap.fields(lock).duration);
            told = !snap.settlePendingSeek(lock, at);
        }
        pendingSeek = seekable ? at : -1;
        if (at != asked && !told)
            emit q->positionChanged(at);
    }
    // The metadata goes first, so that whoever sees the media loaded finds it.
    emitMetadataIfChanged();
    setState(QZorbelPlayerSession::Loaded);
    emit q->bufferingProgressChanged(kFullBuffer);

    if (pendingSeek >= 0 || announced.rate != 1.0) {
        const qint64 at = pendingSeek >= 0 ? pendingSeek : 0;
        pendingSeek = -1;
        {
            Snapshot::Locked lock(snap);
            snap.pinAt(lock, at);
        }
        if (!issueSeek(at, announced.rate)) {
            Snapshot::Locked lock(snap);
            snap.seekRefused(lock);
        }
    }
    if (intent == Intent::Play)
        gst_element_set_state(playbin, GST_STATE_PLAYING);
    else if (intent == Intent::Pause)
        setState(QZorbelPlayerSession::Paused);
}

void QZorbelPlayerSessionPrivate::onEndOfStream()
{
    gint64 ns = 0;
    qint64 end;
    {
        // Never before a position already reported.
        Snapshot::Locked lock(snap);
        end = snap.endPosition(lock);
    }
    if (gst_element_query_position(playbin, GST_FORMAT_TIME, &ns))
        end = qMax(end, toMs(ns));
    // Reverse play ends at the start.
    if (announced.rate < 0)
        end = 0;
    intent = Intent::None;
    resetPipeline();
    {
        // Finished: the position stays at the end until the next start. The
        // state is not announced; the end of playback is the news.
        Snapshot::Locked lock(snap);
        snap.finish(lock, end);
    }
    emit q->playbackComplete();
}

void QZorbelPlayerSessionPrivate::onError(GstMessage* message)
{
    GError* err = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &err, &debug);
    GstElement* source = nullptr;
    g_object_get(playbin, "source", &source, nullptr);
    const bool fromSource = source && GST_MESSAGE_SRC(message) == GST_OBJECT(source);
    if (source)
        gst_object_unref(source);
    const int code = err ? errorCodeFor(err, fromSource) : int(QMediaPlayer::ResourceError);
    const QString text = QString::fromUtf8(err ? err->message : "unknown error");
    qCWarning(lcZorbelSession, "GStreamer error: %s (%s)", err ? err->message : "unknown", debug ? debug : "");
    g_clear_error(&err);
    g_free(debug);
    if (failed)
        return;  // the first error of a run is the one that counts
    // Down to NULL, so that the next start builds its source afresh.
    resetPipeline(GST_STATE_NULL);
    fail(code, text);
}

void QZorbelPlayerSessionPrivate::fail(int code, const QString& text)
{
    failed = true;
    failures.fetch_add(1);
    intent = Intent::None;
    {
        Snapshot::Locked lock(snap);
        snap.enterState(lock, QZorbelPlayerSession::Stopped, true);
    }
    emit q->error(code, text);
    emit q->stateChanged(QZorbelPlayerSession::Stopped);
    // The caller has seen the failure once the error signal has reached its
    // thread: what it tells from then on is meant for the failed media.
    if (!callerContext || callerContext->thread() == QThread::currentThread())
        failuresSeen.fetch_add(1);
    else
        QMetaObject::invokeMethod(
            callerContext, [this] { failuresSeen.fetch_add(1); }, Qt::QueuedConnection);
}

void QZorbelPlayerSessionPrivate::onTags(GstMessage* message)
{
    GstTagList* received = nullptr;
    gst_message_parse_tag(message, &received);
    if (!received)
        return;
    if (!tags)
        tags = gst_tag_list_new_empty();
    gst_tag_list_insert(tags, received, GST_TAG_MERGE_REPLACE);

    guint bitrate = 0;
    if (firstBitrate < 0 && gst_tag_list_get_uint(received, GST_TAG_BITRATE, &bitrate))
        firstBitrate = bitrate;

    GstSample* sample = nullptr;
    if (gst_tag_list_get_sample(received, GST_TAG_IMAGE, &sample) ||
        gst_tag_list_get_sample(received, GST_TAG_PREVIEW_IMAGE, &sample)) {
        const QImage picture = zorbel::imageFromSample(sample);
        gst_sample_unref(sample);
        if (!picture.isNull()) {
            Snapshot::Locked lock(snap);
            snap.setPicture(lock, picture);
        }
    }
    gst_tag_list_unref(received);
    if (loaded)
        emitMetadataIfChanged();
}

QVariantMap QZorbelPlayerSessionPrivate::buildMetadata() const
{
    QVariantMap map;
    if (tags)
        zorbel::insertTagMetadata(tags, map);
    // The stream's nominal bitrate; a running estimate would change while
    // playing and differ from what the file states. Where the file states
    // none (lossless codecs, most VBR files), the average over the whole
    // file from its size and duration. An MP4 container states its average.
    qint64 bitrate = nominalBitrate();
    if (bitrate == 0 && tags)
        bitrate = zorbel::containerBitrateFromTags(tags);
    qint64 durationMs = 0;
    {
        Snapshot::Locked lock(snap);
        durationMs = snap.fields(lock).duration;
    }
    gint64 bytes = -1;
    if (bitrate == 0 && durationMs > 0 && playbin && gst_element_query_duration(playbin, GST_FORMAT_BYTES, &bytes) &&
        bytes > 0 && bytes < G_MAXINT64 / 8000)
        bitrate = bytes * 8000 / durationMs;
    if (bitrate > 0 && bitrate <= INT_MAX)
        map.insert(QMediaMetaData::AudioBitRate, int(bitrate));

    Snapshot::Locked lock(snap);
    if (snap.fields(lock).duration > 0)
        map.insert(QMediaMetaData::Duration, snap.fields(lock).duration);
    if (snap.fields(lock).audioCount > 0)
        map.insert(QMediaMetaData::AudioStream, snap.fields(lock).currentAudio);
    if (snap.fields(lock).sampleRate > 0)
        map.insert(QMediaMetaData::SampleRate, snap.fields(lock).sampleRate);
    if (snap.fields(lock).channelCount > 0)
        map.insert(QMediaMetaData::ChannelCount, snap.fields(lock).channelCount);
    if (!snap.fields(lock).picture.isNull()) {
        map.insert(QMediaMetaData::ThumbnailImage, snap.fields(lock).picture);
        map.insert(QMediaMetaData::CoverArtImage, snap.fields(lock).picture);
    }
    return map;
}

void QZorbelPlayerSessionPrivate::emitMetadataIfChanged()
{
    const QVariantMap map = buildMetadata();
    if (map == lastMetadata)
        return;
    lastMetadata = map;
    emit q->metadataChanged(map);
}

void QZorbelPlayerSessionPrivate::setState(QZorbelPlayerSession::PlayerState state, bool always)
{
    {
        Snapshot::Locked lock(snap);
        if (!snap.enterState(lock, state, always))
            return;
    }
    emit q->stateChanged(state);
}

// ---------------------------------------------------------------------------

QZorbelPlayerSession::QZorbelPlayerSession(QMediaPlayer::Flags flags, QObject* parent)
    : QObject(parent), d(new QZorbelPlayerSessionPrivate(this, flags))
{
    registerMetaTypes();
    d->createPipeline();
}

QZorbelPlayerSession::~QZorbelPlayerSession()
{
    d->closing.store(true);
    if (d->playbin) {
        // Stops every streaming thread; nothing posts after this.
        gst_element_set_state(d->playbin, GST_STATE_NULL);
        gst_bus_set_sync_handler(d->bus, nullptr, nullptr, nullptr);
        gst_object_unref(d->bus);
        gst_object_unref(d->playbin);
    }
    if (d->tags)
        gst_tag_list_unref(d->tags);
    // Its replies reach into d.
    delete d->network;
    d->network = nullptr;
    if (d->callerContext) {
        if (d->callerContext->thread() == QThread::currentThread())
            delete d->callerContext;
        else
            d->callerContext->deleteLater();
    }
    delete d;
}

void QZorbelPlayerSession::registerMetaTypes()
{
    qRegisterMetaType<QZorbelPlayerSession::PlayerState>();
    qRegisterMetaType<QZorbelPlayerSession::MessageId>();
    QMediaPlayerExt::registerMetaTypes();
}

QMediaPlayer::Flags QZorbelPlayerSession::flags() const
{
    return d->flags;
}

QZorbelPlayerSession::PlayerState QZorbelPlayerSession::state() const
{
    QZorbelSessionSnapshot::Locked lock(d->snap);
    return d->snap.answeredState(lock);
}

qint64 QZorbelPlayerSession::position() const
{
    {
        QZorbelSessionSnapshot::Locked lock(d->snap);
        if (!d->snap.readsPipeline(lock))
            return d->snap.fields(lock).position;
    }
    gint64 ns = 0;
    const bool read = gst_element_query_position(d->playbin, GST_FORMAT_TIME, &ns);
    QZorbelSessionSnapshot::Locked lock(d->snap);
    return d->snap.answerPosition(lock, read, read ? toMs(ns) : 0);
}

qint64 QZorbelPlayerSession::duration() const
{
    QZorbelSessionSnapshot::Locked lock(d->snap);
    return d->snap.fields(lock).duration;
}

int QZorbelPlayerSession::volume() const
{
    QZorbelSessionSnapshot::Locked lock(d->snap);
    return d->snap.fields(lock).volume;
}

bool QZorbelPlayerSession::isMuted() const
{
    QZorbelSessionSnapshot::Locked lock(d->snap);
    return d->snap.fields(lock).muted;
}

bool QZorbelPlayerSession::isSeekable() const
{
    QZorbelSessionSnapshot::Locked lock(d->snap);
    return d->snap.fields(lock).seekable;
}

bool QZorbelPlayerSession::isAudioAvailable() const
{
    QZorbelSessionSnapshot::Locked lock(d->snap);
    return d->snap.fields(lock).audioAvailable;
}

bool QZorbelPlayerSession::isVideoAvailable() const
{
    QZorbelSessionSnapshot::Locked lock(d->snap);
    return d->snap.fields(lock).videoAvailable;
}

QMediaTimeRange QZorbelPlayerSession::availablePlaybackRanges() const
{
    QZorbelSessionSnapshot::Locked lock(d->snap);
    if (d->snap.fields(lock).seekable && d->snap.fields(lock).duration > 0)
        return QMediaTimeRange(0, d->snap.fields(lock).duration);
    return QMediaTimeRange();
}

qreal QZorbelPlayerSession::playbackRate() const
{
    QZorbelSessionSnapshot::Locked lock(d->snap);
    return d->snap.fields(lock).rate;
}

int QZorbelPlayerSession::getCurrentAudioStream() const
{
    QZorbelSessionSnapshot::Locked lock(d->snap);
    return d->snap.fields(lock).currentAudio;
}

QImage QZorbelPlayerSession::getID3Pic() const
{
    QZorbelSessionSnapshot::Locked lock(d->snap);
    return d->snap.fields(lock).picture;
}

void QZorbelPlayerSession::manageActList(MessageId msgid, QVariant param)
{
    d->tell(msgid, param);
}

void QZorbelPlayerSession::stop()
{
    d->tell(Stop, QVariant());
}

void QZorbelPlayerSession::timeUpdate(qint64 position)
{
    d->queueCommand(TimeUpdate, QVariant::fromValue(position), QZorbelPlayerSessionPrivate::Pending::Nothing);
}

void QZorbelPlayerSession::setVideoOutput(QObject* output)
{
    qCDebug(lcZorbelSession) << "video output" << output << "noted; this session renders no video";
    QZorbelSessionSnapshot::Locked lock(d->snap);
    d->snap.setVideoOutput(lock, output);
}

QVariant QZorbelPlayerSession::metadataInvoke(QMediaPlayerExt::MetadataInvoke request, QVariant argument)
{
    int audioCount = 0;
    {
        QZorbelSessionSnapshot::Locked lock(d->snap);
        audioCount = d->snap.fields(lock).audioCount;
    }
    switch (request) {
    case QMediaPlayerExt::AudioTrackCount: return QVariant::fromValue<int>(audioCount);
    case QMediaPlayerExt::AudioTrackInfo: {
        bool ok = false;
        const int track = argument.toInt(&ok);
        if (!ok || track < 0 || track >= audioCount || !d->playbin)
            return QVariant();
        GstTagList* trackTags = nullptr;
        g_signal_emit_by_name(d->playbin, "get-audio-tags", gint(track), &trackTags);
        QVariantMap info;
        if (trackTags) {
            const QString language = zorbel::tagString(trackTags, GST_TAG_LANGUAGE_CODE, 0);
            const QString codec = zorbel::tagString(trackTags, GST_TAG_AUDIO_CODEC, 0);
            if (!language.isEmpty())
                info.insert(QStringLiteral("language"), language);
            if (!codec.isEmpty())
                info.insert(QStringLiteral("codec"), codec);
            gst_tag_list_unref(trackTags);
        }
        return info;
    }
    }
    return QVariant();
}
