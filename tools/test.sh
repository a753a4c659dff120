#!/usr/bin/env bash
# Installs what is needed and runs the whole test suite in three stages:
#   1. everything built with clang, AddressSanitizer and
#      UndefinedBehaviorSanitizer (the code under test also with libFuzzer's
#      coverage hooks), every test run with CTest;
#   2. the concurrency tests (TSAN_TESTS below) built with clang and
#      ThreadSanitizer;
#   3. every fuzz program of fuzz/ linked with libFuzzer against the objects
#      of stage 1, each run for FUZZ_SECONDS; any crash, leak or sanitizer
#      report fails the run.
# Options: --asan, --tsan, --fuzz run only that stage (they combine).
# Each stage prints the CPU time it took.
set -euo pipefail
# A runner may start the command with signals blocked or ignored (a shell's
# background job ignores SIGINT); the tests start from a terminal's state
# instead, so that what passes here passes there. perl is part of every
# Debian system.
if [ -z "${TQV_SIGNALS_RESET:-}" ]; then
  export TQV_SIGNALS_RESET=1
  exec perl -MPOSIX -e 'sigprocmask(SIG_SETMASK, POSIX::SigSet->new) or die "sigprocmask: $!";
    $SIG{$_} = "DEFAULT" for qw(HUP INT QUIT TERM ALRM USR1 USR2 CHLD);
    exec { $ARGV[0] } @ARGV or die "exec: $!"' bash "$0" "$@"
fi
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/deps.sh"
tqv_install_deps

# The test files (tests/<folder>/<stem>.cpp, named <folder>/<stem>) that the
# ThreadSanitizer stage builds and runs: those whose code runs on several
# threads. Add a file here to race-check it. Not here: tests whose documents
# go through TQV-F's workers (the e-mail records, the host and filter-daemon
# pipeline tests): a TQV-F built with ThreadSanitizer hands back no text
# (its workers run under a system-call filter that the sanitizer's runtime
# was not made for).
TSAN_TESTS=(
  hwzm-rpc/rpc_threads_test
  gateways/gw_threads_test
  hwzm-rpc/rpc_aggregated_threads_test
  indexer-socket/hs-server_test
  indexer-socket/hs-hostile_test
  indexer-client/hwzs_test
  indexer-client/hwzs_items_test
  server/tqvs_hwzs_test
  server/tqvs_items_test
  server/tqvs_test
  pages/template_cache_test
  pages/xml_threads_test
  indexer-pipeline/ix_control_test
  indexer-pipeline/ix_detector_test
  indexer-pipeline/ix_realtime_test
  indexer-pipeline/ix_engine_realtime_test
  indexer-pipeline/ix_fullscan_test
  indexer-pipeline/ix_engine_busy_test
  indexer-pipeline/ix_scan_batch_test
  indexer-pipeline/ix_settings_test
  indexer-pipeline/ix_sweep_test
  indexer-mail/ml_oe_threads_test
  indexer-mail/ml_oo_threads_test
  indexer/ml_cp949_test
  sys/sy-thread_test
  sys/sy-sync_spin_test
  sys/sy-sync_wait_test
  sys/sy-heap_threads_test
  src-ts/ts-lock_test
  src-ts/ts-log_test
  src-ts/ts-conf_sched_test
  src-ts/ts-sys_session_test
  src-ts/ts-bcache_fix_test
  keywords/mk-threads_test
  src-ts/ts-tidx_test
  src-ts/ts-tins_test
  hwzm-daemon/daemon_threads_test
  hwzm-daemon/daemon_server_test
  hwzm-daemon/daemon_hostile_test
  hwzm-daemon/daemon_download_test
  modules/speedup_test
  src-ts/ts-mod_syn_test
  src-ts/ts-ftbl7_store_test
  src-ts/ts-tins_accel_test
  src-ts/ts-mod_rfc_test
  src-ts/ts-mod_ucc_test
  client/hwzm-handles_test
  client/hwzm-sessions_test
  client/vrx-handles-monitor_test
  webserver/http-server_test
  webserver/http-send_test
  webserver/http-cgi_test
  webserver/http-stop_test
  src-ts2/ts2-search_concurrency_test
  sys/sy-wake_test
  platform/ipc_window_test
  src-ts/ts-mod_weight_test
  src-ts/ts-probe_slots_test
  src-ts/ts-fpst_post_lock_test
  src-ts/ts-vtx_order_test
  src-ts/ts-vtx_beside_writer_test
  pages/env_test
  src-ts/ts-oplan_test
  indexer/hz-lifecycle_test
  indexer/hz-environment_test
  indexer/hz-threads_test
  indexer/hz-volume-rebuild-runtime_test
  src-ts/ts-sfpool_threads_test
  hwzs-engine/hwzs-engine_test
  hwzs-engine/hwzs-process_test
  update/up_progress_test
)
# Each fuzz program's time; CI runs all of them in the CPU budget of the whole
# run, so the default is short. Set FUZZ_SECONDS to fuzz for longer.
FUZZ_SECONDS=${FUZZ_SECONDS:-10}
# A fixed seed makes a run repeatable: what CI finds, the same command finds
# again here. Set FUZZ_SEED to explore other inputs.
FUZZ_SEED=${FUZZ_SEED:-1}
# Tests run at a time for each build job (TQV_TEST_JOBS sets the number
# itself).
TEST_JOBS_PER_CORE=2

