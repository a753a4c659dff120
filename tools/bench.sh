#!/usr/bin/env bash
# Installs what is needed, builds the benchmarks in release mode, runs them
# and prints their figures.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/deps.sh"
tqv_install_deps

export TZ=Asia/Seoul
build=${TQV_BUILD_DIR:-$top/build-bench}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTQV_SANITIZE=OFF -DTQV_TESTS=OFF -DTQV_BENCH=ON
cmake --build "$build" -j "$(nproc)"

status=0
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  # Colour codes stripped, so that each figure stands alone on its line.
  "$b" --benchmark_color=false | sed -e 's/\x1b\[[0-9;]*m//g' || status=1
done
exit $status
