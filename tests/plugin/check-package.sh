#!/bin/sh
# Builds the Debian package and checks what it holds: the plugin under Qt's
# plugin directory, the two libraries, and dependencies on Qt Multimedia and
# GStreamer's elements.
# Arguments: build directory, Qt's plugin directory (absolute).
set -eu
build=$1 qtplugins=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
deb=$(ls "$out"/liblumbramediaplayer_*.deb) || fail "no package built"
files=$(dpkg-deb -c "$deb")
echo "$files" | grep -q " \.$qtplugins/mediaservice/liblumbramediaplayer.so$" || fail "no plugin in $qtplugins: $files"
own_libs=${LUMBRA_OWN_LIBS:-libzorbelutil.so.1 libqtmediaext.so.1}
for lib in $own_libs; do
  echo "$files" | grep -q "/$lib -> " || fail "no $lib in the package"
done
# GStreamer is a dependency of our session; the platform's session is not
# packaged with the plugin.
deps=libqt5multimedia5
case " $own_libs " in
  *" libzorbelutil.so.1 "*) deps="$deps libgstreamer1.0-0 gstreamer1.0-plugins-good" ;;
  *) echo "$files" | grep -q "libzorbelutil" && fail "the platform's session is in the package: $files" ;;
esac
depends=$(dpkg-deb -f "$deb" Depends)
for dep in $deps; do
  echo "$depends" | grep -q "$dep" || fail "no dependency on $dep: $depends"
done
echo "check-package: $(basename "$deb") holds the plugin under $qtplugins"
