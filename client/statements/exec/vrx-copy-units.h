// What the two download receivers of COPY VOLUME share: the daemon's
// message that opens each stream, the refusal of a figure out of its
// range, and the rates and shares of their progress reports.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_COPY_UNITS_H
#define CLIENT_STATEMENTS_EXEC_VRX_COPY_UNITS_H

#include <stdint.h>

#include "sys/sy-sock.h"

// A status pair of the stream: [int L], [L bytes, the last a NUL], L from 1
// to VRX_COPY_TEXT_MAX. A non-empty text fails with that text (-1); a
// transport failure or a reply in its place as the tagged receivers say.
int vrx_copy_recv_message(char* err, C_SOCKET* socket, bool* reply_instead);

// -1 "volume copy stream error (%s %lld)." for a figure out of range.
int vrx_copy_stream_error(char* err, const char* what, long long value);

// Bytes over seconds in MB/s, 0 when no time passed.
double vrx_copy_rate_mb(double bytes, double seconds);
// part of whole in percent, 0 when whole is 0.
double vrx_copy_percent(double part, double whole);

#endif
