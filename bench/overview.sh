#!/usr/bin/env bash
# The overview grid against nsxiv's thumbnail mode (nsxiv -t), and against
# its own targets, in one run on one Xvfb display of 1920 x 1080:
#   - start to the first screen of thumbnails all painted, cold (empty caches)
#     and warm (each program's cache filled by the cold run before), on COUNT
#     (2,000) photos of SIZE (12) megapixels, the median of STARTS (3) runs,
#     ours and nsxiv's runs taking turns; warm starts are cheap, and single
#     ones of the same program spread by a fifth on this machine, so the warm
#     figure is the median of WARM_STARTS (7) turns of each (at least STARTS);
#   - the whole folder scrolled with every thumbnail in the cache on disk,
#     STEP (48) pixels a frame, each frame's time (one synchronous repaint
#     after the UI thread's pending work); median and max;
#   - the pager over a BIG (100,000) item index, the key G, and the grid's
#     first paint; memory (VmRSS, and Pss from smaps_rollup) with the pager
#     shown and with the grid open;
#   - reading one cached thumbnail, over the files the scroll read: the
#     toolkit's PNG writer and reader (the floor) against the cache's own.
#
# How the first screen is timed, for both programs alike, from outside: the
# probe (bench/overview_probe.h) starts the program and reads the screen
# every 4 ms straight from Xvfb's memory-mapped framebuffer (-fbdir), every
# 4th row, so the watching takes almost no CPU from the program watched. The
# first screen counts as painted at the last change of the screen before it
# stays the same for QUIET_MS (2 s) while showing pictures (at least 10 % of
# the sampled pixels near one of the photos' fill colours; a screen of
# placeholders or an empty window does not count). Both programs paint the
# visible thumbnails one by one and change nothing on screen while they make
# the others, so the last change is the last visible thumbnail. The figure
# includes the process start, the folder listing (ours indexes it, nsxiv is
# given the file names) and the window appearing.
#
# Ours is a minimal host that opens straight into the grid (overview_bench
# run), over a fresh index for the cold runs and the same index for the warm
# runs. Each program has a private XDG_CACHE_HOME: emptied before each cold
# run, kept for the warm run after it. The page cache: before each cold run
# the photos' pages are dropped (posix_fadvise DONTNEED on the 20 distinct
# pictures the photos are hard links of), so a cold run reads them from the
# disk; warm runs find them in memory, as the program does on a second visit.
# nsxiv uses its default thumbnail size and ours its default cell (134 px, a
# picture box of 128 px, the shared cache's normal size):
# the number of cells on the first screen differs a little (both printed as
# cover, the share of the screen showing pictures).
#
#   scripts/build bench overview_bench
#   BUILD=build/bench bash bench/overview.sh       (needs xvfb-run and nsxiv)
#   COUNT=200 STARTS=1 BIG=20000 bash bench/overview.sh   a quick run
# Targets: cold <= 0.5 x nsxiv cold; warm <= 0.5 x nsxiv warm and < 300 ms;
# no scroll frame over 16 ms; the grid's first paint on BIG items within
# 100 ms of G; the grid at most 150 MiB above the pager.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$root/build/bench}"
tool="${OVERVIEW_BENCH:-$BUILD/bench/overview_bench}"
[[ -x "$tool" ]] || { echo "overview_bench not built in $BUILD (scripts/build bench overview_bench)"; exit 1; }
for p in xvfb-run nsxiv; do command -v "$p" >/dev/null || { echo "missing $p"; exit 1; }; done
session=()
command -v dbus-run-session >/dev/null && session=(dbus-run-session --)
COUNT="${COUNT:-2000}"
SIZE="${SIZE:-12}"
STARTS="${STARTS:-3}"
WARM_STARTS="${WARM_STARTS:-7}"
STEP="${STEP:-48}"
BIG="${BIG:-100000}"
QUIET_MS="${QUIET_MS:-2000}"
# How long the probe waits for nsxiv's first screen to settle. nsxiv makes
# every thumbnail of the folder before its screen stays still, at about half
# a second a 12 MP photo when cold on this machine: by default 180 s plus
# 0.75 s a photo (26 minutes at 2,000), so that the full run yields ratios.
# Ours keeps 180 s.
PEER_TIMEOUT_S="${PEER_TIMEOUT_S:-$((180 + COUNT * 3 / 4))}"
# Kept between runs: making the photos and the big index takes minutes.
WORK="${WORK:-/tmp/tvl-overview-bench}"
dir="$WORK/photos-${COUNT}x${SIZE}mp"
mkdir -p "$WORK"
if [[ ! -f "$dir/colors.txt" || "$(ls "$dir" | grep -c '^p.*\.jpg$')" != "$COUNT" ]]; then
  rm -rf "$dir"
  QT_QPA_PLATFORM=offscreen "$tool" make "$dir" "$COUNT" "$SIZE"
fi

