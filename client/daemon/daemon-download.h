// The bulk streams of the volume downloads (see client/rpc/rpc-wire.h for
// their layout): written onto the connection fd, then the result; -10 when
// a send on the connection failed (no reply is sent then).
#ifndef CLIENT_DAEMON_DAEMON_DOWNLOAD_H
#define CLIENT_DAEMON_DAEMON_DOWNLOAD_H

int daemon_send_entire_volume(char* err, int socket, const char* volume_name);
int daemon_send_volume_patch(char* err, int socket, const char* source, const char* target, unsigned int target_id,
                             unsigned int target_age);

#endif
