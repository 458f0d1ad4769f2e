#!/usr/bin/env bash
# A long session with the real program: under Xvfb, with a PulseAudio null
# sink, in a private runtime folder and private XDG data, config and cache
# folders, it pages through a generated mixed folder (JPEG, HEIC, TIFF,
# RAW-like TIFFs, GIF, WebP, PNG, short videos, and truncated, corrupt and
# empty files) with random steps, jumps, Home/End, zoom, turns, the overview,
# the information overlay and the slideshow, while the music screen plays a
# queue from a generated music folder and is opened and closed now and then.
# Keys go to the window by its id (xdotool).
#
# Every 10 s it samples resident memory (VmRSS), open descriptors and
# threads, and asks the program something over its own single-instance
# socket: the answer comes from the UI thread, so it shows that the window
# answers.
#
#   scripts/build bench tovalin   (or dev)
#   MINUTES=10 BUILD=build/bench bash bench/soak.sh       (MINUTES=60: the full run)
#   KILLS=N    also kills the program (SIGKILL) N times at random moments of
#              its writes (a turn, a page change, the overview's thumbnails,
#              the start-up scan, the music state), checks every store and
#              starts it again
#   SEED=N     the random draws (1)
#   REST=S     seconds without a key before the figures at rest (45)
#   WRAP=CMD   runs the program under CMD, e.g. WRAP="heaptrack -o /tmp/soak"
#              (the figures are then of the program itself, found as the
#              newest process of the tovalin binary)
# Needs Xvfb, xdotool, pulseaudio, ffmpeg, heif-enc, python3.
#
# Targets: no crash or hang (every answer within 2 s); after the first two
# minutes resident memory grows at most 5 % over the rest of the run;
# descriptors and threads end where they were after two minutes (+-2); each
# of these compares the program at rest, in the same state, after two
# minutes and at the end (see rest_figures); the
# photo and music folders byte for byte unchanged; with KILLS, every store
# passes its check after every kill and the program starts again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$root/build/bench}"
[[ -d "$BUILD" ]] || BUILD="$root/build/dev"
host="${TOVALIN:-$BUILD/host/tovalin}"
MINUTES="${MINUTES:-10}"
REST="${REST:-45}"
KILLS="${KILLS:-0}"
SEED="${SEED:-1}"
# The generated folders are kept between runs; everything else is made afresh.
WORK="${WORK:-/tmp/tvl-soak}"
probe="$root/bench/soak_probe.py"
[[ -x "$host" ]] || { echo "tovalin not built in $BUILD (scripts/build bench tovalin)"; exit 1; }
for p in Xvfb xdotool pulseaudio ffmpeg heif-enc python3; do
  command -v "$p" >/dev/null || { echo "missing $p (scripts/setup --bench)"; exit 1; }
done
# One private session bus, as on a desktop (the media controls use it).
if [[ -z "${TVL_SOAK_IN_SESSION:-}" ]] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- env TVL_SOAK_IN_SESSION=1 bash "$0" "$@"
fi
RANDOM=$SEED
src="$WORK/photos"
music="$WORK/music"
source "$root/bench/soak_media.sh"
make_photos "$src"
make_music "$music"

run="$WORK/run"
rm -rf "$run"
mkdir -p "$run/data" "$run/config" "$run/cache" "$run/rt"
chmod 700 "$run/rt"
export XDG_RUNTIME_DIR="$run/rt" XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" XDG_CACHE_HOME="$run/cache"
export QT_QPA_PLATFORM=xcb
socket="$XDG_RUNTIME_DIR/tovalin-player.socket"
appdata="$XDG_DATA_HOME/tovalinworks/Tovalin Player"
log="$run/tovalin.log"
samples="$run/samples.csv"

hash_before="$(python3 "$probe" hash "$src") $(python3 "$probe" hash "$music")"

# The music folder and a short slideshow interval, in the settings the
# program reads at start.
mkdir -p "$appdata"
printf '[General]\nlist%%3Atvlp.music.folders.v1="[\\"%s\\"]"\nviewer.slideshowInterval=2\n' "$music" \
  > "$appdata/settings.ini"

xvfb_pid=""; pulse_started=""; pid=""; sampler_pid=""
cleanup() {
  [[ -n "$sampler_pid" ]] && kill "$sampler_pid" 2>/dev/null || true
  [[ -n "$pid" ]] && kill -9 "$pid" 2>/dev/null || true
  [[ -n "$pulse_started" ]] && pulseaudio --kill 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null)
