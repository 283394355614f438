#!/bin/sh
# Installs vantrel's component under a fresh prefix, as any user may, and
# checks that everything lands under that prefix, that the program, the
# audio service and its codec module find each other through RUNPATHs
# relative to themselves (nothing of the build tree), and that the installed
# program decodes a file of every format with nothing in LD_LIBRARY_PATH;
# and that vantrel-suite and vantrel-check beside it make, run and judge a
# small manifest with the installed vantrel, found beside vantrel-suite.
# Arguments: build directory, the library directory relative to the prefix,
# the fixtures directory, then the command that runs target programs (the
# emulator of a cross build), if any.
set -eu
build=$1 libdir=$2 data=$3
shift 3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" --component vantrel >/dev/null
outside=$(grep -v "^$prefix/" "$build/install_manifest_vantrel.txt" || true)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
program="$prefix/bin/vantrel"
[ -x "$program" ] || fail "no program at $program"
for file in "$program" "$prefix/$libdir/libaudio.so.3" "$prefix/$libdir/libaudio-codecs.so.3" \
            "$prefix/$libdir/libaudio-flac.so.3"; do
  [ -f "$file" ] || fail "missing $file"
  runpath=$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
  case "$runpath" in
    '$ORIGIN'*) ;;
    *) fail "RUNPATH of $file is not relative to it: '$runpath'" ;;
  esac
  case "$runpath" in
    *"$build"*) fail "RUNPATH of $file names the build tree: $runpath" ;;
  esac
done
# What the target's dynamic loader finds for the program (what ldd shows):
# the service under the prefix. The emulator opens the program it is given on
# the build machine, so a cross build's loader is the one inside the target's
# root (VANTREL_TARGET_ROOT).
loader=$(readelf -l "$program" | sed -n 's/.*interpreter: \(.*\)]$/\1/p')
[ -n "$loader" ] || fail "no program interpreter in $program"
loader="${VANTREL_TARGET_ROOT:-}$loader"
[ -f "$loader" ] || fail "no dynamic loader at $loader"
libs=$(env -u LD_LIBRARY_PATH "$@" "$loader" --list "$program")
echo "$libs" | grep -q "libaudio.so.3 => $prefix/" || fail "libaudio.so.3 is not found under the prefix: $libs"

out=$(mktemp -d)
trap 'rm -rf "$prefix" "$out"' EXIT
for input in wav/sox_s16_stereo.wav mp3/l3-mpeg1-ffmpeg-plain.mp3 aac/adts-lc-stereo.aac ac3/ac3-48k-stereo.ac3 \
             flac/flac-16bit-mono.flac ogg/vorbis_stereo.ogg ape/stereo16_c1000.ape wma/wmav2-stereo-22k-32k.wma \
             alac/alac-s16-mono-22k.m4a; do
  save="$out/$(basename "$input").out"
  env -u LD_LIBRARY_PATH "$@" "$program" -f="$data/$input" -v="$save" >"$out/log" 2>&1 ||
    fail "the installed vantrel failed on $input: $(tail -5 "$out/log")"
  [ -s "$save" ] || fail "the installed vantrel saved no PCM for $input"
done
# The suite's programs beside vantrel: a manifest made from two fixtures,
# run with the vantrel that vantrel-suite finds beside itself (a cross build
# names it through the emulator), judged, and one decode checked by hand.
for tool in vantrel-check vantrel-suite; do
  [ -x "$prefix/bin/$tool" ] || fail "no program at $prefix/bin/$tool"
done
mkdir "$out/corpus"
cp "$data/wav/sox_s16_stereo.wav" "$data/mp3/l3-mpeg1-ffmpeg-plain.mp3" "$data/flac/flac-16bit-mono.flac" "$out/corpus/"
lossy=""
[ $# -eq 0 ] || lossy="--lossy limited"  # the emulated float decoders round otherwise than the host's
# shellcheck disable=SC2086
env -u LD_LIBRARY_PATH "$@" "$prefix/bin/vantrel-suite" make "$out/corpus" -o "$out/corpus.json" $lossy \
  >"$out/log" 2>&1 || fail "vantrel-suite make failed: $(tail -5 "$out/log")"
found=""
if [ $# -gt 0 ]; then
  printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$*" "$program" >"$out/vantrel-emulated"
  chmod +x "$out/vantrel-emulated"
  found="--vantrel $out/vantrel-emulated"
fi
# shellcheck disable=SC2086
env -u LD_LIBRARY_PATH "$@" "$prefix/bin/vantrel-suite" run "$out/corpus.json" $found --junit "$out/junit.xml" \
  >"$out/log" 2>&1 || fail "vantrel-suite run failed: $(tail -8 "$out/log")"
grep -q "^totals: 3 entries, 3 passed, 0 failed" "$out/log" || fail "not every entry passed: $(cat "$out/log")"
if [ $# -eq 0 ]; then
  grep -q "name=\"vantrel\" value=\"$program\"" "$out/junit.xml" ||
    fail "vantrel-suite did not run the vantrel beside it: $(grep 'name="vantrel"' "$out/junit.xml")"
fi
env -u LD_LIBRARY_PATH "$@" "$program" -f="$out/corpus/sox_s16_stereo.wav" -v="$out/check.wav" >/dev/null 2>&1 ||
  fail "the installed vantrel failed on sox_s16_stereo.wav"
env -u LD_LIBRARY_PATH "$@" "$prefix/bin/vantrel-check" "$out/check.wav" "$out/corpus/sox_s16_stereo.wav" \
  --require bit-exact >"$out/log" 2>&1 || fail "vantrel-check: $(tail -3 "$out/log")"
echo "check-install: installed under a prefix, decoded every format, ran and judged a manifest"
