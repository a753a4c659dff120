#!/usr/bin/env bash
# Sourced by tools/run.sh and tools/check-product.sh: asks a started
# product for its first full scan at once.
#
# The launcher begins every session idle-only (the scan waits until nobody
# has touched the machine for the idle time). tqv_scan_now waits until the
# launcher answers for a live indexer host, then gives the tray's "index
# always" for this session (the next start is idle-only again) and
# "index". Commands sent before the indexer host's window answers would be
# lost, so the wait comes first. Returns 1 when the host never answered.
tqv_scan_now() {
  local bin=$1
  for _ in $(seq 1 60); do
    if "$bin/tqvctl" status 2>/dev/null | grep -q "^full-scan indexing enabled"; then
      "$bin/tqvctl" index-always && "$bin/tqvctl" index
      return
    fi
    sleep 1
  done
  echo "tqv_scan_now: the indexer host did not answer" >&2
  return 1
}

# tqv_show_first_scan BIN: shows the file pass of the full scan on the
# terminal (`tqvctl scan`: files found, indexed and failed, the folder it is
# in) until a pass has run to its end: one line kept up to date on a
# terminal, a line at each change otherwise. The product is not waited on:
# it serves searches all the while, and an interrupt ends only this display.
# Returns 1 when the indexer host has not answered for 60 s in a row.
tqv_show_first_scan() {
  local bin=$1 line="" last="" silent=0 width
  width=$(tput cols 2>/dev/null || echo 80)
  while :; do
    if line=$("$bin/tqvctl" scan 2>/dev/null); then
      silent=0
    else
      silent=$((silent + 1))
      if [ "$silent" -ge 60 ]; then
        [ -t 1 ] && echo
        echo "tqv_show_first_scan: the indexer host does not answer" >&2
        return 1
      fi
    fi
    if [ -t 1 ]; then
      printf '\r\033[K%s' "${line:0:$((width - 1))}"
    elif [ "$line" != "$last" ]; then
      echo "$line"
    fi
    last=$line
    case $line in
      "full scan: unknown"* | *", 0 passes done,"*) ;;
      *) [ -t 1 ] && echo; return 0 ;;
    esac
    sleep 1
  done
}