xvfb_pid=$!
read -r -t 20 display <&3 || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$display"
pulseaudio -D -n --load=module-null-sink --load=module-native-protocol-unix --exit-idle-time=-1 2>/dev/null &&
  pulse_started=1 || echo "pulseaudio did not start: music plays to no sink"

now() { date +%s.%N; }
t0=$(now)
elapsed() { awk -v a="$t0" -v b="$(now)" 'BEGIN {printf "%d", b - a}'; }
rand() { echo $(( RANDOM % ($2 - $1 + 1) + $1 )); }             # rand LO HI
nap() { sleep "$(awk -v ms="$(rand "$1" "$2")" 'BEGIN {printf "%.3f", ms / 1000}')"; }  # nap LO_MS HI_MS

wid=""
start_app() {
  ${WRAP:-} "$host" -qwindowgeometry 1280x720+0+0 "$src" >>"$log" 2>&1 &
  pid=$!
  if [[ -n "${WRAP:-}" ]]; then
    for _ in $(seq 100); do
      p=$(pgrep -n -f "^$host " || true)
      [[ -n "$p" && "$p" != "$pid" ]] && { pid=$p; break; }
      sleep 0.1
    done
  fi
  echo "$pid" > "$run/pid"
  wid=""
  for _ in $(seq 300); do
    wid="$(xdotool search --pid "$pid" --name '^Tovalin Player$' 2>/dev/null | head -1 || true)"
    [[ -n "$wid" ]] && break
    sleep 0.1
  done
  [[ -n "$wid" ]] || { echo "the window did not appear"; return 1; }
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  for _ in $(seq 50); do [[ -S "$socket" ]] && break; sleep 0.1; done
}
key() { xdotool windowfocus "$wid" key --window "$wid" --delay "${DELAY:-60}" "$@" 2>/dev/null || true; }

# Streams on the sink that play (not paused): the music, or a video's sound.
streams_playing() { pactl list sink-inputs 2>/dev/null | grep -c 'Corked: no' || true; }

# The music screen, driven from the keyboard as a user would: opened through
# the running program's socket, it shows the Music tab over an empty queue
# and Now playing over a restored one (after a restart); on both the fifth
# Tab stop is the button that starts the music (Play all, or Play), which
# Space presses. Escape closes the screen and the queue goes on playing
# behind the viewer. The program logs each track it starts playing, so the
# script knows whether the music started, and tries once more if not.
music_open() { python3 "$probe" ask "$socket" music >/dev/null || true; }
music_started() { grep -c 'TVLN music playing' "$log" || true; }
music_play() {
  local before
  for _ in 1 2; do
    before=$(music_started)
    music_open
    sleep 2
    key Tab Tab Tab Tab Tab space
    sleep 2
    key Escape
    (( $(music_started) > before )) && return 0
  done
  echo "t=$(elapsed)s the music did not start from the keyboard (no 'TVLN music playing' in $log)"
}

# The sampler runs beside the actions, every 10 s, on the process named in
# $run/pid (empty while the script kills and restarts it). A sample whose
# process went away while it was taken is dropped, not counted as a hang.
sampler() {
  local p t rss fds threads answer sinks held
  while :; do
    p=$(cat "$run/pid" 2>/dev/null || true)
    t=$(elapsed)
    if [[ -n "$p" ]] && kill -0 "$p" 2>/dev/null; then
      rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)
      fds=$(ls "/proc/$p/fd" 2>/dev/null | wc -l)
      threads=$(ls "/proc/$p/task" 2>/dev/null | wc -l)
      held=""
      [[ -e "$run/held" ]] && held=1
      answer=$(python3 "$probe" ask "$socket" || true)
      [[ -e "$run/held" ]] && held=1
      sinks=$(streams_playing)
      if [[ "$(cat "$run/pid" 2>/dev/null || true)" == "$p" ]] && kill -0 "$p" 2>/dev/null; then
        if [[ ! "$answer" =~ ^[0-9]+$ && -n "$held" ]]; then
          echo "t=${t}s no answer while gdb held the program (not counted): $answer"
          answer=held
        elif [[ ! "$answer" =~ ^[0-9]+$ ]]; then
          echo "t=${t}s no answer within 2 s: $answer"
          answer=-1
        fi
        echo "$t,$rss,$fds,$threads,$answer,$sinks,$p" >> "$samples"
        printf 't=%4ss rss=%6d KiB fds=%4d threads=%3d answer=%4s ms playing=%s\n' \
          "$t" "$rss" "$fds" "$threads" "$answer" "$sinks"
      fi
    fi
    sleep "$(awk -v a="$t0" -v b="$(now)" 'BEGIN {d = 10 - (b - a) % 10; printf "%.3f", d}')"
  done
}

