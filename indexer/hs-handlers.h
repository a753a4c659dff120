// The socket server's handlers: one per served request code, over the
// operations table of hs-ops.h.
//
// A handler reads its arguments from the request body (positioned behind
// the code), checks every number read before it sizes anything (a count
// or length that is negative or above its limit, or more than the rest of
// the body can hold, is "wrong argument(server)"), looks the handle value
// up (marking the handle busy for the call), calls the operation and
// builds the whole success reply, length word first. On failure the reply
// is left empty and the text is in err (HS_ERROR_SIZE bytes).
#ifndef INDEXER_HS_HANDLERS_H
#define INDEXER_HS_HANDLERS_H

#include <stdint.h>

#include <string>

#include "indexer/hs-ops.h"
#include "indexer/iz-packet.h"

// The table the handlers call (copied); null clears it.
void hsSetOps(const HsIndexOps* ops);
// Whether code 37 is served to socket clients (off unless a setting says).
void hsSetScriptAllowed(bool allowed);
// Codes 3 .. 46 that are not reserved.
bool hsServedCode(int32_t code);
// Serves the request whose body of size bytes the reader was attached to
// (positioned behind the code): 0 with the reply, or 1 with err.
int hsDispatch(int32_t code, PacketBuffer& in, int size, char* err, std::string& reply);
// The run marks of hs-ops.h, through the table (nothing when it has none):
// nextCode is the code of the next request when the whole of it already
// waits, else kHsNoNextRequest.
constexpr int32_t kHsNoNextRequest = -1;
void hsRequestStarts(int32_t nextCode);
void hsRunEnds();
// Destroys the handles idle too long (or all of them) through the table.
void hsDestroyIdleHandles(int64_t now);
void hsDestroyAllHandles();

#endif
