#!/bin/sh
# The README's sample: two seconds of a generated two-tone chord, 22050 Hz
# stereo 16-bit, as ffmpeg writes WAVE files (with a LIST chunk).
set -eu
cd "$(dirname "$0")"
ffmpeg -nostdin -hide_banner -v error -y -f lavfi \
  -i "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*660*t):s=22050:d=2" \
  -c:a pcm_s16le sample.wav