# One random action of a user paging through the folder.
act() {
  case $(rand 0 19) in
    0|1|2|3|4) key $(printf 'Right %.0s' $(seq "$(rand 1 4)")) ;;
    5|6) key $(printf 'Left %.0s' $(seq "$(rand 1 3)")) ;;
    7) DELAY=0 key $(printf 'Right %.0s' $(seq 10)) ;;   # presses at once jump
    8) key Home ;;
    9) key End ;;
    10) key z; nap 500 2000; key z ;;
    11) key i; nap 800 3000; key i ;;
    12|13) key g; nap 1500 5000; key $(printf 'Down %.0s' $(seq "$(rand 0 4)")) Page_Down Right; nap 500 2500
           if ((RANDOM % 2)); then key Return; else key g; fi ;;
    14) key F5; nap 3000 9000; key F5 ;;
    15) key r ;;
    16) key shift+r ;;
    17) key Page_Down Page_Down Page_Up ;;
    18) key space ;;
    19) nap 1000 3000 ;;
  esac
}

# Resident memory once the C library has handed back every free page it
# keeps (the program keeps freed picture-sized blocks for the next decode,
# so plain RSS is the high-water mark of the heap, not what is in use), and
# the heap in use by the allocator's own count (malloc_stats, which prints
# into the program's log): "RSS HEAP" in KiB. Through gdb, which stops the
# program for a moment; "-" for what could not be had.
trimmed_rss() {
  command -v gdb >/dev/null || { echo "- -"; return; }
  local before after rss heap
  before=$(grep -c '^Total (incl. mmap):' "$log" || true)
  # The program stands still while gdb holds it: the sampler must not count
  # that as a window that does not answer.
  touch "$run/held"
  timeout 60 gdb -p "$1" -nx -batch -ex 'call (void) malloc_stats()' -ex 'call (int) malloc_trim(0)' \
    >/dev/null 2>&1 || true
  rm -f "$run/held"
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || true)
  after=$(grep -c '^Total (incl. mmap):' "$log" || true)
  heap=-
  if ((after > before)); then
    heap=$(awk '/^Total \(incl\. mmap\):/ {getline; getline; v = int($NF / 1024)} END {print v}' "$log")
  fi
  echo "${rss:--} $heap"
}

# Resident memory, descriptors and threads with the program at rest, in the
# same state each time: the viewer on the folder's first item, the music
# playing on, and no key for REST seconds (longer than the 30 s after which
# an idle pool thread ends, and than the 2 s after which freed memory goes
# back). The samples every 10 s swing by a fifth with what the program is
# doing at that instant (a decode in flight, a video's player, the open
# overview), so the targets compare these two rest figures, the one after
# the first two minutes and the one at the end: "RSS FDS THREADS".
rest_figures() {
  key Home
  sleep "$REST"
  local rss fds threads
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo -)
  fds=$(ls "/proc/$1/fd" 2>/dev/null | wc -l)
  threads=$(ls "/proc/$1/task" 2>/dev/null | wc -l)
  # The players that hold a stream on the sink, and whether each is paused
  # ("corked"), so that a player left over at the end can be told apart.
  pactl list sink-inputs 2>/dev/null |
    awk '/^Sink Input/ {n = $3} /Corked:/ {print "  stream at rest " n ", paused: " $2}' >&2 || true
  echo "$rss $fds $threads"
}

# The first two minutes are the warm-up the targets leave out: every page
# of the folder once, the whole overview, and each tool, so that the picture
# and thumbnail caches and the worker pools have met the folder by then.
warm_up() {
  local n i
  n=$(find "$src" -type f ! -name '.*' | wc -l)
  key Home
  for ((i = 0; i < n; ++i)); do key Right; sleep 0.2; done
  key g; sleep 2
  for ((i = 0; i < n / 20 + 2; ++i)); do key Page_Down; sleep 0.6; done
  key g; sleep 1
  key i; sleep 1; key i
  key z; sleep 1; key z
  key F5; sleep 7; key F5
  key Home
}

