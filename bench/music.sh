#!/usr/bin/env bash
# The music benchmarks, each against its floor in the same run:
#   - music_scan_bench: scanning 20,000 audio files vs the bare readdir+fstatat walk;
#   - track_change_bench: next track, warmed and cold, vs libmpv's own
#     load-and-play of the same files (needs ffmpeg for the tones);
#   - music_screen_bench: opening the music screen over 20,000 tracks to its
#     first painted frame, and a full scroll of the list against 33 ms frames.
# Run through scripts/bench, which sets $BUILD.
set -euo pipefail
: "${BUILD:?run through scripts/bench}"
for name in music_scan_bench track_change_bench music_screen_bench; do
  [[ -x "$BUILD/bench/$name" ]] || { echo "music: $name is not built in $BUILD"; exit 1; }
done
echo "-- music scan"
"$BUILD/bench/music_scan_bench"
echo "-- track change"
"$BUILD/bench/track_change_bench"
echo "-- music screen"
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$BUILD/bench/music_screen_bench"
