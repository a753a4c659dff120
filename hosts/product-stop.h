// Stopping the whole product before its files are replaced or removed:
// the stop-all program's routine, which the update program shares.
//
// In order: WM_APP_QUIT to the launcher "TQV" (whose own shutdown closes
// the others); a wait of the shutdown bound for the programs' verified pid
// files; IPC_EXIT to the web server and the indexer host where they still
// answer, and a second wait; then SIGTERM, the grace period and SIGKILL.
//
// Invariants: every send has the window layer's time-out, so a window that
// hangs costs that time-out and counts as no window; a process is signalled
// only through a pid file that names it as the installation's program
// (platform/proc), never by its name, so another user's copy or a program
// of another installation is never touched. The programs still running at
// the end are given back, none left out.
#ifndef HOSTS_PRODUCT_STOP_H
#define HOSTS_PRODUCT_STOP_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/proc/proc-pidfile.h"

// The programs stopped, by their pid files' names.
extern const std::vector<std::string> kStoppedPrograms;

struct ProductStopSeams {
  // Sends to a window: 0 sent, else no window (missing, or timed out).
  std::function<int(const char* title, uint32_t message, uint32_t code, const std::string& rec)> send;
  // One line per step (empty: none).
  std::function<void(const std::string& line)> log;
  // The signals to the verified programs and the survivors
  // (procStopPrograms); empty: procStopPrograms.
  std::function<int(const std::vector<ProcStopTarget>& targets, int64_t waitMs, int64_t graceMs,
                    std::vector<ProcSurvivor>* survivors)>
      stop;
};

// The window layer's send with its time-out.
ProductStopSeams defaultProductStopSeams();

// Stops the product installed in appPath; the programs still running.
std::vector<ProcSurvivor> stopWholeProduct(const std::string& appPath, const ProductStopSeams& seams,
                                           int64_t boundMs, int64_t graceMs);

#endif
