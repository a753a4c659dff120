// The worker side of TQV-F: one process per conversion, forked by the
// daemon (or started as "TQV-F --worker KIND"), with an empty environment
// and exactly these descriptors:
//   0  the input (a regular file opened read-only, or a sealed memfd)
//   1  the result pipe: the reply text, at most CV_OUTPUT_MAX bytes
//   2  /dev/null
//   3  the status pipe: one 4-byte little-endian result code, written
//      after the whole result
// Before it reads one input byte the worker limits itself (address space,
// processor time, no files written, few descriptors, no core, no new
// privileges, not dumpable, and with libseccomp a filter that kills it on
// sockets, program starts, forks, tracing and opens for writing). A
// failed allocation is reported as CV_NO_MEMORY; any other death is read
// by the daemon from the wait status.
#ifndef SRC_DA_DA_WORKER_H
#define SRC_DA_DA_WORKER_H

// KIND: "text", "summary", "list", "email" (the input is the path of an
// .eml file, which the worker opens) and "email-data" (the input is the
// message); and the modes with which tests show
// what the daemon does with a worker that misbehaves: "test-loop" (spins
// forever), "test-alloc" (allocates 4 GiB), "test-crash" (writes into
// the unmapped first page). The process exit status.
int da_worker_main(const char* kind);

// The limits, applied by da_worker_main; exposed for tests of the limits.
int da_worker_limit(void);

#endif
