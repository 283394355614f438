#!/bin/bash
# Measures vantrel against its bare decoder, ffmpeg and GStreamer on long
# generated files, in interleaved rounds on pinned cores, and says for every
# row whether it meets each target:
#   decode to a PCM file: CPU time (user + sys) of vantrel, of the bare decoder
#     (vantrel-bare: the same reader frames straight into the codec adapter, no
#     engine queue, no output thread), of `ffmpeg -i IN -f s16le -y OUT` and of
#     `gst-launch-1.0 filesrc ! decodebin ! audioconvert ! audio/x-raw,format=S16LE
#     ! filesink` (s32le / S32LE for the 24-bit sources), the ratios, and whether
#     they wrote the same bytes;
#   targets (median over the rounds of CPU time; the ratios of the medians):
#     vantrel <= 1.05 x bare on decoded formats, <= 1.5 x bare on WAVE;
#     vantrel <= 1.00 x GStreamer;
#     vantrel <= 0.85 x ffmpeg where the bare decoder is at or below 0.80 x
#       ffmpeg, else <= 1.00 x ffmpeg;
#     wall time of vantrel net of the driver's fixed one-second waits within
#       10 % of the bare decoder's wall time;
#     PCM identical to the bare decoder's;
#     peak RSS <= 32 MiB and flat (1, 10 and 60 minutes within 1 MiB);
#     a WAVE run under `ulimit -v 65536` ends with 0 and the same PCM;
#   the noise: each ratio's range over the rounds (the ratio of each round's
#     pair of runs), and whether the limit lies inside that range;
#   demux alone: vantrel-demux (the reader only) against `ffmpeg -i IN -c copy -f null -`;
#   the duration of single readData calls over 10-minute MP3, AAC and FLAC
#     files (vantrel-readlatency) against the 100 ms of PCM the track holds.
# In every round each format's commands run back to back, in the same order,
# all pinned to the same cores (taskset -c BENCH_CPUS); CPU and wall times
# come from wait4's rusage (bench/run-timed).
# Usage: bench/compare.sh [BUILD_DIR] [WORK_DIR]   (BUILD_DIR defaults to build/bench)
# Environment: BENCH_MINUTES (10), BENCH_ROUNDS (5), BENCH_CPUS (11-13),
#   BENCH_FORMATS (all), BENCH_RSS_FORMATS ("wav mp3 flac"), BENCH_RSS_MINUTES ("1 10 60"),
#   BENCH_LATENCY_FORMATS ("mp3 aac flac").
# Needs a built tree (tool/vantrel, bench/vantrel-demux, bench/vantrel-bare,
# bench/vantrel-readlatency, bench/run-timed), ffmpeg, jmac, gst-launch-1.0
# (with the base, good, bad, ugly and libav plugins), taskset and cmp
# (scripts/install-deps installs them).
# One run with BENCH_ROUNDS=5 takes about 15 minutes once the inputs exist
# (their first encoding, 60-minute files included, adds about 10 minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build/bench}" && pwd)"
work="${2:-/tmp/vantrel-bench}"
minutes="${BENCH_MINUTES:-10}"
rounds="${BENCH_ROUNDS:-5}"
cpus="${BENCH_CPUS:-11-13}"
read -r -a formats <<< "${BENCH_FORMATS:-wav mp3 aac ac3 eac3 flac flac24 vorbis opus ape wma alac alac24}"
read -r -a rss_formats <<< "${BENCH_RSS_FORMATS:-wav mp3 flac}"
read -r -a rss_minutes <<< "${BENCH_RSS_MINUTES:-1 10 60}"
read -r -a latency_formats <<< "${BENCH_LATENCY_FORMATS:-mp3 aac flac}"
vantrel="$build/tool/vantrel"
demux="$build/bench/vantrel-demux"
bare="$build/bench/vantrel-bare"
latency="$build/bench/vantrel-readlatency"
timed="$build/bench/run-timed"
mkdir -p "$work"
export LD_LIBRARY_PATH="$build/platform/audio${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

