#!/usr/bin/env bash
# Checks an installation as a person uses it: a release build installed
# into a scratch root, set up, started over a small folder of Korean text
# files, searched over HTTP and in headless Chromium, quit, started again
# and indexed at once, then quit.
#
#   bash tools/check-product.sh
#
# Invariants:
# - Nothing of the user's own installation is touched: the root, HOME, the
#   runtime folder (sockets, pid files) and both ports are this run's own,
#   so a product already running on the machine is neither seen nor hit.
# - The product's defaults are not changed: only this run's copy of the
#   installation settings asks for other ports and an idle time that never
#   passes, so a scan that runs was asked for at once, as tools/run.sh
#   FOLDER asks for it.
# - On every way out no program of the scratch installation is left (they
#   are found by the executable they run, so only this run's programs are
#   ever signalled) and the scratch folder is removed.
# - It ends with status 0 only when every check passed; each check prints
#   one "ok" or "FAIL" line. The results page screenshot is kept in
#   TQV_CHECK_OUT (default <build>/check-product).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 0 ] || { echo "usage: bash tools/check-product.sh" >&2; exit 2; }

build=${TQV_BUILD_DIR:-$top/build-release}
out=${TQV_CHECK_OUT:-$build/check-product}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTQV_SANITIZE=OFF -DTQV_TESTS=OFF \
  -DTQV_BENCH=OFF >/dev/null
cmake --build "$build" -j "${TQV_JOBS:-4}"

scratch=$(mktemp -d /tmp/tqv-check.XXXXXX)
root=$scratch/root
bin=$root/bin
failures=0

