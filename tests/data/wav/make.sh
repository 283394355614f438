#!/bin/sh
# WAVE and raw PCM fixtures, made by ffmpeg and sox from generated tones.
# Run from anywhere; writes next to this script. Then refresh the golden
# lists: for f in *.wav *.pcm; do vantrel-frames "$f" > "$f.frames"; done
set -eu
cd "$(dirname "$0")"
FF="ffmpeg -nostdin -hide_banner -v error -y"

# ffmpeg writes a LIST chunk between "fmt " and "data" by default.
$FF -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=0.3" -ac 2 -c:a pcm_s16le ffmpeg_s16_stereo_list.wav
# Without metadata and in bitexact mode ffmpeg writes the canonical 44-byte header.
$FF -f lavfi -i "sine=frequency=660:sample_rate=16000:duration=0.25" -ac 1 -c:a pcm_s16le \
    -map_metadata -1 -fflags +bitexact -flags:a +bitexact ffmpeg_s16_mono_plain.wav
# 32-bit samples: ffmpeg writes WAVE_FORMAT_EXTENSIBLE (formatSize 40) and a LIST chunk.
$FF -f lavfi -i "aevalsrc=0.6*sin(2*PI*330*t)|0.4*sin(2*PI*550*t):s=8000:d=0.3" -c:a pcm_s32le \
    ffmpeg_s32_stereo_ext.wav

# sox: canonical header for 16-bit stereo, 8-bit unsigned mono, and
# WAVE_FORMAT_EXTENSIBLE for 24 bits.
sox -n -r 11025 -b 16 -c 2 -e signed-integer sox_s16_stereo.wav synth 0.3 sine 500 sine 750
sox -n -r 11025 -b 8 -c 1 -e unsigned-integer sox_u8_mono.wav synth 0.3 sine 440
sox -n -r 8000 -b 24 -c 2 -e signed-integer sox_s24_stereo_ext.wav synth 0.2 sine 300

# Raw PCM: at the tool's defaults (48000 Hz, stereo, S16LE), and 22050 Hz mono.
$FF -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=0.1" -ac 2 -f s16le raw_s16_stereo_48k.pcm
$FF -f lavfi -i "sine=frequency=800:sample_rate=22050:duration=0.2" -ac 1 -f s16le raw_s16_mono_22k.pcm

# Sample data that is not integer PCM, which the reader refuses: 32-bit float
# as ffmpeg writes it (WAVE_FORMAT_EXTENSIBLE, float sub-format) and as sox
# writes it (compression code 3), and A-law (code 6).
$FF -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.1" -ac 2 -c:a pcm_f32le ffmpeg_f32_stereo_ext.wav
sox -n -r 8000 -b 32 -c 2 -e floating-point sox_f32_stereo.wav synth 0.1 sine 440
$FF -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.1" -ac 1 -c:a pcm_alaw ffmpeg_alaw_mono.wav
# Integer PCM that the reader describes but cannot cut into frames: six channels.
$FF -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.1" -ac 6 -c:a pcm_s16le ffmpeg_s16_6ch_ext.wav
# A copy cut short by one byte, as an interrupted download leaves it: the
# data ends in a partial sample frame.
head -c 13271 sox_s16_stereo.wav > sox_s16_stereo_cut.wav
# No bytes at all.
: > empty.wav
: > empty.pcm
