#!/bin/sh
# Builds the Debian packages and checks vantrel's: the program with
# vantrel-check and vantrel-suite beside it, the audio service and its codec
# module, and dependencies on libavcodec and ALSA read
# from the binaries.
# Arguments: build directory, the library directory under /usr.
set -eu
build=$1 libdir=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
deb=$(ls "$out"/vantrel_*.deb) || fail "no package built"
files=$(dpkg-deb -c "$deb")
for program in vantrel vantrel-check vantrel-suite; do
  echo "$files" | grep -q " \./usr/bin/$program$" || fail "no /usr/bin/$program: $files"
done
for lib in libaudio.so.3 libaudio-codecs.so.3 libaudio-flac.so.3; do
  echo "$files" | grep -q " \./usr/$libdir/$lib -> " || fail "no $lib in /usr/$libdir: $files"
done
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libavcodec libasound2 libc6 libpugixml; do
  echo "$depends" | grep -q "$dep" || fail "no dependency on $dep: $depends"
done
echo "check-package: $(basename "$deb") holds vantrel, depends on $depends"