for tool in "$vantrel" "$demux" "$bare" "$latency" "$timed" ffmpeg jmac gst-launch-1.0 taskset cmp; do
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
    eac3)   out="$work/long-${m}min.ec3";  [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a eac3 -b:a 192k -f eac3 "$out" ;;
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
max_over_bare_wav=1.5
max_vs_gst=1.00
max_vs_ffmpeg_fast=0.85   # where the bare decoder is at or below bare_fast x ffmpeg
bare_fast=0.80
max_vs_ffmpeg=1.00
max_wall_over_bare=1.10
max_rss_mib=32
max_rss_spread_mib=1.0
wav_vm_limit_kib=65536

# One pinned run: appends "cpu wall" to $work/times/NAME; the command's
# standard output goes to $work/last.log. Fails the script if the command fails.
measure() {  # name cmd...
  local name="$1"; shift
  taskset -c "$cpus" "$timed" "$work/stats.txt" "$@" > "$work/last.log" 2>&1 \
    || { echo "failed: $*" >&2; tail -5 "$work/last.log" >&2; exit 1; }
  read -r cpu _ _ wall rss _ < "$work/stats.txt"
  echo "$cpu $wall $rss" >> "$work/times/$name"
}

# The median of column COL of the file (1 cpu, 2 wall, 3 rss; the wall net of waits for vantrel in 4).
median() {  # file col
  awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# The range over the rounds of the per-round ratio a/b (column col of each file): "lo-hi".
ratio_range() {  # fileA colA fileB colB
  paste <(awk -v c="$2" '{ print $c }' "$1") <(awk -v c="$4" '{ print $c }' "$3") |
    awk '{ r = $1 / $2; if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r } END { printf "%.2f-%.2f", lo, hi }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
# "0.93 pass" or "1.20 FAIL" for a ratio a / b against a limit (from the
# unrounded ratio), with "(noise)" when the limit lies inside the per-round range.
judge() {  # a b limit range
  awk -v a="$1" -v b="$2" -v l="$3" -v range="$4" 'BEGIN {
    if (!(b > 0)) { print "n/a"; exit }
    r = a / b; split(range, x, "-"); noise = (x[1] <= l && l <= x[2]) ? " (noise)" : ""
    printf "%.2f %s%s", r, (r <= l ? "pass" : "FAIL"), noise }'
}
failures=()
# Keeps the row's name under the target when the verdict failed.
record() {  # target row verdict
  case "$3" in *FAIL*) failures+=("$1: $2") ;; esac
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# Same bytes? vantrel writes a WAVE header in front of the PCM of a WAVE input.
# "prefix" when one output is the other's beginning.
same_pcm() {  # fmt ours theirs
  local skip=0 a b
  [ "$1" = wav ] && skip=44
  a=$(( $(stat -c %s "$2") - skip )); b=$(stat -c %s "$3")
  if [ "$a" -eq "$b" ] && cmp -s -i "$skip:0" "$2" "$3"; then echo identical
  elif cmp -s -i "$skip:0" -n "$(( a < b ? a : b ))" "$2" "$3"; then echo "prefix ($a vs $b bytes)"
  else echo "differs ($a vs $b bytes)"; fi
}

cpu_model="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "# vantrel against its bare decoder, ffmpeg and GStreamer, ${minutes}-minute inputs, $(date -u +%Y-%m-%d)"
echo
echo "Machine: $(nproc) cores, $cpu_model, $(uname -sr); $(ffmpeg -version | head -1 | cut -d' ' -f1-3)."
echo "CPU = user + system from wait4, median of $rounds interleaved rounds, every command pinned to CPUs $cpus;"
echo "files in the page cache. Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)."
echo

for fmt in "${formats[@]}"; do encode "$fmt" "$minutes" > /dev/null; encode "$fmt" 0 > /dev/null; done
for fmt in "${rss_formats[@]}"; do for m in "${rss_minutes[@]}"; do encode "$fmt" "$m" > /dev/null; done; done

ours="$work/out-vantrel.pcm"
theirs="$work/out-ffmpeg.pcm"
bareout="$work/out-bare.pcm"
gstout="$work/out-gst.pcm"
rm -rf "$work/times"; mkdir -p "$work/times" "$work/check"
for round in $(seq 1 "$rounds"); do
  for fmt in "${formats[@]}"; do
    in="$(encode "$fmt" "$minutes")"
    pcm="$(pcm_format "$fmt")"
    short="$(encode "$fmt" 0)"
    # vantrel's wall time net of the driver's waits: one second before the
    # output thread starts and one per "is working still" line.
    measure "$fmt.vantrel" "$vantrel" "-f=$in" "-v=$ours"
    waits=$(( 1 + $(grep -c 'is working still' "$work/last.log" || true) ))
    sed -i "\$s/\$/ $waits/" "$work/times/$fmt.vantrel"
    measure "$fmt.bare" "$bare" "$in" "$bareout"
    measure "$fmt.ffmpeg" ffmpeg -nostdin -loglevel error -i "$in" -f "$pcm" -y "$theirs"
    measure "$fmt.gst" gst-launch-1.0 -q filesrc "location=$in" ! decodebin ! audioconvert ! \
      "audio/x-raw,format=$(gst_format "$fmt")" ! filesink "location=$gstout"
    measure "$fmt.demux" "$demux" "$in"
    measure "$fmt.copy" ffmpeg -nostdin -loglevel error -i "$in" -c copy -f null -
    measure "$fmt.demux0" "$demux" "$short"
    measure "$fmt.copy0" ffmpeg -nostdin -loglevel error -i "$short" -c copy -f null -
    if [ "$round" -eq 1 ]; then
      same_pcm "$fmt" "$ours" "$bareout" > "$work/check/$fmt.bare"
      same_pcm "$fmt" "$ours" "$theirs" > "$work/check/$fmt.ffmpeg"
      same_pcm "$fmt" "$ours" "$gstout" > "$work/check/$fmt.gst"
      "$demux" "$in" 2>&1 | tail -1 > "$work/check/$fmt.frames"
    fi
  done
  echo "done: round $round" >&2
done
# The wall time net of the waits, per vantrel run, as column 5.
for fmt in "${formats[@]}"; do
  awk '{ printf "%s %s %s %s %.6f\n", $1, $2, $3, $4, $2 - $4 }' "$work/times/$fmt.vantrel" > "$work/times/$fmt.vnet"
done

decode_rows=()
demux_rows=()
for fmt in "${formats[@]}"; do
  t="$work/times/$fmt"
  vcpu=$(median "$t.vantrel" 1); bcpu=$(median "$t.bare" 1); fcpu=$(median "$t.ffmpeg" 1); gcpu=$(median "$t.gst" 1)
  vnet=$(median "$t.vnet" 5); bwall=$(median "$t.bare" 2); vrss=$(median "$t.vantrel" 3)
  limit_bare=$max_over_bare; [ "$fmt" = wav ] && limit_bare=$max_over_bare_wav
  bare_vs_ffmpeg=$(ratio "$bcpu" "$fcpu")
  limit_ffmpeg=$(awk -v r="$bcpu" -v f="$fcpu" -v fast="$bare_fast" -v a="$max_vs_ffmpeg_fast" -v b="$max_vs_ffmpeg" \
    'BEGIN { print (r / f <= fast ? a : b) }')
  # Per-round ranges: vantrel's and the other's run of the same round.
  vs_bare="$(judge "$vcpu" "$bcpu" "$limit_bare" "$(ratio_range "$t.vantrel" 1 "$t.bare" 1)")"
  vs_ffmpeg="$(judge "$vcpu" "$fcpu" "$limit_ffmpeg" "$(ratio_range "$t.vantrel" 1 "$t.ffmpeg" 1)")"
  vs_gst="$(judge "$vcpu" "$gcpu" "$max_vs_gst" "$(ratio_range "$t.vantrel" 1 "$t.gst" 1)")"
  wall_range="$(ratio_range "$t.vnet" 5 "$t.bare" 2)"
  wall_vs_bare="$(judge "$vnet" "$bwall" "$max_wall_over_bare" "$wall_range")"
  barecheck="$(cat "$work/check/$fmt.bare")"
  pcm_verdict="pass"; [ "$barecheck" = identical ] || pcm_verdict="FAIL"
  record "vantrel <= $max_over_bare x bare ($max_over_bare_wav for WAVE)" "$fmt" "$vs_bare"
  record "vantrel <= $max_vs_ffmpeg_fast x ffmpeg where bare <= $bare_fast x ffmpeg, else <= $max_vs_ffmpeg" "$fmt" "$vs_ffmpeg"
  record "vantrel <= $max_vs_gst x GStreamer" "$fmt" "$vs_gst"
  record "wall net of waits <= $max_wall_over_bare x bare's wall" "$fmt" "$wall_vs_bare"
  record "PCM identical to the bare decoder's" "$fmt" "$pcm_verdict"
  decode_rows+=("$(printf "| %s | %.3f | %.3f | %s | **%s** (%s) | %.3f | %s | **%s** (%s) | %.3f | **%s** (%s) | %.3f | %.3f | **%s** (%s) | %s | %s | %s | %s |" \
    "$fmt" "$vcpu" "$bcpu" "$limit_bare" "$vs_bare" "$(ratio_range "$t.vantrel" 1 "$t.bare" 1)" \
    "$fcpu" "$bare_vs_ffmpeg" "$vs_ffmpeg" "$(ratio_range "$t.vantrel" 1 "$t.ffmpeg" 1)" \
    "$gcpu" "$vs_gst" "$(ratio_range "$t.vantrel" 1 "$t.gst" 1)" \
    "$vnet" "$bwall" "$wall_vs_bare" "$wall_range" "$barecheck" "$(cat "$work/check/$fmt.ffmpeg")" "$(cat "$work/check/$fmt.gst")" "$(mib "$vrss")")")
  in="$(encode "$fmt" "$minutes")"
  mbytes=$(awk -v b="$(stat -c %s "$in")" 'BEGIN { printf "%.1f", b / 1e6 }')
  dcpu=$(median "$t.demux" 1); ccpu=$(median "$t.copy" 1); dcpu0=$(median "$t.demux0" 1); ccpu0=$(median "$t.copy0" 1)
  dnet=$(awk -v a="$dcpu" -v b="$dcpu0" 'BEGIN { printf "%.3f", a - b }')
  cnet=$(awk -v a="$ccpu" -v b="$ccpu0" 'BEGIN { printf "%.3f", a - b }')
  demux_rows+=("$(printf "| %s | %s | %.3f | %.3f | **%s** | %.3f | %.3f | %s | %s | **%s** | %s |" "$fmt" "$mbytes" \
    "$dcpu" "$ccpu" "$(ratio "$ccpu" "$dcpu")" "$dcpu0" "$ccpu0" "$dnet" "$cnet" "$(ratio "$cnet" "$dnet")" \
    "$(cat "$work/check/$fmt.frames")")")
done

echo "## Decode to a PCM file"
echo
echo "\`vantrel -f=IN -v=OUT\`; bare = \`vantrel-bare IN OUT\`; ffmpeg = \`ffmpeg -nostdin -loglevel error -i IN -f FMT -y OUT\`"
echo "(FMT s16le, s32le for the 24-bit sources); GStreamer = \`gst-launch-1.0 -q filesrc location=IN ! decodebin ! audioconvert !"
echo "audio/x-raw,format=GFMT ! filesink location=OUT\` (GFMT S16LE or S32LE). CPU s are medians over the rounds; a"
echo "ratio is vantrel's median over the other's, with the range of the per-round ratios in brackets and"
echo "\"(noise)\" where the limit lies inside that range. Wall = vantrel's wall time net of the driver's"
echo "one-second waits (median) against the bare decoder's wall time."
echo
echo "| format | vantrel CPU s | bare CPU s | limit over bare | vantrel / bare (range) | ffmpeg CPU s | bare / ffmpeg | vantrel / ffmpeg (range) | GStreamer CPU s | vantrel / GStreamer (range) | vantrel wall net s | bare wall s | wall / bare's (≤ $max_wall_over_bare) (range) | PCM vs bare | PCM vs ffmpeg | PCM vs GStreamer | peak RSS MiB |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${decode_rows[@]}"
echo
echo "ffmpeg limit per row: $max_vs_ffmpeg_fast where bare / ffmpeg <= $bare_fast, else $max_vs_ffmpeg."
echo
echo "## Demux alone"
echo
echo "\`vantrel-demux IN\` against \`ffmpeg -nostdin -loglevel error -i IN -c copy -f null -\` (medians)."
echo
echo "Start-up = the same command on a one-second file of the format; net = whole run minus start-up."
echo
echo "| format | file MB | vantrel-demux CPU s | ffmpeg copy CPU s | speed-up, whole runs | vantrel-demux start-up s | ffmpeg start-up s | vantrel-demux net s | ffmpeg net s | throughput ratio net of start-up | frames, bytes |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${demux_rows[@]}"
echo
echo "## Duration of single readData calls"
echo
echo "\`vantrel-readlatency IN\` (pinned to CPUs $cpus): the tool's calling pattern, reads not paced to real time."
echo
echo "| format | calls with PCM | realtime | max µs | p99.9 µs | p99 µs | median µs | a 2,048-byte chunk plays | the track holds |"
echo "|---|---|---|---|---|---|---|---|---|"
for fmt in "${latency_formats[@]}"; do
  in="$(encode "$fmt" "$minutes")"
  out="$(taskset -c "$cpus" "$latency" "$in")"
  echo "$out" | awk -v fmt="$fmt" '
    /^file=/ { for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] } }
    /^readData/ { for (i = 1; i <= NF; i++) { split($i, kv, "="); gsub(/;/, "", kv[2]); v[kv[1]] = kv[2] }
      match($0, /plays [0-9.]+ ms/); plays = substr($0, RSTART + 6, RLENGTH - 6) }
    END { printf "| %s | %s | %s | %s | %s | %s | %s | %s | 100 ms |\n", fmt, v["calls_with_pcm"], v["realtime"],
      v["max"], v["p99.9"], v["p99"], v["median"], plays }'
