#!/usr/bin/env bash
# Resident memory before, during and after renders: PHOTOS 12-megapixel
# photos (4000x3000, made with ImageMagick) rendered ROUNDS times through
# PRESET by render_memory_bench, which prints the figures.
#
#   bench/render/run-render-memory-bench.sh BUILD_DIR [PHOTOS] [ROUNDS] [PRESET]
#
# BUILD_DIR is a Release tree configured with -DCORVANE_BUILD_BENCH=ON
# (defaults: 40 photos, 2 rounds, "mac-high").
set -euo pipefail
source "$(dirname "$0")/photos.sh"

build=${1:?usage: $0 BUILD_DIR [PHOTOS] [ROUNDS] [PRESET]}
count=${2:-40}
rounds=${3:-2}
preset=${4:-mac-high}
driver="$build/bench/render_memory_bench"
[[ -x $driver ]] || { echo "missing $driver (build target render_memory_bench)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A few distinct pictures, copied under as many names as asked.
make_photos "$work" "$count" 4 90

cascade=/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml
env FACE_CASCADE="$cascade" "$driver" "$work/render.mp4" "$preset" "$rounds" "${photos[@]}" |
  grep -E '^(before|render|heap|trimmed):'