# The programs of the scratch installation that still run, by pid.
product_pids() {
  local p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case $exe in "$bin"/*) echo "${p#/proc/}" ;; esac
  done
}

finish() {
  local pids
  pids=$(product_pids)
  if [ -n "$pids" ]; then
    echo "check-product: stopping programs left running: $pids" >&2
    # shellcheck disable=SC2086
    kill -9 $pids 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap finish EXIT

# check WHAT COMMAND...: one line for the check, counted when it fails.
check() {
  local what=$1
  shift
  if "$@"; then echo "ok    $what"; else echo "FAIL  $what"; failures=$((failures + 1)); fi
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Polls a command for up to $1 seconds, one try a second.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq 1 "$seconds"); do
    if "$@"; then return 0; fi
    sleep 1
  done
  return 1
}

# Set-up skips every folder beside the home as another user's: the home
# is alone in its parent, or the fixture folder would be skipped.
export HOME=$scratch/user/home XDG_CONFIG_HOME=$scratch/user/home/.config XDG_RUNTIME_DIR=$scratch/run
export TQV_ROOT=$root
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$root"
chmod 700 "$XDG_RUNTIME_DIR" "$root"
web_port=$(free_port)
daemon_port=$(free_port)
while [ "$daemon_port" = "$web_port" ]; do daemon_port=$(free_port); done

# The fixture folder: one file a form, each with nouns of its own.
docs=$scratch/docs
mkdir -p "$docs"
printf '해바라기 밭에서 자전거를 탔다. 여름 방학의 추억.\n' > "$docs/utf8-note.txt"
printf '도서관 창가에서 무궁화 사진을 보았다.\n' | iconv -f UTF-8 -t CP949 > "$docs/cp949-note.txt"
printf '<html><head><meta charset="utf-8"><title>기차 여행</title></head>\n<body><p>등대 아래에서 갈매기를 보았다.</p></body></html>\n' \
  > "$docs/page.html"
# noun, the file that holds it
cases=("해바라기 utf8-note.txt" "무궁화 cp949-note.txt" "갈매기 page.html")

# The installation as tools/run.sh makes it, with this run's settings.
cmake --install "$build" --prefix "$root" >/dev/null
reg() { "$bin/tqv-reg" set "$@"; }
reg 'SOFTWARE\TQV' app_path sz "$bin"
reg 'SOFTWARE\TQV' install_user sz "$(id -un)"
reg 'SOFTWARE\TQV' version sz "1.0.0"
reg 'SOFTWARE\TQV' pline sz TQV
(umask 077; sed -e "s|@ROOT@|$root|g" \
  -e "s|WEBSERVER_PORT-DWORD-[0-9]*|WEBSERVER_PORT-DWORD-$web_port|" \
  -e "s|DAEMON_PORT-DWORD-[0-9]*|DAEMON_PORT-DWORD-$daemon_port|" \
  -e "s|IDLE_TIME-DWORD-[0-9]*|IDLE_TIME-DWORD-2000000000|" \
  "$root/ins/TQV.data.rc.in" > "$root/ins/TQV.data.rc")
# Set-up waits for the icons the icon step makes, as the installer runs it.
if [ -x "$bin/iconprep" ]; then
  (cd "$bin" && setsid -f ./iconprep </dev/null >/dev/null 2>&1) || true
fi
check "set-up completed" "$bin/setupwait"
reg 'SOFTWARE\TQV\Config\Index' I5 sz "$docs/;"

(cd "$bin" && setsid -f ./TQV </dev/null >"$scratch/tqv.log" 2>&1)
origin=http://127.0.0.1:$web_port
ua='Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36'

three_running() { [ "$("$bin/tqvctl" status 2>/dev/null | grep -c ' running (pid')" = 3 ]; }
check "tqvctl status lists TQV, TQV-I and TQV-S running" wait_for 30 three_running

start_page() { curl -sf -A "$ua" -o "$scratch/start.html" "$origin/"; }
check "the start page answers at $origin/" wait_for 30 start_page

# A search address: the query text goes in CP949, as the pages send it.
search_url() {
  local q
  q=$(printf '%s' "$1" | iconv -f UTF-8 -t CP949 | python3 -c \
    'import sys, urllib.parse; print(urllib.parse.quote_from_bytes(sys.stdin.buffer.read()))')
  echo "$origin/run.run*?cgi_mode=0&cgi_target=1&ui_category=0&ui_query=$q"
}
finds() { curl -sf -A "$ua" "$(search_url "$1")" | grep -qa "$2"; }

# The first scan asked for at once, as tools/run.sh FOLDER does: with an
# idle time that never passes, the first file found shows it ran at once.
. "$top/tools/scan-now.sh"
check "the first scan was asked for at once" tqv_scan_now "$bin"
read -r noun file <<<"${cases[0]}"
check "the first scan ran: a search for $noun finds $file" wait_for 120 finds "$noun" "$file"
for c in "${cases[@]:1}"; do
  read -r noun file <<<"$c"
  check "a search for $noun finds $file" wait_for 20 finds "$noun" "$file"
done
check "a search for a noun of no file finds none of them" eval '! finds 코끼리 note'


# The launcher's watch: once it has begun, an indexer host that is killed
# outright is started again within two watch steps (8 s each; the steps
# take the two children in turn), and what was indexed is still found.
pid_of() { "$bin/tqvctl" status 2>/dev/null | sed -n "s/^$1 running (pid \([0-9]*\)).*/\1/p"; }
watch_begun() { grep -aq "TQV child manager start" "$bin/temp/hwz.log" 2>/dev/null; }
check "the launcher's watch began" wait_for 45 watch_begun
indexer=$(pid_of TQV-I)
[ -n "$indexer" ] && kill -9 "$indexer"
indexer_back() { local p; p=$(pid_of TQV-I); [ -n "$p" ] && [ "$p" != "$indexer" ]; }
check "TQV-I killed with SIGKILL is back within two watch steps" wait_for 20 indexer_back
check "tqvctl status lists the three programs after the restart" wait_for 10 three_running
read -r noun file <<<"${cases[1]}"
check "after the restart a search for $noun still finds $file" wait_for 20 finds "$noun" "$file"

mkdir -p "$out"
read -r noun file <<<"${cases[0]}"
rm -f "$out/results.png"
timeout 60 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars \
  --user-data-dir="$scratch/chromium" --window-size=1280,900 \
  --screenshot="$out/results.png" "$(search_url "$noun")" >/dev/null 2>&1 || true
check "headless Chromium screenshot of the results page: $out/results.png" test -s "$out/results.png"

# The quit: every program ends (the web server told first, then the
# indexer host, whose engine shutdown the launcher waits for), runlevel
# is "0", and the volumes were closed whole: opened again with the
# automatic recovery off, none has a transaction left unfinished.
quit_checks() {
  check "tqvctl quit answered ($1)" "$bin/tqvctl" quit
  check "no product program is left ($1)" wait_for 60 none_left
  check "runlevel is 0 ($1)" runlevel_zero
  check "the next engine open needs no recovery ($1)" "$build/tools/volume_clean_check" "$bin/sys.rc"
}
none_left() { [ -z "$(product_pids)" ]; }
runlevel_zero() { [ "$("$bin/tqv-reg" get 'SOFTWARE\TQV' runlevel 2>/dev/null)" = 0 ]; }
quit_checks "first start"

# At once: a file written while the product was stopped is seen only by a
# full scan (real-time indexing watches changes from its start on). With an
# idle time the session does not reach, the idle-only mode the launcher
# starts in leaves it unfound; `tqvctl index-always` runs the scan at once.
printf '코스모스 꽃이 핀 언덕에서 연을 날렸다.\n' > "$docs/later-note.txt"
reg 'SOFTWARE\TQV\Config\Index' I21 dword 100000
(cd "$bin" && setsid -f ./TQV </dev/null >>"$scratch/tqv.log" 2>&1)
check "tqvctl status lists the three programs again" wait_for 30 three_running
check "the start page answers again" wait_for 30 start_page
sleep 5
check "idle-only, the session not idle: a file written while stopped is not found yet" \
  eval '! finds 코스모스 later-note.txt'
check "tqvctl index-always answered" "$bin/tqvctl" index-always
check "at once, the full scan runs: a search for 코스모스 finds later-note.txt" \
  wait_for 60 finds 코스모스 later-note.txt
read -r noun file <<<"${cases[2]}"
check "and a search for $noun still finds $file" finds "$noun" "$file"
quit_checks "second start"

if [ "$failures" -ne 0 ]; then
  echo "check-product: $failures checks failed; the product's logs:" >&2
  find "$root" "$scratch/tqv.log" -name '*.log' -size +0 2>/dev/null | while read -r f; do
    echo "== $f" >&2
    tail -n 30 "$f" >&2
  done
  exit 1
fi
echo "check-product: all checks passed"
