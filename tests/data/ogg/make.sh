#!/bin/sh
# Makes the Ogg fixtures: Vorbis, Opus (stereo and 5.1) and FLAC-in-Ogg from
# ffmpeg's lavfi sources, and two files whose comment packet carries a cover
# picture large enough (over 65,527 bytes) to exceed one decoder frame.
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -nostdin -hide_banner -loglevel error -y"
# Fixed serial numbers and no encoder version strings, so the files are reproducible.
EXACT="-fflags +bitexact -flags:a +bitexact"
TONES="aevalsrc=0.4*sin(2*PI*440*t)+0.2*sin(2*PI*1250*t)*cos(2*PI*3*t)"

$FF -f lavfi -i "${TONES}:s=44100:c=stereo:d=1.5" -c:a libvorbis -q:a 2 $EXACT vorbis_stereo.ogg
$FF -f lavfi -i "${TONES}:s=22050:c=mono:d=1" -c:a libvorbis -q:a 0 $EXACT vorbis_mono.ogg
$FF -f lavfi -i "${TONES}:s=48000:c=stereo:d=1.5" -c:a libopus -b:a 64k $EXACT opus_stereo.ogg
$FF -f lavfi -i "${TONES}|0.3*sin(2*PI*660*t)|0.2*sin(2*PI*880*t)|0.1*sin(2*PI*60*t)|0.3*sin(2*PI*330*t)|0.3*sin(2*PI*550*t):s=48000:c=5.1:d=1" \
    -c:a libopus -b:a 128k $EXACT opus_51.ogg
$FF -f lavfi -i "${TONES}:s=44100:c=stereo:d=1" -c:a flac -sample_fmt s16 $EXACT flac_stereo.ogg
$FF -f lavfi -i "${TONES}:s=32000:c=mono:d=1" -c:a flac -sample_fmt s32 -bits_per_raw_sample 24 $EXACT flac_mono24.ogg

# A noise picture (does not compress) wrapped as a METADATA_BLOCK_PICTURE comment.
$FF -f lavfi -i "color=c=gray:s=160x120,noise=all_seed=5:alls=100:allf=u,format=rgb24" -frames:v 1 -fflags +bitexact cover.png
PICTURE=$(python3 - <<'PY'
import base64, struct
png = open("cover.png", "rb").read()
mime = b"image/png"
block = struct.pack(">II", 3, len(mime)) + mime + struct.pack(">IIIIII", 0, 160, 120, 24, 0, len(png)) + png
print(base64.b64encode(block).decode())
PY
)
rm -f cover.png
$FF -f lavfi -i "${TONES}:s=44100:c=stereo:d=1" -c:a libvorbis -q:a 1 \
    -metadata METADATA_BLOCK_PICTURE="$PICTURE" $EXACT vorbis_cover.ogg
$FF -f lavfi -i "${TONES}:s=16000:c=mono:d=0.5" -c:a flac -sample_fmt s16 \
    -metadata METADATA_BLOCK_PICTURE="$PICTURE" $EXACT flac_cover.ogg

# A shorter file of vorbis_stereo.ogg's settings (its identification packet is
# the same), and two edits of vorbis_stereo.ogg's pages: a valid empty
# end-of-stream page of the same stream appended after the real one
# (granule position 1000), and the last page's granule position set to 0.
$FF -f lavfi -i "${TONES}:s=44100:c=stereo:d=0.5" -c:a libvorbis -q:a 2 $EXACT vorbis_stereo_short.ogg
python3 - <<'PY'
import struct

def crc32(data):
    reg = 0
    for byte in data:
        reg ^= byte << 24
        for _ in range(8):
            reg = ((reg << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if reg & 0x80000000 else (reg << 1) & 0xFFFFFFFF
    return reg

def sealed(page):
    page = bytearray(page)
    page[22:26] = bytes(4)
    page[22:26] = struct.pack("<I", crc32(page))
    return bytes(page)

def last_page(data):
    at = 0
    while True:
        length = 27 + data[at + 26] + sum(data[at + 27:at + 27 + data[at + 26]])
        if at + length == len(data):
            return at
        at += length

data = open("vorbis_stereo.ogg", "rb").read()
at = last_page(data)
serial, sequence = struct.unpack("<II", data[at + 14:at + 22])
stray = b"OggS" + bytes([0, 0x04]) + struct.pack("<qIII", 1000, serial, sequence + 1, 0) + bytes([1, 0])
open("vorbis_stereo_stray_end.ogg", "wb").write(data + sealed(stray))
page = bytearray(data[at:])
page[6:14] = struct.pack("<q", 0)
open("vorbis_stereo_end0.ogg", "wb").write(data[:at] + sealed(page))
PY
