// Binds the in-process indexing interface (indexer/hwzi.h) into the socket
// server's operations table, so that socket clients reach the same calls
// as an in-process caller. The engine's start calls it before
// DM_StartDaemon; tests bind fakes instead (hsSetOps).
#ifndef INDEXER_HS_BIND_H
#define INDEXER_HS_BIND_H

void hsBindInterface();

#endif
