// The first full scan of the installed product against recollindex
// (Debian recollcmd) on the same folder, both from an empty index and at
// their default settings, one after the other, three times each
// (alternating): documents per second, the index's size on disk and the
// peak resident memory.
//
// The folder (bench/recoll_beside.h): the Korean GNOME user help
// (gnome-user-docs, Mallard pages, given to both sides as .xml), the
// Korean Debian FAQ (debian-faq-ko) and the Korean LibreOffice help
// (libreoffice-help-ko, HTML), copied into one tree under TMPDIR
// (/dev/shm when it is writable, so neither side waits on a disk and
// both sides' syncs cost next to nothing), and office documents written
// beside them (DOCX, XLSX, PPTX, ODT, HWPX, HWP 5 and PDF in turn, each
// the text of one LibreOffice help page).
//
// Our side is the product as tools/run.sh installs it: this build
// installed into a fresh scratch root a run, with a HOME, runtime folder
// and ports of its own, the shipped settings (the ports aside), iconprep
// and setupwait, the folder as the one to index, the launcher started and
// asked for the first scan at once (tools/scan-now.sh, as tools/run.sh
// FOLDER asks). The clock runs from the launcher's start (its children
// TQV-I, TQV-F and TQV-S start, the volumes open) until the indexer host
// reports no full scan under way, asked over the indexing socket every
// 20 ms. TQV-I reads the HTML pages itself (text in the Korean code page:
// the <title> and the body) and the .xml pages as plain text with their
// markup, and asks the filter daemon TQV-F (a worker process a
// conversion) for the office documents' text and properties;
// Korean words split by the dictionaries' morphological analysis; one
// record per file in the file volume's DOC table with its text indexed,
// the file's MD5 taken, a log line per file (the shipped settings log).
// Durability: each file's record is a transaction of its own, the
// before-images of the pages it changes written to the volume's undo log
// and synced, then the pages written and synced at its commit.
//
// Their side: recollindex -c <config> with a configuration of one line,
// topdirs = the folder; everything else Recoll's defaults (its threads
// sized to the processors it may use, the internal HTML handler: text,
// title and meta fields; .xml as plain text, markup included; DOCX,
// XLSX, PPTX and ODT by its XSLT filters, PDF by rclpdf.py (pdftotext);
// HWPX and HWP 5, which it has no filter for, by their names; East Asian
// text indexed as 2-grams; English stems). Durability: the Xapian index
// committed, and so synced, each time idxflushmb (50 MB) of text has been
// indexed and at its end (for this 30 MB corpus: once, at its end); a
// crash loses what came after the last commit.
// The clock runs from its start to its exit.
//
// With BENCH_SIDE_CPU set, both sides run pinned to that processor.
//
// Figures of each run:
// - documents per second: the corpus's files over the scan's seconds;
// - the index's size: ours is every folder the volume configurations
//   name (the file, mail and history volumes, each holding its log) and
//   the programs' own logs (bin/temp), Recoll's its database folder
//   (xapiandb), in allocated bytes, after the scan;
// - peak resident memory: every 20 ms the peak resident sizes (VmHWM) of
//   TQV-I and of TQV-F with its conversion workers, summed, the largest
//   sum; recollindex's the same way (it and any filter it starts), and
//   its wait4 maximum printed beside it.
// Then both indexes are asked for the same Korean and English words: each
// must find some files for each word, and some of the same files, so that
// both built the same kind of index.
//
// Prints the corpus, each run's figures, the words' hit counts and last
// the three ratios, each the median of the three runs and their range:
//   index_docs_per_s_vs_recollindex <ours over recollindex's rate>
//   index_size_vs_recoll <our bytes over Recoll's>
//   index_rss_vs_recollindex <our peak over recollindex's>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench/recoll_beside.h"

namespace {

using namespace beside;

// 설정 (setting), 데비안 (Debian), 서식 (format), 패키지 (package), 키보드 (keyboard), and two English words
const char* const kWords[] = {"\xEC\x84\xA4\xEC\xA0\x95", "\xEB\x8D\xB0\xEB\xB9\x84\xEC\x95\x88",
                              "\xEC\x84\x9C\xEC\x8B\x9D", "\xED\x8C\xA8\xED\x82\xA4\xEC\xA7\x80",
                              "\xED\x82\xA4\xEB\xB3\xB4\xEB\x93\x9C", "spreadsheet", "bluetooth"};

// The files of the product's DOC table that a word finds, by key.
std::set<std::string> productFinds(const char* utf8Word) {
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
std::set<std::string> recollFinds(const std::string& config, const char* utf8Word) {
  std::string out;
  if (run({"recollq", "-c", config, "-b", "-n", "0-100000", utf8Word}, "", &out) != 0)
    bench_fail("recollq", "it failed");
  std::set<std::string> paths;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, 7, "file://") == 0) paths.insert(line.substr(7));
  return paths;
}

