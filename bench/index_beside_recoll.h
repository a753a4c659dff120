// The first full scan of the installed product beside recollindex (Debian
// recollcmd) on the same folder, both from an empty index with their
// default settings, one after the other: the comparison the index_docs_
// per_s_vs_recollindex programs run on one corpus and one kind of storage.
//
// Storage: "disk" puts both sides' indexes, their homes and the corpus in
// a folder under the build tree, on the machine's ordinary disk, where a
// force to stable storage waits for the disk (what a person's first scan
// waits for); "memory" puts them in /dev/shm, where a force costs next to
// nothing.
//
// Our side is the product as tools/run.sh installs it (bench/recoll_
// beside.h): the clock runs from the launcher's start until the file pass
// of the first scan has run to its end (the indexer host's own count of
// completed passes, asked over the indexing socket every 20 ms). What it
// does: TQV-I walks the folder, reads the stored record of each file and
// hands the files to read to its converting threads (the filter daemon
// TQV-F with as many serving processes, one worker process a conversion,
// for office documents; HTML and text read in TQV-I; pictures, music and
// video through one TQV-MF kept for each converting thread), then writes
// their records in batches, each batch one engine transaction of the file
// volume whose commit forces its logs and segments (the shipped settings:
// up to 256 documents or a second's worth in a batch). Durability: a crash
// loses at most the batch being written; the next scan writes what is
// missing.
//
// Their side: recollindex -c <config> with a configuration of one line,
// topdirs = the folder; everything else Recoll's defaults (its threads
// sized to the processors it may use, its filters, East Asian text as
// 2-grams). Durability: the Xapian index committed, and so forced, each
// time idxflushmb (50 MB) of text has been indexed and at its end; a crash
// loses what came after the last commit. The clock runs from its start to
// its exit.
//
// Documents: each side's own count (ours the files the pass indexed,
// Recoll's the documents it says it indexed in its idxstatus file, an
// archive's members and a mail folder's messages counted one each), each
// over its own seconds.
//
// Figures (each run's, then the median of the runs with their range):
//   index_docs_per_s_vs_recollindex<suffix>  our documents a second over
//                                             Recoll's
//   index_size_vs_recoll<suffix>              our index's bytes over
//                                             Recoll's
//   index_rss_vs_recollindex<suffix>          our peak resident memory over
//                                             Recoll's
//   scan_syncs_per_document<suffix>           the engine's forces during
//                                             the pass (its own count) over
//                                             the documents the pass wrote
//   search_during_scan_p99_ms                 (with searchDuringScan) the
//                                             results page's 99th
//                                             percentile, 8 clients asking
//                                             one after another while a
//                                             further scan of ours runs
// Then both indexes are asked for the same words: each must find some
// files for each word, and some of the same files.
#ifndef BENCH_INDEX_BESIDE_RECOLL_H
#define BENCH_INDEX_BESIDE_RECOLL_H

#include <stdio.h>
#include <stdlib.h>
#include <pthread.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/recoll_beside.h"
#include "bench/scratch_root.h"

