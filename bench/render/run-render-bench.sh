#!/usr/bin/env bash
# Render benchmark: ten 4000x3000 photos and a 60 s MP3 rendered with 5 s
# slides and 1 s transitions through the "mac-high" preset, side by side with
# the encoder's floor: ffmpeg encoding the same number of 1920x1080 frames with
# the same codec options from raw input.
#
#   bench/render/run-render-bench.sh BUILD_DIR
#
# BUILD_DIR is a Release tree configured with -DCORVANE_BUILD_BENCH=ON.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR}
driver="$build/bench/render_bench"
[[ -x $driver ]] || { echo "missing $driver (build target render_bench)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

photos=()
for i in $(seq 0 9); do
  photo="$work/photo$i.jpg"
  ffmpeg -v error -f lavfi -i "gradients=s=4000x3000:seed=$i:n=5" -vf "noise=alls=12:allf=u" \
    -frames:v 1 -q:v 3 "$photo"
  photos+=("$photo")
done
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=60" -ac 2 -c:a libmp3lame -b:a 192k \
  "$work/music.mp3"

out="$work/render.mp4"
line=$("$driver" "$out" mac-high "$work/music.mp3" "${photos[@]}" | grep '^render:')
render_s=$(sed -n 's/.*wall_s=\([0-9.]*\).*/\1/p' <<<"$line")
peak_mb=$(sed -n 's/.*peak_rss_mb=\([0-9.]*\).*/\1/p' <<<"$line")
frames=$(ffprobe -v error -count_packets -select_streams v:0 \
  -show_entries stream=nb_read_packets -of default=noprint_wrappers=1:nokey=1 "$out")

# The floor's input: the render's own pictures as raw 4:2:0 frames, so both
# encodes see the same content; decoding happens before the clock starts.
ffmpeg -v error -i "$out" -an -f rawvideo -pix_fmt yuv420p "$work/frames.yuv"
threads=$(nproc)
# Wall time and peak memory of the floor's encode, measured by a parent.
read -r floor_s floor_mb < <(python3 - "$work" "$threads" <<'PY'
import resource, subprocess, sys, time
work, threads = sys.argv[1], sys.argv[2]
start = time.monotonic()
subprocess.run(["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                "-s", "1920x1080", "-r", "25", "-i", work + "/frames.yuv",
                "-c:v", "libx264", "-crf", "18", "-profile:v", "high", "-level", "41",
                "-threads", threads, "-y", work + "/floor.mp4"], check=True)
seconds = time.monotonic() - start
print(seconds, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024)
PY
)
ratio=$(python3 -c "print($render_s / $floor_s)")

printf '%-28s %s\n' "frames" "$frames"
printf '%-28s %.2f s\n' "render wall time" "$render_s"
printf '%-28s %.0f MB\n' "render peak memory" "$peak_mb"
printf '%-28s %.2f s\n' "ffmpeg encoder floor" "$floor_s"
printf '%-28s %.0f MB\n' "ffmpeg floor peak memory" "$floor_mb"
printf '%-28s %.2f (goal <= 1.5)\n' "render / floor" "$ratio"
