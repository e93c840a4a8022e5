#!/usr/bin/env bash
# Remakes the pictures the README shows, from the sample files the project makes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
need_packages imagemagick
bash "$root/scripts/sample.sh" >/dev/null
convert "$root/sample/title.bmp" -strip "$root/docs/title.png"
convert "$root/sample/scenes+bg.bmp" -strip "$root/docs/scenes-bg.png"
convert "$root/sample/scenes+bg2.bmp" -strip "$root/docs/scenes-bg2.png"
echo "wrote docs/title.png, docs/scenes-bg.png, docs/scenes-bg2.png"