namespace beside {

// The words both indexes of the Korean corpus are asked for.
// 설정 (setting), 데비안 (Debian), 서식 (format), 패키지 (package), 키보드 (keyboard), and two English words
inline const char* const kKoreanCorpusWords[] = {"\xEC\x84\xA4\xEC\xA0\x95", "\xEB\x8D\xB0\xEB\xB9\x84\xEC\x95\x88",
                              "\xEC\x84\x9C\xEC\x8B\x9D", "\xED\x8C\xA8\xED\x82\xA4\xEC\xA7\x80",
                              "\xED\x82\xA4\xEB\xB3\xB4\xEB\x93\x9C", "spreadsheet", "bluetooth"};

struct IndexBesideOptions {
  const char* suffix = "";      // of the figures' names
  bool memory = false;          // /dev/shm instead of the disk
  bool large = false;           // Debian's installed documentation
  bool searchDuringScan = false;
  int runs = 3;                 // BENCH_RUNS overrides
  std::vector<const char*> words;  // UTF-8, each must be found by both
};

// What a finished first scan of ours left: the pass's counts and forces.
// Of the forces, those the commits asked for and those the write-back of
// pages the engine's cache evicted asked for.
struct ScanCounts {
  long long completed = 0, found = 0, indexed = 0, failed = 0, forces = 0, commitForces = 0, writeBackForces = 0;
  bool running = false;
};

inline bool readScanCounts(HwzsHandle* h, ScanCounts* c) {
  char err[HWZ_ERRBUF_SIZE] = "", value[HWZ_STATUS_VALUE_SIZE] = "";
  if (HWZS_GetStatus(err, h, "FULL_SCAN_PROGRESS_FILE", value) != 0) return false;
  int running = 0;
  char state[32] = "";
  int n = sscanf(value, "%lld %lld %lld %lld %d %lld %31s %lld %lld", &c->completed, &c->found, &c->indexed,
                 &c->failed, &running, &c->forces, state, &c->commitForces, &c->writeBackForces);
  c->running = running != 0;
  return n >= 5;
}

// Waits until the first file pass has run to its end; its seconds from t0.
inline double waitFirstPass(Clock::time_point t0, ScanCounts* counts) {
  char err[HWZ_ERRBUF_SIZE] = "";
  HwzsHandle* h = nullptr;
  if (HWZS_Initialize(err, "") != 0 || HWZS_CreateHandle(err, &h) != 0) bench_fail("hwzs", err);
  for (;;) {
    ScanCounts c;
    if (readScanCounts(h, &c) && c.completed >= 1 && !c.running) {
      *counts = c;
      break;
    }
    if (Clock::now() - t0 > std::chrono::minutes(60)) bench_fail("TQV", "the first scan did not end in 60 minutes");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  HWZS_DestroyHandle(err, h);
  HWZS_Finalize(err);
  return seconds;
}

// The records of the file volume's DOC, ETC and MUL tables.
inline long long productRecords() {
  char err[HWZ_ERRBUF_SIZE] = "";
  HwzsHandle* h = nullptr;
  if (HWZS_Initialize(err, "") != 0 || HWZS_CreateHandle(err, &h) != 0) bench_fail("hwzs", err);
  long long sum = 0;
  for (int table : {0, 1, 2}) {
    int n = 0;
    if (HWZS_GetItemCount(err, h, 0, table, &n) != 0) bench_fail("hwzs, count", err);
    sum += n;
  }
  HWZS_DestroyHandle(err, h);
  HWZS_Finalize(err);
  return sum;
}

// The files of the product's tables that a word finds, by key.
inline std::set<std::string> productFinds(const char* utf8Word) {
  char err[HWZ_ERRBUF_SIZE] = "";
  HwzsHandle* h = nullptr;
  if (HWZS_Initialize(err, "") != 0 || HWZS_CreateHandle(err, &h) != 0) bench_fail("hwzs", err);
  std::string word = toCp949(utf8Word);
  constexpr int kMax = 10000;  // the most the pages ask for
  std::vector<int> ids(kMax + 1);
  std::vector<unsigned> ranks(kMax + 1);
  int filled = 0, total = 0;
  char highlight[1024] = "";
  if (HWZS_SubmitQuery2(err, h, 0, 0, ids.data(), ranks.data(), &filled, &total, highlight, sizeof highlight, 0, kMax,
                        0, 0, "", "", "", "", "", nullptr, "", 0, "", word.c_str(), "") != 0)
    bench_fail("hwzs, search", err);
  std::set<std::string> keys;
  for (int i = 0; i < filled && i < kMax; i++) {
    const char* values[1] = {nullptr};
    int lengths[1] = {0};
    if (HWZS_GetByID(err, h, 0, 0, ids[i], "KEY", values, lengths) == 0 && values[0] != nullptr)
      keys.insert(std::string(values[0], static_cast<size_t>(lengths[0])));
  }
  HWZS_DestroyHandle(err, h);
  HWZS_Finalize(err);
  return keys;
}

// The files Recoll's index finds for a word, by path.
inline std::set<std::string> recollFinds(const std::string& config, const char* utf8Word) {
  std::string out;
  if (run({"recollq", "-c", config, "-b", "-n", "0-100000", utf8Word}, "", &out) != 0)
    bench_fail("recollq", "it failed");
  std::set<std::string> paths;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, 7, "file://") == 0) paths.insert(line.substr(7));
  return paths;
}