export TZ=Asia/Seoul
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Quoted, so that the checkout's path may hold blanks or colons.
tsan_supp="$top/tools/tsan.supp"
export TSAN_OPTIONS=${TSAN_OPTIONS:-"halt_on_error=1:second_deadlock_stack=1:suppressions='$tsan_supp'"}
# The compiler cache keys on paths relative to the tree and not on the build
# folder, so that another clone on the same machine hits it too.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# Test programs share a precompiled header, which ccache caches only when
# told that the header's macros and time stamps may be taken as they are.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
# An empty cache (a new machine, a CI runner) serves nothing, and there the
# test files cost less compiled past it with a precompiled header; decided
# once, before the first stage fills the cache.
test_pch=OFF
if command -v ccache >/dev/null 2>&1; then
  cached=$(ccache --print-stats 2>/dev/null | awk '$1 == "files_in_cache" { print $2 }')
  [ "${cached:-0}" -lt 500 ] && test_pch=ON
fi
build=${TQV_BUILD_DIR:-$top/build-test}
# The sanitizer builds build the keyword dictionary (~20 s of Python) once
# between them: the later one copies the earlier one's output when its
# inputs are the same (tools/kwdata/kwreuse.py).
kwdata_store=$build/kwdata-store
# Likewise the unity groups of the libraries both builds compile (about
# two thirds of a configure's CPU time): tools/unity-groups.py.
unity_store=$build/unity-store
# Ninja where it is installed: it decides what to rebuild in a fraction of
# a second where the generated makefiles spend seconds of their own on
# every build, and a build served by the cache keeps both cores busy. A
# folder configured before keeps its generator (CMake refuses another).
generator_of() {
  local dir=$1
  if [ -f "$dir/CMakeCache.txt" ]; then
    sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$dir/CMakeCache.txt"
  elif command -v ninja >/dev/null 2>&1; then
    echo Ninja
  else
    echo "Unix Makefiles"
  fi
}
jobs=${TQV_JOBS:-$(nproc)}
# The ASan stage's tests spend most of their time waiting (on their servers
# and child programs, on sockets and timers), so CTest runs more of them at
# a time than there are cores; no test may depend on the machine's load, so
# this changes only how long the run takes.
test_jobs=${TQV_TEST_JOBS:-$((TEST_JOBS_PER_CORE * jobs))}

stages=()
for a in "$@"; do
  case "$a" in
    --asan) stages+=(asan) ;;
    --tsan) stages+=(tsan) ;;
    --fuzz) stages+=(fuzz) ;;
    *) echo "usage: $0 [--asan] [--tsan] [--fuzz]" >&2; exit 2 ;;
  esac
