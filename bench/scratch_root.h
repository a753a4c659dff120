// Where a benchmark makes its scratch folders (installations, indexes,
// databases, copies of the corpus). By default a folder of the build tree,
// on the machine's disk as a user's index is: on a memory file system a
// sync costs nothing, which hides what a user waits for on either side of
// a comparison. TMPDIR, when set, names another place; the forms that mean
// to run in memory say so themselves.
// Invariant: after either call TMPDIR names a folder that exists, so that
// bench_temp_folder and the programs the benchmark starts share one root.
#ifndef BENCH_SCRATCH_ROOT_H
#define BENCH_SCRATCH_ROOT_H

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "bench/bench_fail.h"

// The build tree's own folder for scratch roots, made if missing, set as
// TMPDIR whatever TMPDIR was; returns it.
inline std::string bench_disk_scratch_root() {
  const std::string folder = std::string(TQV_BUILD_DIR) + "/bench-tmp";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) bench_fail(folder.c_str(), "cannot make the folder");
  setenv("TMPDIR", folder.c_str(), 1);
  return folder;
}

// TMPDIR when it is set, else the build tree's folder on the disk.
inline std::string bench_scratch_root() {
  const char* set = getenv("TMPDIR");
  if (set != nullptr && *set != 0) return set;
  return bench_disk_scratch_root();
}

#endif