// The documents recollindex says it indexed (its idxstatus file).
inline long long recollDocuments(const std::string& config) {
  std::istringstream in(readFile(config + "/idxstatus.txt"));
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
    if (key == "docsdone") return atoll(line.c_str() + eq + 1);
  }
  return -1;
}

// Processor seconds of a process tree, the children its processes have
// waited for included.
inline double treeCpuSeconds(pid_t top) { return treeCpuTicks(top, true) / static_cast<double>(sysconf(_SC_CLK_TCK)); }

// Debian's installed documentation, copied once into the build tree (and
// kept there for the next run): every regular file of the folders below,
// whatever its kind, as a person's documents are.
inline std::string debianDocumentation(size_t* files) {
  static const struct {
    const char* package;
    const char* folder;
  } kParts[] = {
      {"(every package)", "/usr/share/doc"},
      {"gnome-user-docs", "/usr/share/help"},
      {"libreoffice-help-ko, libreoffice-help-en-us", "/usr/share/libreoffice/help"},
      {"gimp-help-ko", "/usr/share/gimp/2.0/help"},
  };
  std::string tree = std::string(TQV_BUILD_DIR) + "/bench-corpus/debian-docs";
  std::string done = tree + ".copied";
  if (access(done.c_str(), F_OK) != 0) {
    std::error_code ec;
    fs::remove_all(tree, ec);
    for (const auto& p : kParts) {
      if (access(p.folder, R_OK) != 0)
        bench_fail(p.folder, (std::string("no such folder (install ") + p.package + ")").c_str());
      for (auto it = fs::recursive_directory_iterator(p.folder, fs::directory_options::skip_permission_denied);
           it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink() || !it->is_regular_file()) continue;
        fs::path to = fs::path(tree) / fs::path(p.folder).relative_path() / fs::relative(it->path(), p.folder);
        fs::create_directories(to.parent_path());
        fs::copy_file(it->path(), to, fs::copy_options::skip_existing, ec);
      }
    }
    std::ofstream(done) << "copied\n";
  }
  *files = 0;
  for (const auto& e : fs::recursive_directory_iterator(tree))
    if (e.is_regular_file()) (*files)++;
  return tree;
}

struct SideRun {
  double seconds = 0, cpuSeconds = 0;
  uint64_t bytes = 0;
  long peakKb = 0;
  long long documents = 0;
};

// Eight clients asking for results pages one after another until stop;
// every page's milliseconds.
class PageLoad {
 public:
  PageLoad(int port, const std::vector<std::string>& paths) {
    for (int c = 0; c < 8; c++)
      threads_.emplace_back([this, port, paths, c] {
        // The clients are the person's browser, not the product: they may
        // run on any processor (BENCH_PAGES_PINNED keeps them where the
        // benchmark was started).
        cpu_set_t any = everyProcessor();
        if (getenv("BENCH_PAGES_PINNED") == nullptr) pthread_setaffinity_np(pthread_self(), sizeof any, &any);
        for (size_t i = static_cast<size_t>(c); !stop_; i++) {
          double ms = fetchPage(port, paths[i % paths.size()]);
          std::lock_guard<std::mutex> l(m_);
          all_.push_back(ms);
        }
      });
  }
  std::vector<double> stop() {
    stop_ = true;
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
    return all_;
  }
  ~PageLoad() { stop(); }

 private:
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<double> all_;
  std::vector<std::thread> threads_;
};

