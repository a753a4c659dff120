/*
 * Keeps the two time-outs in separate atomics, so readers need no lock.
 */
#include "client/daemon/daemon-stream.h"

#include <atomic>

#include "client/daemon/daemon-limits.h"

namespace {
std::atomic<int> request_ms{RPC_REQUEST_TIME_OUT_DEFAULT * 1000};
std::atomic<int> idle_ms{RPC_IDLE_TIME_OUT_DEFAULT * 1000};
}  // namespace

void daemon_set_time_outs(int request, int idle) {
  // Arguments are milliseconds but the default constants are scaled by 1000; zero or a negative
  // value selects the default.
  request_ms = request > 0 ? request : RPC_REQUEST_TIME_OUT_DEFAULT * 1000;
  idle_ms = idle > 0 ? idle : RPC_IDLE_TIME_OUT_DEFAULT * 1000;
}

int daemon_stream_timeout_ms(void) { return request_ms.load(std::memory_order_relaxed); }
int daemon_idle_timeout_ms(void) { return idle_ms.load(std::memory_order_relaxed); }
