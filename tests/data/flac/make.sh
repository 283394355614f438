#!/bin/sh
# Regenerates the FLAC fixtures of this folder with flac and ffmpeg.
# Sources are ffmpeg's lavfi generators, so the files come out the same each run.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
fl() { flac --silent --force --no-preserve-modtime "$@"; }

six="0.3*sin(2*PI*440*t)|0.3*sin(2*PI*550*t)|0.3*sin(2*PI*660*t)|0.3*sin(2*PI*60*t)|0.2*sin(2*PI*880*t)|0.2*sin(2*PI*990*t)"

# PCM sources.
ff -f lavfi -i "aevalsrc=0.4*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):d=1:s=44100" -fflags +bitexact -flags:a +bitexact -c:a pcm_s16le "$tmp/st16.wav"
ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*300*t)*sin(2*PI*3*t):d=1:s=22050" -fflags +bitexact -flags:a +bitexact -c:a pcm_s16le "$tmp/mono16.wav"
ff -f lavfi -i "aevalsrc=0.4*sin(2*PI*1000*t)|0.4*sin(2*PI*1500*t):d=0.2:s=96000" -fflags +bitexact -flags:a +bitexact -c:a pcm_s24le "$tmp/st24.wav"
ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*250*t):d=0.5:s=48000" -fflags +bitexact -flags:a +bitexact -c:a pcm_s24le "$tmp/mono24.wav"
ff -f lavfi -i "aevalsrc=$six:c=5.1:d=0.3:s=48000" -fflags +bitexact -flags:a +bitexact -c:a pcm_s16le "$tmp/six16.wav"
ff -f lavfi -i "aevalsrc=$six:c=5.1:d=0.15:s=48000" -fflags +bitexact -flags:a +bitexact -c:a pcm_s24le "$tmp/six24.wav"
# 40961 mono samples: the last frame holds one silent sample and is only a few bytes long.
ff -f lavfi -i "aevalsrc=if(lt(n\,40960)\,0.5*sin(2*PI*440*t)\,0):d=1:s=44100" -af "atrim=end_sample=40961" \
   -fflags +bitexact -flags:a +bitexact -c:a pcm_s16le "$tmp/tail.wav"
# Loud white noise in 24 bits: frames come out larger than 16 KiB.
ff -f lavfi -i "anoisesrc=color=white:amplitude=0.9:seed=7:d=0.15:r=48000" -ac 2 -fflags +bitexact -flags:a +bitexact -c:a pcm_s24le "$tmp/noise24.wav"
# 88201 Hz: no frame header code holds the rate, so the frames take it from STREAMINFO.
ff -f lavfi -i "aevalsrc=0.4*sin(2*PI*440*t)|0.4*sin(2*PI*550*t):d=0.3:s=88201" -fflags +bitexact -flags:a +bitexact -c:a pcm_s16le "$tmp/odd.wav"
# A small picture for the PICTURE block.
ff -f lavfi -i "testsrc=size=32x24:rate=1" -frames:v 1 "$tmp/cover.png"

# flac: 16-bit stereo with the default seek table, 4 KiB of padding, a picture and tags.
fl -5 -P 4096 --picture="3||Cover||$tmp/cover.png" -T "TITLE=Tagged stereo" -T "ARTIST=Fixture" \
   -o flac-16bit-stereo-pic-pad.flac "$tmp/st16.wav"
# flac: 16-bit mono at 22.05 kHz, no seek table, no padding.
fl -8 --no-seektable --no-padding -o flac-16bit-mono.flac "$tmp/mono16.wav"
# flac: 24-bit stereo at 96 kHz and 24-bit mono at 48 kHz.
fl -5 -o flac-24bit-stereo-96k.flac "$tmp/st24.wav"
fl -8 -o flac-24bit-mono.flac "$tmp/mono24.wav"
# flac: 6 channels in 16 and 24 bits.
fl -5 -o flac-16bit-6ch.flac "$tmp/six16.wav"
fl -5 -o flac-24bit-6ch.flac "$tmp/six24.wav"
# flac: a last frame of one sample.
fl -5 --no-padding -o flac-16bit-tiny-last-frame.flac "$tmp/tail.wav"
# flac: 24-bit noise, frames longer than 16 KiB.
fl -0 --blocksize=4608 --no-padding -o flac-24bit-noise.flac "$tmp/noise24.wav"
# flac: 88201 Hz (outside the streamable subset).
fl -5 --lax -o flac-16bit-88201hz.flac "$tmp/odd.wav"

# ffmpeg's encoder: 16-bit stereo and 24-bit mono, with its own seek table.
ff -i "$tmp/st16.wav" -c:a flac -compression_level 5 -fflags +bitexact -flags:a +bitexact ffmpeg-16bit-stereo.flac
ff -i "$tmp/mono24.wav" -c:a flac -fflags +bitexact -flags:a +bitexact ffmpeg-24bit-mono.flac

# A depth without a frame header code of its own (the 32-bit file of the
# whole-program tests is made when they run: ffmpeg 5.1 decodes no sample of
# it, so the corpus tests, which take ffmpeg's decode as the reference, must
# not find it here). flac takes 15 bits from a WAVE_FORMAT_EXTENSIBLE file whose 16-bit container
# holds 15 valid bits (left-justified, so every sample is even); its frames
# then leave the depth to STREAMINFO.
le16() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
ff -f lavfi -i "aevalsrc=2*floor(12000*sin(2*PI*440*t)+500*(random(0)-0.5))/32768|2*floor(9000*sin(2*PI*660*t))/32768:d=0.2:s=44100" \
   -f s16le -c:a pcm_s16le "$tmp/even16.raw"
data=$(stat -c %s "$tmp/even16.raw")
{
  printf 'RIFF'; le32 $((4 + 8 + 40 + 8 + data)); printf 'WAVEfmt '; le32 40
  le16 65534; le16 2; le32 44100; le32 176400; le16 4; le16 16  # extensible, stereo, 16-bit container
  le16 22; le16 15; le32 3                                       # 15 valid bits, front left and right
  printf '\001\000\000\000\000\000\020\000\200\000\000\252\000\070\233\161'  # PCM subformat
  printf 'data'; le32 "$data"; cat "$tmp/even16.raw"
} > "$tmp/valid15.wav"
fl -5 --lax -o flac-15bit-stereo.flac "$tmp/valid15.wav"
