// The time-outs of the daemon's connections, set from the configuration
// when the daemon starts (RPC_REQUEST_TIME_OUT, RPC_IDLE_TIME_OUT) and
// read by the connection loops and the bulk streams; milliseconds on the
// engine clock.
#ifndef CLIENT_DAEMON_DAEMON_STREAM_H
#define CLIENT_DAEMON_DAEMON_STREAM_H

void daemon_set_time_outs(int request_ms, int idle_ms);
// A request's deadline from its first byte; a stalled send's limit.
int daemon_stream_timeout_ms(void);
// A kept connection's silence between requests.
int daemon_idle_timeout_ms(void);

#endif
