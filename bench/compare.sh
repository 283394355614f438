#!/bin/bash
# Measures vantrel against its bare decoder, ffmpeg and GStreamer on long
# music-like files, in interleaved rounds on pinned cores, and says for every
# row whether it meets each target:
#   the source: sox-synthesised stereo 44.1 kHz "music" (pink and brown noise
#     under a slow swell, a plucked melody with decaying notes, a bass line,
#     quiet high partials, through a limiter), 16- and 24-bit; its FLAC takes
#     about half the WAVE's size, as music does (a pure tone would compress to
#     a sixth and hide the decoder's cost);
#   decode to a PCM file: CPU time (user + system) of vantrel, of the bare
#     decoder (vantrel-bare: the same reader frames straight into the codec
#     adapter, no engine queue, no output thread; a WAVE input's PCM behind a
#     WAVE header, as vantrel saves it), of `ffmpeg -i IN -f s16le -y OUT`, of
#     the same with `-threads 1`, and of `gst-launch-1.0 filesrc ! decodebin !
#     audioconvert ! audio/x-raw,format=S16LE ! filesink` (s32le / S32LE for the
#     24-bit sources), the ratios, and whether they wrote the same bytes;
#   the row wav-raw is the WAVE source named .WAV: vantrel and vantrel-bare
#     then save it raw, which the wav row's save with a header is held against;
#   targets (median over the rounds of CPU time; the ratios of the medians):
#     vantrel <= 1.05 x bare on decoded formats, <= 1.5 x bare on wav and wav-raw;
#     the save with a header (wav) <= 1.1 x the raw save (wav-raw);
#     vantrel <= 0.95 x GStreamer and <= 0.80 x ffmpeg -threads 1 on flac and
#       flac24, <= 1.00 x each on every other row (ffmpeg's default threads:
#       shown, no target);
#     wall time of vantrel net of the driver's fixed one-second waits within
#       10 % of the bare decoder's wall time;
#     PCM identical to the bare decoder's;
#     peak RSS <= 32 MiB and flat (1, 10 and 60 minutes within 1 MiB);
#     a WAVE run under `ulimit -v 65536` ends with 0 and the same PCM;
#   the noise: each ratio's range over the rounds (the ratio of each round's
#     pair of runs), and whether the limit lies inside that range;
#   before and after (BENCH_BEFORE, a build tree or a copy of one with
#     tool/vantrel, bench/vantrel-bare and platform/audio): in every round the
#     older vantrel and vantrel-bare also run on the BENCH_BEFORE_FORMATS rows,
#     right after the newer ones, and a table compares the two;
#   demux alone: vantrel-demux (the reader only) against `ffmpeg -i IN -c copy -f null -`;
#   the duration of single readData calls over 10-minute MP3, AAC and FLAC
#     files (vantrel-readlatency) against the 100 ms of PCM the track holds.
# In every round each format's commands run back to back, in the same order,
# all pinned to the same cores (taskset -c BENCH_CPUS); CPU and wall times
# come from wait4's rusage (bench/run-timed). The load average is taken after
# every round: the machine may be shared.
# Usage: bench/compare.sh [BUILD_DIR] [WORK_DIR]   (BUILD_DIR defaults to build/bench)
# Environment: BENCH_MINUTES (10), BENCH_ROUNDS (5), BENCH_CPUS (11-14),
#   BENCH_FORMATS (all), BENCH_RSS_FORMATS ("wav mp3 flac"), BENCH_RSS_MINUTES ("1 10 60"),
#   BENCH_LATENCY_FORMATS ("mp3 aac flac"), BENCH_BEFORE (none),
#   BENCH_BEFORE_FORMATS ("flac flac24 wav wav-raw").
# Needs a built tree (tool/vantrel, bench/vantrel-demux, bench/vantrel-bare,
# bench/vantrel-readlatency, bench/run-timed), sox, ffmpeg, jmac, gst-launch-1.0
# (with the base, good, bad, ugly and libav plugins), taskset and cmp
# (scripts/install-deps installs them).
# One run with BENCH_ROUNDS=5 takes about 15 minutes once the inputs exist
# (their first making, 60-minute files included, adds about 10 minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build/bench}" && pwd)"
work="${2:-/tmp/vantrel-bench}"
minutes="${BENCH_MINUTES:-10}"
rounds="${BENCH_ROUNDS:-5}"
cpus="${BENCH_CPUS:-11-14}"
read -r -a formats <<< "${BENCH_FORMATS:-wav wav-raw mp3 aac ac3 eac3 flac flac24 vorbis opus ape wma alac alac24}"
read -r -a rss_formats <<< "${BENCH_RSS_FORMATS:-wav mp3 flac}"
read -r -a rss_minutes <<< "${BENCH_RSS_MINUTES:-1 10 60}"
read -r -a latency_formats <<< "${BENCH_LATENCY_FORMATS:-mp3 aac flac}"
before="${BENCH_BEFORE:-}"
read -r -a before_formats <<< "${BENCH_BEFORE_FORMATS:-flac flac24 wav wav-raw}"
[ -n "$before" ] || before_formats=()
vantrel="$build/tool/vantrel"
demux="$build/bench/vantrel-demux"
bare="$build/bench/vantrel-bare"
latency="$build/bench/vantrel-readlatency"
timed="$build/bench/run-timed"
mkdir -p "$work"
export LD_LIBRARY_PATH="$build/platform/audio${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

