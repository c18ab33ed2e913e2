#!/usr/bin/env bash
# Redraws the window's two pictures with ImageMagick. They are committed, so the build
# never runs this; it records how they were made.
#   logo.jpg: 512 x 384 baseline JPEG (JFIF, 3 components), the logo in the visible
#             top-left 193 x 33 on white
#   icon.png: 32 x 32, a 16-colour palette (4-bit indexed PNG)
set -euo pipefail
cd "$(dirname "$0")"

convert -size 512x384 xc:white \
  -fill '#c8102e' -draw 'polygon 4,27 30,5 38,5 12,27' \
  -fill '#003a70' -font Nimbus-Sans-Bold-Italic -pointsize 26 -draw "text 40,26 'Tolvek'" \
  -fill '#c8102e' -draw 'rectangle 40,29 186,30' \
  -strip -interlace none -sampling-factor 2x2 -quality 92 -type TrueColor jpg:logo.jpg

keys=()
for y in 18 21 24; do
  for x in 12 15 18; do
    keys+=(-draw "rectangle $x,$y $((x + 1)),$((y + 1))")
  done
done
convert -size 32x32 xc:'#000080' \
  -fill '#c0c0c0' -draw 'roundrectangle 9,2 22,29 3,3' \
  -fill '#008080' -draw 'rectangle 11,5 20,14' \
  -fill '#000000' -draw 'rectangle 11,17 20,26' \
  -fill '#ffffff' "${keys[@]}" \
  -fill '#ffff00' -draw 'polygon 15,6 15,13 19,9' \
  -fill '#ff0000' -draw 'rectangle 24,4 27,27' -fill '#00ff00' -draw 'rectangle 24,16 27,27' \
  -strip -colors 16 -type Palette -define png:bit-depth=4 -define png:color-type=3 PNG8:icon.png