results="$WORK/results.txt"
: > "$results"
rm -f "$WORK"/*.log
export tool dir results WORK STARTS WARM_STARTS STEP BIG QUIET_MS PEER_TIMEOUT_S
mkdir -p "$WORK/fb"
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -fbdir $WORK/fb" "${session[@]}" bash -c '
  set -uo pipefail
  export QT_QPA_PLATFORM=xcb
  mapfile -t files < <(ls "$dir"/p*.jpg | sort)
  probe() { "$tool" probe --quiet-ms "$QUIET_MS" --fb "$WORK/fb/Xvfb_screen0" --colors "$dir/colors.txt" --name "$@" 2>>"$WORK/$1.log" | tee -a "$results"; }
  for i in $(seq "$STARTS"); do
    rm -rf "$WORK/ours" "$WORK/nsxiv"
    mkdir -p "$WORK/ours/cache" "$WORK/ours/data" "$WORK/nsxiv/cache"
    "$tool" drop "$dir"
    probe tovalin_cold -- env XDG_CACHE_HOME="$WORK/ours/cache" "$tool" run "$dir" "$WORK/ours/data"
    probe tovalin_warm -- env XDG_CACHE_HOME="$WORK/ours/cache" "$tool" run "$dir" "$WORK/ours/data"
    "$tool" drop "$dir"
    probe nsxiv_cold --timeout-s "$PEER_TIMEOUT_S" -- env XDG_CACHE_HOME="$WORK/nsxiv/cache" nsxiv -t -b -g 1920x1080+0+0 "${files[@]}"
    probe nsxiv_warm --timeout-s "$PEER_TIMEOUT_S" -- env XDG_CACHE_HOME="$WORK/nsxiv/cache" nsxiv -t -b -g 1920x1080+0+0 "${files[@]}"
  done
  # More warm turns over the caches the last cold runs filled.
  for i in $(seq $((WARM_STARTS - STARTS))); do
    probe tovalin_warm -- env XDG_CACHE_HOME="$WORK/ours/cache" "$tool" run "$dir" "$WORK/ours/data"
    probe nsxiv_warm --timeout-s "$PEER_TIMEOUT_S" -- env XDG_CACHE_HOME="$WORK/nsxiv/cache" nsxiv -t -b -g 1920x1080+0+0 "${files[@]}"
  done
  # The scroll fills our cache for the whole folder first.
  env XDG_CACHE_HOME="$WORK/ours/cache" "$tool" scroll "$dir" "$WORK/ours/data" --step "$STEP" 2>"$WORK/scroll.log" | tee -a "$results"
  # The thumbnails the scroll read, read again three ways (the toolkit'"'"'s
  # PNG writer and reader, against the cache'"'"'s own), at the default cell'"'"'s
  # size.
  "$tool" reads "$WORK/ours/cache/thumbnails/normal" | tee -a "$results"
  rm -rf "$WORK/big-cache"
  env XDG_CACHE_HOME="$WORK/big-cache" "$tool" big "$WORK/big-$BIG" "$WORK/big-$BIG-data" --count "$BIG" 2>"$WORK/big.log" | tee -a "$results"
'

echo
echo "our own in-process moment (all visible cells have their thumbnail), for comparison:"
grep -h "first screen ready in process" "$WORK"/tovalin_*.log | sed 's/^/  /' || true
echo "the slowest scroll frames (events: the UI thread's pending work and the scroll's own paint; paint: the repaint):"
grep -h '^frame ' "$WORK/scroll.log" | sort -t: -k2 -rn | head -5 | sed 's/^/  /' || true
echo
echo "== against the targets (${COUNT} photos of ${SIZE} MP, median of ${STARTS} cold and $(( WARM_STARTS > STARTS ? WARM_STARTS : STARTS )) warm starts) =="
awk '
  function median(name,   n, i, j, t, a) {
    n = split(runs[name], a, " ")
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n ? a[int((n + 1) / 2)] : -1
  }
  $2 ~ /^first_screen_ms=/ { split($2, kv, "="); runs[$1] = runs[$1] " " kv[2]; cover[$1] = $3 }
  $1 == "scroll" || $1 == "big" || $1 == "reads" { for (i = 2; i <= NF; ++i) { split($i, kv, "="); v[$1, kv[1]] = kv[2] } }
  END {
    oc = median("tovalin_cold"); nc = median("nsxiv_cold"); ow = median("tovalin_warm"); nw = median("nsxiv_warm")
    # -1: the screen never stayed still with pictures within the probe'"'"'s time-out.
    printf "cold first screen: ours %s ms, nsxiv %s ms: ratio %.2f (target <= 0.5)  [%s, %s]\n", oc, nc, (nc > 0 ? oc / nc : -1), cover["tovalin_cold"], cover["nsxiv_cold"]
    printf "warm first screen: ours %s ms, nsxiv %s ms: ratio %.2f (target <= 0.5, and ours < 300 ms)\n", ow, nw, (nw > 0 ? ow / nw : -1)
    if (nc < 0 || nw < 0) printf "  (-1: not settled within the probe'"'"'s %s s time-out for nsxiv (PEER_TIMEOUT_S); a cold ratio is then below ours / %s)\n", peer_s, peer_s * 1000
    printf "scroll of %s items, %s frames of %s px: median %s ms, p99 %s ms, max %s ms, over 16 ms: %s (target 0); frames with a placeholder: %s\n", v["scroll", "items"], v["scroll", "frames"], v["scroll", "step_px"], v["scroll", "median_ms"], v["scroll", "p99_ms"], v["scroll", "max_ms"], v["scroll", "over_16ms"], v["scroll", "frames_with_placeholders"]
    printf "reading a cached thumbnail (%s files): toolkit'"'"'s writer and reader %s ms, ours %s ms: ratio %s (toolkit'"'"'s reader on our files %s ms; our files %s x the size)\n", v["reads", "files"], v["reads", "toolkit_written_toolkit_read_ms"], v["reads", "ours_written_ours_read_ms"], v["reads", "ratio"], v["reads", "ours_written_toolkit_read_ms"], v["reads", "bytes_ratio"]
    printf "grid over %s items: first paint %s ms after G (target <= 100), first screen ready %s ms\n", v["big", "items"], v["big", "open_first_paint_ms"], v["big", "open_screen_ready_ms"]
    printf "memory: pager %s MiB, grid %s MiB: %s MiB above (target <= 150); Pss %s MiB above\n", v["big", "pager_rss_mib"], v["big", "grid_rss_mib"], v["big", "rss_above_mib"], v["big", "pss_above_mib"]
  }' peer_s="$PEER_TIMEOUT_S" "$results"
