#!/usr/bin/env bash
# Installs the product and starts it: the packages it needs, a release
# build, a stop of a running product, the installation into TQV_ROOT
# (default ~/.local/share/tqv), the installation values, the first-run
# set-up, and the launcher started in the background. It shows the first
# full scan's progress (files found, indexed and failed, the folder it is
# in) while the product already answers, and ends by printing the search
# address once that scan is done; an interrupt ends only the display. A
# second run upgrades the installation in place (through bin/stopall);
# `bin/tqvctl quit` stops the product.
#
#   bash tools/run.sh           index the default folders
#   bash tools/run.sh FOLDER    index FOLDER instead, at once (a first try)
#
# The benchmarks are run by tools/bench.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
folder=""
if [ $# -gt 1 ]; then
  echo "usage: bash tools/run.sh [FOLDER]" >&2
  exit 2
fi
if [ $# -eq 1 ]; then
  [ -d "$1" ] || { echo "run.sh: $1 is not a folder" >&2; exit 2; }
  folder=$(cd "$1" && pwd)
fi

. "$top/tools/deps.sh"
tqv_install_deps

root=${TQV_ROOT:-$HOME/.local/share/tqv}
export TQV_ROOT=$root
bin=$root/bin
build=${TQV_BUILD_DIR:-$top/build-release}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTQV_SANITIZE=OFF -DTQV_TESTS=OFF -DTQV_BENCH=OFF
cmake --build "$build" -j "${TQV_JOBS:-$(nproc)}"

# A running product holds its programs, ports and volumes: it is stopped
# first (tools/stop-installed.sh), through its stopall when installed.
. "$top/tools/stop-installed.sh"
tqv_stop_installed "$bin" || exit 1

mkdir -p "$root"
chmod 700 "$root"
cmake --install "$build" --prefix "$root" >/dev/null
# The publisher's key every update is checked against, when the
# repository has one; without it the update programs refuse every update.
if [ -f "$top/update/keys/release.pub" ]; then
  install -m 0644 "$top/update/keys/release.pub" "$bin/update.pub"
fi

# The values the installer writes, then the installation settings with
# the root filled in: a file of this user only, as the import demands.
reg() { "$bin/tqv-reg" set "$@"; }
reg 'SOFTWARE\TQV' app_path sz "$bin"
reg 'SOFTWARE\TQV' install_user sz "$(id -un)"
reg 'SOFTWARE\TQV' version sz "1.0.$(git -C "$top" rev-list --count HEAD 2>/dev/null || echo 0)"
reg 'SOFTWARE\TQV' pline sz TQV
(umask 077; sed -e "s|@ROOT@|$root|g" "$root/ins/TQV.data.rc.in" > "$root/ins/TQV.data.rc")

if [ -x "$bin/iconprep" ]; then
  (cd "$bin" && setsid -f ./iconprep </dev/null >/dev/null 2>&1) || true
fi
"$bin/setupwait" || { echo "run.sh: the set-up did not complete" >&2; exit 1; }
if [ -n "$folder" ]; then
  reg 'SOFTWARE\TQV\Config\Index' I5 sz "$folder/;"
fi

(cd "$bin" && setsid -f ./TQV </dev/null >/dev/null 2>&1)
port=$("$bin/tqv-reg" get 'SOFTWARE\TQV\Config\WebServer' W2 2>/dev/null || echo 7179)
address=http://127.0.0.1:$port/
. "$top/tools/scan-now.sh"
if [ -n "$folder" ]; then
  tqv_scan_now "$bin" || echo "run.sh: $folder is indexed once the machine is idle" >&2
  echo "run.sh: indexing $folder; the search pages answer at $address meanwhile"
else
  echo "run.sh: the first scan of the default folders begins once nobody has used the machine for the idle time (30 s);"
  echo "run.sh: the search pages answer at $address meanwhile"
fi
echo "run.sh: the first full scan (Ctrl-C ends this display, not the product; bin/tqvctl scan shows it later):"
running="TQV is running: search at $address (stop it with $bin/tqvctl quit)"
trap 'echo; echo "$running"; exit 0' INT
tqv_show_first_scan "$bin" || true
trap - INT
echo "$running"
