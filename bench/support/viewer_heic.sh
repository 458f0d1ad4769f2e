#!/usr/bin/env bash
# The viewer on a folder of HEIC photos that carry a thumbnail item (made
# with heif-enc -t), timed from outside like bench/viewer.sh: the probe sees
# a photo when its colour fills the screen row, which the quick look (the
# thumbnail scaled up) already does; the full picture's time comes from our
# own TVLN_PERF lines (decode start to quick look, and to full picture).
#   scripts/build bench viewer_bench tovalin
#   BUILD=build/bench bash bench/support/viewer_heic.sh      (needs xvfb-run, xdotool, heif-enc)
# Prints, for first start, steps and jumps of 10: time to the first look on
# screen, and the medians of the decode's time to its quick look and to its
# full picture.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${BUILD:-$root/build/bench}"
tool="${VIEWER_BENCH:-$BUILD/bench/viewer_bench}"
host="${TOVALIN:-$BUILD/host/tovalin}"
[[ -x "$tool" ]] || { echo "viewer_bench not built in $BUILD (configure with TVL_BUILD_BENCH=ON)"; exit 1; }
[[ -x "$host" ]] || { echo "tovalin not built in $BUILD (scripts/build bench viewer_bench tovalin)"; exit 1; }
for p in xvfb-run xdotool heif-enc; do command -v "$p" >/dev/null || { echo "missing $p"; exit 1; }; done
session=()
command -v dbus-run-session >/dev/null && session=(dbus-run-session --)
COUNT="${COUNT:-200}"
STARTS="${STARTS:-3}"
# Kept between runs: encoding the photos takes a minute.
WORK="${WORK:-/tmp/tvl-viewer-bench}"
dir="$WORK/heic12"
if [[ ! -f "$dir/colors.txt" || "$(ls "$dir" | grep -c '^p.*\.heic$')" != "$COUNT" ]]; then
  rm -rf "$dir" "$dir.src"
  QT_QPA_PLATFORM=offscreen "$tool" make "$dir.src" "$COUNT" 12
  mkdir -p "$dir"
  cp "$dir.src/colors.txt" "$dir/"
  distinct=$(wc -l < "$dir.src/colors.txt")
  mapfile -t jpgs < <(ls "$dir.src"/p*.jpg | sort)
  for ((k = 0; k < ${#jpgs[@]}; ++k)); do
    name="$dir/$(basename "${jpgs[k]}" .jpg).heic"
    if ((k < distinct)); then
      heif-enc -q 85 -t 320 "${jpgs[k]}" -o "$name" >/dev/null
    else
      ln "$dir/$(basename "${jpgs[k % distinct]}" .jpg).heic" "$name"
    fi
  done
  rm -rf "$dir.src"
fi

right10="$(printf 'Right %.0s' $(seq 10))"
log="$WORK/heic12-tovalin.log"
export tool host right10 STARTS dir log
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "${session[@]}" bash -c '
  set -uo pipefail
  export QT_QPA_PLATFORM=xcb
  fresh="$(mktemp -d)"
  "$tool" probe --starts "$STARTS" --colors "$dir/colors.txt" --name tovalin --jump-keys "$right10" --jump-size 10 -- \
    bash -c "f=\$(mktemp -d -p $fresh) &&
      exec env XDG_DATA_HOME=\$f/data XDG_CACHE_HOME=\$f/cache XDG_CONFIG_HOME=\$f/config \"\$0\" \"\$@\"" \
    "$host" -qwindowgeometry 1920x1080+0+0 "$dir" 2>"$log" | sed "s/^/HEIC 12MP /"
  rm -rf "$fresh"
'
median() { sort -n | awk '{v[NR]=$1} END {if (NR) print v[int((NR+1)/2)]; else print "-"}'; }
quick=$(grep -h "TVLN_PERF quick_look_ms=" "$log" | sed 's/.*quick_look_ms=\([0-9]*\).*/\1/' | median)
full=$(grep -h "TVLN_PERF full_picture_ms=" "$log" | sed 's/.*full_picture_ms=\([0-9]*\).*/\1/' | median)
looks=$(grep -c "TVLN_PERF quick_look_ms=" "$log" || true)
fulls=$(grep -c "TVLN_PERF full_picture_ms=" "$log" || true)
echo "HEIC 12MP decode: quick look median ${quick} ms (${looks} shown), full picture median ${full} ms (${fulls} decoded)"
