#!/usr/bin/env bash
# Writes the pictures of the tool's picture tests with the programs people
# make them with: netpbm, ImageMagick (/usr/bin/convert) and Pillow. The
# source is one 48 x 32 pattern of 8 x 8 cells in four greys (black, dark,
# light, white) and a colour version of it (dark red and pale yellow for the
# middle greys), so that every reader's result can be checked dot for dot
# after the tool's threshold. Run it again to remake them; the tests read
# the files checked in beside it.
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import sys
from pathlib import Path
work = Path(sys.argv[1])
greys = [0, 60, 200, 255]
colours = {0: (0, 0, 0), 60: (120, 20, 10), 200: (255, 240, 150), 255: (255, 255, 255)}
cells = [[greys[(3 * cx + 5 * cy + cx * cy) % 4] for cx in range(6)] for cy in range(4)]
grey = [[cells[y // 8][x // 8] for x in range(48)] for y in range(32)]
(work / "grey.pgm").write_bytes(b"P5\n48 32\n255\n" + bytes(v for row in grey for v in row))
(work / "colour.ppm").write_bytes(b"P6\n48 32\n255\n" + bytes(c for row in grey for v in row for c in colours[v]))
bits = [[1 if v < 128 else 0 for v in row] for row in grey]
raw = bytearray(b"P4\n48 32\n")
for row in bits:
    for start in range(0, 48, 8):
        raw.append(sum(bit << (7 - i) for i, bit in enumerate(row[start:start + 8])))
(work / "bits.pbm").write_bytes(bytes(raw))
PY

# netpbm
pamdepth 65535 "$work/grey.pgm" > grey16-netpbm.pgm
pamdepth 1000 "$work/grey.pgm" > grey1000-netpbm.pgm
pamdepth 65535 "$work/colour.ppm" > colour16-netpbm.ppm
pnmtoplainpnm "$work/grey.pgm" > grey-plain.pgm
pamdepth 65535 "$work/colour.ppm" | pnmtoplainpnm > colour16-plain.ppm
cp "$work/grey.pgm" grey-netpbm.pgm
ppmtobmp -bpp 8 "$work/colour.ppm" > colour8-netpbm.bmp 2>/dev/null

# ImageMagick
$convert "$work/grey.pgm" -depth 16 grey16-im.pgm
$convert "$work/colour.ppm" -depth 16 colour16-im.ppm
$convert "$work/colour.ppm" -type Palette -compress RLE BMP3:colour-rle8-im.bmp
$convert "$work/colour.ppm" BMP3:colour24-im.bmp
$convert "$work/bits.pbm" -type Bilevel BMP3:bits1-im.bmp
$convert "$work/colour.ppm" -alpha set -channel A -fx 'i<8 ? 0 : 1' +channel BMP:alpha32-im.bmp
$convert "$work/colour.ppm" -quality 95 colour-im.jpg
$convert "$work/grey.pgm" -quality 95 -interlace JPEG grey-progressive-im.jpg
$convert "$work/colour.ppm" -colorspace CMYK -quality 95 cmyk-im.jpg
$convert "$work/colour.ppm" -interlace GIF colour-interlaced-im.gif
$convert "$work/colour.ppm" -interlace PNG colour-interlaced-im.png
$convert "$work/colour.ppm" -depth 16 PNG48:colour16-im.png

# Pillow (Debian's python3-pil)
/usr/bin/python3 - "$work" <<'PY'
import sys
from pathlib import Path
from PIL import Image
work = Path(sys.argv[1])
colour = Image.open(work / "colour.ppm")
grey = Image.open(work / "grey.pgm")
colour.convert("P", palette=Image.ADAPTIVE, colors=4).save("colour-pil.gif")
grey.save("grey-pil.jpg", quality=95)
# The first 8 columns transparent: white paper where they lie.
rgba = colour.convert("RGBA")
pixels = rgba.load()
for y in range(32):
    for x in range(8):
        pixels[x, y] = (0, 0, 0, 0)
palette = colour.convert("P", palette=Image.ADAPTIVE, colors=4)
indexes = palette.load()
for y in range(32):
    for x in range(8):
        indexes[x, y] = 4
palette.save("palette-transparent-pil.png", transparency=4)
rgba.save("alpha-pil.png")
grey.save("grey-pil.png")
PY
