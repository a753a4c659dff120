// updapply's run once the product has stopped and a cut-off apply was
// recovered: the apply of the staged update (update/up-apply.h), then the
// launcher started again, or on a failure the report to the update server,
// the rollback and the launcher; a rollback that fails too shows its
// message and starts nothing, its journal kept for the next start.
//
// Invariants: the failure report is sent once a run, before anything is
// put back, and only when an update server is set; its answer and its own
// failure change nothing. The launcher is started exactly once unless the
// way back failed, with "-1" exactly when the run was given it.
#ifndef UPDATE_UP_APPLIER_H
#define UPDATE_UP_APPLIER_H

#include <functional>
#include <string>

#include "update/up-apply.h"
#include "update/up-places.h"

struct ApplierRun {
  UpdatePlaces places;
  std::string appPath;  // the program folder: TQV, update.pub
  std::string version;  // the command line's
  bool boot = false;    // the command line began with "-1"
  std::string productLine;
  std::string serverBase;  // "http://host[:port]", "" when none is set
};

struct ApplierSeams {
  ApplySeams apply;
  std::function<void(const std::string& line)> log;
  std::function<void(const char* caption, const char* text)> box;
  // Shows the update notes; empty: they are not shown (no display).
  std::function<void(const std::string& notes)> openNotes;
  // Starts the launcher TQV ("-1" with boot); 0, or -1 with the reason.
  // Empty: launchProduct (update/up-launch.h).
  std::function<int(const std::string& appPath, bool boot, std::string* why)> launch;
};

// The message of a way back that failed, captioned with the product name.
extern const char kApplierCaption[];
extern const char kRollbackFailedText[];

// 0 when the new version is installed, 1 otherwise.
int runApplier(const ApplierRun& run, const ApplierSeams& seams);

#endif