for tool in "$vantrel" "$demux" "$bare" "$latency" "$timed" sox ffmpeg jmac gst-launch-1.0 taskset cmp; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done
if [ -n "$before" ]; then
  before="$(cd "$before" && pwd)"
  for tool in "$before/tool/vantrel" "$before/bench/vantrel-bare"; do
    [ -x "$tool" ] || { echo "missing: $tool" >&2; exit 1; }
  done
fi
# The older build's programs, with its own libaudio.so.3 and codec module.
before_env=(env "LD_LIBRARY_PATH=$before/platform/audio")

# Music-like content, so that the codecs have the work music gives them:
# stereo 44.1 kHz, 16-bit (depth 16) or 24-bit (depth 24), made by sox with a
# fixed random seed (-R), so each run makes the same file. A 4-second phrase of
# 16 plucked notes and a 4-note bass line repeat over pink and brown noise
# whose level swells every 20 s, with a sweep of quiet high partials; a
# compander limits the peaks. Its FLAC is about half its size.
source_wav() {  # minutes depth -> path
  local m="$1" depth="$2" out="$work/music-$1min-$2bit.wav" seconds=$(( $1 * 60 ))
  [ "$m" -eq 0 ] && seconds=1
  if [ ! -s "$out" ]; then
    local parts="$work/parts" repeats=$(( (seconds + 3) / 4 - 1 )) i=0 n
    rm -rf "$parts"; mkdir -p "$parts"
    local sx="sox -R -D -V1"
    for n in A4 C5 E5 A5 G5 E5 D5 C5 F4 A4 C5 F5 E5 C5 B4 G4; do
      $sx -n -r 44100 -c 1 "$parts/note$(printf %02d $i).wav" synth 0.25 pluck "$n" synth 0.25 sine mix "$n" \
        fade q 0.002 0.25 0.2 gain -6
      i=$(( i + 1 ))
    done
    i=0
    for n in A1 F1 C2 G1; do
      $sx -n -r 44100 -c 1 "$parts/bass$i.wav" synth 1 square "$n" gain -14 lowpass 400 fade q 0.01 1 0.7
      i=$(( i + 1 ))
    done
    # The parts reach the mix through pipes in sox's own format.
    $sx -m \
      -v 1 "|$sx -n -r 44100 -c 2 -p synth $seconds pinknoise synth $seconds brownnoise mix gain -22 tremolo 0.05 60" \
      -v 1 "|$sx $parts/note*.wav -c 2 -p remix 1v0.9 1v0.6 repeat $repeats trim 0 $seconds" \
      -v 1 "|$sx $parts/bass*.wav -c 2 -p remix 1v0.7 1v0.8 repeat $repeats trim 0 $seconds" \
      -v 1 "|$sx -n -r 44100 -c 2 -p synth $seconds sine 6000-9000 synth $seconds sine amod 0.3 50 gain -28" \
      -b "$depth" "$out" compand 0.005,0.1 6:-30,-30,-3,-3,0,-1 -2 0 0.01
    rm -rf "$parts"
  fi
  echo "$out"
}

