#!/bin/bash
# Measures vantrel against ffmpeg and GStreamer on long generated files, side by
# side in one run, and says for every row whether it meets each target:
#   decode to a PCM file: CPU time (user + sys) of vantrel, of the bare decoder
#     (vantrel-bare: the same reader frames straight into the codec adapter, no
#     engine queues, no output thread), of `ffmpeg -i IN -f s16le -y OUT` and of
#     `gst-launch-1.0 filesrc ! decodebin ! audioconvert ! audio/x-raw,format=S16LE
#     ! filesink` (s32le / S32LE for the 24-bit sources), the ratios, and whether
#     they wrote the same bytes;
#   targets: vantrel <= 1.05 x bare, <= 0.85 x ffmpeg, <= 1.00 x GStreamer (CPU);
#     peak RSS <= 32 MiB and flat (1, 10 and 60 minutes within 1 MiB);
#   demux alone: vantrel-demux (the reader only) against `ffmpeg -i IN -c copy -f null -`;
#   peak RSS of vantrel on 1, 10 and 60 minutes of input;
#   wall time of vantrel net of the driver's fixed one-second waits.
# CPU times are means over BENCH_RUNS runs of hyperfine (user + system from
# getrusage of each run); peak RSS comes from /usr/bin/time.
# Usage: bench/compare.sh [BUILD_DIR] [WORK_DIR]   (BUILD_DIR defaults to build/bench)
# Environment: BENCH_MINUTES (10), BENCH_RUNS (3), BENCH_FORMATS (all),
#   BENCH_RSS_FORMATS ("wav mp3 flac"), BENCH_RSS_MINUTES ("1 10 60").
# Needs a built tree (tool/vantrel, bench/vantrel-demux, bench/vantrel-bare),
# ffmpeg, jmac, gst-launch-1.0 (with the base, good, bad, ugly and libav
# plugins), hyperfine, jq and /usr/bin/time (scripts/install-deps installs them).
# One run with BENCH_RUNS=5 takes about 12 minutes once the inputs exist (their
# first encoding, 60-minute files included, adds about 10 minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build/bench}" && pwd)"
work="${2:-/tmp/vantrel-bench}"
minutes="${BENCH_MINUTES:-10}"
runs="${BENCH_RUNS:-3}"
read -r -a formats <<< "${BENCH_FORMATS:-wav mp3 aac ac3 flac vorbis opus ape wma alac flac24 alac24}"
read -r -a rss_formats <<< "${BENCH_RSS_FORMATS:-wav mp3 flac}"
read -r -a rss_minutes <<< "${BENCH_RSS_MINUTES:-1 10 60}"
vantrel="$build/tool/vantrel"
demux="$build/bench/vantrel-demux"
bare="$build/bench/vantrel-bare"
mkdir -p "$work"
export LD_LIBRARY_PATH="$build/platform/audio${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

for tool in "$vantrel" "$demux" "$bare" ffmpeg jmac gst-launch-1.0 hyperfine jq /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done

# A tone plus noise, so that encoders have work to do; stereo 44.1 kHz,
# 16-bit (depth 16) or 24-bit (depth 24).
source_wav() {  # minutes depth -> path
  local m="$1" depth="$2" out="$work/source-$1min-$2bit.wav" seconds=$(( $1 * 60 ))
  [ "$m" -eq 0 ] && seconds=1
  if [ ! -s "$out" ]; then
    ffmpeg -nostdin -loglevel error -y -f lavfi \
      -i "aevalsrc=0.4*sin(2*PI*440*t)+0.2*sin(2*PI*1234*t)*sin(2*PI*0.3*t)+0.05*(random(0)-0.5)|0.4*sin(2*PI*660*t)+0.05*(random(1)-0.5):s=44100:d=$seconds" \
      -c:a "pcm_s${depth}le" "$out"
  fi
  echo "$out"
}

