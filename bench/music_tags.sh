#!/usr/bin/env bash
# The music scan with tags: first scan vs the open-and-read floor, unchanged
# rescan vs the bare walk, and a filter keystroke over the whole library.
#   COUNT=N (default 20000) sets the library's size; FILTER_PASSES=N (default 3)
#   how many times the filter's keystrokes are typed.
# Run through scripts/bench, which sets $BUILD.
set -euo pipefail
: "${BUILD:?run through scripts/bench}"
[[ -x "$BUILD/bench/music_tags_bench" ]] || { echo "music_tags: music_tags_bench is not built in $BUILD"; exit 1; }
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$BUILD/bench/music_tags_bench" "${COUNT:-20000}"