struct Run {
  double seconds = 0;
  uint64_t bytes = 0;
  long peakKb = 0;
};

double median3(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void printRatio(const char* name, const std::vector<double>& v) {
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  printf("%s %.2f (%.2f-%.2f)\n", name, median3(v), s.front(), s.back());
}

}  // namespace

int main() {
  if (getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  if (run({"sh", "-c", "command -v recollindex recollq >/dev/null"}) != 0)
    bench_fail("recollindex", "not found (install recollcmd)");
  std::string scratch = bench_temp_folder("index-vs-recoll");
  Corpus corpus = copyCorpus(scratch + "/docs");
  size_t files = corpus.files.size();
  printf("corpus: %s\n", corpus.description().c_str());
  printf("both sides pinned to processor %s\n", sideCpu().empty() ? "(none)" : sideCpu().c_str());
  fflush(stdout);

  const int kRuns = getenv("BENCH_RUNS") != nullptr ? std::max(1, atoi(getenv("BENCH_RUNS"))) : 3;
  std::vector<Run> ours(kRuns), theirs(kRuns);
  std::vector<std::set<std::string>> productHits;
  std::string lastConfig;
  for (int r = 0; r < kRuns; r++) {
    Product product(scratch, "tqv" + std::to_string(r), corpus.tree);
    auto t0 = Clock::now();
    product.start();
    int indexed = 0;
    {
      PeakSampler peak(product.launcher, {"TQV-I", "TQV-F"});
      ours[r].seconds = product.waitFirstScan(t0, files, &indexed);
      ours[r].peakKb = peak.stop();
    }
    ours[r].bytes = product.indexBytes();
    if (r == kRuns - 1)
      for (const char* w : kWords) productHits.push_back(productFinds(w));
    product.quit();
    printf("run %d: tqv %.2f s (%d records), %.1f docs/s, index %.1f MB, peak RSS of TQV-I and TQV-F %.1f MB\n", r + 1,
           ours[r].seconds, indexed, files / ours[r].seconds, ours[r].bytes / 1e6, ours[r].peakKb / 1024.0);
    fflush(stdout);
    if (r < kRuns - 1) fs::remove_all(product.base);

    std::string config = recollConfig(scratch + "/recoll" + std::to_string(r), corpus.tree);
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
    theirs[r].bytes = recollIndexBytes(config);
    printf("run %d: recollindex %.2f s, %.1f docs/s, index %.1f MB, peak RSS %.1f MB (wait4 maximum %.1f MB)\n", r + 1,
           theirs[r].seconds, files / theirs[r].seconds, theirs[r].bytes / 1e6, theirs[r].peakKb / 1024.0,
           use.ru_maxrss / 1024.0);
    fflush(stdout);
    if (r < kRuns - 1)
      fs::remove_all(config);
    else
      lastConfig = config;
  }

  bool same = true;
  for (size_t i = 0; i < std::size(kWords); i++) {
    std::set<std::string> theirsFound = recollFinds(lastConfig, kWords[i]);
    size_t both = 0;
    for (const std::string& k : productHits[i]) both += theirsFound.count(k);
    printf("word %s: tqv %zu files, recoll %zu files, %zu found by both\n", kWords[i], productHits[i].size(),
           theirsFound.size(), both);
    if (productHits[i].empty() || theirsFound.empty() || both == 0) same = false;
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  if (!same) bench_fail("answers", "the two indexes do not find the same kind of files");
  std::vector<double> rate, size, rss;
  for (int r = 0; r < kRuns; r++) {
    rate.push_back(theirs[r].seconds / ours[r].seconds);
    size.push_back(static_cast<double>(ours[r].bytes) / static_cast<double>(theirs[r].bytes));
    rss.push_back(static_cast<double>(ours[r].peakKb) / static_cast<double>(theirs[r].peakKb));
  }
  printRatio("index_docs_per_s_vs_recollindex", rate);
  printRatio("index_size_vs_recoll", size);
  printRatio("index_rss_vs_recollindex", rss);
  return 0;
}
