#!/usr/bin/env bash
# Sourced by tools/run.sh: stops a running product before its installation
# is replaced.
#
# tqv_stop_installed BIN: an installation with bin/stopall stops through it
# (the quit, the waits, IPC_EXIT, then signals to its verified programs
# only); stopall's exit 1 names what still runs, and the function then says
# so and answers 1. An older installation without stopall is asked to end
# with `tqvctl quit` and watched for 60 s. Nothing installed: answers 0.
tqv_stop_installed() {
  local bin=$1
  if [ -x "$bin/stopall" ]; then
    if ! "$bin/stopall"; then
      echo "run.sh: the running product did not end; stop it and run again" >&2
      return 1
    fi
  elif [ -x "$bin/tqvctl" ]; then
    if "$bin/tqvctl" quit 2>/dev/null; then echo "run.sh: stopping the running product"; fi
    for _ in $(seq 1 60); do
      "$bin/tqvctl" status 2>/dev/null | grep -q " running (pid" || break
      sleep 1
    done
    if "$bin/tqvctl" status 2>/dev/null | grep -q " running (pid"; then
      echo "run.sh: the running product did not end; stop it and run again" >&2
      return 1
    fi
  fi
  return 0
}
