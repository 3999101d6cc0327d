#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Benchmarks ProcessBlock: the production path beside the reference model,
# at rest and in a glide, at blocks of 64, 256 and 1024 frames, and prints a
# table of ns per frame and the speed-up. Pinned to one core; each case is
# the best of five repetitions. Extra arguments go to Google Benchmark.
set -euo pipefail
ORVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ORVA_ROOT"
cmake --preset native >/dev/null
cmake --build --preset native --target orva_bench >/dev/null
core=$(( $(nproc) > 2 ? 2 : 0 ))
exec taskset -c "$core" build/native/bench/orva_bench --benchmark_min_time=0.3 "$@"
