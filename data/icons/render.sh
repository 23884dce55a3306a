#!/usr/bin/env bash
# Renders the committed PNG icons from the SVGs (needs rsvg-convert, Debian package librsvg2-bin).
# 16 and 24 px have their own pixel-aligned drawings; the letters of the full icon blur below 32 px.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p png
for size in 16 24 32 48 64 128 256; do
    source=quendral.svg
    [ -f "quendral-$size.svg" ] && source=quendral-$size.svg
    rsvg-convert --width "$size" --height "$size" "$source" --output "png/quendral-$size.png"
done
