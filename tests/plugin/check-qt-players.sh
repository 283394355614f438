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
  out=$(QT_MULTIMEDIA_PREFERRED_PLUGINS=lumbramediaplayer timeout 30 qmlscene "$qml" 2>&1) ||
    fail "qmlscene did not play $media to its end: $out"
  served "$out" || fail "qmlscene's Audio was not served by our plugin: $out"
else
  echo "check-qt-players: no qmlscene, skipped"
fi

example=$qtexamples/multimediawidgets/player/player
if [ -x "$example" ]; then
  # The example loads the file into its playlist and waits for the user;
  # it runs until the timeout ends it.
  out=$(QT_MULTIMEDIA_PREFERRED_PLUGINS=lumbramediaplayer timeout 8 "$example" "$media" 2>&1)
  served "$out" || fail "Qt's example player was not served by our plugin: $out"
else
  echo "check-qt-players: Qt's example player is not installed, skipped"
fi
echo "check-qt-players: every player was served by our control"
