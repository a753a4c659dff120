// The SIGBUS guard of copies out of file mappings (see sy-map-guard.h).
#include "sys/sy-map-guard.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <string.h>
#include <ucontext.h>

#include <atomic>

namespace {

// What the copy of this thread arms: where to jump back to, and the source
// range a fault must lie in to be ours. Plain data, so that the handler's
// access needs no constructor call.
struct Guard {
  sigjmp_buf back;
  const char* from;
  const char* to;
  volatile sig_atomic_t armed;
  sigset_t before;  // the mask the copy ran with, as the handler found it
};
thread_local Guard t_guard;

struct sigaction g_previous;

// Gives a fault that is not ours the treatment it had before us.
void pass_on(int sig, siginfo_t* info, void* context) {
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction) g_previous.sa_sigaction(sig, info, context);
    return;
  }
  const bool sent = info->si_code <= 0;  // kill() or sigqueue(), not a fault
  if (g_previous.sa_handler == SIG_IGN && sent) return;
  if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
    return;
  }
  // The default action: a fault happens again on return, now with it; a
  // sent signal is raised again (SA_NODEFER lets it through at once).
  struct sigaction dfl;
  memset(&dfl, 0, sizeof(dfl));
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  if (sent) raise(sig);
}

void on_sigbus(int sig, siginfo_t* info, void* context) {
  Guard& g = t_guard;
  const char* at = (const char*)info->si_addr;
  if (g.armed && info->si_code > 0 && at >= g.from && at < g.to) {
    g.armed = 0;
    g.before = ((const ucontext_t*)context)->uc_sigmask;
    siglongjmp(g.back, 1);
  }
  pass_on(sig, info, context);
}

}  // namespace

int sy_map_guard_install(void) {
  static const int installed = [] {
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = on_sigbus;
    // SA_NODEFER: the mask in the handler is the copy's own, so the jump
    // back needs no system call to restore it.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    return sigaction(SIGBUS, &sa, &g_previous) == 0 ? 0 : -1;
  }();
  return installed;
}

int sy_map_guarded_copy(void* dst, const void* src, size_t n) {
  Guard& g = t_guard;
  g.from = (const char*)src;
  g.to = (const char*)src + n;
  if (sigsetjmp(g.back, 0) != 0) {
    // The jump skipped the return from the handler, which would have put
    // the mask back: a runtime that blocks the signal inside its handlers
    // (ThreadSanitizer's does, whatever SA_NODEFER says) would leave it
    // blocked, and the next fault would end the process.
    pthread_sigmask(SIG_SETMASK, &g.before, nullptr);
    return -1;
  }
  g.armed = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  memcpy(dst, src, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g.armed = 0;
  return 0;
}
