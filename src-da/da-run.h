// Running one conversion in a worker process (src-da/da-worker.h) and
// reading its outcome.
//
// The daemon never parses a document itself. It starts a worker process
// for each conversion (a fork of itself, which has the converter libraries
// loaded, with an empty environment and the descriptors of da-worker.h
// and nothing else), then waits with poll on the result and status pipes
// until a wall-clock deadline. Every worker is reaped before
// da_run_worker returns, whatever happened.
//
// Outcomes: the worker's own code; past the deadline it is killed and the
// code is CV_TIME_LIMIT; killed by SIGXCPU CV_CPU_LIMIT; killed by another
// signal CV_CRASHED with the signal; a result longer than CV_OUTPUT_MAX is
// cut there between characters and is a success.
#ifndef SRC_DA_DA_RUN_H
#define SRC_DA_DA_RUN_H

#include <string>

struct DaRunConfig {
  int deadline_ms = 8000;         // wall clock, on the project clock
  const char* test_mode = nullptr;  // a test kind that replaces every request's
};

// Runs kind ("text", "summary", "list") on input_fd (closed by the caller).
// *signal (may be null) gets the signal of a crash.
int da_run_worker(const DaRunConfig& config, const char* kind, int input_fd, std::string& out, int* signal);

#endif
