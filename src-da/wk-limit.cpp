// The self-limits of a worker (see src-da/wk-limit.h).
#include "src-da/wk-limit.h"

#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

#ifdef TQV_HAVE_SECCOMP
#include <seccomp.h>
#endif

// Under AddressSanitizer an address-space limit cannot be set (the
// sanitizer's shadow maps far more than any limit); the program's own
// allocation cap stands in for it (WK_SANITIZER_DEFAULTS, wk-limit.h).
#if defined(__SANITIZE_ADDRESS__)
#define WK_ADDRESS_LIMIT 0
#else
#define WK_ADDRESS_LIMIT 1
#endif

namespace {

void set_limit(int resource, rlim_t soft, rlim_t hard) {
  struct rlimit r = {soft, hard};
  setrlimit(resource, &r);
}

#ifdef TQV_HAVE_SECCOMP
void install_filter() {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
  if (ctx == nullptr) return;
  for (int call : {SCMP_SYS(socket), SCMP_SYS(connect), SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork),
                   SCMP_SYS(vfork), SCMP_SYS(ptrace)}) {
    // The filter allows by default, so a call is stopped only if it has a rule; these match
    // whatever the arguments are.
    seccomp_rule_add(ctx, SCMP_ACT_KILL_PROCESS, call, 0);
  }
  // The access mode is a value under O_ACCMODE, not a single bit, so each writing mode needs its
  // own rule. O_WRONLY | O_CREAT masks to O_WRONLY and matches; O_RDONLY matches neither. The
  // flags are argument 1 of open but argument 2 of openat.
  for (int mode : {O_WRONLY, O_RDWR}) {
    seccomp_rule_add(ctx, SCMP_ACT_KILL_PROCESS, SCMP_SYS(open), 1,
                     SCMP_A1(SCMP_CMP_MASKED_EQ, static_cast<scmp_datum_t>(O_ACCMODE), static_cast<scmp_datum_t>(mode)));
    seccomp_rule_add(ctx, SCMP_ACT_KILL_PROCESS, SCMP_SYS(openat), 1,
                     SCMP_A2(SCMP_CMP_MASKED_EQ, static_cast<scmp_datum_t>(O_ACCMODE), static_cast<scmp_datum_t>(mode)));
  }
  seccomp_load(ctx);
  // Frees only the library's description; the loaded filter stays in the kernel.
  seccomp_release(ctx);
}
#endif

}  // namespace

int worker_self_limit(void) { return worker_self_limit_for(31); }

int worker_self_limit_for(int cpu_seconds) {
  // The hard limit stays above the soft 30 s, so SIGXCPU comes first and da_run_worker can report
  // CV_CPU_LIMIT; a SIGKILL at the hard limit would read as a crash. 10 gives 31, 120 stays 120.
  return worker_self_limit_sized(1ull << 30, 30, cpu_seconds > 31 ? cpu_seconds : 31);
}

int worker_self_limit_sized(unsigned long long address_bytes, int cpu_soft_seconds, int cpu_hard_seconds) {
  if (WK_ADDRESS_LIMIT && address_bytes > 0)
    set_limit(RLIMIT_AS, static_cast<rlim_t>(address_bytes), static_cast<rlim_t>(address_bytes));
  if (cpu_soft_seconds > 0)
    set_limit(RLIMIT_CPU, static_cast<rlim_t>(cpu_soft_seconds), static_cast<rlim_t>(cpu_hard_seconds));
  // Applies to regular files, not pipes, so a worker can still write its result and status.
  set_limit(RLIMIT_FSIZE, 0, 0);
  set_limit(RLIMIT_NOFILE, 32, 32);
  set_limit(RLIMIT_CORE, 0, 0);
  // Must precede the filter: the kernel takes one from an unprivileged process only with this set.
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#ifdef TQV_HAVE_SECCOMP
  install_filter();
#endif
  return 0;
}

void worker_idle_priority(void) {
  setpriority(PRIO_PROCESS, 0, 19);
  struct sched_param sp;
  // SCHED_IDLE is accepted only with a static priority of 0.
  memset(&sp, 0, sizeof sp);
  sched_setscheduler(0, SCHED_IDLE, &sp);
  // ioprio_set(IOPRIO_WHO_PROCESS, self, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0)).
  syscall(SYS_ioprio_set, 1, 0, 3 << 13);
}
