#!/bin/sh
# Regenerates the MPEG audio fixtures of this folder with ffmpeg and lame.
# Sources are ffmpeg's lavfi generators, so the files come out the same each run.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# PCM sources for lame.
ff -f lavfi -i "sine=frequency=440:duration=1.5:sample_rate=44100" \
   -f lavfi -i "sine=frequency=660:duration=1.5:sample_rate=44100" \
   -filter_complex "[0][1]amerge=inputs=2" -c:a pcm_s16le "$tmp/st44.wav"
ff -f lavfi -i "aevalsrc=0.4*sin(2*PI*300*t)*sin(2*PI*2*t):d=1.2:s=22050" -c:a pcm_s16le "$tmp/mono22.wav"
ff -f lavfi -i "aevalsrc=0.3*sin(2*PI*500*t)|0.3*sin(2*PI*700*t):d=1.5:s=8000" -c:a pcm_s16le "$tmp/st8.wav"
ff -f lavfi -i "aevalsrc=0.3*sin(2*PI*220*t)+0.2*sin(2*PI*1760*t):d=1.2:s=11025" -c:a pcm_s16le "$tmp/mono11.wav"
# A small picture for the APIC frame.
ff -f lavfi -i "testsrc=size=32x24:rate=1" -frames:v 1 "$tmp/cover.png"

# MPEG-1 Layer III, lame CBR, ID3v2.3 without padding (the walk lands on the first frame).
lame --quiet -b 128 --id3v2-only --tt "Sine pair" --ta "Fixture" --tl "Vantrel tests" --ty 2024 \
     "$tmp/st44.wav" l3-mpeg1-lame-cbr-id3v23.mp3
# MPEG-1 Layer III, lame CBR with CRC-protected frames, no tags.
lame --quiet -p -b 96 "$tmp/st44.wav" l3-mpeg1-lame-cbr-crc.mp3
# MPEG-1 Layer III, lame VBR, ID3v2.3 with 128 bytes of padding and an ID3v1 tag.
lame --quiet -V 4 --add-id3v2 --pad-id3v2 --tt "Padded tag" --ta "Fixture" --tl "Vantrel tests" --ty 1999 \
     --tc "both tags" --tn 7 --tg 12 "$tmp/st44.wav" l3-mpeg1-lame-vbr-id3v23pad-id3v1.mp3
# MPEG-2 Layer III, lame VBR, mono, only an ID3v1 tag.
lame --quiet -V 5 -m m --id3v1-only --tt "Mono LSF" --ty 2001 "$tmp/mono22.wav" l3-mpeg2-lame-vbr-mono-id3v1.mp3
# MPEG-2.5 Layer III, lame CBR, stereo at 8 kHz, no tags.
lame --quiet -b 24 "$tmp/st8.wav" l3-mpeg25-lame-cbr.mp3
# MPEG-2.5 Layer III, lame VBR, mono at 11.025 kHz, no tags.
lame --quiet -V 6 -m m "$tmp/mono11.wav" l3-mpeg25-lame-vbr-mono.mp3

# MPEG-1 Layer III from ffmpeg: ID3v2.4 (ffmpeg pads its tags) with a title and a picture.
ff -f lavfi -i "sine=frequency=523:duration=1.5:sample_rate=48000" -i "$tmp/cover.png" \
   -map 0:a -map 1:v -c:a libmp3lame -b:a 96k -ac 2 -c:v copy -id3v2_version 4 \
   -metadata title="Tagged with a picture" -metadata artist="Fixture" \
   -metadata:s:v title="Cover" -metadata:s:v comment="Cover (front)" \
   -fflags +bitexact -flags:a +bitexact l3-mpeg1-ffmpeg-id3v24-pic.mp3
# MPEG-2 Layer III from ffmpeg, VBR at 24 kHz, ID3v2.3.
ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*350*t)|0.5*sin(2*PI*450*t):d=1.3:s=24000" \
   -c:a libmp3lame -q:a 5 -id3v2_version 3 -metadata title="LSF VBR" \
   -fflags +bitexact -flags:a +bitexact l3-mpeg2-ffmpeg-vbr-id3v23.mp3
# MPEG-1 Layer III from ffmpeg with neither a tag nor a Xing/Info frame.
ff -f lavfi -i "sine=frequency=880:duration=1:sample_rate=32000" \
   -c:a libmp3lame -b:a 64k -id3v2_version 0 -write_xing 0 -fflags +bitexact -flags:a +bitexact \
   l3-mpeg1-ffmpeg-plain.mp3

# Layer II from ffmpeg: MPEG-1 stereo at 48 kHz and MPEG-2 mono at 24 kHz.
ff -f lavfi -i "sine=frequency=440:duration=1.5:sample_rate=48000" -ac 2 -c:a mp2 -b:a 192k -f mp2 \
   -fflags +bitexact l2-mpeg1-ffmpeg.mp3
ff -f lavfi -i "sine=frequency=330:duration=1.5:sample_rate=24000" -c:a mp2 -b:a 64k -f mp2 \
   -fflags +bitexact l2-mpeg2-ffmpeg-mono.mp3
