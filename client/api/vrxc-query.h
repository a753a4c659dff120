// The statement query loop: a text run one statement at a time, each
// statement's output handed to the caller's callback before the next runs.
//
// Invariants: the volume buffer (at least VRX_VOLUME_BUFFER_SIZE bytes) is
// in and out: it names the volume the first statement starts with and
// receives the current volume after every statement, so a USE VOLUME holds
// for the rest of the text and the caller's next run; a paging statement
// runs again from its own start while its more flag (as the callback left
// it) stays set; the run's result is the last statement's (positive ones
// included), or the first failure's, after which nothing more runs.
#ifndef CLIENT_API_VRXC_QUERY_H
#define CLIENT_API_VRXC_QUERY_H

#include "client/hwzm.h"

// The loop; a null link runs in this process.
int vrxc_query_loop(char* err, T_VRXC_LINK* link, const char* tag, char* volume, const char* text,
                    VRXC_QUERY_CALLBACK callback, void* user);
// The loop without a link, always in this process.
int vrxc_query_local(char* err, const char* tag, char* volume, const char* text, VRXC_QUERY_CALLBACK callback,
                     void* user);

#endif
