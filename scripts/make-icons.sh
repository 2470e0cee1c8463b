#!/usr/bin/env bash
# Renders packaging/icons/velmar.svg into the PNG sizes the desktop's icon theme
# looks for (packaging/icons/<size>/velmar.png, committed). Run it again after a
# change to the drawing; it needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"
command -v rsvg-convert >/dev/null || { echo "make-icons.sh: rsvg-convert is missing: apt-get install librsvg2-bin" >&2; exit 1; }
for size in 16 24 32 48 64 128 256; do
  mkdir -p "$size"
  rsvg-convert -w "$size" -h "$size" velmar.svg -o "$size/velmar.png"
done
