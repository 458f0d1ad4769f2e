#!/usr/bin/env bash
# The silence between two tracks of one split tone, ours beside libmpv's
# gapless playlist. Starts a private PulseAudio with a null sink (in its own
# XDG_RUNTIME_DIR) and records the sink's monitor; stops it afterwards.
#   ROUNDS=N (default 3).
# Run through scripts/bench, which sets $BUILD.
set -euo pipefail
: "${BUILD:?run through scripts/bench}"
[[ -x "$BUILD/bench/music_gap_bench" ]] || { echo "music_gap: music_gap_bench is not built in $BUILD"; exit 1; }
command -v pulseaudio >/dev/null && command -v parec >/dev/null ||
  { echo "music_gap: needs pulseaudio and parec (scripts/setup --bench)"; exit 1; }
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
unset PULSE_SERVER
pulseaudio -D -n --load=module-null-sink --load=module-native-protocol-unix --exit-idle-time=-1
trap 'pulseaudio --kill || true; rm -rf "$runtime"' EXIT
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
"$BUILD/bench/music_gap_bench" "${ROUNDS:-3}"
