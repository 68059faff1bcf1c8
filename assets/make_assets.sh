#!/usr/bin/env bash
# Redraws logo.bmp (300 x 209, 4 bits per pixel) and tarvik.ico (32 x 32, 16 colours).
# Needs ImageMagick 6 (convert), python3 and the DejaVu fonts; the build itself only uses
# the committed outputs. Run from anywhere: ./assets/make_assets.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
font_dir=/usr/share/fonts/truetype/dejavu
title_font="$font_dir/DejaVuSans-BoldOblique.ttf"
subtitle_font="$font_dir/DejaVuSans-Bold.ttf"
for f in "$title_font" "$subtitle_font"; do
    [[ -r $f ]] || { echo "missing font: $f" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One palette for both pictures. The blends between neighbouring colours are listed
# explicitly so that anti-aliased edges survive the reduction to 16 colours.
palette=(
    303030 # 0 ground
    000000 # 1 black: tyres, shadows
    242424 # 2 shadow on the ground
    5a5a5a # 3 track edge blend
    8c8c8c # 4 kerb and centre-line grey
    b4b4b4 # 5 track surface
    d2d2d2 # 6 track highlight
    ffffff # 7 white
    ff8c00 # 8 orange
    ffb347 # 9 light orange
    c46a08 # 10 orange blend
    7c4a1a # 11 orange on ground blend
    e02424 # 12 car red
    8c1414 # 13 car dark red
    ffe066 # 14 yellow
    3c74c4 # 15 windscreen blue
)

palette_args=()
for c in "${palette[@]}"; do palette_args+=("xc:#$c"); done
convert -size 1x1 "${palette_args[@]}" +append "$work/palette.png"

# Centre line of the circuit: a rounded loop whose top straight has a dip, so that it
# reads as a race track rather than a plain frame.
track='M 70,188 L 232,188 C 268,188 284,172 284,140 L 284,62 C 284,34 268,20 240,20
       L 206,20 C 184,20 176,44 150,44 C 124,44 116,20 94,20 L 60,20 C 32,20 16,36 16,64
       L 16,140 C 16,172 34,188 70,188 Z'

convert -size 300x209 xc:"#303030" \
    -fill none -stroke "#242424" -strokewidth 22 -draw "translate 2,3 path '$track'" \
    -stroke "#8c8c8c" -strokewidth 20 -draw "path '$track'" \
    -stroke "#b4b4b4" -strokewidth 16 -draw "path '$track'" \
    -stroke "#8c8c8c" -strokewidth 1 -draw "stroke-dasharray 6 6 path '$track'" \
    +antialias \
    -stroke none \
    -fill "#ffffff" -draw "rectangle 112,181 115,195" \
    -fill "#000000" -draw "rectangle 112,181 113,182 rectangle 114,183 115,184
                           rectangle 112,185 113,186 rectangle 114,187 115,188
                           rectangle 112,189 113,190 rectangle 114,191 115,192
                           rectangle 112,193 113,194" \
    -fill "#242424" -draw "roundrectangle 142,185 167,196 3,3" \
    -fill "#000000" -draw "rectangle 143,181 148,182 rectangle 157,181 162,182
                           rectangle 143,194 148,195 rectangle 157,194 162,195" \
    -fill "#8c1414" -draw "roundrectangle 140,183 165,193 3,3" \
    -fill "#e02424" -draw "roundrectangle 141,184 164,192 2,2" \
    -fill "#3c74c4" -draw "rectangle 154,185 156,191 rectangle 145,185 146,191" \
    -fill "#ffffff" -draw "rectangle 157,188 164,188 rectangle 141,188 144,188" \
    -fill "#ffe066" -draw "point 165,185 point 165,191" \
    -antialias \
    -font "$title_font" -pointsize 64 -gravity center \
    -fill "#242424" -annotate +3-8 'Tarvik' \
    -fill "#ff8c00" -stroke "#c46a08" -strokewidth 1 -annotate +0-11 'Tarvik' \
    -stroke none \
    -font "$subtitle_font" -pointsize 17 \
    -fill "#d2d2d2" -annotate +0+36 'TRACK-RESET' \
    +dither -remap "$work/palette.png" -depth 8 "$work/logo.png"
convert "$work/logo.png" -depth 8 rgb:"$work/logo.rgb"

# The icon: the same loop and an orange T on a rounded dark tile.
icon_track='M 9,27 L 23,27 C 27,27 28,25 28,21 L 28,10 C 28,6 27,5 23,5 L 9,5 C 5,5 4,6 4,10
            L 4,21 C 4,25 5,27 9,27 Z'
tile='roundrectangle 0,0 31,31 5,5'
convert -size 32x32 xc:"#000000" \
    -fill "#303030" -draw "$tile" \
    -fill none -stroke "#b4b4b4" -strokewidth 3 -draw "path '$icon_track'" \
    -stroke none +antialias \
    -fill "#242424" -draw "rectangle 10,10 23,13 rectangle 15,10 18,24" \
    -fill "#ff8c00" -draw "rectangle 9,9 22,12 rectangle 14,9 17,23" \
    -fill "#ffb347" -draw "rectangle 9,9 22,9" \
    -fill "#e02424" -draw "rectangle 19,26 23,28" \
    -fill "#3c74c4" -draw "rectangle 21,26 21,28" \
    +dither -remap "$work/palette.png" -depth 8 rgb:"$work/icon.rgb"
# Opaque where the tile is: the corners outside it are see-through.
convert -size 32x32 xc:black +antialias -fill white -draw "$tile" -depth 8 gray:"$work/icon.mask"

python3 - "$work/logo.rgb" "$work/icon.rgb" "$work/icon.mask" "$here/logo.bmp" "$here/tarvik.ico" \
    "${palette[@]}" <<'EOF'
import struct
import sys

logo_rgb, icon_rgb, icon_mask, logo_out, icon_out = sys.argv[1:6]
palette = [bytes.fromhex(c) for c in sys.argv[6:]]
assert len(palette) == 16
index_of = {rgb: i for i, rgb in enumerate(palette)}
rgbquads = b"".join(bytes((c[2], c[1], c[0], 0)) for c in palette)


def read_indexes(path, width, height):
    rgb = open(path, "rb").read()
    assert len(rgb) == width * height * 3
    return [[index_of[rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]] for x in range(width)]
            for y in range(height)]