done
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
    rm -f "$work/times/rss"
    measure rss "$vantrel" "-f=$in" "-v=$ours"
    read -r _ _ rss < "$work/times/rss"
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
echo "## WAVE under ulimit -v $wav_vm_limit_kib"
echo
in="$(encode wav "$minutes")"
vm_status=0
(ulimit -v "$wav_vm_limit_kib"; exec "$vantrel" "-f=$in" "-v=$ours") > "$work/last.log" 2>&1 || vm_status=$?
# The input's data chunk follows its 78-byte header (LIST chunk included);
# compare the PCM behind both headers.
vm_pcm="$(cmp -s -i 44:78 "$ours" "$in" && echo identical || echo differs)"
vm_verdict="pass"; [ "$vm_status" -eq 0 ] && [ "$vm_pcm" = identical ] || vm_verdict="FAIL"
record "WAVE run under ulimit -v $wav_vm_limit_kib" wav "$vm_verdict"
echo "exit status $vm_status, PCM $vm_pcm against the input's: **$vm_verdict**"
echo
echo "## Targets"
echo
echo "| target | rows | failed |"
echo "|---|---|---|"
for target in "vantrel <= $max_over_bare x bare ($max_over_bare_wav for WAVE)" \
  "vantrel <= $max_vs_ffmpeg_fast x ffmpeg where bare <= $bare_fast x ffmpeg, else <= $max_vs_ffmpeg" \
  "vantrel <= $max_vs_gst x GStreamer" "wall net of waits <= $max_wall_over_bare x bare's wall" \
  "PCM identical to the bare decoder's" "peak RSS <= $max_rss_mib MiB, flat within $max_rss_spread_mib MiB" \
  "WAVE run under ulimit -v $wav_vm_limit_kib"; do
  failed=$(printf '%s\n' "${failures[@]+"${failures[@]}"}" | awk -v t="$target: " 'index($0, t) == 1 { printf "%s%s", (n++ ? ", " : ""), substr($0, length(t) + 1) }')
  rows=${#formats[@]}
  case "$target" in peak*) rows=${#rss_formats[@]} ;; WAVE*) rows=1 ;; esac
  echo "| $target | $rows | ${failed:-none} |"
done
echo
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
rm -f "$ours" "$theirs" "$bareout" "$gstout"