# A kill at one of the moments the program writes, then the stores' checks
# and a new start.
crash_at_random_point() {
  local what
  : > "$run/pid"
  case $(rand 0 4) in
    0) what="turn"; key r; nap 0 40 ;;
    1) what="page"; key Right; nap 0 40 ;;
    2) what="thumbnails"; key g; nap 100 1500 ;;
    3) what="music state"; nap 0 5000 ;;
    4) what="start-up scan"; kill -9 "$pid"; wait "$pid" 2>/dev/null || true; start_app; : > "$run/pid"; nap 0 600 ;;
  esac
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kills_done=$((kills_done + 1))
  echo "t=$(elapsed)s killed during: $what"
  if ! python3 "$probe" check "$XDG_DATA_HOME" "$XDG_CACHE_HOME" | sed 's/^/  /'; then
    kill_problems=$((kill_problems + 1))
  fi
  if ! start_app; then kill_problems=$((kill_problems + 1)); return; fi
  sleep 2
  music_play
}

end=$(( MINUTES * 60 ))
kill_times=()
if ((KILLS > 0)); then
  for ((k = 0; k < KILLS; ++k)); do kill_times+=( $(rand 30 $(( end > 60 ? end - 30 : 31 ))) ); done
  mapfile -t kill_times < <(printf '%s\n' "${kill_times[@]}" | sort -n)