def pack4(row, row_bytes):
    nibbles = row + [0] * (len(row) % 2)
    data = bytes((nibbles[k] << 4) | nibbles[k + 1] for k in range(0, len(nibbles), 2))
    return data + bytes(row_bytes - len(data))


def info_header(width, height, image_size, ppm):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, image_size, ppm, ppm, 16, 0)


# logo.bmp: bottom-up rows padded to whole 32-bit words.
width, height = 300, 209
row_bytes = (width * 4 + 31) // 32 * 4
rows = read_indexes(logo_rgb, width, height)
pixels = b"".join(pack4(rows[y], row_bytes) for y in reversed(range(height)))
offset = 14 + 40 + len(rgbquads)
file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
bmp = file_header + info_header(width, height, len(pixels), 2835) + rgbquads + pixels
assert (len(bmp), offset, len(pixels)) == (31886, 118, 31768)
open(logo_out, "wb").write(bmp)

# tarvik.ico: one 32 x 32 picture, colour plane then AND mask, both bottom-up; the
# header's height counts both planes.
size = 32
rows = read_indexes(icon_rgb, size, size)
mask = open(icon_mask, "rb").read()
clear = [[mask[y * size + x] < 128 for x in range(size)] for y in range(size)]
for y in range(size):
    for x in range(size):
        if clear[y][x]:
            rows[y][x] = 1  # black, so the see-through pixels stay untouched on screen
colour = b"".join(pack4(rows[y], size // 2) for y in reversed(range(size)))
and_mask = b"".join(
    struct.pack(">I", sum(1 << (size - 1 - x) for x in range(size) if clear[y][x]))
    for y in reversed(range(size)))
image = info_header(size, size * 2, len(colour) + len(and_mask), 0) + rgbquads + colour + and_mask
entry = struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), 6 + 16)
open(icon_out, "wb").write(struct.pack("<HHH", 0, 1, 1) + entry + image)
EOF

echo "wrote $here/logo.bmp and $here/tarvik.ico"