encode() {  # format minutes -> path (minutes 0: a one-second file, for start-up costs)
  local fmt="$1" m="$2" src src24 out
  src="$(source_wav "$m" 16)"
  local ff=(ffmpeg -nostdin -loglevel error -y)
  case "$fmt" in
    wav)    out="$src" ;;
    mp3)    out="$work/long-${m}min.mp3";  [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a libmp3lame -b:a 192k "$out" ;;
    aac)    out="$work/long-${m}min.aac";  [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a aac -b:a 160k -f adts "$out" ;;
    ac3)    out="$work/long-${m}min.ac3";  [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a ac3 -b:a 192k "$out" ;;
    flac)   out="$work/long-${m}min.flac"; [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a flac "$out" ;;
    vorbis) out="$work/long-${m}min-vorbis.ogg"; [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a libvorbis -q:a 5 "$out" ;;
    opus)   out="$work/long-${m}min-opus.ogg";   [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a libopus -b:a 128k "$out" ;;
    ape)    out="$work/long-${m}min.ape";  [ -s "$out" ] || jmac c2000 "$src" "$out" > /dev/null ;;
    wma)    out="$work/long-${m}min.wma";  [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a wmav2 -b:a 128k "$out" ;;
    alac)   out="$work/long-${m}min.m4a";  [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a alac "$out" ;;
    flac24) src24="$(source_wav "$m" 24)"
            out="$work/long-${m}min-24bit.flac"; [ -s "$out" ] || "${ff[@]}" -i "$src24" -c:a flac -sample_fmt s32 "$out" ;;
    alac24) src24="$(source_wav "$m" 24)"
            out="$work/long-${m}min-24bit.m4a";  [ -s "$out" ] || "${ff[@]}" -i "$src24" -c:a alac -sample_fmt s32p "$out" ;;
    *) echo "unknown format $fmt" >&2; exit 1 ;;
  esac
  echo "$out"
}

# ffmpeg's raw output format for a source: s32le for the 24-bit ones.
pcm_format() { case "$1" in *24) echo s32le ;; *) echo s16le ;; esac; }
# The same for GStreamer's audioconvert: 24-bit samples in the top of 32 bits,
# as ours and ffmpeg's s32le hold them.
gst_format() { case "$1" in *24) echo S32LE ;; *) echo S16LE ;; esac; }

# Targets.
max_over_bare=1.05
max_vs_ffmpeg=0.85
max_vs_gst=1.00
max_rss_mib=32
max_rss_spread_mib=1.0

# Runs a command BENCH_RUNS times (after one warm-up) under hyperfine;
# prints "cpu_seconds wall_seconds" (means; cpu = user + system).
cpu_of() {
  local json="$work/hyperfine.json"
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$json" -- "$*" > /dev/null 2>&1 \
    || { echo "failed: $*" >&2; echo "nan nan"; return; }
  jq -r '.results[0] | "\(.user + .system) \(.mean)"' "$json"
}

# One run under /usr/bin/time with standard output kept; prints "max_rss_kib wall_seconds".
rss_of() {
  local stats="$work/time.txt"
  /usr/bin/time -f "%M %e" -o "$stats" "$@" > "$work/last.log" 2>&1 || true
  cat "$stats"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
# "0.93 pass" or "1.20 FAIL" for a ratio a / b against a limit (from the
# unrounded ratio); "n/a" when there is nothing to compare with.
judge() {  # a b limit
  case "$1 $2" in *nan*) echo "n/a"; return ;; esac
  awk -v a="$1" -v b="$2" -v l="$3" 'BEGIN {
    if (b > 0 && a == a + 0) { r = a / b; printf "%.2f %s", r, (r <= l ? "pass" : "FAIL") } else print "n/a" }'
}
failures=()
# Keeps the row's name under the target when the verdict failed.
record() {  # target row verdict
  case "$3" in *FAIL*) failures+=("$1: $2") ;; esac
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# Same bytes? vantrel writes a WAVE header in front of the PCM of a WAVE input.
# "prefix" when one output is the other's beginning (vantrel may run longer at
# the end, where the codec's padding is not trimmed).
same_pcm() {  # fmt ours theirs
  local skip=0 a b
  [ "$1" = wav ] && skip=44
  a=$(( $(stat -c %s "$2") - skip )); b=$(stat -c %s "$3")
  if [ "$a" -eq "$b" ] && cmp -s -i "$skip:0" "$2" "$3"; then echo identical
  elif cmp -s -i "$skip:0" -n "$(( a < b ? a : b ))" "$2" "$3"; then echo "prefix ($a vs $b bytes)"
  else echo "differs ($a vs $b bytes)"; fi
}

