#!/usr/bin/env bash
# The viewer's videos in a 1920 x 1080 window under Xvfb: from the page
# settling to the first video frame painted, for a step onto the preloaded
# neighbour and for a cold jump, beside the floor of libmpv alone (vo "null")
# opening the same files in the same run.
#   BUILD=build/bench bash bench/video.sh        (needs xvfb-run and ffmpeg)
#   DRAWING=opengl|software                       (default: as the program chooses)
# Targets: preloaded <= 100 ms; cold <= 1.5 x the floor + one frame.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$root/build/bench}"
tool="${VIDEO_BENCH:-$BUILD/bench/video_bench}"
[[ -x "$tool" ]] || { echo "video_bench not built in $BUILD (configure with TVL_BUILD_BENCH=ON)"; exit 1; }
for p in xvfb-run ffmpeg; do command -v "$p" >/dev/null || { echo "missing $p"; exit 1; }; done
COUNT="${COUNT:-10}"
# Kept between runs: encoding the clips takes a while.
WORK="${WORK:-/tmp/tvl-video-bench}"
mkdir -p "$WORK/clips"

for i in $(seq 1 "$COUNT"); do
  out="$WORK/clips/v$(printf %02d "$i").mp4"
  [[ -s "$out" ]] && continue
  # A moving test picture, its hue turned per clip, with a tone: 1080p H.264
  # and AAC, 10 s at 30 frames per second.
  ffmpeg -nostdin -y -loglevel error \
    -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=10,hue=h=$((i * 36))" \
    -f lavfi -i "sine=frequency=$((200 + 40 * i)):duration=10" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$out.part.mp4"
  mv "$out.part.mp4" "$out"
done

xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  env QT_QPA_PLATFORM=xcb "$tool" run "$WORK/clips" --drawing "${DRAWING:-auto}" 2>"$WORK/video_bench.log" | tee "$WORK/results.txt"
echo "first frames from our log (ms since each open):"
grep -h "TVLN_PERF video_first_frame_ms=" "$WORK/video_bench.log" | sed "s/.*ms=\([0-9-]*\).*/\1/" | sort -n |
  awk '{v[NR]=$1} END {if (NR) printf "  count=%d median=%s max=%s\n", NR, v[int((NR+1)/2)], v[NR]}'
