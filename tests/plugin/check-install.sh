#!/bin/sh
# Installs the plugin's component under a fresh prefix, as any user may, and
# checks that everything lands under that prefix, that the plugin finds the
# player library and the Qt extensions beside it through its RUNPATH, and
# that a stock QMediaPlayer plays a file with the installed plugin.
# Arguments: build directory, plugin directory relative to the prefix, the
# example player, a media file, then the command that runs target programs
# (the emulator of a cross build), if any.
set -eu
build=$1 plugindir=$2 player=$3 media=$4
shift 4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" --component lumbra >/dev/null
outside=$(grep -v "^$prefix/" "$build/install_manifest_lumbra.txt" || true)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
plugin="$prefix/$plugindir/mediaservice/liblumbramediaplayer.so"
[ -f "$plugin" ] || fail "no plugin at $plugin"
readelf -d "$plugin" | grep RUNPATH | grep -q '\$ORIGIN' || fail "no \$ORIGIN RUNPATH in $plugin"
# The libraries the target's dynamic loader finds for the plugin (what ldd
# shows, also for a plugin of another architecture run through its emulator).
# The emulator opens the program it is given on the build machine, so a cross
# build's loader is the one inside the target's root (VANTREL_TARGET_ROOT).
loader=$(readelf -l "$player" | sed -n 's/.*interpreter: \(.*\)]$/\1/p')
[ -n "$loader" ] || fail "no program interpreter in $player"
loader="${VANTREL_TARGET_ROOT:-}$loader"
[ -f "$loader" ] || fail "no dynamic loader at $loader"
libs=$("$@" "$loader" --list "$plugin")
for lib in ${LUMBRA_OWN_LIBS:-libzorbelutil.so.1 libqtmediaext.so.1}; do
  echo "$libs" | grep -q "$lib => $prefix/" || fail "$lib is not found under the prefix: $(echo "$libs" | grep "$lib")"
done
out=$(QT_PLUGIN_PATH="$prefix/$plugindir" QT_MULTIMEDIA_PREFERRED_PLUGINS=lumbramediaplayer "$@" "$player" "$media" 2>&1)
echo "$out" | grep -q "status EndOfMedia" || fail "the installed plugin did not play $media: $out"
echo "check-install: installed under a prefix and played $media"
