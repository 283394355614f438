#!/bin/sh
# Regenerates the WMA fixtures of this folder: WMA version 2 (ffmpeg's wmav2
# encoder) in ASF, mono and stereo at several bit rates. Sources are ffmpeg's
# lavfi generators and the muxer runs bit-exact, so each run gives the same files.
set -eu
cd "$(dirname "$0")"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
exact="-fflags +bitexact -flags:a +bitexact"

ff -f lavfi -i "sine=frequency=440:duration=1.5:sample_rate=22050" \
   -ac 1 -c:a wmav2 -b:a 48k $exact wmav2-mono-22k-48k.wma
ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*330*t)|0.4*sin(2*PI*495*t):d=1.5:s=44100" \
   -c:a wmav2 -b:a 128k $exact wmav2-stereo-44k-128k.wma
ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*600*t)|0.5*sin(2*PI*800*t):d=1.5:s=22050" \
   -c:a wmav2 -b:a 32k $exact wmav2-stereo-22k-32k.wma
