// Installing a staged update into the installation, with its journal and
// its way back.
//
// An apply, in order: the staged update is checked again (signature,
// product, version, names, every staged file's size and SHA-256); the
// installation's file system must hold the staged files and the backups;
// the journal (up-journal.h) is begun; then for each manifest file in
// order the folders it needs are made, an existing file is linked (else
// copied and synced) into backup/ at the same path, its "R" or "A" line
// synced, the staged file given its mode and renamed over the target; the
// changed folders are synced, the new version written, "DONE" synced, and
// backup/, staging/ and the journal removed.
//
// Invariants:
// - Nothing in the installation changes before the checks passed and the
//   journal's first line is on disk, and each change is named in the
//   journal, synced, before it is made: a kill or a power loss at any
//   point leaves a journal that names at least every change made.
// - A rollback undoes the journal's lines last first, each only while its
//   file is there, so a rollback cut off at any point runs again to the
//   same end; it touches no file the journal does not name, writes the old
//   version back when the new one was written, and removes the journal
//   last. A journal with "DONE" is only cleaned up.
// - Every path is opened below the installation root one part at a time
//   without following a link; a replaced program is renamed over, never
//   written in place, so a running copy keeps its old file.
#ifndef UPDATE_UP_APPLY_H
#define UPDATE_UP_APPLY_H

#include <stdint.h>

#include <functional>
#include <string>

#include "update/up-places.h"

struct ApplyInput {
  UpdatePlaces places;
  std::string keyPath;  // <app_path>/update.pub
  std::string productLine;
  std::string version;           // the command line's
  std::string installedVersion;  // the registry's
  // Told the first failure's message once, before anything is rolled
  // back (the failure report); empty: nobody is told.
  std::function<void(const std::string& message)> report;
};

// Seams of the tests: a kill at a chosen change, a full disk, a failure
// in the middle of the apply.
struct ApplySeams {
  // Called after each step that changed something: "journal" (count 0,
  // its first line on disk), "apply" after each rename (1 to n),
  // "version", "done", and "rollback" after each undone line (1 to n).
  std::function<void(const char* phase, int count)> afterChange;
  // The bytes free to this user on the installation's file system; empty:
  // statvfs.
  std::function<int64_t(const std::string& root)> freeBytes;
  // The rename of this manifest file (1 to n) fails as with EIO; 0: none.
  int failRename = 0;
  // The undo of this journal line of a rollback (1: the last line) fails
  // as with EIO; 0: none.
  int failUndo = 0;
};

enum ApplyOutcome {
  kApplyInstalled = 0,       // the new version is installed
  kApplyRefused = 1,         // a check said no: nothing was changed
  kApplyRolledBack = 2,      // a change failed: the old installation is back
  kApplyRollbackFailed = 3,  // the way back failed too: the journal is kept
};

struct ApplyResult {
  int outcome = kApplyRefused;
  // The first failure, for the log and the report: "GetFileCount = 0"
  // when nothing was staged, the refusal of a check, or the failed step
  // ("BackUpFile Process Error: ...", "CopyFileProcess Error: ...", "Set
  // Version Error ...").
  std::string message;
};

ApplyResult applyUpdate(const ApplyInput& in, const ApplySeams& seams = {});

enum RecoverOutcome {
  kRecoverNothing = 0,     // no journal
  kRecoverRolledBack = 1,  // an apply without "DONE" was undone
  kRecoverCleaned = 2,     // an apply with "DONE" was cleaned up
  kRecoverFailed = 3,      // the journal could not be read or undone: kept
};

// Rolls back or cleans up what the journal of places names.
int recoverUpdate(const UpdatePlaces& places, const ApplySeams& seams, std::string* why);

// True when the journal exists (an apply was cut off, or runs now).
bool updateJournalPresent(const UpdatePlaces& places);

// The installed version as the registry holds it ("" when unreadable), and
// its write (atomic, through the registry store).
std::string readInstalledVersion();
bool writeInstalledVersion(const std::string& version);

#endif
