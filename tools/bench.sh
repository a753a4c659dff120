#!/usr/bin/env bash
# Installs what is needed, builds the benchmarks in release mode, runs them
# and prints their figures.
#
# Each program runs TQV_BENCH_RUNS times (3), pinned to one core when
# taskset can (TQV_BENCH_CORE, else the machine's last core), so that both
# sides of every comparison run on the same core; after its runs each of
# its figures (a line of a name and a number) is printed once more as the
# median of the runs (the lower middle one of an even count) with their
# range, "name median (min-max)": the median is the figure, the range
# shows the noise. TQV_BENCH_ONLY (an extended
# regular expression) runs only the programs whose names it matches;
# TQV_BENCH_JOBS sets the build's parallel jobs (all cores). The programs
# named in TQV_BENCH_UNCHECKED (btree_bench, commit_bench and the first
# scan beside Recoll, index_docs_per_s_vs_recollindex_bench) run their
# rounds a second time with the volumes' page checksums off, and those
# figures carry the suffix "_unchecked": what checking costs, side by side.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/deps.sh"
tqv_install_deps

export TZ=Asia/Seoul
build=${TQV_BUILD_DIR:-$top/build-bench}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTQV_SANITIZE=OFF -DTQV_TESTS=OFF -DTQV_BENCH=ON
cmake --build "$build" -j "${TQV_BENCH_JOBS:-$(nproc)}"

runs=${TQV_BENCH_RUNS:-3}
core=${TQV_BENCH_CORE:-$(($(nproc) - 1))}
pin=()
if command -v taskset >/dev/null && taskset -c "$core" true 2>/dev/null; then
  pin=(taskset -c "$core")
  echo "benchmarks pinned to core $core, $runs runs each"
else
  echo "benchmarks not pinned (no taskset or no core $core), $runs runs each"
fi

# Programs whose figures are printed also without page checksums
# (TQV_BENCH_UNCHECKED, a blank-separated list of program names).
unchecked=${TQV_BENCH_UNCHECKED-btree_bench commit_bench index_docs_per_s_vs_recollindex_bench}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  if [ -n "${TQV_BENCH_ONLY:-}" ] && ! [[ $name =~ $TQV_BENCH_ONLY ]]; then continue; fi
  echo "== $name"
  for ((r = 1; r <= runs; r++)); do
    echo "-- run $r of $runs"
    # Colour codes stripped, so that each figure stands alone on its line.
    "${pin[@]}" "$b" --benchmark_color=false 2>&1 | sed -e 's/\x1b\[[0-9;]*m//g' | tee "$out/$r" ||
      status=1
  done
  # What the page checksums cost: the kernel's own benchmarks and the first
  # scan run once more with the volumes' checksums off, their figures named
  # with "_unchecked", so both stand side by side in the medians below.
  if [[ " $unchecked " == *" $name "* ]]; then
    for ((r = 1; r <= runs; r++)); do
      echo "-- run $r of $runs, PAGE_CHECKSUM=NO"
      PAGE_CHECKSUM=NO "${pin[@]}" "$b" --benchmark_color=false 2>&1 | sed -e 's/\x1b\[[0-9;]*m//g' |
        sed -E 's/^([A-Za-z][A-Za-z0-9_]*) (-?[0-9]+(\.[0-9]+)?)$/\1_unchecked \2/' | tee "$out/u$r" ||
        status=1
    done
  fi
  echo "== $name: figures, median of $runs runs (min-max)"
  # A figure is a line of a name and a number alone; the runs' values of
  # each are gathered in order of first appearance.
  cat "$out"/* | awk '
    /^[A-Za-z][A-Za-z0-9_]* -?[0-9]+(\.[0-9]+)?$/ {
      if (!($1 in n)) order[++names] = $1
      v[$1, ++n[$1]] = $2
    }
    END {
      for (i = 1; i <= names; i++) {
        k = order[i]; m = n[k]
        for (a = 1; a <= m; a++) s[a] = v[k, a]
        for (a = 1; a <= m; a++) for (b = a + 1; b <= m; b++) if (s[b] + 0 < s[a] + 0) { t = s[a]; s[a] = s[b]; s[b] = t }
        printf "%s %s (%s-%s)\n", k, s[int((m + 1) / 2)], s[1], s[m]
      }
    }'
  rm -f "$out"/*
done
exit $status