cpu_model="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "# vantrel against ffmpeg, ${minutes}-minute inputs, $(date -u +%Y-%m-%d)"
echo
echo "Machine: $(nproc) cores, $cpu_model, $(uname -sr); $(ffmpeg -version | head -1 | cut -d' ' -f1-3)."
echo "CPU = user + system, mean of $runs hyperfine runs after one warm-up; files in the page cache."
echo

for fmt in "${formats[@]}"; do encode "$fmt" "$minutes" > /dev/null; encode "$fmt" 0 > /dev/null; done
for fmt in "${rss_formats[@]}"; do for m in "${rss_minutes[@]}"; do encode "$fmt" "$m" > /dev/null; done; done

ours="$work/out-vantrel.pcm"
theirs="$work/out-ffmpeg.pcm"
bareout="$work/out-bare.pcm"
gstout="$work/out-gst.pcm"
decode_rows=()
demux_rows=()
for fmt in "${formats[@]}"; do
  in="$(encode "$fmt" "$minutes")"
  pcm="$(pcm_format "$fmt")"
  # vantrel and the bare decoder back to back, the closest pair.
  read -r vcpu vwall < <(cpu_of "$vantrel" "-f=$in" "-v=$ours")
  read -r bcpu _ < <(cpu_of "$bare" "$in" "$bareout")
  read -r fcpu _ < <(cpu_of ffmpeg -nostdin -loglevel error -i "$in" -f "$pcm" -y "$theirs")
  read -r gcpu _ < <(cpu_of gst-launch-1.0 -q filesrc "location=$in" ! decodebin ! audioconvert ! \
    "audio/x-raw,format=$(gst_format "$fmt")" ! filesink "location=$gstout")
  read -r dcpu _ < <(cpu_of "$demux" "$in")
  read -r ccpu _ < <(cpu_of ffmpeg -nostdin -loglevel error -i "$in" -c copy -f null -)
  # Start-up cost of each (a one-second file), for the throughput net of it.
  short="$(encode "$fmt" 0)"
  read -r dcpu0 _ < <(cpu_of "$demux" "$short")
  read -r ccpu0 _ < <(cpu_of ffmpeg -nostdin -loglevel error -i "$short" -c copy -f null -)
  # One more run for the peak RSS and the driver's waits: it sleeps one second
  # before the output thread starts and one second per "is working still" line.
  read -r vrss rwall < <(rss_of "$vantrel" "-f=$in" "-v=$ours")
  waits=$(( 1 + $(grep -c 'is working still' "$work/last.log" || true) ))
  net=$(awk -v w="$vwall" -v s="$waits" 'BEGIN { printf "%.2f", w - s }')
  check="$(same_pcm "$fmt" "$ours" "$theirs")"
  barecheck="$(same_pcm "$fmt" "$ours" "$bareout")"
  gstcheck="n/a"
  [ "$gcpu" != nan ] && gstcheck="$(same_pcm "$fmt" "$ours" "$gstout")"
  vs_bare="$(judge "$vcpu" "$bcpu" "$max_over_bare")"
  vs_ffmpeg="$(judge "$vcpu" "$fcpu" "$max_vs_ffmpeg")"
  vs_gst="$(judge "$vcpu" "$gcpu" "$max_vs_gst")"
  record "vantrel <= $max_over_bare x bare" "$fmt" "$vs_bare"
  record "vantrel <= $max_vs_ffmpeg x ffmpeg" "$fmt" "$vs_ffmpeg"
  record "vantrel <= $max_vs_gst x GStreamer" "$fmt" "$vs_gst"
  decode_rows+=("$(printf "| %s | %s | %.3f | %.3f | **%s** | %.3f | **%s** | %.3f | **%s** | %s | %s | %s | %s | %.2f | %d | %s |" \
    "$fmt" "$pcm" "$vcpu" "$bcpu" "$vs_bare" "$fcpu" "$vs_ffmpeg" "$gcpu" "$vs_gst" \
    "$barecheck" "$check" "$gstcheck" "$(mib "$vrss")" "$vwall" "$waits" "$net")")
  mbytes=$(awk -v b="$(stat -c %s "$in")" 'BEGIN { printf "%.1f", b / 1e6 }')
  dnet=$(awk -v a="$dcpu" -v b="$dcpu0" 'BEGIN { printf "%.3f", a - b }')
  cnet=$(awk -v a="$ccpu" -v b="$ccpu0" 'BEGIN { printf "%.3f", a - b }')
  demux_rows+=("$(printf "| %s | %s | %.3f | %.3f | **%s** | %.3f | %.3f | %s | %s | **%s** | %s |" "$fmt" "$mbytes" \
    "$dcpu" "$ccpu" "$(ratio "$ccpu" "$dcpu")" "$dcpu0" "$ccpu0" "$dnet" "$cnet" "$(ratio "$cnet" "$dnet")" \
    "$("$demux" "$in" 2>&1 | tail -1)")")
  echo "done: $fmt" >&2
