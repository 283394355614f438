#!/bin/sh
# Regenerates the AC-3 and E-AC-3 fixtures of this folder with ffmpeg.
# Sources are ffmpeg's lavfi generators, so the files come out the same each run.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

stereo() { echo "aevalsrc=0.4*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):d=$1:s=$2"; }
surround() {
  echo "aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*550*t)|0.3*sin(2*PI*660*t)|0.3*sin(2*PI*60*t)|0.2*sin(2*PI*880*t)|0.2*sin(2*PI*990*t):c=5.1:d=$1:s=$2"
}

# AC-3 stereo at 48 kHz and at 44.1 kHz (whose frames alternate in length).
ff -f lavfi -i "$(stereo 1 48000)" -c:a ac3 -b:a 96k -f ac3 -fflags +bitexact ac3-48k-stereo.ac3
ff -f lavfi -i "$(stereo 1 44100)" -c:a ac3 -b:a 96k -f ac3 -fflags +bitexact ac3-44k-stereo.ac3
# AC-3 5.1 at 48 kHz and at 44.1 kHz.
ff -f lavfi -i "$(surround 1 48000)" -c:a ac3 -b:a 192k -f ac3 -fflags +bitexact ac3-48k-51.ac3
ff -f lavfi -i "$(surround 1 44100)" -c:a ac3 -b:a 192k -f ac3 -fflags +bitexact ac3-44k-51.ac3
# AC-3 mono at 32 kHz.
ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*300*t):d=1:s=32000" -c:a ac3 -b:a 64k -f ac3 -fflags +bitexact \
   ac3-32k-mono.ac3
# E-AC-3 stereo and 5.1 at 48 kHz.
ff -f lavfi -i "$(stereo 1 48000)" -c:a eac3 -b:a 96k -f eac3 -fflags +bitexact eac3-48k-stereo.ec3
ff -f lavfi -i "$(surround 1 48000)" -c:a eac3 -b:a 192k -f eac3 -fflags +bitexact eac3-48k-51.ec3
# One stream whose syncframes switch from 5.1 AC-3 to stereo E-AC-3 and back.
ff -f lavfi -i "$(surround 0.5 48000)" -c:a ac3 -b:a 192k -f ac3 -fflags +bitexact "$tmp/a.ac3"
ff -f lavfi -i "$(stereo 0.5 48000)" -c:a eac3 -b:a 96k -f eac3 -fflags +bitexact "$tmp/b.ec3"
cat "$tmp/a.ac3" "$tmp/b.ec3" "$tmp/a.ac3" > mixed-ac3-eac3.ec3