encode() {  # format minutes -> path (minutes 0: a one-second file, for start-up costs)
  local fmt="$1" m="$2" src src24 out
  src="$(source_wav "$m" 16)"
  local ff=(ffmpeg -nostdin -loglevel error -y)
  case "$fmt" in
    wav)    out="$src" ;;
    wav-raw) out="$work/music-${m}min.WAV"; [ -e "$out" ] || ln -s "$(basename "$src")" "$out" ;;
    mp3)    out="$work/music-${m}min.mp3";  [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a libmp3lame -b:a 192k "$out" ;;
    aac)    out="$work/music-${m}min.aac";  [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a aac -b:a 160k -f adts "$out" ;;
    ac3)    out="$work/music-${m}min.ac3";  [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a ac3 -b:a 192k "$out" ;;
    eac3)   out="$work/music-${m}min.ec3";  [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a eac3 -b:a 192k -f eac3 "$out" ;;
    flac)   out="$work/music-${m}min.flac"; [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a flac "$out" ;;
    vorbis) out="$work/music-${m}min-vorbis.ogg"; [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a libvorbis -q:a 5 "$out" ;;
    opus)   out="$work/music-${m}min-opus.ogg";   [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a libopus -b:a 128k "$out" ;;
    ape)    out="$work/music-${m}min.ape";  [ -s "$out" ] || jmac c2000 "$src" "$out" > /dev/null ;;
    wma)    out="$work/music-${m}min.wma";  [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a wmav2 -b:a 128k "$out" ;;
    alac)   out="$work/music-${m}min.m4a";  [ -s "$out" ] || "${ff[@]}" -i "$src" -c:a alac "$out" ;;
    flac24) src24="$(source_wav "$m" 24)"
            out="$work/music-${m}min-24bit.flac"; [ -s "$out" ] || "${ff[@]}" -i "$src24" -c:a flac -sample_fmt s32 "$out" ;;
    alac24) src24="$(source_wav "$m" 24)"
            out="$work/music-${m}min-24bit.m4a";  [ -s "$out" ] || "${ff[@]}" -i "$src24" -c:a alac -sample_fmt s32p "$out" ;;
    *) echo "unknown format $fmt" >&2; exit 1 ;;
  esac
  echo "$out"
}

# ffmpeg's raw output format for a source: s32le for the 24-bit ones.
pcm_format() { case "$1" in *24) echo s32le ;; *) echo s16le ;; esac; }
# Where the PCM of a WAVE file starts: behind the "data" chunk's 8-byte header.
wave_data_offset() { echo $(( $(grep -obUa data "$1" | head -1 | cut -d: -f1) + 8 )); }
# The same for GStreamer's audioconvert: 24-bit samples in the top of 32 bits,
# as ours and ffmpeg's s32le hold them.
gst_format() { case "$1" in *24) echo S32LE ;; *) echo S16LE ;; esac; }

# Targets.
max_over_bare=1.05
max_over_bare_wav=1.5     # wav and wav-raw: a copy, no decoding
max_header_over_raw=1.1   # wav against wav-raw
max_vs_gst=1.00
max_vs_gst_flac=0.95      # flac and flac24
max_vs_ffmpeg1=1.00       # ffmpeg -threads 1
max_vs_ffmpeg1_flac=0.80  # flac and flac24
max_wall_over_bare=1.10
max_rss_mib=32
max_rss_spread_mib=1.0
wav_vm_limit_kib=65536

