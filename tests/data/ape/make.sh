#!/bin/sh
# Makes the APE fixtures with jmac (Debian's libjmac-java) from WAV files that
# ffmpeg renders from lavfi sources: several compression levels, mono and
# stereo, 8, 16 and 24 bits. jmac reads only plain PCM WAV (format tag 1), so
# the 24-bit source goes through sox's "wavpcm" writer.
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -nostdin -hide_banner -loglevel error -y"
EXACT="-fflags +bitexact -flags:a +bitexact"
TONES="aevalsrc=0.4*sin(2*PI*440*t)+0.2*sin(2*PI*1250*t)*cos(2*PI*3*t)"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# name, channel layout, sample rate, seconds, sample codec, jmac level
make_ape() {
    $FF -f lavfi -i "${TONES}:s=$3:c=$2:d=$4" -c:a "$5" $EXACT "$TMP/$1.src.wav"
    sox "$TMP/$1.src.wav" -t wavpcm "$TMP/$1.wav"
    # jmac does not truncate an existing output file.
    rm -f "$1.ape"
    jmac "$6" "$TMP/$1.wav" "$1.ape" > /dev/null
}

# Levels 1000 to 3000 put 73728 blocks in a frame, 4000 and 5000 294912, so
# the longer files have several frames. jmac packs mono poorly: keep it short.
make_ape stereo16_c1000 stereo 44100 2 pcm_s16le c1000
make_ape mono16_c2000 mono 11025 1.5 pcm_s16le c2000
make_ape mono8_c3000 mono 44100 4 pcm_u8 c3000
make_ape stereo24_c4000 stereo 44100 1 pcm_s24le c4000
make_ape stereo16_c5000 stereo 48000 1 pcm_s16le c5000
# Cut inside the first of its two frames: that frame is read up to the cut.
head -c 20000 stereo16_c1000.ape > stereo16_c1000_cut.ape
