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
//   no processor cap); a program that asks for more than 1 GiB under the
//   sanitizer defines its own __asan_default_options with that cap (the
//   one here is weak).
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

#endif
