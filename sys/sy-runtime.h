// The private runtime folder of this user's programs: the sockets through
// which they talk to each other live there.
//
// It is $XDG_RUNTIME_DIR/tqv, or /tmp/tqv-<uid> without that variable. It
// is made with mode 0700 when missing, and refused when it is not a real
// folder owned by this user with no access for anyone else, since a folder
// another user can write to would let that user stand in for our sockets.
#ifndef SYS_SY_RUNTIME_H
#define SYS_SY_RUNTIME_H

#include <stddef.h>

// The folder's path in out: 0, or -1 with the reason (which names the
// path) in msg, a buffer of SY_MSG_SIZE bytes.
int sy_runtime_dir(char* msg, char* out, size_t size);

#endif
