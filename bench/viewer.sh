#!/usr/bin/env bash
# The viewer against feh and nsxiv (and qimgv when installed), all timed the
# same way from outside through one Xvfb display of 1920 x 1080:
#   - start to first photo painted, on a folder of COUNT photos (fresh index),
#     the median of STARTS start-ups (5);
#   - the change after a Right key press (median and p95 over 40 steps, 300 ms
#     apart), and over 10 jumps of 10 pages (ours: ten Right presses at once,
#     which jump; nsxiv: the count prefix "10n"; feh has no jump);
#   - ours only: a slideshow step (F5, the 2 s interval set in fresh settings),
#     from the moment the step falls due (the F5 press plus k intervals) to
#     the next photo shown, over 10 steps, the screen watched from 50 ms
#     before each falls due (each step's figure is printed too: figures that
#     grow step after step are a beat that drifts);
#   - peak memory (VmHWM) after opening and after 20 steps.
# Once for 12-megapixel photos and once for 24-megapixel photos.
# Ours is the real program (host/tovalin) with fresh settings and index
# folders, placed like the peers with Qt's -qwindowgeometry.
# Everything runs inside one D-Bus session, as on a desktop; without one the
# D-Bus library would start a bus for the first program that asks (Qt's
# accessibility bridge does), and that start would be timed as ours.
#   scripts/build bench viewer_bench tovalin
#   BUILD=build/bench bash bench/viewer.sh        (needs xvfb-run, xdotool, feh, nsxiv)
# Targets: first photo <= 0.85 x the fastest peer; a step to a prefetched photo
# <= 16 ms median, and a slideshow step as quick (<= 16 ms median); a cold
# jump <= the scaled decode of one photo + two frames (the decode time is
# printed from our own TVLN_PERF lines); peak after 20 steps <= 200 MiB.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$root/build/bench}"
tool="${VIEWER_BENCH:-$BUILD/bench/viewer_bench}"
host="${TOVALIN:-$BUILD/host/tovalin}"
[[ -x "$tool" ]] || { echo "viewer_bench not built in $BUILD (configure with TVL_BUILD_BENCH=ON)"; exit 1; }
[[ -x "$host" ]] || { echo "tovalin not built in $BUILD (scripts/build bench viewer_bench tovalin)"; exit 1; }
session=()
command -v dbus-run-session >/dev/null && session=(dbus-run-session --)
for p in xvfb-run xdotool feh nsxiv; do command -v "$p" >/dev/null || { echo "missing $p"; exit 1; }; done
COUNT="${COUNT:-2000}"
STARTS="${STARTS:-5}"
# Kept between runs: making the photos takes a minute.
WORK="${WORK:-/tmp/tvl-viewer-bench}"
mkdir -p "$WORK"

for mp in 12 24; do
  dir="$WORK/mp$mp"
  if [[ ! -f "$dir/colors.txt" || "$(ls "$dir" | grep -c '^p.*\.jpg$')" != "$COUNT" ]]; then
    rm -rf "$dir"
    QT_QPA_PLATFORM=offscreen "$tool" make "$dir" "$COUNT" "$mp"
  fi
done

right10="$(printf 'Right %.0s' $(seq 10))"
results="$WORK/results.txt"
: > "$results"
export tool host results right10 STARTS
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "${session[@]}" bash -c '
  set -uo pipefail
  export QT_QPA_PLATFORM=xcb
  for mp in 12 24; do
    dir="'"$WORK"'/mp$mp"
    mapfile -t files < <(ls "$dir"/p*.jpg | sort)
    probe() { "$tool" probe --starts "$STARTS" --colors "$dir/colors.txt" "$@" 2>"$dir/$2.log" | sed "s/^/${mp}MP /" | tee -a "$results"; }
    # Every start-up gets settings and an index of its own.
    fresh="$(mktemp -d)"
    probe --name tovalin --jump-keys "$right10" --jump-size 10 \
      --slideshow-key F5 --slideshow-interval-ms 2000 --slideshow-steps 10 -- bash -c "f=\$(mktemp -d -p $fresh) &&
      mkdir -p \"\$f/data/tovalinworks/Tovalin Player\" &&
      printf \"[General]\\nviewer.slideshowInterval=2\\n\" > \"\$f/data/tovalinworks/Tovalin Player/settings.ini\" &&
      exec env XDG_DATA_HOME=\$f/data XDG_CACHE_HOME=\$f/cache XDG_CONFIG_HOME=\$f/config \"\$0\" \"\$@\"" \
      "$host" -qwindowgeometry 1920x1080+0+0 "$dir"
    rm -rf "$fresh"
    grep -h "TVLN_PERF picture_decode_ms=" "$dir/tovalin.log" | sed "s/.*decode_ms=\([0-9]*\).*/\1/" | sort -n |
      awk -v mp="$mp" "{v[NR]=\$1} END {if (NR) print mp \"MP decode_median_ms=\" v[int((NR+1)/2)]}" | tee -a "$results"
    probe --name feh --next-key Right -- feh -g 1920x1080+0+0 --scale-down -Z --image-bg black "${files[@]}"
    probe --name nsxiv --next-key n --jump-keys "1 0 n" --jump-size 10 -- nsxiv -b -g 1920x1080+0+0 -s d "${files[@]}"
    if command -v qimgv >/dev/null; then
      probe --name qimgv --next-key Right -- qimgv "${files[0]}"
    fi
  done
'

echo
echo "== against the targets =="
awk '
  { mp = $1; name = $2
    for (i = 3; i <= NF; ++i) { split($i, kv, "="); v[mp, name, kv[1]] = kv[2] }
    if (name != "tovalin" && name ~ /^[a-z]/ && $0 ~ /first_photo_ms/) peers[mp] = peers[mp] " " name
    if ($0 ~ /decode_median_ms/) { split($2, kv, "="); decode[mp] = kv[2] } }
  END {
    for (mp in peers) {
      best = -1; n = split(peers[mp], ps, " ")
      for (i = 1; i <= n; ++i) { f = v[mp, ps[i], "first_photo_ms"]; if (f > 0 && (best < 0 || f < best)) best = f }
      printf "%s first photo: %s ms (target <= %.0f = 0.85 x fastest peer %s ms)\n", mp, v[mp, "tovalin", "first_photo_ms"], 0.85 * best, best
      printf "%s step median: %s ms (target <= 16)\n", mp, v[mp, "tovalin", "step_median_ms"]
      printf "%s slideshow step median: %s ms (target <= 16, as a Right step)\n", mp, v[mp, "tovalin", "slideshow_step_median_ms"]
      printf "%s jump median: %s ms (target <= decode %s ms + 2 frames = %.0f)\n", mp, v[mp, "tovalin", "jump_median_ms"], decode[mp], decode[mp] + 33
      printf "%s peak after 20 steps: %s MiB (target <= 200)\n", mp, v[mp, "tovalin", "peak_20_steps_mib"]
    } }' "$results"

# HEIC photos with thumbnails: time to the first look and to the full picture.
BUILD="$BUILD" WORK="$WORK" bash "$root/bench/support/viewer_heic.sh"
