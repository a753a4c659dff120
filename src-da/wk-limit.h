// The self-limits of a process that reads outside input: the filter
// daemon's conversion workers and the media program TQV-MF take the same
// ones before they read one byte of a document.
//
// Invariants:
// - After worker_self_limit the process has at most 1 GiB of address
//   space (AddressSanitizer's allocation cap stands in under the
//   sanitizer), 30 s of processor time, no file it may grow, at most 32
//   descriptors, no core, no new privileges and is not dumpable; with
//   libseccomp a filter kills it on sockets, program starts, forks,
//   tracing and opens for writing. None of it can be undone.
// - worker_self_limit_sized takes the same limits with another address
//   space (0: none) and processor time (soft and hard; a soft limit of 0:
//   no processor cap).
// - Under AddressSanitizer the address space is not limited (the
//   sanitizer's shadow maps far more than any limit): each program that
//   limits itself puts WK_SANITIZER_DEFAULTS(cap in MiB) in its main file,
//   and the sanitizer's allocation cap stands in for it, so that an
//   oversized allocation fails as it would. The leak check stops the
//   program's threads with ptrace at exit, which the filter kills, and the
//   sanitizer's own signal handlers would start a symbolizer the filter
//   kills too, so both are off. The definition must be the program's own
//   and not weak: clang links the sanitizer's runtime, which has a weak one
//   of its own, ahead of the program's files, and the first of two weak
//   definitions is the one kept.
// - worker_idle_priority leaves the process at the lowest processor and
//   disk priority (nice 19, SCHED_IDLE, the idle I/O class).
#ifndef SRC_DA_WK_LIMIT_H
#define SRC_DA_WK_LIMIT_H

// 0 always: a limit the system refuses is skipped, never fatal.
int worker_self_limit(void);
// The same with cpu_seconds of processor time in all (the soft limit at
// 30 s, raised by the process itself up to cpu_seconds: a process that
// serves many requests gives each its own 30 s).
int worker_self_limit_for(int cpu_seconds);
int worker_self_limit_sized(unsigned long long address_bytes, int cpu_soft_seconds, int cpu_hard_seconds);

void worker_idle_priority(void);

#if defined(__SANITIZE_ADDRESS__)
#define WK_SANITIZER_DEFAULTS(cap_mb)                                                                              \
  extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {                         \
    return "max_allocation_size_mb=" #cap_mb                                                                       \
           ":allocator_may_return_null=1:detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"             \
           "handle_sigill=0:handle_abort=0";                                                                       \
  }
#else
#define WK_SANITIZER_DEFAULTS(cap_mb)
#endif

#endif
