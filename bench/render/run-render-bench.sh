#!/usr/bin/env bash
# Render benchmark: ten 4000x3000 photos and a 60 s MP3 rendered with 5 s
# slides and 1 s transitions through the "mac-high" preset, side by side with
#  - the encoder's floor: ffmpeg encoding the same number of 1920x1080 frames
#    with the same codec options from raw input;
#  - the floor with audio: the same, together with the music cut to the
#    video's length and encoded to AAC at the preset's rate, as the render
#    makes its sound track;
#  - ffmpeg's own slideshow pipeline: zoompan on each photo and xfade between
#    them, rendering the same photos and music with the same durations, size,
#    codecs and options, the way a user would script it.
# The render and both floors run with a counter of the time spent inside
# x264's encode calls preloaded (x264-call-time.c, built here with cc), so the
# table also shows whether x264 itself sets the pace.
#
#   bench/render/run-render-bench.sh BUILD_DIR [ROUNDS] [in-turn]
#
# BUILD_DIR is a Release tree configured with -DCORVANE_BUILD_BENCH=ON. The
# runs take turns on the same machine, ROUNDS times (default 1), and the
# table gives each figure's median over the rounds. With "in-turn" each round
# also renders with the encoding stages in turn on the render thread (no
# hand-off between conversion, the encoders and the muxer), for comparison. On a shared machine the
# wall times move with the other load, so give them with the core count, the
# load average and that caveat. The processor times (user + system, all
# threads) move less.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [ROUNDS] [in-turn]}
rounds=${2:-1}
compare=${3:-}
driver="$build/bench/render_bench"
[[ -x $driver ]] || { echo "missing $driver (build target render_bench)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The counter of time inside x264's encode calls, preloaded into the render
# and the floors (one clock read before and after each frame's call).
counter="$work/x264-call-time.so"
cc -O2 -shared -fPIC -o "$counter" "$(dirname "$0")/x264-call-time.c" -ldl
# Prints "ms per call, s in all" from the counter's line in a log.
x264_calls() {
  sed -n 's/^x264_encoder_encode: \([0-9]*\) calls, \([0-9.]*\) s$/\1 \2/p' "$1" |
    awk '{ printf "%.2f %.2f\n", $1 ? 1000 * $2 / $1 : 0, $2 }'
}

slides=10
photos=()
for i in $(seq 0 $((slides - 1))); do
  photo="$work/photo$i.jpg"
  ffmpeg -v error -f lavfi -i "gradients=s=4000x3000:seed=$i:n=5" -vf "noise=alls=12:allf=u" \
    -frames:v 1 -q:v 3 "$photo"
  photos+=("$photo")
done
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=60" -ac 2 -c:a libmp3lame -b:a 192k \
  "$work/music.mp3"

# Runs a command and prints its wall time and processor time in seconds and
# the peak resident memory of its process tree in MB, measured by a parent.
measure() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
seconds = time.monotonic() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024)
PY
}

# One render: prints "wall CPU peak" and leaves the video in $out.
out="$work/render.mp4"
render() {
  LD_PRELOAD="$counter" "$driver" ${1:+"$1"} "$out" mac-high "$work/music.mp3" "${photos[@]}" \
    >"$work/render.log" 2>&1
  local line
  line=$(grep '^render:' "$work/render.log")
  sed -n 's/.*wall_s=\([0-9.]*\) cpu_s=\([0-9.]*\) peak_rss_mb=\([0-9.]*\).*/\1 \2 \3/p' <<<"$line" |
    tr '\n' ' '
  x264_calls "$work/render.log"
}

read -r render_s render_cpu render_mb render_call render_in < <(render)
# The encoder's waits for pictures once the first one is there.
waited_ms=$(sed -n 's/.*waited for pictures: .* ms for the first, \([0-9.e+-]*\) ms.*/\1/p' \
  "$work/render.log")
