// A full scan of the file indexer against omindex (xapian-omega) indexing
// the same folder: a copy of the Korean GIMP manual (gimp-help-ko), its
// HTML pages read through the indexing engine's HTML to text. The file
// indexer's side is indexFileBulk on a fresh installation root with the
// client schema, at the scan settings the product ships (its batches of
// files to a synced transaction, its converters for the processors it may
// use), ended by the engine's shutdown (which syncs its volumes);
// omindex builds a fresh database and commits it at its end. Each side runs
// in a process of its own, and only the indexing is timed.
//
// The roots (the copy of the manual, both sides' indexes) lie under TMPDIR,
// by default the build folder's disk (bench/scratch_root.h): both sides
// sync what they commit, and on a memory file system that sync would cost
// nothing. FULLSCAN_TREE names another folder to index.
//
// Prints both rates in files per second, the Hangul share of the pages and
// last the ratio, the file indexer's rate over omindex's:
//   fullscan_vs_omindex <ratio>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_spawn.h"
#include "bench/engine_root.h"
#include "bench/gimp_corpus.h"
#include "bench/scratch_root.h"
#include "indexer/ix-extract.h"
#include "indexer/ix-file-indexer.h"
#include "indexer/ix-settings.h"
#include "indexer/iz-path.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<double> fullScan(const std::string& root, const std::string& tree) {
  bench_installation(root);
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  if (TS_Initialize(err, engineConfigPath().c_str()) != 0) bench_fail("file indexer, start", err);
  char txf[EXTRACT_ERRBUF_SIZE] = "";
  if (initTxf(txf) != 0) bench_fail("file indexer, filter", txf);
  FileIndexerHooks h = defaultFileIndexerHooks();
  h.folderCount = [] { return 1; };
  h.folderAt = [tree](int i, std::string& out) {
    out = tree;
    return i == 0 ? 0 : 1;
  };
  h.folderIncluded = [tree](const std::string& p) { return isPathUnderFolder(tree, p); };
  h.extIncluded = [](const std::string&) { return true; };
  h.fileType = [](const std::string& e) {
    if (e == "HTML" || e == "HTM" || e == "TXT") return std::string("0");
    if (e == "PNG" || e == "JPG" || e == "GIF") return std::string("1");
    return std::string("4");
  };
  // The hooks' own default is a transaction a file, the form of the
  // changes found one at a time, not of a full scan.
  h.scanSettings = [] {
    ScanPipelineSettings s;
    s.converters = defaultFilterWorkers();
    s.batchDocuments = kDefaultScanBatchDocuments;
    s.batchMs = kDefaultScanBatchMs;
    return s;
  };
  setFileIndexerHooks(h);
  useLog = false;
  auto t0 = Clock::now();
  if (indexFileBulk() != 0) bench_fail("file indexer", "the pass did not complete");
  finalizeTxf(txf);
  if (TS_Finalize(err) != 0) bench_fail("file indexer, stop", err);
  return {std::chrono::duration<double>(Clock::now() - t0).count()};
}

std::vector<double> omindex(const std::string& root, const std::string& tree) {
  std::string db = root + "/xapian";
  std::vector<std::string> args = {"omindex", "--db", db, "--url", "/", tree};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto t0 = Clock::now();
  // Its line per file goes nowhere, as the file indexer's log does.
  pid_t pid = -1;
  int started = bench_spawn_quiet(&pid, "omindex", argv.data(), {1});
  if (started != 0)
    bench_fail("omindex", "cannot start it (install xapian-omega)");
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) bench_fail("omindex", "it failed");
  return {std::chrono::duration<double>(Clock::now() - t0).count()};
}

// Files below a folder, and the share of Hangul syllables among the
// characters of its HTML pages.
size_t countFiles(const std::string& tree, double* hangulShare) {
  size_t files = 0, hangul = 0, characters = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(tree)) {
    if (!e.is_regular_file()) continue;
    files++;
    if (e.path().extension() != ".html") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bench_count_hangul(text, &hangul, &characters);
  }
  *hangulShare = characters > 0 ? static_cast<double>(hangul) / characters : 0;
  return files;
}

}  // namespace

int main() {
  bench_scratch_root();
  const char* source = getenv("FULLSCAN_TREE");
  std::string from = source != nullptr ? source : "/usr/share/gimp/2.0/help/ko";
  if (access(from.c_str(), R_OK) != 0) bench_fail(from.c_str(), "no such folder (install gimp-help-ko)");
  std::string root = bench_temp_folder("fullscan-bench");
  std::string tree = root + "/tree";
  std::filesystem::copy(from, tree, std::filesystem::copy_options::recursive);
  double share = 0;
  size_t files = countFiles(tree, &share);
  double ours = in_child([&] { return fullScan(root + "/engine", tree); }, 1)[0];
  double theirs = in_child([&] { return omindex(root, tree); }, 1)[0];
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  printf("files %zu (%s), Hangul share of the pages' characters %.1f%%\n", files, from.c_str(), share * 100);
  printf("fullscan_files_per_s %.1f\nomindex_files_per_s %.1f\n", files / ours, files / theirs);
  printf("fullscan_vs_omindex %.2f\n", theirs / ours);
  return 0;
}
