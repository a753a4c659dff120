// A copy out of a file mapping that turns a fault into an error return.
//
// Reading a mapped file whose bytes are gone (the file truncated by another
// process, a disk read error) raises SIGBUS, where pread would have
// returned an error. sy_map_guarded_copy makes the same copy as memcpy but
// returns -1 in that case, so its caller can go the pread way instead.
//
// Invariants:
// - The SIGBUS handler is installed once per process, at the first call of
//   sy_map_guard_install (later calls only report whether that worked). It
//   keeps the handler it found and hands it every SIGBUS that is not ours.
// - A SIGBUS is ours only when it comes on a thread inside
//   sy_map_guarded_copy and its address lies inside the source range of
//   that copy; the handler then jumps back to the copy, which returns -1.
//   Every other SIGBUS goes to the previous handler (its sa_sigaction or
//   sa_handler), or, when that was the default or ignore, the default
//   action is restored and the fault happens again with it: a fault outside
//   a guarded copy still stops the process as it would without us.
// - The guard is thread-local and armed only around the one memcpy: no
//   lock is taken, no memory allocated and no other code runs while it is
//   armed, so the jump out of the handler leaves nothing half done. A copy
//   that faulted puts back the signal mask it ran with (the one the
//   handler's context records), so SIGBUS is never left blocked; that costs
//   a system call on the fault only, none on a copy that succeeds (the jump
//   buffer does not save the mask, and SA_NODEFER keeps the handler from
//   blocking the signal where the system honours it).
#ifndef SYS_SY_MAP_GUARD_H
#define SYS_SY_MAP_GUARD_H

#include <stddef.h>

// Installs the process's SIGBUS handler if it is not yet. 0 when it is in
// place, -1 when sigaction refused it (the caller must then not copy from
// mappings that can fault).
int sy_map_guard_install(void);

// Copies n bytes from src (inside a file mapping) to dst: 0 when every byte
// came, -1 when reading src faulted (dst then holds an unknown part of the
// bytes). The handler must be installed.
int sy_map_guarded_copy(void* dst, const void* src, size_t n);

#endif
