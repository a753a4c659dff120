// The reclaimer "R0": the kernel's periodic housekeeping. Working memory
// idle time (WORKING_MEMORY_IDLE_FREE_TIME), idle handle decay
// (_CONNECTION_DECAY_INTERVAL) and the standard clock (CLOCK_INTERVAL),
// each with its interval re-read every round and an accumulator of the
// whole seconds slept since it last ran; the wait is the intervals'
// common divisor (each counted as 86400 when 0 or less or above it), cut
// to 1 .. 1000 s (the sleep itself lasts at most 600 s).
#ifndef CLIENT_DAEMON_DAEMON_RECLAIMER_H
#define CLIENT_DAEMON_DAEMON_RECLAIMER_H

// The kernel calls; tests replace them.
struct DaemonReclaimerCalls {
  int (*memory_interval)(void);
  int (*decay_interval)(void);
  int (*clock_interval)(void);
  void (*reclaim_memory)(int seconds);
  void (*decay_handles)(int seconds);
  void (*set_standard_time)(void);
  // The wait: as daemon_sleep_sec (1 when the daemon stops).
  int (*sleep_sec)(int seconds, int* elapsed);
};
void daemon_set_reclaimer_calls(const DaemonReclaimerCalls* calls);  // null: the kernel's
const DaemonReclaimerCalls* daemon_kernel_reclaimer_calls(void);

// The wait of one round for the intervals.
int reclaimer_sleep_step(const int* intervals, int count);

// The loop; returns when the daemon stops. rounds counts its passes.
struct T_DAEMON_THREAD;
void daemon_reclaimer_run(T_DAEMON_THREAD* head);

#endif
