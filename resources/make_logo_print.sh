#!/bin/sh
# Draws InfoPanelImages/logo_print.bmp, the logo in the header of printed
# pages: a teal badge with a white map pin, the program's name and a line
# under it, 200 x 60 pixels, 24-bit, nothing touching the edges.
# Needs ImageMagick and the DejaVu fonts.
set -e
cd "$(dirname "$0")"
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
book=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
convert -size 200x60 xc:white \
  -fill '#0f766e' -draw 'roundrectangle 6,8 50,52 9,9' \
  -fill white -draw 'circle 28,24 28,14' \
  -fill white -draw 'polygon 19,28 37,28 28,45' \
  -fill '#0f766e' -draw 'circle 28,24 28,19' \
  -font "$bold" -pointsize 21 -fill '#1f2933' -annotate +60+30 'ТарВикс' \
  -font "$book" -pointsize 10 -fill '#52606d' -annotate +61+46 'справочник города' \
  -type TrueColor -alpha off BMP3:InfoPanelImages/logo_print.bmp
