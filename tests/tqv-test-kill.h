// Killing a writer process at a moment it does not choose: the crash tests
// fork a child that writes without pause, let it run a random while and
// kill it with SIGKILL, then check what recovery finds.
//
// Invariants: the delay is counted from the moment the child says it is
// writing (its ready flag), not from the fork, so a slow start never
// shortens the time it writes; a child that ends by itself before the kill
// is reported as such, never taken for a killed one; the child is reaped
// before the call returns, so no two writers ever share a volume.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <random>

#include "sys/sy-clock.h"

// How long the child may take to say it is writing before it is killed
// all the same (a hung start is then found by the test's checks).
constexpr int kTqvKillReadyLimitMs = 60000;

// Waits until ready() holds (or the child ends, or the limit passes), lets
// the child run min_ms plus a delay drawn from rng below spread_ms, and
// kills and reaps it. True when it was still running at the kill; false
// with its wait status in *status when it ended by itself.
template <typename Ready>
bool tqvKillWriterAtRandom(pid_t pid, std::mt19937& rng, int min_ms, int spread_ms, Ready ready, int* status) {
  for (int waited = 0; !ready() && waited < kTqvKillReadyLimitMs; waited++) {
    if (waitpid(pid, status, WNOHANG) == pid) return false;
    sy_sleep_ms(1);
  }
  const int delay = min_ms + (int)(rng() % (unsigned)spread_ms);
  for (int64_t end = sy_clock_ms() + delay; sy_clock_ms() < end;) {
    if (waitpid(pid, status, WNOHANG) == pid) return false;
    sy_sleep_ms(1);
  }
  kill(pid, SIGKILL);
  waitpid(pid, status, 0);
  return true;
}