done

echo "## Decode to a PCM file"
echo
echo "\`vantrel -f=IN -v=OUT\`; bare = \`vantrel-bare IN OUT\`; ffmpeg = \`ffmpeg -nostdin -loglevel error -i IN -f FMT -y OUT\`;"
echo "GStreamer = \`gst-launch-1.0 -q filesrc location=IN ! decodebin ! audioconvert ! audio/x-raw,format=GFMT ! filesink location=OUT\`"
echo "(GFMT S16LE, or S32LE where FMT is s32le). Ratios are vantrel's CPU over the other's."
echo
echo "| format | FMT | vantrel CPU s | bare CPU s | vantrel / bare (≤ $max_over_bare) | ffmpeg CPU s | vantrel / ffmpeg (≤ $max_vs_ffmpeg) | GStreamer CPU s | vantrel / GStreamer (≤ $max_vs_gst) | PCM vs bare | PCM vs ffmpeg | PCM vs GStreamer | peak RSS MiB | vantrel wall s | driver waits s | wall net of waits s |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${decode_rows[@]}"
echo
echo "## Demux alone"
echo
echo "\`vantrel-demux IN\` against \`ffmpeg -nostdin -loglevel error -i IN -c copy -f null -\`."
echo
echo "Start-up = the same command on a one-second file of the format; net = whole run minus start-up."
echo
echo "| format | file MB | vantrel-demux CPU s | ffmpeg copy CPU s | speed-up, whole runs (target ≥ 2.00) | vantrel-demux start-up s | ffmpeg start-up s | vantrel-demux net s | ffmpeg net s | throughput ratio net of start-up | frames, bytes |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${demux_rows[@]}"
echo
echo "## Peak RSS of vantrel"
echo
echo "| format | $(for m in "${rss_minutes[@]}"; do printf '%s min MiB | ' "$m"; done)target |"
echo "|---|$(for _ in "${rss_minutes[@]}"; do printf -- '---|'; done)---|"
for fmt in "${rss_formats[@]}"; do
  row="| $fmt |"
  values=()
  for m in "${rss_minutes[@]}"; do
    in="$(encode "$fmt" "$m")"
    read -r rss _ < <(rss_of "$vantrel" "-f=$in" "-v=$ours")
    values+=("$(mib "$rss")")
    row="$row $(mib "$rss") |"
  done
  verdict=$(printf '%s\n' "${values[@]}" | awk -v cap="$max_rss_mib" -v spread="$max_rss_spread_mib" '
    NR == 1 { lo = hi = $1 } { if ($1 < lo) lo = $1; if ($1 > hi) hi = $1 }
    END { printf "%s (max %.1f, spread %.1f)", (hi <= cap && hi - lo <= spread ? "pass" : "FAIL"), hi, hi - lo }')
  record "peak RSS <= $max_rss_mib MiB, flat within $max_rss_spread_mib MiB" "$fmt" "$verdict"
  echo "$row **$verdict** |"
done
echo
echo "## Targets"
echo
echo "| target | rows | failed |"
echo "|---|---|---|"
for target in "vantrel <= $max_over_bare x bare" "vantrel <= $max_vs_ffmpeg x ffmpeg" "vantrel <= $max_vs_gst x GStreamer" \
  "peak RSS <= $max_rss_mib MiB, flat within $max_rss_spread_mib MiB"; do
  failed=$(printf '%s\n' "${failures[@]}" | awk -v t="$target: " 'index($0, t) == 1 { printf "%s%s", (n++ ? ", " : ""), substr($0, length(t) + 1) }')
  rows=${#formats[@]}
  case "$target" in peak*) rows=${#rss_formats[@]} ;; esac
  echo "| $target | $rows | ${failed:-none} |"
done
rm -f "$ours" "$theirs" "$bareout" "$gstout"
