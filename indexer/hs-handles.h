// The socket server's table from handle values to interface handles.
//
// A value is slot and generation in 31 bits (never a pointer, which the
// int32 of the wire cannot hold): slot in the low 8 bits, the generation
// above; the generations start at a random point in every process, so a
// value kept by a client across a restart does not name a new handle.
// At most HS_MAX_HANDLES live at once.
//
// Every entry carries an in-use mark set by Acquire and cleared by
// Release, all under the one table lock: a second request on a busy handle
// is refused ("handle busy(server)"); a destroy acquires the handle like
// any request and drops the entry only once the handle is destroyed, so no
// request ever uses a handle that is being destroyed and a destroy that
// fails leaves the handle where a later destroy finds it. Entries unused for HS_HANDLE_IDLE_MS and not busy leave
// through TakeIdle; the caller destroys what it gets.
#ifndef INDEXER_HS_HANDLES_H
#define INDEXER_HS_HANDLES_H

#include <stdint.h>

#include <vector>

#define HS_MAX_HANDLES 256
#define HS_HANDLE_IDLE_MS (30LL * 60 * 1000)

// 0 with the new value, or 1 with "too many handles(server)".
int hsHandleAdd(char* err, void* handle, int32_t* value);
// The handle, marked busy; null with "wrong handle(server)" or "handle
// busy(server)".
void* hsHandleAcquire(char* err, int32_t value);
void hsHandleRelease(int32_t value);
// Removes the entry of a handle acquired by the caller (after its destroy
// succeeded); a failed destroy releases it instead, and the entry stays.
void hsHandleDrop(int32_t value);
// Removes the entries idle since before now - HS_HANDLE_IDLE_MS (clock ms).
std::vector<void*> hsHandleTakeIdle(int64_t now);
// Removes every entry that is not busy.
std::vector<void*> hsHandleTakeAll();
int hsHandleCount();

#endif