inline int runIndexBeside(const IndexBesideOptions& o) {
  if (o.memory) {
    if (access("/dev/shm", W_OK) != 0) bench_fail("/dev/shm", "not writable");
    setenv("TMPDIR", "/dev/shm", 1);
  } else {
    // The machine's ordinary disk, whatever TMPDIR says: this form is the
    // disk's figure.
    bench_disk_scratch_root();
  }
  if (run({"sh", "-c", "command -v recollindex recollq >/dev/null"}) != 0)
    bench_fail("recollindex", "not found (install recollcmd)");
  std::string scratch = bench_temp_folder("index-vs-recoll");
  std::string tree;
  size_t files = 0;
  if (o.large) {
    tree = debianDocumentation(&files);
    printf("corpus: %zu files of Debian's installed documentation (every package's /usr/share/doc, the GNOME, "
           "LibreOffice and GIMP help), in %s\n",
           files, tree.c_str());
  } else {
    Corpus corpus = copyCorpus(scratch + "/docs");
    tree = corpus.tree;
    files = corpus.files.size();
    printf("corpus: %s\n", corpus.description().c_str());
  }
  printf("storage: %s (%s)\n", o.memory ? "memory" : "disk", getenv("TMPDIR"));
  printf("both sides pinned to processor %s\n", sideCpu().empty() ? "(as the benchmark)" : sideCpu().c_str());
  fflush(stdout);

  // BENCH_SEARCH_ONLY: the scan with the pages alone, for a look at them.
  const int kRuns = getenv("BENCH_SEARCH_ONLY") != nullptr && o.searchDuringScan ? 0
                    : getenv("BENCH_RUNS") != nullptr                          ? std::max(1, atoi(getenv("BENCH_RUNS")))
                                                                               : o.runs;
  const bool oursOnly = getenv("BENCH_TQV_ONLY") != nullptr;
  std::vector<SideRun> ours(kRuns), theirs(kRuns);
  std::vector<double> syncs;
  std::vector<std::set<std::string>> productHits;
  std::string lastConfig;
  for (int r = 0; r < kRuns; r++) {
    Product product(scratch, "tqv" + std::to_string(r), tree);
    auto t0 = Clock::now();
    product.start();
    ScanCounts counts;
    {
      PeakSampler peak(product.launcher, {"TQV-I", "TQV-F", "TQV-MF"});
      ours[r].seconds = waitFirstPass(t0, &counts);
      ours[r].peakKb = peak.stop();
    }
    ours[r].cpuSeconds = treeCpuSeconds(product.launcher);
    ours[r].documents = counts.indexed;
    long long records = productRecords();
    ours[r].bytes = product.indexBytes();
    syncs.push_back(counts.indexed > 0 ? static_cast<double>(counts.forces) / static_cast<double>(counts.indexed) : 0);
    if (r == kRuns - 1)
      for (const char* w : o.words) productHits.push_back(productFinds(w));
    product.quit();
    printf("run %d: tqv %.2f s (cpu %.1f s), %lld documents indexed of %lld files found (%lld failed, %lld records), "
           "%.1f docs/s, %lld forces (%.3f a document; %lld by commits, %lld by write-backs of evicted pages, %lld "
           "other), index %.1f MB, peak RSS of TQV-I, TQV-F and TQV-MF %.1f MB\n",
           r + 1, ours[r].seconds, ours[r].cpuSeconds, counts.indexed, counts.found, counts.failed, records,
           counts.indexed / ours[r].seconds, counts.forces, syncs.back(), counts.commitForces, counts.writeBackForces,
           counts.forces - counts.commitForces - counts.writeBackForces, ours[r].bytes / 1e6, ours[r].peakKb / 1024.0);
    fflush(stdout);
    if (r < kRuns - 1) fs::remove_all(product.base);
    // BENCH_TQV_ONLY: our scans alone, for a look at what they force.
    if (oursOnly) continue;

    std::string config = recollConfig(scratch + "/recoll" + std::to_string(r), tree);
    enterRecoll(scratch);
    auto t1 = Clock::now();
    pid_t pid = spawn(pinned({"recollindex", "-c", config}));
    rusage use{};
    int status = 0;
    {
      PeakSampler peak(pid, {});
      status = reap(pid, &use);
      theirs[r].peakKb = peak.stop();
    }
    theirs[r].seconds = std::chrono::duration<double>(Clock::now() - t1).count();
    if (status != 0) bench_fail("recollindex", ("it failed, status " + std::to_string(status)).c_str());
    theirs[r].cpuSeconds = use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    theirs[r].bytes = recollIndexBytes(config);
    theirs[r].documents = recollDocuments(config);
    if (theirs[r].documents <= 0) bench_fail("recollindex", "no document count in its idxstatus file");
    printf("run %d: recollindex %.2f s (cpu %.1f s), %lld documents, %.1f docs/s, index %.1f MB, peak RSS %.1f MB "
           "(wait4 maximum %.1f MB)\n",
           r + 1, theirs[r].seconds, theirs[r].cpuSeconds, theirs[r].documents,
           theirs[r].documents / theirs[r].seconds, theirs[r].bytes / 1e6, theirs[r].peakKb / 1024.0,
           use.ru_maxrss / 1024.0);
    fflush(stdout);
    if (r < kRuns - 1)
      fs::remove_all(config);
    else
      lastConfig = config;
  }

  bool same = true;
  for (size_t i = 0; kRuns > 0 && !oursOnly && i < o.words.size(); i++) {
    std::set<std::string> theirsFound = recollFinds(lastConfig, o.words[i]);
    size_t both = 0;
    for (const std::string& k : productHits[i]) both += theirsFound.count(k);
    printf("word %s: tqv %zu files, recoll %zu files, %zu found by both\n", o.words[i], productHits[i].size(),
           theirsFound.size(), both);
    if (productHits[i].empty() || theirsFound.empty() || both == 0) same = false;
  }

  std::vector<double> pages;
  if (o.searchDuringScan) {
    // A further first scan of ours, with the results page asked for by 8
    // clients all through it.
    Product product(scratch, "tqv-search", tree);
    auto t0 = Clock::now();
    product.start();
    std::vector<std::string> paths;
    for (const char* w : o.words)
      paths.push_back("/run.run*?cgi_mode=0&cgi_target=1&ui_category=1&ui_query=" + percentEncoded(toCp949(w)));
    // The web server answers once the launcher has started it.
    for (int i = 0; i < 500; i++) {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(product.webPort));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
      if (up) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ScanCounts counts;
    {
      PageLoad load(product.webPort, paths);
      double seconds = waitFirstPass(t0, &counts);
      pages = load.stop();
      printf("search during scan: %zu pages in a scan of %.1f s (%lld documents), p50 %.2f ms, p90 %.2f ms, "
             "p99.9 %.2f ms, the slowest %.2f ms\n",
             pages.size(), seconds, counts.indexed, percentile(pages, 0.5), percentile(pages, 0.9),
             percentile(pages, 0.999), percentile(pages, 1.0));
    }
    // The same clients for a while once the scan has ended: what the
    // pages cost on this index without a scan beside them.
    {
      PageLoad load(product.webPort, paths);
      std::this_thread::sleep_for(std::chrono::seconds(30));
      std::vector<double> after = load.stop();
      printf("search after scan: %zu pages in 30 s, p50 %.2f ms, p90 %.2f ms, p99 %.2f ms\n", after.size(),
             percentile(after, 0.5), percentile(after, 0.9), percentile(after, 0.99));
    }
    product.quit();
    fs::remove_all(product.base);
  }
  std::error_code ec;
  // BENCH_KEEP keeps the sides' folders (logs, indexes) for a look after.
  if (getenv("BENCH_KEEP") != nullptr)
    printf("kept: %s\n", scratch.c_str());
  else
    fs::remove_all(scratch, ec);
  if (!same) bench_fail("answers", "the two indexes do not find the same kind of files");
  std::vector<double> rate, size, rss;
  if (kRuns == 0 || oursOnly) {
    if (kRuns > 0) printFigure(("scan_syncs_per_document" + std::string(o.suffix)).c_str(), syncs, "%.3f");
    if (o.searchDuringScan) printf("search_during_scan_p99_ms %.2f\n", percentile(pages, 0.99));
    return 0;
  }
  for (int r = 0; r < kRuns; r++) {
    rate.push_back((ours[r].documents / ours[r].seconds) / (theirs[r].documents / theirs[r].seconds));
    size.push_back(static_cast<double>(ours[r].bytes) / static_cast<double>(theirs[r].bytes));
    rss.push_back(static_cast<double>(ours[r].peakKb) / static_cast<double>(theirs[r].peakKb));
  }
  std::string s = o.suffix;
  printFigure(("index_docs_per_s_vs_recollindex" + s).c_str(), rate);
  printFigure(("index_size_vs_recoll" + s).c_str(), size);
  printFigure(("index_rss_vs_recollindex" + s).c_str(), rss);
  printFigure(("scan_syncs_per_document" + s).c_str(), syncs, "%.3f");
  if (o.searchDuringScan) printf("search_during_scan_p99_ms %.2f\n", percentile(pages, 0.99));
  return 0;
}

}  // namespace beside

#endif