done
[ ${#stages[@]} -eq 0 ] && stages=(asan tsan fuzz)

# Runs a stage and prints the CPU time (user + system) it and its children
# used.
timed() {
  local name=$1; shift
  local t0 t1
  t0=$(cpu_seconds)
  "$@"
  t1=$(cpu_seconds)
  echo "== stage $name: $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", b - a }') s CPU"
}
# CPU seconds of this shell's finished children so far.
cpu_seconds() {
  local tk
  tk=$(getconf CLK_TCK)
  awk -v tk="$tk" '{ print ($16 + $17) / tk }' /proc/$$/stat
}

# The tests and the fuzz programs share one build folder: the code under test
# is compiled once, with clang (libFuzzer comes with clang only).
# Both instrumented builds compile in unity groups (TQV_UNITY in the top
# CMakeLists.txt): each configure groups the files of the tree it is given.
# Configured once a run: the fuzz stage after the ASan stage finds the
# folder as that stage left it, and a second configure would only group
# the same files again.
sanitized_configured=
config_sanitized() {
  [ -n "$sanitized_configured" ] && return 0
  cmake -G "$(generator_of "$build")" -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQV_SANITIZE=ON -DTQV_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "-DTQV_TEST_PCH=$test_pch" -DTQV_UNITY=ON \
    "-DTQV_KWDATA_STORE=$kwdata_store" "-DTQV_UNITY_STORE=$unity_store"
  sanitized_configured=1
}

stage_asan() {
  config_sanitized
  cmake --build "$build" -j "$jobs"
  (cd "$build" && ctest --output-on-failure -j "$test_jobs" --timeout 600)
}

stage_tsan() {
  local dir=$build-tsan
  local list
  list=$(IFS=';'; echo "${TSAN_TESTS[*]}")
  # clang, as for stage 1: its libraries and test files then take their
  # precompiled headers through the cache, which g++ 12 cannot (see the top
  # CMakeLists.txt).
  cmake -G "$(generator_of "$dir")" -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQV_TSAN=ON -DTQV_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "-DTQV_TEST_ONLY=$list" "-DTQV_TEST_PCH=$test_pch" \
    -DTQV_UNITY=ON "-DTQV_KWDATA_STORE=$kwdata_store" "-DTQV_UNITY_STORE=$unity_store"
  cmake --build "$dir" -j "$jobs" --target tqv_tests
  # One test a core: under ThreadSanitizer the tests compute more than they
  # wait.
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

stage_fuzz() {
  local dir=$build
  config_sanitized
  cmake --build "$dir" -j "$jobs" --target fuzzers
  local names=()
  for src in "$top"/fuzz/*_fuzz.cpp; do
    [ -e "$src" ] || continue
    local name
    name=$(basename "$src" .cpp)
    [ -x "$dir/fuzz/$name" ] && names+=("$name")
  done
  [ ${#names[@]} -eq 0 ] && return 0
  # Each program works on a copy of its seeds, so that what it finds stays
  # in the build folder; a crash leaves its input as crash-* there.
  export top dir FUZZ_SECONDS FUZZ_SEED
  printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c '
    name={}
    work=$dir/fuzz/run/$name
    rm -rf "$work" && mkdir -p "$work/corpus"
    [ -d "$top/fuzz/corpus/$name" ] && cp -r "$top/fuzz/corpus/$name/." "$work/corpus/"
    if "$dir/fuzz/$name" -seed="$FUZZ_SEED" -max_total_time="$FUZZ_SECONDS" -timeout=25 -print_final_stats=1 \
         -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1; then
      echo "fuzz $name: ok ($(grep -o "stat::number_of_executed_units: *[0-9]*" "$work/log" | grep -o "[0-9]*$") runs)"
    else
      echo "fuzz $name: FAILED, see $work/log"; tail -n 60 "$work/log"; exit 1
    fi'
}

for s in "${stages[@]}"; do
  timed "$s" "stage_$s"
done
# The whole run's CPU time, package installation included: the figure the CI
# budget is kept in.
echo "ci_cpu_seconds $(awk -v a="$(cpu_seconds)" 'BEGIN { printf "%.0f", a }')"
