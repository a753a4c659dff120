// Rate throttle of bulk transfers (file copies, volume copies, file
// transfers between peers).
//
// A throttle lives for one transfer. The transfer accounts every piece it
// moves; every `check_interval` bytes the throttle compares the transfer
// with its allowance and sleeps off whatever it is ahead. Two kinds exist:
// - a bit rate (rate >= 100): the whole transfer averages at most that many
//   bits per second;
// - a pause factor f (rate 1 .. 99): the transfer takes f times its working
//   time, so factor 1 never pauses and factor 2 rests as long as it works.
// Rate 0 (or negative) switches the throttle off.
//
// Times come from the engine's monotonic clock (sys/sy-clock.h), never the
// calendar: a clock change, a month end or a year end cannot make a transfer
// look early or late, and tests compress the sleeps.
#ifndef SYS_SY_SOCK_THROTTLE_H
#define SYS_SY_SOCK_THROTTLE_H

#include <stdint.h>

// The check interval that the file helpers and file transfers use.
#define SY_THROTTLE_CHECK_BYTES 4194304

// A pause never lasts longer than this, however far ahead a transfer is.
#define SY_THROTTLE_MAX_PAUSE_MS 100000

struct C_RATE_THROTTLE {
  int64_t start_ms;         // clock when the throttle was set up
  int64_t last_ms;          // clock at the end of the previous account
  int32_t check_interval;   // bytes between two checks
  double total_bytes;       // bytes since start
  double working_seconds;   // time spent outside the throttle's own sleeps
  int32_t bits_per_second;  // 0 when the throttle is a pause factor or off
  int32_t pause_factor;     // 0 when the throttle is a bit rate or off
  int64_t since_check;      // bytes since the last check
};

// Clears the record and sets it up for `rate` (see above); start and last
// time become now.
void sy_throttle_init(C_RATE_THROTTLE* t, int rate, int check_interval);

// Accounts n transferred bytes; sleeps when a check finds the transfer ahead
// of its allowance (at most SY_THROTTLE_MAX_PAUSE_MS).
void sy_throttle_account(C_RATE_THROTTLE* t, int64_t n);

#endif
