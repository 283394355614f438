#!/bin/sh
# Regenerates the RealMedia fixture of this folder: ffmpeg's rm muxer with a
# RealAudio 1.0 (14.4) stream, 8 kHz mono. The source is a lavfi generator and
# the muxer runs bit-exact, so each run gives the same file.
set -eu
cd "$(dirname "$0")"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

ff -f lavfi -i "sine=frequency=440:duration=1:sample_rate=8000" \
   -c:a real_144 -ar 8000 -ac 1 -fflags +bitexact -flags:a +bitexact -f rm real144-mono-8k.ra