fi
crashes=0; kill_problems=0; kills_done=0
echo "soak: $MINUTES min, ${KILLS} kills, seed $SEED, $(find "$src" -type f | wc -l) files, program $host"
echo "t,rss_kib,fds,threads,answer_ms,playing,pid" > "$samples"
start_app
sampler &
sampler_pid=$!
sleep 3
music_play
warm_up
next_music=$(rand 40 90); ki=0; trimmed0=""
last_start=0
while (( $(elapsed) < end )); do
  t=$(elapsed)
  if ! kill -0 "$pid" 2>/dev/null; then
    crashes=$((crashes + 1))
    : > "$run/pid"
    echo "t=${t}s the program ended on its own:"; tail -5 "$log" | sed 's/^/  /'
    start_app; music_play; last_start=$t; trimmed0=""
  fi
  if (( ki < ${#kill_times[@]} && t >= kill_times[ki] )); then
    crash_at_random_point; ki=$((ki + 1)); last_start=$(elapsed); trimmed0=""
  fi
  if (( t >= next_music )); then
    # The queue is a few minutes long: once it has ended (nothing plays),
    # it is started again, so that the music plays through the whole run.
    if (( $(streams_playing) == 0 )); then music_play; else music_open; nap 1000 4000; key Escape; fi
    next_music=$(( t + $(rand 40 90) ))
  fi
  if [[ -z "$trimmed0" ]] && (( $(elapsed) >= last_start + 120 )); then
    read -r rest_rss0 rest_fds0 rest_threads0 < <(rest_figures "$pid")
    echo "t=$(elapsed)s at rest: RSS $rest_rss0 KiB, $rest_fds0 descriptors, $rest_threads0 threads"
    read -r trimmed0 heap0 < <(trimmed_rss "$pid")
    echo "t=$(elapsed)s RSS after a trim: $trimmed0 KiB, heap in use: $heap0 KiB"
  fi
  act
  nap 300 1500
done
rest_rss1=-
if [[ -n "$trimmed0" ]]; then
  read -r rest_rss1 rest_fds1 rest_threads1 < <(rest_figures "$pid")
  echo "t=$(elapsed)s at rest: RSS $rest_rss1 KiB, $rest_fds1 descriptors, $rest_threads1 threads"
fi
sleep 11   # one more sample
read -r trimmed1 heap1 < <(trimmed_rss "$pid")
echo "t=$(elapsed)s RSS after a trim: $trimmed1 KiB, heap in use: $heap1 KiB"
kill "$sampler_pid" 2>/dev/null || true
wait "$sampler_pid" 2>/dev/null || true
: > "$run/pid"
kill -TERM "$pid" 2>/dev/null || true
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -9 "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=""
store_check=$(python3 "$probe" check "$XDG_DATA_HOME" "$XDG_CACHE_HOME" || true)
hash_after="$(python3 "$probe" hash "$src") $(python3 "$probe" hash "$music")"

echo
echo "== figures ($samples) =="
# The targets: memory, descriptors and threads at rest after the first two
# minutes of the last process (a killed and restarted process starts its own
# count) against the same at the end.
if [[ "${rest_rss0:--}" != "-" && "${rest_rss1:--}" != "-" ]]; then
  awk -v r0="$rest_rss0" -v r1="$rest_rss1" -v f0="$rest_fds0" -v f1="$rest_fds1" \
      -v t0="$rest_threads0" -v t1="$rest_threads1" 'BEGIN {
    g = (r1 - r0) * 100 / r0
    printf "RSS at rest after 2 min %d KiB, at the end %d KiB (%+.1f %%)   target: <= +5 %%   %s\n",
      r0, r1, g, (g <= 5 ? "PASS" : "FAIL")
    printf "descriptors at rest after 2 min %d, at the end %d   target: within 2   %s\n",
      f0, f1, (f1 - f0 <= 2 && f0 - f1 <= 2 ? "PASS" : "FAIL")
    printf "threads at rest after 2 min %d, at the end %d   target: within 2   %s\n",
      t0, t1, (t1 - t0 <= 2 && t0 - t1 <= 2 ? "PASS" : "FAIL")
  }'
else
  echo "RSS, descriptors, threads: the last process did not reach its rest after two minutes (no figure)"
fi
# The samples every 10 s of the same process, for the shape of the run: the
# median of the third minute against the median of the last (no target).
awk -F, -v from="$last_start" -v last="$(tail -1 "$samples" | cut -d, -f1)" '
  function median(a, n,   i, j, v) {
    for (i = 2; i <= n; ++i) { v = a[i]; for (j = i - 1; j >= 1 && a[j] > v; --j) a[j + 1] = a[j]; a[j + 1] = v }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  NR == 1 || $1 < from + 120 { next }
  { if ($2 > peak) peak = $2 }
  $1 < from + 180 { r0[++n0] = $2; th0[n0] = $4 }
  $1 > last - 60 { r1[++n1] = $2; th1[n1] = $4 }
  END {
    if (!n0 || !n1) exit
    a = median(r0, n0); b = median(r1, n1)
    printf "sampled RSS: median %d KiB in the third minute, %d KiB in the last (%+.1f %%), peak %d KiB; threads: median %d, then %d   (no target)\n",
      a, b, (b - a) * 100 / a, peak, median(th0, n0), median(th1, n1)
  }' "$samples"
if [[ "${trimmed0:--}" != "-" && "${trimmed1:--}" != "-" ]]; then
  awk -v a="$trimmed0" -v b="$trimmed1" 'BEGIN {
    printf "RSS after a trim (memory in use): after 2 min %d KiB, at the end %d KiB (%+.1f %%)   (no target: shows whether RSS growth is use or kept free memory)\n", a, b, (b - a) * 100 / a }'
fi
if [[ "${heap0:--}" != "-" && "${heap1:--}" != "-" ]]; then
  awk -v a="$heap0" -v b="$heap1" 'BEGIN {
    printf "heap in use (the allocator'"'"'s count): after 2 min %d KiB, at the end %d KiB (%+.1f %%)   (no target: growth here is memory the program holds, a leak or a cache still filling)\n", a, b, (b - a) * 100 / a }'
fi
hangs=$(awk -F, 'NR > 1 && $5 == "-1"' "$samples" | wc -l)
slowest=$(awk -F, 'NR > 1 && $5 ~ /^[0-9]+$/ && $5 + 0 > m {m = $5 + 0} END {print m + 0}' "$samples")
answered=$(awk -F, 'NR > 1 && $5 ~ /^[0-9]+$/' "$samples" | wc -l)
held=$(awk -F, 'NR > 1 && $5 == "held"' "$samples" | wc -l)
((held == 0)) || echo "samples not asked while gdb held the program for the heap figures: $held"
playing=$(awk -F, 'NR > 1 && $6 > 0' "$samples" | wc -l)
echo "sound playing (an unpaused stream on the sink: the music, or a video's) in $playing of $((answered + hangs)) samples"
printf 'crashes %d, missed answers %d of %d, slowest answer %d ms   target: none, none, < 2000 ms   %s\n' \
  "$crashes" "$hangs" "$((answered + hangs))" "$slowest" \
  "$([[ $crashes == 0 && $hangs == 0 ]] && echo PASS || echo FAIL)"
printf 'photo and music folders: %s   target: unchanged   %s\n' \
  "$([[ "$hash_before" == "$hash_after" ]] && echo unchanged || echo CHANGED)" \
  "$([[ "$hash_before" == "$hash_after" ]] && echo PASS || echo FAIL)"
echo "stores at the end: $(echo "$store_check" | tail -1)"
if ((KILLS > 0)); then
  printf 'kills %d, with a failed store check or start %d   target: 0   %s\n' "$kills_done" "$kill_problems" \
    "$([[ $kill_problems == 0 ]] && echo PASS || echo FAIL)"
fi