# One pinned run: appends "cpu wall" to $work/times/NAME; the command's
# standard output goes to $work/last.log. Fails the script if the command fails.
# The outputs are removed before each run, so that no run pays for freeing the
# page cache of the previous run's output when it truncates the file.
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

# Same bytes? vantrel writes a WAVE header in front of the PCM of a WAVE input
# (skip 44 against a raw output). "prefix" when one output is the other's beginning.
same_pcm() {  # skip ours theirs
  local skip="$1" a b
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
echo "vantrel: $(git -C "$(dirname "$0")/.." rev-parse --short HEAD 2>/dev/null || echo unknown) ($build)${before:+; before: $before}."
echo

for fmt in "${formats[@]}"; do encode "$fmt" "$minutes" > /dev/null; encode "$fmt" 0 > /dev/null; done
for fmt in "${rss_formats[@]}"; do for m in "${rss_minutes[@]}"; do encode "$fmt" "$m" > /dev/null; done; done

ours="$work/out-vantrel.pcm"
theirs="$work/out-ffmpeg.pcm"
bareout="$work/out-bare.pcm"
gstout="$work/out-gst.pcm"
rm -rf "$work/times"; mkdir -p "$work/times" "$work/check"
is_before() { local f; for f in "${before_formats[@]+"${before_formats[@]}"}"; do [ "$f" = "$1" ] && return 0; done; return 1; }
loads=()
for round in $(seq 1 "$rounds"); do
  for fmt in "${formats[@]}"; do
    in="$(encode "$fmt" "$minutes")"
    pcm="$(pcm_format "$fmt")"
    short="$(encode "$fmt" 0)"
    # vantrel's wall time net of the driver's waits: one second before the
    # output thread starts and one per "is working still" line.
    rm -f "$ours" "$bareout" "$theirs" "$gstout" "$work/out-before.pcm" "$work/out-bare-before.pcm"
    measure "$fmt.vantrel" "$vantrel" "-f=$in" "-v=$ours"
    waits=$(( 1 + $(grep -c 'is working still' "$work/last.log" || true) ))
    sed -i "\$s/\$/ $waits/" "$work/times/$fmt.vantrel"
    measure "$fmt.bare" "$bare" "$in" "$bareout"
    if is_before "$fmt"; then
      measure "$fmt.vantrel-before" "${before_env[@]}" "$before/tool/vantrel" "-f=$in" "-v=$work/out-before.pcm"
      measure "$fmt.bare-before" "${before_env[@]}" "$before/bench/vantrel-bare" "$in" "$work/out-bare-before.pcm"
    fi
    rm -f "$theirs"
    measure "$fmt.ffmpeg" ffmpeg -nostdin -loglevel error -i "$in" -f "$pcm" -y "$theirs"
    rm -f "$theirs"
    measure "$fmt.ffmpeg1" ffmpeg -nostdin -loglevel error -threads 1 -i "$in" -threads 1 -f "$pcm" -y "$theirs"
    measure "$fmt.gst" gst-launch-1.0 -q filesrc "location=$in" ! decodebin ! audioconvert ! \
      "audio/x-raw,format=$(gst_format "$fmt")" ! filesink "location=$gstout"
    measure "$fmt.demux" "$demux" "$in"
    measure "$fmt.copy" ffmpeg -nostdin -loglevel error -i "$in" -c copy -f null -
    measure "$fmt.demux0" "$demux" "$short"
    measure "$fmt.copy0" ffmpeg -nostdin -loglevel error -i "$short" -c copy -f null -
    if [ "$round" -eq 1 ]; then
      skip=0; [ "$fmt" = wav ] && skip=44
      same_pcm 0 "$ours" "$bareout" > "$work/check/$fmt.bare"
      same_pcm "$skip" "$ours" "$theirs" > "$work/check/$fmt.ffmpeg"
      same_pcm "$skip" "$ours" "$gstout" > "$work/check/$fmt.gst"
      if is_before "$fmt"; then same_pcm 0 "$ours" "$work/out-before.pcm" > "$work/check/$fmt.before"; fi
      "$demux" "$in" 2>&1 | tail -1 > "$work/check/$fmt.frames"
    fi
  done
  loads+=("$(cut -d' ' -f1 /proc/loadavg)")
  echo "done: round $round (load average $(cut -d' ' -f1-3 /proc/loadavg))" >&2
done
# The wall time net of the waits, per vantrel run, as column 5.
for fmt in "${formats[@]}"; do
  awk '{ printf "%s %s %s %s %.6f\n", $1, $2, $3, $4, $2 - $4 }' "$work/times/$fmt.vantrel" > "$work/times/$fmt.vnet"
done

# Targets by row.
t_bare="vantrel <= $max_over_bare x bare ($max_over_bare_wav for wav and wav-raw)"
t_gst="vantrel <= $max_vs_gst_flac x GStreamer on flac and flac24, else <= $max_vs_gst"
t_ffmpeg1="vantrel <= $max_vs_ffmpeg1_flac x ffmpeg -threads 1 on flac and flac24, else <= $max_vs_ffmpeg1"
t_header="wav (a save with the header) <= $max_header_over_raw x wav-raw (the same PCM saved raw)"
t_wall="wall net of waits <= $max_wall_over_bare x bare's wall"
t_pcm="PCM identical to the bare decoder's"
decode_rows=()
demux_rows=()
for fmt in "${formats[@]}"; do
  t="$work/times/$fmt"
  vcpu=$(median "$t.vantrel" 1); bcpu=$(median "$t.bare" 1); fcpu=$(median "$t.ffmpeg" 1); gcpu=$(median "$t.gst" 1)
  f1cpu=$(median "$t.ffmpeg1" 1)
  vnet=$(median "$t.vnet" 5); bwall=$(median "$t.bare" 2); vrss=$(median "$t.vantrel" 3)
  limit_bare=$max_over_bare; limit_gst=$max_vs_gst; limit_ffmpeg1=$max_vs_ffmpeg1
  case "$fmt" in
    wav | wav-raw) limit_bare=$max_over_bare_wav ;;
    flac | flac24) limit_gst=$max_vs_gst_flac; limit_ffmpeg1=$max_vs_ffmpeg1_flac ;;
  esac
  # Per-round ranges: vantrel's and the other's run of the same round.
  vs_bare="$(judge "$vcpu" "$bcpu" "$limit_bare" "$(ratio_range "$t.vantrel" 1 "$t.bare" 1)")"
  vs_ffmpeg1="$(judge "$vcpu" "$f1cpu" "$limit_ffmpeg1" "$(ratio_range "$t.vantrel" 1 "$t.ffmpeg1" 1)")"
  vs_gst="$(judge "$vcpu" "$gcpu" "$limit_gst" "$(ratio_range "$t.vantrel" 1 "$t.gst" 1)")"
  wall_range="$(ratio_range "$t.vnet" 5 "$t.bare" 2)"
  wall_vs_bare="$(judge "$vnet" "$bwall" "$max_wall_over_bare" "$wall_range")"
  barecheck="$(cat "$work/check/$fmt.bare")"
  pcm_verdict="pass"; [ "$barecheck" = identical ] || pcm_verdict="FAIL"
  record "$t_bare" "$fmt" "$vs_bare"
  record "$t_gst" "$fmt" "$vs_gst"
  record "$t_ffmpeg1" "$fmt" "$vs_ffmpeg1"
  record "$t_wall" "$fmt" "$wall_vs_bare"
  record "$t_pcm" "$fmt" "$pcm_verdict"
  decode_rows+=("$(printf "| %s | %.3f | %.3f | **%s** ≤ %s (%s) | %.3f | %s (%s) | %.3f | **%s** ≤ %s (%s) | %s (%s) | %.3f | **%s** ≤ %s (%s) | %s (%s) | %.3f | %.3f | **%s** (%s) | %s | %s | %s | %s |" \
    "$fmt" "$vcpu" "$bcpu" "$vs_bare" "$limit_bare" "$(ratio_range "$t.vantrel" 1 "$t.bare" 1)" \
    "$fcpu" "$(ratio "$vcpu" "$fcpu")" "$(ratio_range "$t.vantrel" 1 "$t.ffmpeg" 1)" \
    "$f1cpu" "$vs_ffmpeg1" "$limit_ffmpeg1" "$(ratio_range "$t.vantrel" 1 "$t.ffmpeg1" 1)" \
    "$(ratio "$bcpu" "$f1cpu")" "$(ratio_range "$t.bare" 1 "$t.ffmpeg1" 1)" \
    "$gcpu" "$vs_gst" "$limit_gst" "$(ratio_range "$t.vantrel" 1 "$t.gst" 1)" \
    "$(ratio "$bcpu" "$gcpu")" "$(ratio_range "$t.bare" 1 "$t.gst" 1)" \
    "$vnet" "$bwall" "$wall_vs_bare" "$wall_range" "$barecheck" "$(cat "$work/check/$fmt.ffmpeg")" "$(cat "$work/check/$fmt.gst")" "$(mib "$vrss")")")
  in="$(encode "$fmt" "$minutes")"
  mbytes=$(awk -v b="$(stat -L -c %s "$in")" 'BEGIN { printf "%.1f", b / 1e6 }')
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
echo "(FMT s16le, s32le for the 24-bit sources), and the same with \`-threads 1\` before and after \`-i IN\`;"
echo "GStreamer = \`gst-launch-1.0 -q filesrc location=IN ! decodebin ! audioconvert !"
echo "audio/x-raw,format=GFMT ! filesink location=OUT\` (GFMT S16LE or S32LE). The wav row saves a WAVE header"
echo "in front of the PCM (vantrel and bare alike); wav-raw is the same file named .WAV, saved raw. CPU s are"
echo "medians over the rounds; a ratio is the first's median over the other's, with the range of the"
echo "per-round ratios in brackets and \"(noise)\" where the limit lies inside that range. Wall = vantrel's"
echo "wall time net of the driver's one-second waits (median) against the bare decoder's wall time."
echo
echo "| format | vantrel CPU s | bare CPU s | vantrel / bare (range) | ffmpeg CPU s | vantrel / ffmpeg (range) | ffmpeg -threads 1 CPU s | vantrel / ffmpeg -threads 1 (range) | bare / ffmpeg -threads 1 (range) | GStreamer CPU s | vantrel / GStreamer (range) | bare / GStreamer (range) | vantrel wall net s | bare wall s | wall / bare's (≤ $max_wall_over_bare) (range) | PCM vs bare | PCM vs ffmpeg | PCM vs GStreamer | peak RSS MiB |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${decode_rows[@]}"
echo
if [ -s "$work/times/wav.vantrel" ] && [ -s "$work/times/wav-raw.vantrel" ]; then
  t="$work/times"
  header_range="$(ratio_range "$t/wav.vantrel" 1 "$t/wav-raw.vantrel" 1)"
  header_vs_raw="$(judge "$(median "$t/wav.vantrel" 1)" "$(median "$t/wav-raw.vantrel" 1)" "$max_header_over_raw" "$header_range")"
  record "$t_header" wav "$header_vs_raw"
  echo "WAVE saved with its header against the same PCM saved raw: vantrel **$header_vs_raw** ≤ $max_header_over_raw ($header_range);"
  echo "bare $(ratio "$(median "$t/wav.bare" 1)" "$(median "$t/wav-raw.bare" 1)") ($(ratio_range "$t/wav.bare" 1 "$t/wav-raw.bare" 1))."
  echo
