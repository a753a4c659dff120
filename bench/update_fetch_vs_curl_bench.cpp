// TQV-U fetching and checking a signed update of 200 files (64 MiB) from
// the fake update server against curl 7.88 fetching the same URLs in turn,
// then coreutils' sync and sha256sum -c of the same digests: all a user
// waits for before the update can be installed.
//
// Ours: TQV-U as installed (bin/TQV and bin/updapply are stubs), started
// by hand; it asks the server, fetches the list, the manifest and its
// signature, checks the signature, product, version, names and sizes,
// then fetches each file into its private staging folder, hashing it
// while it is written, syncs it and checks its digest. Its time is from
// its start to its line "fetched 200 of 200" (after that it only keeps its
// progress up to the four-second mark and hands over). Theirs: one curl
// process given the 202 URLs (the manifest, the signature and the 200
// files) with an output file each, its default settings; then sync of the
// 202 files (an fsync each, the durability ours has); then sha256sum -c of
// the manifest's digests. Both write into the build folder's disk and find
// the server's answers in its memory; each side is a process of its own,
// measured alone (bench/child_launcher.h).
//
// The answers are compared: the files each side wrote must be the tree's,
// byte for byte. One round to warm up, then five; printed:
//   update_fetch_ms, curl_fetch_ms <median rounds>
//   update_fetch_vs_curl <curl's time / ours; at least 0.8 is the goal>
//   update_fetch_peak_rss_kb, curl_fetch_peak_rss_kb <each side's largest>
//   files_differing <count; 0 is required, else the program fails>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/child_launcher.h"
#include "bench/update_bench_tree.h"
#include "tests/fake-update-server/fake-update-server.h"
#include "update/up-mac.h"
#include "update/up-request.h"
#include "websupport/ws-netadapter.h"
#include "websupport/ws-scramble.h"

namespace {

constexpr int kRounds = 5;
constexpr char kDone[] = "fetched 200 of 200";

std::string listed(const std::string& path) {
  std::string l = path;
  std::replace(l.begin(), l.end(), '/', '\\');
  return l;
}

// A value of curl's configuration file, where "\" escapes inside quotes.
std::string quoted(const std::string& value) {
  std::string q = "\"";
  for (char c : value) q += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return q + "\"";
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  // Forked first, while this process is small.
  ChildLauncher launcher;
  BenchInstallation in =
      makeBenchInstallation("update-fetch-bench", {{"TQV", "#!/bin/sh\nexit 0\n"}, {"updapply", "#!/bin/sh\nexit 0\n"}});
  const std::string& scratch = in.scratch;
  const std::vector<BenchFile> files = updateBenchFiles(1);
  const std::string tree = scratch + "/tree";
  writeSignedBenchTree(tree, files, in.secret);
  FakeUpdateServer server(tree, kUpdateBenchVersion, 1 << 20, 3600 * 1000);
  if (SetRegValue("SOFTWARE\\TQV", "update_url", 1, server.url().c_str(), (uint32_t)server.url().size(), 0) != 0)
    bench_fail("registry", "update_url");

  // curl's side: the URLs TQV-U asks for, one output file each, and the
  // manifest's digests as sha256sum reads them.
  char* obscured = ObscureText(getLanMacAddress(listNetAdapters()).c_str());
  const std::string mac = obscured != nullptr ? obscured : "";
  free(obscured);
  const std::string out = scratch + "/curl";
  std::ofstream config(scratch + "/curl.config"), sums(scratch + "/sums");
  config << "create-dirs\n";
  std::vector<std::string> syncArgs = {"/dev/null", "sync"};
  std::vector<std::string> own = {"update.manifest", "update.sig"};
  for (const std::string& name : own) {
    config << "url = " << quoted(updateFileUrl(server.url(), kUpdateBenchOldVersion, mac, name)) << "\noutput = "
           << quoted(out + "/" + name) << "\n";
    syncArgs.push_back(out + "/" + name);
  }
  std::string manifest = readBenchFile(tree + "/update.manifest");
  for (const BenchFile& f : files) {
    config << "url = " << quoted(updateFileUrl(server.url(), kUpdateBenchOldVersion, mac, listed(f.path)))
           << "\noutput = " << quoted(out + "/" + f.path) << "\n";
    syncArgs.push_back(out + "/" + f.path);
    // "file <mode> <size> <sha256> <path>"
    size_t at = manifest.find(" " + f.path + "\n");
    size_t hashAt = manifest.rfind(' ', at - 1) + 1;
    sums << manifest.substr(hashAt, at - hashAt) << "  " << out << "/" << f.path << "\n";
  }
  config.close();
  sums.close();

  const std::vector<std::string> ours = {scratch + "/tqvu.out", "/usr/bin/env", "TQV_ROOT=" + in.root,
                                         "XDG_RUNTIME_DIR=" + in.runtime, "HOME=" + scratch,
                                         "PATH=/usr/bin:/bin", TQVU_PROGRAM};
  std::vector<double> ourRounds, theirRounds;
  long ourPeak = 0, theirPeak = 0;
  int differing = 0;
  for (int round = 0; round <= kRounds; round++) {
    ChildRound o = launcher.run(ours, kDone);
    if (!o.ok || o.markerSeconds < 0) bench_fail("TQV-U", readBenchFile(scratch + "/tqvu.out").c_str());
    int d = benchFilesDiffering(in.root + "update/staging", files, false);
    fs::remove_all(out);
    ChildRound c = launcher.run({"/dev/null", "curl", "--silent", "--fail", "--config", scratch + "/curl.config"});
    ChildRound s = launcher.run(syncArgs);
    ChildRound h = launcher.run({"/dev/null", "sha256sum", "--quiet", "--check", scratch + "/sums"});
    if (!c.ok || !s.ok || !h.ok) bench_fail("curl", "curl, sync or sha256sum did not end well");
    d += benchFilesDiffering(out, files, false);
    if (round == 0) continue;
    differing += d;
    ourRounds.push_back(o.markerSeconds);
    theirRounds.push_back(c.seconds + s.seconds + h.seconds);
    ourPeak = std::max(ourPeak, o.peakKb);
    theirPeak = std::max(theirPeak, c.peakKb);
  }
  server.stop();
  fs::remove_all(scratch);
  double mine = benchMedian(ourRounds), other = benchMedian(theirRounds);
  printf("update_fetch_ms %.1f\n", mine * 1000);
  printf("curl_fetch_ms %.1f\n", other * 1000);
  printf("update_fetch_vs_curl %.2f\n", other / mine);
  printf("update_fetch_peak_rss_kb %ld\n", ourPeak);
  printf("curl_fetch_peak_rss_kb %ld\n", theirPeak);
  printf("files_differing %d\n", differing);
  return differing == 0 ? 0 : 1;
}
