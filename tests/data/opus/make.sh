#!/bin/sh
# Regenerates the Ogg fixtures of this folder under the names people give
# them: Opus from opusenc (.opus, its default name) and from ffmpeg's libopus
# encoder (.opus), and Vorbis as .oga. Fixed serial numbers and bit-exact
# muxing keep the files the same each run.
set -eu
cd "$(dirname "$0")"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
exact="-fflags +bitexact -flags:a +bitexact"

ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):d=0.5:s=48000" -c:a pcm_s16le $exact source.wav
opusenc --quiet --serial 1 --bitrate 64 source.wav opusenc-stereo.opus
rm -f source.wav
ff -f lavfi -i "sine=frequency=500:duration=0.5:sample_rate=48000" \
   -c:a libopus -b:a 32k $exact ffmpeg-mono.opus
ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*300*t)|0.3*sin(2*PI*450*t):d=0.5:s=44100" \
   -c:a libvorbis -q:a 2 $exact -serial_offset 7 vorbis-stereo.oga
