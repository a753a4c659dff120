// The administrative stop of an engine daemon on this machine: opcode 1 on
// a one-shot connection. Only an address in 127.0.0.0/8 is reached, and
// only when the socket answering there is this user's: a STOP never goes
// to another machine or to another user's program.
#ifndef CLIENT_RPC_RPC_ADMIN_H
#define CLIENT_RPC_RPC_ADMIN_H

// The daemon's return code (0), or -1 with the reason: "%s is not a
// loopback address.", "cannot connect to %s:%d (%s) (C1903).", "daemon on
// %s:%d belongs to another user.", or the exchange's failure.
// timeout_ms bounds the connect and the reply.
int vrxc_admin_stop(char* err, const char* host, int port, int timeout_ms);

#endif
