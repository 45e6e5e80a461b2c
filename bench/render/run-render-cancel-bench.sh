#!/usr/bin/env bash
# How long cancelling a render holds its caller: six 12-megapixel photos
# (4000x3000, made with ImageMagick) rendered and cancelled ROUNDS times
# through PRESET by render_cancel_bench, which prints the figures.
#
#   bench/render/run-render-cancel-bench.sh BUILD_DIR [ROUNDS] [PRESET] [ASPECT]
#
# BUILD_DIR is a tree configured with -DCORVANE_BUILD_BENCH=ON (defaults:
# 5 rounds, "iphone2021vertical" at 1/2, the tallest frames: 960x1920).
set -euo pipefail
source "$(dirname "$0")/photos.sh"

build=${1:?usage: $0 BUILD_DIR [ROUNDS] [PRESET] [ASPECT]}
rounds=${2:-5}
preset=${3:-iphone2021vertical}
aspect=${4:-1/2}
driver="$build/bench/render_cancel_bench"
[[ -x $driver ]] || { echo "missing $driver (build target render_cancel_bench)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_photos "$work" 6 2 92

"$driver" "$work/render.m4v" "$preset" "$aspect" "$rounds" "${photos[@]}" | grep -E '^cancel:'
