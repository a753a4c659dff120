// Decoding the value and key lists of the record opcodes into arrays of
// the request pool.
#ifndef CLIENT_DAEMON_DAEMON_VALUES_H
#define CLIENT_DAEMON_DAEMON_VALUES_H

#include "client/daemon/daemon-frame.h"

struct DaemonValues {
  char** values = nullptr;
  int* lengths = nullptr;
};

// n values (each the value word) into two arrays of n entries; the
// allocation messages carry the given sites. false after writing the
// failure reply (format error or allocation).
bool daemon_read_values(DaemonRequest* q, int64_t n, const char* value_site, const char* length_site,
                        DaemonValues* out);
// n texts (keys, names) into an array of n pointers. false after the
// failure reply.
bool daemon_read_texts(DaemonRequest* q, int32_t n, const char* site, char*** out);
// n ints into an array. false after the failure reply.
bool daemon_read_ints(DaemonRequest* q, int32_t n, const char* format, const char* site, int** out);

#endif
