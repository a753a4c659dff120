// The sd library's Unix-socket form, for peers on this machine: a stream
// listener on a path (in the private runtime folder, sys/sy-runtime.h), a
// connection to such a path, and the peer's user id.
//
// A peer of another user is never served and never trusted: servers ask
// sd_peer_uid of every accepted connection, clients of the connection they
// made, and close it without a word when the uid is not their own. The
// framing (sd-sck.h) is the same over either transport.
#ifndef WEBSUPPORT_SD_UNIX_H
#define WEBSUPPORT_SD_UNIX_H

#include <sys/types.h>

#include "websupport/sd-sck.h"

// A listening stream socket at path; a file left there by a process that
// is gone is unlinked first (the caller holds the lock that makes it the
// only server of that path). "socket path too long (C9831)" when path does
// not fit an address.
int sd_listen_unix(char* errbuf, sd_socket* s, const char* path, int backlog);

// Connects s to the listener at path and checks that its owner is this
// user: "cannot connect to server (%s)" or "peer is not this user (C9833)".
int sd_connect_unix(char* errbuf, sd_socket* s, const char* path);

// The user id of the process at the other end of the connected socket fd.
int sd_peer_uid(char* errbuf, int fd, uid_t* uid);

// sd_client_request over a fresh connection to the listener at path; -5
// when it cannot connect or the listener is another user's.
int sd_client_request_unix(char* errbuf, sd_client* client, const char* path, int code, const void* payload,
                           int count, int* status, char** reply, int* reply_length, int timeout_ms);

#endif