fi
if [ "${#before_formats[@]}" -gt 0 ]; then
  echo "## Before and after"
  echo
  echo "The older build ($before) ran in the same rounds, right after the newer vantrel and vantrel-bare on"
  echo "the same input. Each cell: before → after, medians, the per-round range in brackets."
  echo
  echo "| row | vantrel CPU s | after / before (range) | bare CPU s | vantrel / bare | vantrel / GStreamer | bare / GStreamer | vantrel / ffmpeg -threads 1 | PCM after vs before |"
  echo "|---|---|---|---|---|---|---|---|---|"
  for fmt in "${before_formats[@]}"; do
    t="$work/times/$fmt"
    [ -s "$t.vantrel-before" ] || continue
    vb=$(median "$t.vantrel-before" 1); va=$(median "$t.vantrel" 1)
    bb=$(median "$t.bare-before" 1); ba=$(median "$t.bare" 1)
    g=$(median "$t.gst" 1); f1=$(median "$t.ffmpeg1" 1)
    printf "| %s | %.3f → %.3f | %s (%s) | %.3f → %.3f | %s (%s) → %s (%s) | %s (%s) → %s (%s) | %s (%s) → %s (%s) | %s (%s) → %s (%s) | %s |\n" \
      "$fmt" "$vb" "$va" "$(ratio "$va" "$vb")" "$(ratio_range "$t.vantrel" 1 "$t.vantrel-before" 1)" "$bb" "$ba" \
      "$(ratio "$vb" "$bb")" "$(ratio_range "$t.vantrel-before" 1 "$t.bare-before" 1)" \
      "$(ratio "$va" "$ba")" "$(ratio_range "$t.vantrel" 1 "$t.bare" 1)" \
      "$(ratio "$vb" "$g")" "$(ratio_range "$t.vantrel-before" 1 "$t.gst" 1)" \
      "$(ratio "$va" "$g")" "$(ratio_range "$t.vantrel" 1 "$t.gst" 1)" \
      "$(ratio "$bb" "$g")" "$(ratio_range "$t.bare-before" 1 "$t.gst" 1)" \
      "$(ratio "$ba" "$g")" "$(ratio_range "$t.bare" 1 "$t.gst" 1)" \
      "$(ratio "$vb" "$f1")" "$(ratio_range "$t.vantrel-before" 1 "$t.ffmpeg1" 1)" \
      "$(ratio "$va" "$f1")" "$(ratio_range "$t.vantrel" 1 "$t.ffmpeg1" 1)" \
      "$(cat "$work/check/$fmt.before" 2>/dev/null || echo n/a)"
  done
  echo
