// Binds the in-process indexing interface (indexer/hwzi.h) into the socket
// server's operations table, so that socket clients reach the same calls
// as an in-process caller. The engine's start calls it before
// DM_StartDaemon; tests bind fakes instead (hsSetOps).
#ifndef INDEXER_HS_BIND_H
#define INDEXER_HS_BIND_H

#include "indexer/hs-ops.h"

void hsBindInterface();
// The table hsBindInterface installs, for tests that wrap one of its
// operations (hold it, count it) and install the result with hsSetOps.
HsIndexOps hsInterfaceOps();

#endif
