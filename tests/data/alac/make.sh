#!/bin/sh
# Regenerates the ALAC fixtures of this folder with ffmpeg's ALAC encoder in
# .m4a: 'moov' after 'mdat' (the muxer's default) and before it (+faststart),
# 16-bit stereo and mono, 24-bit stereo, and 16-bit 5.1 (no channel count in
# the tool's record). Sources are ffmpeg's lavfi generators, muxed bit-exact.
set -eu
cd "$(dirname "$0")"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
exact="-fflags +bitexact -flags:a +bitexact"
stereo="aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*550*t):d=1:s=44100"

ff -f lavfi -i "$stereo" -c:a alac -sample_fmt s16p $exact alac-s16-stereo-moov-last.m4a
ff -f lavfi -i "$stereo" -c:a alac -sample_fmt s16p -movflags +faststart $exact alac-s16-stereo-moov-first.m4a
ff -f lavfi -i "sine=frequency=330:duration=1:sample_rate=22050" \
   -ac 1 -c:a alac -sample_fmt s16p $exact alac-s16-mono-22k.m4a
ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*550*t):d=0.3:s=48000" \
   -c:a alac -sample_fmt s32p $exact alac-s24-stereo-48k.m4a
ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*550*t)|0.2*sin(2*PI*660*t)|0.1*sin(2*PI*110*t)|0.25*sin(2*PI*770*t)|0.15*sin(2*PI*880*t):c=5.1:d=0.4:s=44100" \
   -c:a alac -sample_fmt s16p $exact alac-s16-51.m4a
# A copy whose magic cookie claims 64-bit samples (byte 502, the cookie's
# bitDepth), which the decoder refuses: frames are read, no PCM comes.
cp alac-s16-stereo-moov-first.m4a alac-s16-stereo-depth64.m4a
printf '\100' | dd of=alac-s16-stereo-depth64.m4a bs=1 seek=502 conv=notrunc status=none
