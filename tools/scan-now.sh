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
