#!/bin/sh
# Regenerates the AAC fixtures of this folder with ffmpeg's native AAC encoder:
# ADTS (-f adts) and LOAS (-f latm) streams; LOAS files use .aac as well.
# Sources are ffmpeg's lavfi generators, so the files come out the same each run.
set -eu
cd "$(dirname "$0")"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
exact="-fflags +bitexact -flags:a +bitexact"

# ADTS LC: mono 44.1 kHz, stereo 48 kHz, 5.1 48 kHz.
ff -f lavfi -i "sine=frequency=440:duration=1.2:sample_rate=44100" \
   -c:a aac -b:a 64k $exact -f adts adts-lc-mono.aac
ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*330*t)|0.5*sin(2*PI*495*t):d=1.5:s=48000" \
   -c:a aac -b:a 128k $exact -f adts adts-lc-stereo.aac
ff -f lavfi -i "aevalsrc=0.3*sin(2*PI*220*t)|0.3*sin(2*PI*330*t)|0.3*sin(2*PI*440*t)|0.3*sin(2*PI*60*t)|0.3*sin(2*PI*550*t)|0.3*sin(2*PI*660*t):c=5.1:d=1:s=48000" \
   -c:a aac -b:a 192k $exact -f adts adts-lc-51.aac
# ADTS LC at 22.05 kHz stereo, with a loud source that clips on decoding.
ff -f lavfi -i "aevalsrc=1.2*sin(2*PI*300*t)|1.2*sin(2*PI*301*t):d=1:s=22050" \
   -c:a aac -b:a 64k $exact -f adts adts-lc-stereo-22k-loud.aac

# LOAS/LATM: stereo 44.1 kHz, mono 32 kHz, 5.1 48 kHz.
ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*600*t)|0.5*sin(2*PI*800*t):d=1.5:s=44100" \
   -c:a aac -b:a 128k $exact -f latm loas-lc-stereo.aac
ff -f lavfi -i "sine=frequency=1000:duration=1:sample_rate=32000" \
   -c:a aac -b:a 48k $exact -f latm loas-lc-mono.aac
ff -f lavfi -i "aevalsrc=0.3*sin(2*PI*220*t)|0.3*sin(2*PI*330*t)|0.3*sin(2*PI*440*t)|0.3*sin(2*PI*60*t)|0.3*sin(2*PI*550*t)|0.3*sin(2*PI*660*t):c=5.1:d=1:s=48000" \
   -c:a aac -b:a 192k $exact -f latm loas-lc-51.aac
