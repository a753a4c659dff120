// Single instance: a named mutex of the designs is an flock held on
// "<runtime>/<name>.lock" for the life of the process.
//
// Invariant: the lock file lies in the private runtime folder, opened
// without following a link, so no other user can hold or fake the name.
// Asking who holds a name reads /proc/locks and never takes the lock
// itself, so a program starting at that moment is not turned away by the
// question.
#ifndef PLATFORM_IPC_IPC_INSTANCE_H
#define PLATFORM_IPC_IPC_INSTANCE_H

#include <stddef.h>
#include <sys/types.h>

// The lock's descriptor (keep it open while the name is to stay taken);
// -2 when another process holds the name; -1 with the reason in err.
int ipcTakeInstance(char* err, size_t errSize, const char* name);

// True when some process holds the name now (the lock is not kept).
bool ipcInstanceHeld(const char* name);

// 1 when some process holds the name, with its pid in *holder (0 when the
// holder is not visible from here); 0 when none does; -1 when the kernel's
// lock table cannot be read.
int ipcInstanceHolder(const char* name, pid_t* holder);

#endif
