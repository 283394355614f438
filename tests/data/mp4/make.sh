#!/bin/sh
# Regenerates the AAC-in-MP4 fixtures of this folder with ffmpeg's native AAC
# encoder: .m4a with 'moov' after 'mdat' (the muxer's default) and before it
# (+faststart), mono, stereo and 5.1 at several rates; an .mp4 whose first
# track is a cover picture as a video track; an .m4b with chapters (a text
# track). ffmpeg writes an edit list (priming 1024 and the duration) into
# each. Sources are ffmpeg's lavfi generators, muxed bit-exact.
set -eu
cd "$(dirname "$0")"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
exact="-fflags +bitexact -flags:a +bitexact"

ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*550*t):d=0.5:s=44100" \
   -c:a aac -b:a 96k $exact aac-lc-stereo-44k.m4a
ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*550*t):d=0.5:s=44100" \
   -c:a aac -b:a 96k -movflags +faststart $exact aac-lc-stereo-44k-faststart.m4a
ff -f lavfi -i "sine=frequency=330:duration=0.6:sample_rate=8000" \
   -c:a aac -b:a 24k $exact aac-lc-mono-8k.m4a
ff -f lavfi -i "sine=frequency=700:duration=0.4:sample_rate=22050" \
   -c:a aac -b:a 48k $exact aac-lc-mono-22k.m4a
ff -f lavfi -i "aevalsrc=0.3*sin(2*PI*220*t)|0.3*sin(2*PI*330*t)|0.3*sin(2*PI*440*t)|0.3*sin(2*PI*60*t)|0.3*sin(2*PI*550*t)|0.3*sin(2*PI*660*t):c=5.1:d=0.3:s=48000" \
   -c:a aac -b:a 192k $exact aac-lc-51-48k.m4a
# A 16x16 cover picture as the first track (a video track of one frame).
ff -f lavfi -i "color=c=red:s=16x16:d=1" -frames:v 1 cover.png
ff -f lavfi -i "aevalsrc=0.4*sin(2*PI*523*t)|0.4*sin(2*PI*659*t):d=0.4:s=32000" -i cover.png \
   -map 1:v -map 0:a -c:v png -disposition:v attached_pic -c:a aac -b:a 64k $exact aac-lc-cover.mp4
rm -f cover.png
# Chapters from an ffmetadata file become a text track; small chunks interleave.
cat > chapters.txt <<'META'
;FFMETADATA1
title=Book
[CHAPTER]
TIMEBASE=1/1000
START=0
END=200
title=One
[CHAPTER]
TIMEBASE=1/1000
START=200
END=500
title=Two
META
ff -f lavfi -i "sine=frequency=440:duration=0.5:sample_rate=24000" -i chapters.txt \
   -map_metadata 1 -map_chapters 1 -c:a aac -b:a 32k $exact aac-lc-chapters.m4b
rm -f chapters.txt
# MP3 in MP4: an 'mp4a' entry whose object type is not AAC, refused.
ff -f lavfi -i "sine=frequency=440:duration=0.3:sample_rate=44100" \
   -c:a libmp3lame -b:a 64k $exact mp3-in-mp4.mp4
