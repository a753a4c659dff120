// updapply installing a staged update of 200 files (64 MiB) that replace
// installed ones, against cp -a of the same tree over a copy of the same
// installation, then coreutils' sync of what it wrote: what the product's
// stop costs the user before it starts again.
//
// Ours: updapply as TQV-U starts it ("2.1.0"), over the files staged as
// TQV-U leaves them (0600, synced); it checks the signature and every
// staged file's size and SHA-256 again, needs room, then for each file
// links the old one into its backup, journals and syncs that, gives the
// staged file its mode and renames it over the target; it syncs the
// changed folders, writes the version, syncs "DONE", removes the backup,
// the staging folder and the journal, and starts the launcher (a stub).
// Its clock runs 1000 times faster, which only shortens its start-up wait
// of one second (no update server is set, so nothing else waits). Theirs:
// cp -a of the tree's three folders into the copy, then sync of the 200
// files and their folders (an fsync each: the durability ours has).
// Both on the build folder's disk, the tree in the page cache; each side a
// process of its own (bench/child_launcher.h); the installation is put
// back between rounds, untimed.
//
// The answers are compared: both installations must hold the tree's
// files, bytes and modes. One round to warm up, then five; printed:
//   update_apply_ms, cp_sync_ms <median rounds>
//   update_apply_vs_cp <ours / theirs; at most 4 is the goal, the
//     journal's syncs being its price>
//   files_differing <count; 0 is required, else the program fails>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/child_launcher.h"
#include "bench/update_bench_tree.h"
#include "update/up-places.h"

namespace {

constexpr int kRounds = 5;

// The installation as it was before the update: the old files, the old
// version, nothing of an earlier apply.
void putBack(const std::string& root, const std::vector<BenchFile>& old) {
  for (const BenchFile& f : old) writeBenchFile(root + f.path, f.bytes, f.mode, true);
  if (SetRegValue("SOFTWARE\\TQV", "version", 1, kUpdateBenchOldVersion, sizeof kUpdateBenchOldVersion - 1, 0) != 0)
    bench_fail("registry", "version");
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  ChildLauncher launcher;
  BenchInstallation in = makeBenchInstallation("update-apply-bench", {{"TQV", "#!/bin/sh\nexit 0\n"}});
  const std::string& scratch = in.scratch;
  const std::vector<BenchFile> files = updateBenchFiles(1), old = updateBenchFiles(2);
  const std::string tree = scratch + "/tree";
  writeSignedBenchTree(tree, files, in.secret);
  const std::string copy = scratch + "/copy/";
  UpdatePlaces places = updatePlacesOf(in.root);
  std::string why;
  if (!openUpdateFolder(places, &why)) bench_fail("update folder", why.c_str());

  std::vector<std::string> syncArgs = {"/dev/null", "sync"};
  for (const BenchFile& f : files) syncArgs.push_back(copy + f.path);
  for (const char* d : {"bin", "html", "data"}) syncArgs.push_back(copy + d);
  for (int i = 0; i < 10; i++) syncArgs.push_back(copy + "data/d0" + std::to_string(i));
  const std::vector<std::string> ours = {scratch + "/updapply.out", "/usr/bin/env", "TQV_ROOT=" + in.root,
                                         "XDG_RUNTIME_DIR=" + in.runtime, "PATH=/usr/bin:/bin",
                                         "TQV_CLOCK_SPEED=1000", UPDAPPLY_PROGRAM, kUpdateBenchVersion};
  std::vector<double> ourRounds, theirRounds;
  int differing = 0;
  for (int round = 0; round <= kRounds; round++) {
    putBack(in.root, old);
    if (!freshStaging(places, &why)) bench_fail("staging", why.c_str());
    for (const char* name : {"update.manifest", "update.sig"})
      writeBenchFile(places.staging() + "/" + name, readBenchFile(tree + "/" + name), 0600, true);
    for (const BenchFile& f : files) writeBenchFile(places.staging() + "/" + f.path, f.bytes, 0600, true);
    ChildRound o = launcher.run(ours, "installed");
    if (!o.ok || o.markerSeconds < 0) bench_fail("updapply", "it did not install the update");
    int d = benchFilesDiffering(in.root, files, true);

    fs::remove_all(copy);
    putBack(copy, old);
    ChildRound c = launcher.run({"/dev/null", "cp", "-a", tree + "/bin", tree + "/data", tree + "/html", copy});
    ChildRound s = launcher.run(syncArgs);
    if (!c.ok || !s.ok) bench_fail("cp", "cp -a or sync did not end well");
    d += benchFilesDiffering(copy, files, true);
    if (round == 0) continue;
    differing += d;
    ourRounds.push_back(o.seconds);
    theirRounds.push_back(c.seconds + s.seconds);
  }
  fs::remove_all(scratch);
  double mine = benchMedian(ourRounds), other = benchMedian(theirRounds);
  printf("update_apply_ms %.1f\n", mine * 1000);
  printf("cp_sync_ms %.1f\n", other * 1000);
  printf("update_apply_vs_cp %.2f\n", mine / other);
  printf("files_differing %d\n", differing);
  return differing == 0 ? 0 : 1;
}
