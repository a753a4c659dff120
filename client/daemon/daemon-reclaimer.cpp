/*
 * Runs three kernel housekeeping jobs on one thread, each when enough slept seconds have built up.
 * daemon_reclaimer_loop logs around daemon_reclaimer_run, whose rounds read the intervals, sleep
 * for the step reclaimer_sleep_step derives from them, and credit the time really slept to each
 * enabled job. The kernel and sleep calls go through a table behind an atomic pointer, reloaded
 * every round, so a swap takes effect while the loop runs.
 */
#include "client/daemon/daemon-reclaimer.h"

#include <atomic>

#include "client/daemon/daemon-object.h"
#include "src-ts/hwzl.h"

namespace {

constexpr int kDayS = 86400;
constexpr int kStepMaxS = 1000;

int clock_interval_of_kernel() {
  char msg[SY_MSG_SIZE];
  char item[] = "CLOCK_INTERVAL";
  int v = 0;
  return ts_sys_conf_get_value(msg, item, &v) == 0 ? v : 0;
}

const DaemonReclaimerCalls kernel_calls = {
    ts_sys_conf_get_working_memory_idle_free_time,
    ts_sys_conf_get_connection_decay_interval,
    clock_interval_of_kernel,
    ts_sys_reclaim_working_memory,
    ts_sys_decay_all_handles,
    ts_set_standard_time,
    daemon_sleep_sec,
};

std::atomic<const DaemonReclaimerCalls*> calls{&kernel_calls};

int gcd(int a, int b) {
  while (b != 0) {
    int t = a % b;
    a = b;
    b = t;
  }
  return a;
}

}  // namespace

const DaemonReclaimerCalls* daemon_kernel_reclaimer_calls(void) { return &kernel_calls; }

void daemon_set_reclaimer_calls(const DaemonReclaimerCalls* c) { calls = c ? c : &kernel_calls; }

int reclaimer_sleep_step(const int* intervals, int count) {
  int step = 0;
  for (int i = 0; i < count; i++) {
    int v = intervals[i] <= 0 || intervals[i] > kDayS ? kDayS : intervals[i];
    // Intervals 600, 0 and 45 count as 600, 86400 and 45: the divisor goes from 600 to 15, so the
    // wait is 15 s.
    step = i == 0 ? v : gcd(step, v);
  }
  if (step <= 0 || step > kStepMaxS) step = kStepMaxS;
  return step;
}

void daemon_reclaimer_run(T_DAEMON_THREAD* head) {
  const DaemonReclaimerCalls* c = calls.load();
  // Seconds slept since each job last ran, in the order memory, handles,
  // clock.
  int accumulated[3] = {0, 0, 0};
  for (;;) {
    head->state = DAEMON_IDLE;
    c = calls.load();
    int intervals[3] = {c->memory_interval(), c->decay_interval(), c->clock_interval()};
    int slept = 0;
    if (c->sleep_sec(reclaimer_sleep_step(intervals, 3), &slept) == 1) return;
    head->state = DAEMON_BUSY;
    for (int job = 0; job < 3; job++) {
      // A job that is off gains no seconds, so its count stands still until its interval is
      // positive again.
      if (intervals[job] <= 0) continue;
      accumulated[job] += slept;
      if (accumulated[job] < intervals[job]) continue;
      if (job == 0) c->reclaim_memory(accumulated[job]);
      if (job == 1) c->decay_handles(accumulated[job]);
      if (job == 2) c->set_standard_time();
      // Overshoot is dropped, not carried: with interval 45 and 60 s slept, the next count still
      // starts from 0.
      accumulated[job] = 0;
    }
    head->rounds++;
  }
}

void daemon_reclaimer_loop(T_DAEMON* d) {
  T_DAEMON_THREAD* head = &d->reclaimer;
  daemon_log("reclaimer %d (%d) started.\n", head->index.load(), head->process_id.load());
  daemon_reclaimer_run(head);
  daemon_log("reclaimer %d (%d) stopped.\n", head->index.load(), head->process_id.load());
}
