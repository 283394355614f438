#!/bin/sh
# Players that Qt applications make without flags, on a host that also has
# Qt's stock GStreamer plugin: with QT_MULTIMEDIA_PREFERRED_PLUGINS naming
# ours, qmlscene's Audio item, a flag-less QMediaPlayer (lumbraplay) and Qt's
# example player are served by our control; without it, the flag-less player
# gets the stock plugin.
# usage: check-qt-players.sh PLUGIN_DIR LUMBRAPLAY MEDIA QT_PLUGIN_DIR QT_EXAMPLES_DIR
set -u
plugins=$1 lumbraplay=$2 media=$3 qtplugins=$4 qtexamples=$5
fail() { echo "check-qt-players: $*" >&2; exit 1; }
export QT_PLUGIN_PATH="$plugins" QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
stock=$qtplugins/mediaservice/libgstmediaplayer.so

# Programs built without the sanitizers of a sanitizer build's plugin load
# their runtimes first (LUMBRA_FOREIGN_PRELOAD, a colon-separated list), and
# their own leaks are not ours to report.
foreign_env=
if [ -n "${LUMBRA_FOREIGN_PRELOAD:-}" ]; then
  foreign_env="LD_PRELOAD=$LUMBRA_FOREIGN_PRELOAD ASAN_OPTIONS=detect_leaks=0"
fi
# Seconds a program may take, longer under an emulator or a sanitizer.
limit=$((30 * ${LUMBRA_TEST_TIME_FACTOR:-1}))

# Our plugin writes its creation line, and our control its lines, to Qt's log.
served() { echo "$1" | grep -q "creat key:org.qt-project.qt.mediaplayer" && echo "$1" | grep -q "D/ZBControl"; }

out=$(QT_MULTIMEDIA_PREFERRED_PLUGINS=lumbramediaplayer "$lumbraplay" "$media" 2>&1)
echo "$out" | grep -q "control QZorbelPlayerControl" || fail "a flag-less player did not get our control: $out"
echo "$out" | grep -q "status EndOfMedia" || fail "a flag-less player did not play to the end: $out"

if [ -f "$stock" ]; then
  out=$(env -u QT_MULTIMEDIA_PREFERRED_PLUGINS "$lumbraplay" "$media" 2>&1)
  echo "$out" | grep -q "control QZorbelPlayerControl" && fail "without the preference a flag-less player got ours: $out"
fi

qml=$(mktemp --suffix=.qml)
trap 'rm -f "$qml"' EXIT
cat > "$qml" <<QML
import QtQuick 2.0
import QtMultimedia 5.15
Item {
    Audio {
        source: "file://$media"
        autoPlay: true
        onStatusChanged: if (status == Audio.EndOfMedia) Qt.quit()
        onError: Qt.exit(1)
    }
}
QML
if command -v qmlscene >/dev/null 2>&1; then
  # shellcheck disable=SC2086
  out=$(env $foreign_env QT_MULTIMEDIA_PREFERRED_PLUGINS=lumbramediaplayer timeout "$limit" qmlscene "$qml" 2>&1) ||
    fail "qmlscene did not play $media to its end: $out"
  served "$out" || fail "qmlscene's Audio was not served by our plugin: $out"
else
  echo "check-qt-players: no qmlscene, skipped"
fi

example=$qtexamples/multimediawidgets/player/player
if [ -n "$foreign_env" ]; then
  # With a sanitizer runtime preloaded, the example hangs in gst_init (glibc's
  # gettext lock, inside bindtextdomain), before our plugin does anything.
  echo "check-qt-players: Qt's example player is not run with a sanitizer runtime preloaded, skipped"
elif [ -x "$example" ]; then
  # The example loads the file into its playlist and waits for the user:
  # it runs until our lines are in its log, or the limit.
  log=$(mktemp)
  # shellcheck disable=SC2086
  env $foreign_env QT_MULTIMEDIA_PREFERRED_PLUGINS=lumbramediaplayer "$example" "$media" >"$log" 2>&1 &
  pid=$!
  waited=0
  while [ "$waited" -lt "$limit" ] && ! served "$(cat "$log")"; do
    sleep 1
    waited=$((waited + 1))
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  out=$(cat "$log")
  rm -f "$log"
  served "$out" || fail "Qt's example player was not served by our plugin: $out"
else
  echo "check-qt-players: Qt's example player is not installed, skipped"
fi
echo "check-qt-players: every player was served by our control"
