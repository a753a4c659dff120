// TQV-F's main loop: "TQV-F port [idle-priority-flag [idle-seconds
// [client-timeout-ms]]] [--workers N]", or "TQV-F --worker KIND" for a worker.
//
// Invariants of the daemon:
// - It serves the Unix socket "<runtime>/TQV-F-<port>.sock" and holds an
//   flock on "<runtime>/TQV-F-<port>.lock" for its whole life, so one
//   daemon serves a port (a second one tries 10 times, once a second, then
//   exits -1). Only connections of its own user are served; any other is
//   closed without a reply.
// - One thread, one connection at a time, one request per connection. A
//   peer that sends a bad frame, or nothing within the client's time-out,
//   loses its connection; the daemon goes on serving.
// - It ends after STOP, after its idle time without a connection, and when
//   descriptor 3 (the lifeline, a pipe whose write end the client keeps)
//   reads end-of-file. Descriptor 3 is the lifeline only when it is a pipe
//   or a socket at the start; a daemon started without one ends by STOP
//   or its idle time alone.
// - It never parses a document itself (src-da/da-run.h).
//
// - "--workers N" (2 to 16) after the positional arguments: N serving
//   processes accept on the socket at once, each as above, while the
//   daemon itself holds the lock, watches the lifeline and the idle time
//   and ends them all as it ends; the system kills them when the daemon
//   dies, however it dies. PID answers the daemon's own pid.
//
// After the positional arguments, "--test-worker MODE" makes every
// conversion run the worker test MODE (da-worker.h): tests use it to show
// how the daemon survives a worker that hangs, overeats or crashes.
#ifndef SRC_DA_DA_MAIN_H
#define SRC_DA_DA_MAIN_H

int da_main(int argc, char** argv);

#endif