frames=$(ffprobe -v error -count_packets -select_streams v:0 \
  -show_entries stream=nb_read_packets -of default=noprint_wrappers=1:nokey=1 "$out")
seconds=$(python3 -c "print($frames / 25)")

# The floor's input: the render's own pictures as raw 4:2:0 frames, so both
# encodes see the same content; decoding happens before the clock starts.
# The floors take the render's x264 settings whole, thread count included: the
# presets set it to the processors online, where x264's own default is one
# and a half threads a processor.
ffmpeg -v error -i "$out" -an -f rawvideo -pix_fmt yuv420p "$work/frames.yuv"
x264_options=(-c:v libx264 -crf 18 -profile:v high -level 41 -threads "$(nproc)")
# One floor run: prints "wall CPU peak ms-per-call s-in-calls".
counted() {
  local log="$work/floor.log"
  LD_PRELOAD="$counter" measure "$@" 2>"$log" | tr '\n' ' ' || { cat "$log" >&2; return 1; }
  x264_calls "$log"
}
floor() {
  counted ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 25 -i "$work/frames.yuv" \
    "${x264_options[@]}" -y "$work/floor.mp4"
}
floor_audio() {
  counted ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 25 -i "$work/frames.yuv" \
    -i "$work/music.mp3" -map 0:v -map 1:a -t "$seconds" \
    "${x264_options[@]}" -c:a aac -b:a 360k -y "$work/floor-audio.mp4"
}

# The pipeline: each photo covers a 16:9 frame at twice the output size (so
# the zoom stays smooth), zooms slowly for 6 s, and fades into the next one
# over 1 s centred on the slide boundary; the last slide fades to black over
# the final half second and the music fades out as the renderer's does.
inputs=()
graph=""
for i in $(seq 0 $((slides - 1))); do
  inputs+=(-i "${photos[$i]}")
  graph+="[$i:v]scale=3840:2160:force_original_aspect_ratio=increase,crop=3840:2160,"
  graph+="zoompan=z='min(zoom+0.0007,1.2)':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)'"
  graph+=":d=150:s=1920x1080:fps=25,format=yuv420p[s$i];"
done
last="s0"
for i in $(seq 1 $((slides - 1))); do
  graph+="[$last][s$i]xfade=transition=fade:duration=1:offset=$((5 * i - 1)).5[x$i];"
  last="x$i"
done
graph+="[$last]fade=t=out:st=$(python3 -c "print($seconds - 0.5)"):d=0.5,format=yuv420p[v];"
graph+="[$slides:a]afade=t=out:st=$(python3 -c "print($seconds - 2)"):d=1.8[a]"
pipeline() {
  measure ffmpeg -v error "${inputs[@]}" -i "$work/music.mp3" \
    -filter_complex "$graph" -map "[v]" -map "[a]" -t "$seconds" \
    -c:v libx264 -crf 18 -profile:v high -level 41 \
    -c:a aac -b:a 360k -y "$work/pipeline.mp4"
}

# Rounds: render, floor, floor with audio, pipeline (and the render with the
# stages in turn) one after the other; the first render is the one above.
: >"$work/rounds"
turn_s=0 turn_cpu=0 turn_mb=0 turn_call=0 turn_in=0
for round in $(seq 1 "$rounds"); do
  if ((round > 1)); then read -r render_s render_cpu render_mb render_call render_in < <(render); fi
  read -r floor_s floor_cpu floor_mb floor_call floor_in < <(floor)
  read -r audio_s audio_cpu audio_mb audio_call audio_in < <(floor_audio)
  read -r pipe_s pipe_cpu pipe_mb < <(pipeline)
  if [[ $compare == in-turn ]]; then
    read -r turn_s turn_cpu turn_mb turn_call turn_in < <(render --in-turn)
  fi
  echo "$render_s $render_cpu $render_mb $floor_s $floor_cpu $floor_mb $pipe_s $pipe_cpu $pipe_mb" \
    "$audio_s $audio_cpu $audio_mb $turn_s $turn_cpu $turn_mb" \
    "$render_call $render_in $floor_call $floor_in $audio_call $audio_in $turn_call $turn_in" \
    >>"$work/rounds"
  echo "round $round: render $render_s s, floor $floor_s s, floor with audio $audio_s s," \
    "pipeline $pipe_s s${compare:+, in turn $turn_s s}" >&2
