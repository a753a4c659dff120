/*
 * Gives out the current daemon's thread heads and gateway figures as copies, and swaps which
 * daemon is current. The three entry points hold one mutex from reading or setting the pointer to
 * their end, so a daemon cleared through daemon_publish before it is freed can't vanish under a
 * copy.
 */
#include "client/daemon/daemon-monitor.h"

#include <mutex>

#include "client/daemon/daemon-object.h"

namespace {

std::mutex monitor_lock;

VrxDaemonThreadHead copy(const T_DAEMON_THREAD& h, int kind) {
  // Each atomic is loaded by itself, so a row may mix values of slightly different moments.
  VrxDaemonThreadHead out;
  out.kind = kind;
  out.number = h.index.load(std::memory_order_relaxed);
  out.process_id = h.process_id.load(std::memory_order_relaxed);
  out.state = h.state.load(std::memory_order_relaxed);
  out.block = reinterpret_cast<uintptr_t>(h.memory);
  out.block_size = h.memory_size;
  out.work = h.rounds.load(std::memory_order_relaxed);
  return out;
}

}  // namespace

bool daemon_copy_thread_heads(std::vector<VrxDaemonThreadHead>* heads) {
  heads->clear();
  std::lock_guard<std::mutex> g(monitor_lock);
  T_DAEMON* d = daemon_current();
  if (d == nullptr) return false;
  heads->push_back(copy(d->reclaimer, VRX_DAEMON_RECLAIMER));
  heads->push_back(copy(d->scheduler, VRX_DAEMON_SCHEDULER));
  for (const auto& l : d->listeners) heads->push_back(copy(l->head, VRX_DAEMON_LISTENER));
  for (const auto& h : d->handlers) heads->push_back(copy(h->head, VRX_DAEMON_HANDLER));
  return true;
}

bool daemon_gateway_address(std::string* host, int* port, int* idle_handlers) {
  std::lock_guard<std::mutex> g(monitor_lock);
  T_DAEMON* d = daemon_current();
  if (d == nullptr || d->listeners.empty()) return false;
  *host = d->listeners[0]->host;
  *port = d->listeners[0]->port;
  int idle = 0;
  for (const auto& h : d->handlers)
    if (h->head.state.load(std::memory_order_relaxed) == DAEMON_IDLE) idle++;
  // A request already queued takes one of them.
  {
    // Taken inside monitor_lock; a thread holding the daemon's lock must not call in here, or both
    // could wait forever.
    std::lock_guard<std::mutex> q(d->lock);
    // With 4 idle and 6 queued this gives -2, reported as 0.
    idle -= (int)d->queue.size();
  }
  *idle_handlers = idle > 0 ? idle : 0;
  return true;
}

void daemon_publish(T_DAEMON* d) {
  std::lock_guard<std::mutex> g(monitor_lock);
  daemon_set_current(d);
}
