#!/usr/bin/env bash
# Draws the program's pointer images with ImageMagick, the hand of the hover feedback (HAND-M.CUR)
# and the row-drag pointer (drag.ico), and renders the window icon (halvorine.png) with rsvg-convert.
# The program puts a pointer's hot spot a quarter of the width in, at the top: the finger tip
# and the arrow tip sit there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
res="$here/resources"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Pointing hand, 32 by 32, finger tip at (8, 0).
convert -size 32x32 xc:none -fill white -stroke black -strokewidth 1 \
  -draw "roundrectangle 5.5,0.5 10.5,17 2.5,2.5" \
  -draw "roundrectangle 10.5,9.5 14.5,17 2,2" \
  -draw "roundrectangle 14.5,10.5 18.5,17 2,2" \
  -draw "roundrectangle 18.5,11.5 22.5,18 2,2" \
  -draw "polygon 1.5,15.5 5.5,13.5 6.5,21.5 3.5,19.5" \
  -draw "roundrectangle 5.5,15.5 22.5,27.5 4,4" \
  -stroke none -fill white -draw "rectangle 6.5,13 21.5,18" \
  -stroke black -draw "line 10.5,13 10.5,17" -draw "line 14.5,13 14.5,17" -draw "line 18.5,14 18.5,17" \
  "$work/hand.png"
convert "$work/hand.png" "$res/HAND-M.CUR"

# Row drag: an arrow at (8, 0) over a row with up and down arrows.
convert -size 32x32 xc:none -fill white -stroke black -strokewidth 1 \
  -draw "polygon 8.5,0.5 8.5,15.5 11.5,12.5 14,18 16,17 13.5,11.5 17.5,11.5" \
  -fill '#3d6fb6' -stroke '#1d3f76' -draw "rectangle 6.5,20.5 29.5,25.5" \
  -fill '#1d3f76' -stroke none \
  -draw "polygon 24,13 28,18 20,18" -draw "polygon 24,32 28,27 20,27" \
  "$work/drag.png"
convert "$work/drag.png" -define icon:auto-resize=32 "$res/drag.ico"

# Window icon, 64 by 64, from the one drawing of the icon (resources/icons/halvorine.svg), which
# the build also renders in the sizes a desktop asks for.
rsvg-convert -w 64 -h 64 -o "$res/halvorine.png" "$res/icons/halvorine.svg"