fi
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
# Compare the PCM behind both headers.
vm_pcm="$(cmp -s -i "44:$(wave_data_offset "$in")" "$ours" "$in" && echo identical || echo differs)"
vm_verdict="pass"; [ "$vm_status" -eq 0 ] && [ "$vm_pcm" = identical ] || vm_verdict="FAIL"
record "WAVE run under ulimit -v $wav_vm_limit_kib" wav "$vm_verdict"
echo "exit status $vm_status, PCM $vm_pcm against the input's: **$vm_verdict**"
echo
echo "## Targets"
echo
echo "| target | rows | failed |"
echo "|---|---|---|"
for target in "$t_bare" "$t_header" "$t_gst" "$t_ffmpeg1" "$t_wall" "$t_pcm" \
  "peak RSS <= $max_rss_mib MiB, flat within $max_rss_spread_mib MiB" "WAVE run under ulimit -v $wav_vm_limit_kib"; do
  failed=$(printf '%s\n' "${failures[@]+"${failures[@]}"}" | awk -v t="$target: " 'index($0, t) == 1 { printf "%s%s", (n++ ? ", " : ""), substr($0, length(t) + 1) }')
  rows=${#formats[@]}
  case "$target" in peak*) rows=${#rss_formats[@]} ;; WAVE* | wav*) rows=1 ;; esac
  echo "| $target | $rows | ${failed:-none} |"
done
echo
echo "Load average (1 min) after each round: ${loads[*]}; at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
rm -f "$ours" "$theirs" "$bareout" "$gstout" "$work/out-before.pcm" "$work/out-bare-before.pcm"
