#!/bin/sh
# Rebuilds the small media files that the plugin's tests play. Each file lasts
# one or two seconds; the tags and the picture are what the tests look for.
# Needs ffmpeg, lame and flac.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# 16x8 PNG cover picture, embedded into the MP3's ID3v2 tag.
ff -f lavfi -i "color=c=red:s=16x8:d=1" -frames:v 1 "$tmp/cover.png"

# MP3: 1.5 s of 440 Hz mono, ID3v2 title, artist, album and picture.
ff -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=1.5" -c:a pcm_s16le -bitexact "$tmp/tone.wav"
lame --quiet -b 32 --id3v2-only --tt "Fixture Tone" --ta "Fixture Artist" --tl "Fixture Album" \
  --ti "$tmp/cover.png" "$tmp/tone.wav" tone.mp3

# FLAC: 1 s of 660 Hz, Vorbis comments.
ff -f lavfi -i "sine=frequency=660:sample_rate=22050:duration=1" -c:a pcm_s16le -bitexact "$tmp/tone-flac.wav"
flac --silent --force -o tone.flac -T "TITLE=Flac Tone" -T "ARTIST=Flac Artist" "$tmp/tone-flac.wav"

# Ogg Vorbis: 1 s of 550 Hz, Vorbis comments.
ff -f lavfi -i "sine=frequency=550:sample_rate=22050:duration=1" -c:a libvorbis -q:a 0 \
  -metadata title="Vorbis Tone" -metadata artist="Vorbis Artist" tone.ogg

# Matroska audio with two FLAC tracks (English, German) for the track choice.
ff -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=1" \
   -f lavfi -i "sine=frequency=880:sample_rate=8000:duration=1" \
   -map 0:a -map 1:a -c:a flac -metadata:s:a:0 language=eng -metadata:s:a:1 language=deu twotracks.mka

# AVI with one second of 64x48 MJPEG test pattern and no audio, for the thumbnail.
ff -f lavfi -i "testsrc=size=64x48:rate=5:duration=1" -c:v mjpeg -q:v 5 clip.avi

# MP3: 1 s of 44.1 kHz stereo at a constant 192 kbit/s, with LAME's "Info"
# header frame, for the nominal bitrate, the sample rate and the channels.
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" -ac 2 -c:a pcm_s16le -bitexact "$tmp/cbr.wav"
lame --quiet -b 192 --cbr --id3v2-only --tt "CBR Tone" "$tmp/cbr.wav" cbr192.mp3

# MP3: 30 s of 8 kHz mono at 8 kbit/s, long enough to keep playing through
# bursts of commands and seeks.
ff -f lavfi -i "sine=frequency=330:sample_rate=8000:duration=30" -c:a pcm_s16le -bitexact "$tmp/long.wav"
lame --quiet -b 8 --cbr --id3v2-only --tt "Long Tone" "$tmp/long.wav" long.mp3

# AAC in MP4 as an .m4a file is written (the ipod muxer), 1 s of 44.1 kHz
# stereo at 128 kbit/s, for the bitrate from the container. Named .mp4 so
# that vantrel-suite's corpus, which takes .m4a for ALAC, leaves it alone.
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" -ac 2 -c:a aac -b:a 128k \
  -metadata title="AAC Tone" -f ipod tone-aac.mp4
