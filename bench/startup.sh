#!/bin/bash
# Start-up of vantrel, measured with bench/startup-probe on the test fixtures:
#   shared objects that the loader maps before main (`vantrel -h`);
#   time from spawn to the first line of output, for a WAVE, an MP3 and a FLAC
#     input (median, p90, min, max over STARTUP_RUNS runs);
#   time from spawn to the output thread's first line net of the driver's
#     one-second settle wait: when the decoder exists (the codec module loads
#     in between for MP3 and FLAC);
#   the start-up window of SIGUSR1: for each delay after the spawn, how many of
#     STARTUP_WINDOW_RUNS runs the signal killed (no handler yet);
#   the smallest address-space limit (ulimit -v, MiB) under which a WAVE run
#     still ends with 0.
# Usage: bench/startup.sh [BUILD_DIR]   (BUILD_DIR defaults to build/default)
# Environment: STARTUP_RUNS (200), STARTUP_DECODER_RUNS (10), STARTUP_WINDOW_RUNS (20),
#   STARTUP_DELAYS_US ("0 250 500 1000 2000 3000 5000 10000 20000 30000 40000"),
#   STARTUP_PROGRAM (another vantrel, e.g. an older build copied elsewhere) and
#   STARTUP_LIBRARY_PATH (put before LD_LIBRARY_PATH, for the libaudio.so.3 beside it).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build/default}" && pwd)"
probe="$build/bench/startup-probe"
vantrel="${STARTUP_PROGRAM:-$build/tool/vantrel}"
runs="${STARTUP_RUNS:-200}"
decoder_runs="${STARTUP_DECODER_RUNS:-10}"
window_runs="${STARTUP_WINDOW_RUNS:-20}"
read -r -a delays <<< "${STARTUP_DELAYS_US:-0 250 500 1000 2000 3000 5000 10000 20000 30000 40000}"
if [ -n "${STARTUP_LIBRARY_PATH:-}" ]; then
  export LD_LIBRARY_PATH="$STARTUP_LIBRARY_PATH${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
fi
for tool in "$probe" "$vantrel"; do
  [ -x "$tool" ] || { echo "missing: $tool" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

declare -A inputs=(
  [wav]=tests/data/wav/sox_s16_stereo.wav
  [mp3]=tests/data/mp3/l3-mpeg1-ffmpeg-plain.mp3
  [flac]=tests/data/flac/ffmpeg-16bit-stereo.flac
)
run_args() {  # format -> vantrel arguments
  echo "-g=startup -f=${inputs[$1]} -v=$work/out-$1.pcm"
}

echo "program: $vantrel"
echo "shared objects mapped before main: $(LD_TRACE_LOADED_OBJECTS=1 "$vantrel" | grep -c '=>\|ld-linux')"

echo
echo "exec to first line ($runs runs)"
for fmt in wav mp3 flac; do
  # shellcheck disable=SC2046
  printf '  %-5s %s\n' "$fmt" "$("$probe" first-line "$runs" "$vantrel" $(run_args "$fmt"))"
done

echo
echo "exec to the output thread's first line, minus the 1000 ms settle wait ($decoder_runs runs)"
for fmt in wav mp3 flac; do
  # shellcheck disable=SC2046
  line="$("$probe" line 'Create mutex(' "$decoder_runs" "$vantrel" $(run_args "$fmt"))"
  printf '  %-5s %s\n' "$fmt" "$(echo "$line" | awk '{
    for (i = 1; i <= NF; ++i) if ($(i + 1) == "ms") $i = sprintf("%.2f", $i - 1000); print }')"
done

echo
echo "SIGUSR1 sent after a delay from the spawn ($window_runs runs each, WAVE input)"
for delay in "${delays[@]}"; do
  # shellcheck disable=SC2046
  echo "  $("$probe" signal-window "$delay" "$window_runs" "$vantrel" $(run_args wav))"
done

echo
smallest=none
for mib in 8 16 24 32 48 64 96 128 256 512; do
  # shellcheck disable=SC2046
  if (ulimit -v $((mib * 1024)); "$vantrel" $(run_args wav) > /dev/null 2>&1); then
    smallest="$mib MiB"
    break
  fi
done
echo "smallest address-space limit for a WAVE run: $smallest"
