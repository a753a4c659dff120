// The dispatch of one whole request to its opcode's handler.
#ifndef CLIENT_DAEMON_DAEMON_DISPATCH_H
#define CLIENT_DAEMON_DAEMON_DISPATCH_H

#include "client/daemon/daemon-frame.h"

// Serves the request in q (daemon_request_start already run): the
// handler's reply is in q->reply, its code returned. An opcode not served
// gets -1 "unknown operation requested (%d)."; an owner-only opcode from
// another user's peer -1 "operation not permitted for another user.".
int daemon_dispatch_request(DaemonRequest* q);

// The whole request path for a packet: start, dispatch. For the tests and
// the fuzz program; the connection loops call the same.
int daemon_serve_packet(DaemonRequest* q, const void* packet, int32_t length);

#endif