done
rm -f "$work/frames.yuv"
# Medians of each figure, and of each round's wall-time ratios (a round's
# runs share that round's load).
read -r render_s render_cpu render_mb floor_s floor_cpu floor_mb pipe_s pipe_cpu pipe_mb \
  audio_s audio_cpu audio_mb turn_s turn_cpu turn_mb \
  render_call render_in floor_call floor_in audio_call audio_in turn_call turn_in \
  by_floor by_pipe by_audio by_turn audio_by_pipe < <(
  python3 - "$work/rounds" <<'PY'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
medians = [statistics.median(column) for column in zip(*rows)]
by_floor = statistics.median(row[0] / row[3] for row in rows)
by_pipe = statistics.median(row[0] / row[6] for row in rows)
by_audio = statistics.median(row[0] / row[9] for row in rows)
by_turn = statistics.median(row[0] / row[12] if row[12] else 0 for row in rows)
audio_by_pipe = statistics.median(row[9] / row[6] for row in rows)
print(*medians, *(f"{r:.2f}" for r in (by_floor, by_pipe, by_audio, by_turn, audio_by_pipe)))
PY
)

ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
printf '%-34s %s (%s cores, %s rounds, load %s)\n' "frames" "$frames" "$(nproc)" "$rounds" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
# x264's columns: wall time per x264_encoder_encode call on the calling thread,
# and all of it together (the pipeline is not counted).
printf '%-34s %8s %8s %10s %12s %10s\n' "" "wall s" "CPU s" "peak MB" "x264 ms/call" "in x264 s"
row() { printf '%-34s %8.2f %8.1f %10.0f %12s %10s\n' "$@"; }
row "render" "$render_s" "$render_cpu" "$render_mb" "$render_call" "$render_in"
row "ffmpeg encoder floor" "$floor_s" "$floor_cpu" "$floor_mb" "$floor_call" "$floor_in"
row "ffmpeg encoder floor with audio" "$audio_s" "$audio_cpu" "$audio_mb" "$audio_call" "$audio_in"
row "ffmpeg zoompan + xfade pipeline" "$pipe_s" "$pipe_cpu" "$pipe_mb" - -
if [[ $compare == in-turn ]]; then
  row "render, stages in turn" "$turn_s" "$turn_cpu" "$turn_mb" "$turn_call" "$turn_in"
fi
printf '%-34s %8s\n' "render / floor" "$by_floor"
printf '%-34s %8s (goal <= 1.15)\n' "render / floor with audio" "$by_audio"
printf '%-34s %8s (goal <= 0.6)\n' "render / pipeline" "$by_pipe"
# A render that makes the same video and sound track cannot beat the floor.
printf '%-34s %8s (the least render / pipeline can be)\n' "floor with audio / pipeline" \
  "$audio_by_pipe"
if [[ $compare == in-turn ]]; then printf '%-34s %8s\n' "render / stages in turn" "$by_turn"; fi
printf '%-34s %8s\n' "render / floor, CPU" "$(ratio "$render_cpu" "$floor_cpu")"
printf '%-34s %8s\n' "render / floor with audio, CPU" "$(ratio "$render_cpu" "$audio_cpu")"
printf '%-34s %8s\n' "render / pipeline, CPU" "$(ratio "$render_cpu" "$pipe_cpu")"
printf '%-34s %8.0f (goal <= 150)\n' "render peak - floor peak, MB" \
  "$(python3 -c "print($render_mb - $floor_mb)")"
printf '%-34s %8.0f (after the first picture)\n' "encoder waited for pictures, ms" "$waited_ms"
