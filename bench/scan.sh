#!/usr/bin/env bash
# The folder scan and the index against their floors (see bench/scan_bench.cpp).
# The 100,000-file tree is generated once under ${TVL_BENCH_TREE:-/tmp/tvl-scan-bench}.
set -euo pipefail
"$BUILD/bench/scan_bench" "${TVL_BENCH_TREE:-${TMPDIR:-/tmp}/tvl-scan-bench}"
