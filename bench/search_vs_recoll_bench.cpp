// Searching the installed product against Recoll (Debian recollcmd and
// python3-recoll) on the same folder, both indexed in full first: query
// time, the results page over HTTP, and how soon a new file is found.
//
// The folder and the two installations are those of
// index_docs_per_s_vs_recollindex (bench/recoll_beside.h): the Korean
// GNOME user help (Mallard pages given to both sides as .xml), the Korean
// Debian FAQ, the Korean LibreOffice help and office documents of its
// text (DOCX, XLSX, PPTX, ODT, HWPX, HWP 5, PDF), in one tree under TMPDIR
// (by default the build folder's disk, bench/scratch_root.h); the product installed from this build with
// its shipped settings and its first full scan done, recollindex's full
// index at Recoll's defaults. With BENCH_SIDE_CPU set, every program of
// both sides, and our side's query thread, run pinned to that processor;
// the benchmark's clients, samplers and clocks run where it was started.
//
// The queries: 200 from the corpus's text outside markup (an office
// document's: the text it was written with), a fixed draw,
// 50 of each kind: one Korean word, two Korean words, one English word,
// two English words. A Korean word is a run of 2 to 4 Hangul syllables
// standing alone (not ending in a particle or verb ending), an English one
// 4 to 12 letters standing alone and no common function word; each is in
// at least 2 files and at most a tenth of them, and a pair's words share
// at least 2 files.
//
// - query_vs_recoll: the time to the first 20 hits with their titles, for
//   each query: ours in this process through the indexing interface's
//   client (libhwzs: one handle, HWZS_SubmitQuery2 for 20 hits of all the
//   words, then HWZS_GetFieldColumnByIDs for their TITLE) against TQV-I's
//   socket; Recoll's in one Python process (bench/recoll_side.py): one
//   connection, query.execute of the words (Recoll's query language: all
//   of the words, English stems, 2-grams for Korean), fetchmany(20) and
//   each hit's title. One untimed pass each, then three passes; a pass's
//   figure is its median; the ratio is Recoll's median over ours. Each
//   query's hit counts (our total, Recoll's estimate) are printed side by
//   side.
// - search_page_p50_ms and search_page_p99_ms: the results page of TQV-S
//   for each query (the search form's own request, a document search,
//   the query in the Korean code page), from connecting to 127.0.0.1 to
//   the answer's last byte, with 1 client (the 200 queries one after the
//   other) and with 8 (each client the 200 in its own order, all at once);
//   three passes each. For these figures every thread of the product and
//   the clients may run on any processor of the machine (however the
//   benchmark was pinned): on one processor eight pages can only take
//   eight times one page's processor time (BENCH_PAGES_PINNED set keeps
//   the pinning, to see that). BENCH_PAGE_CPUS, a processor list as
//   taskset takes it ("7-14", "12,13"), gives them those processors alone,
//   so that a machine busy with other work lends the figure a known number
//   of its own. search_page_8_vs_1_clients is the 8-client p50 over the
//   1-client p50.
// - realtime_p95_ms and realtime_vs_recoll_monitor: with the product
//   running as after its first scan (real-time indexing on, as shipped)
//   and recollindex -m -D -x -w 0 watching the same folder (its
//   defaults: the queue indexed every monixinterval, 30 s; the index
//   committed then), 20 small text files, each with a word of its own,
//   written into a new subfolder a second apart (ours commits each file
//   it indexes, synced; Recoll commits each batch); the time from a file's
//   close until a search finds its word: ours asked over the indexing
//   socket every 20 ms, Recoll's through its Python module every 50 ms
//   (a fresh connection each time). Three rounds; a round's figure is its
//   95th percentile; realtime_vs_recoll_monitor is Recoll's over ours.
//
// Each figure is printed as the median of the three and their range:
//   name median (lowest-highest)
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/recoll_beside.h"
#include "bench/recoll_queries.h"
#include "bench/scratch_root.h"

namespace {

using namespace beside;

constexpr int kPasses = 3;

// Pins the calling thread to the sides' processor.
void pinThisThread() {
  if (sideCpu().empty()) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(atoi(sideCpu().c_str()), &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// ---- our side's searches ----------------------------------------------

struct Hwzs {
  HwzsHandle* h = nullptr;
  char err[HWZ_ERRBUF_SIZE] = "";
  Hwzs() {
    if (HWZS_Initialize(err, "") != 0 || HWZS_CreateHandle(err, &h) != 0) bench_fail("hwzs", err);
  }
  ~Hwzs() {
    HWZS_DestroyHandle(err, h);
    HWZS_Finalize(err);
  }
  // The first `count` hits of all the words (CP949) with their titles;
  // the total of matches.
  int search(const std::string& words, int count, bool titles) {
    int ids[21] = {0};
    unsigned ranks[21] = {0};
    int filled = 0, total = 0;
    char highlight[1024] = "";
    if (HWZS_SubmitQuery2(err, h, 0, 0, ids, ranks, &filled, &total, highlight, sizeof highlight, 0, count, 0, 0, "",
                          "", "", "", "", nullptr, "", 0, "", words.c_str(), "") != 0)
      bench_fail("hwzs, search", err);
    if (titles && filled > 0) {
      const char* values[21] = {nullptr};
      if (HWZS_GetFieldColumnByIDs(err, h, 0, 0, std::min(filled, count), ids, "TITLE", values) != 0)
        bench_fail("hwzs, titles", err);
      for (int i = 0; i < std::min(filled, count); i++)
        if (values[i] == nullptr) bench_fail("hwzs, titles", "a hit without its title");
    }
    return total;
  }
};

// ---- the results page over HTTP ---------------------------------------

std::string pagePath(const Query& q) {
  return "/run.run*?cgi_mode=0&cgi_target=1&ui_category=1&ui_query=" + percentEncoded(toCp949(q.text));
}

// ---- CPU use, to wait for a quiet side --------------------------------

int64_t cpuMs(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::vector<std::string> f((std::istream_iterator<std::string>(in)), std::istream_iterator<std::string>());
  if (f.size() < 15) return -1;
  int64_t ticks = 0;
  for (int i = 11; i <= 14; i++) ticks += strtoll(f[static_cast<size_t>(i)].c_str(), nullptr, 10);
  return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

void waitQuiet(const char* who, pid_t top) {
  auto t0 = Clock::now();
  for (;;) {
    auto sum = [&] {
      int64_t ms = 0;
      for (pid_t p : processTree(top)) ms += std::max<int64_t>(cpuMs(p), 0);
      return ms;
    };
    int64_t before = sum();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (sum() - before < 30) return;
    if (Clock::now() - t0 > std::chrono::minutes(10)) bench_fail(who, "still busy after 10 minutes");
  }
}

// ---- the figures ------------------------------------------------------

void queryFigures(const std::vector<Query>& queries, const std::string& config, const std::string& scratch) {
  // Ours, on the sides' processor.
  std::vector<std::vector<double>> ourUs(kPasses);
  std::vector<int> ourTotals(queries.size());
  std::thread([&] {
    pinThisThread();
    Hwzs client;
    std::vector<std::string> words;
    for (const Query& q : queries) words.push_back(toCp949(q.text));
    for (int p = 0; p <= kPasses; p++)
      for (size_t i = 0; i < queries.size(); i++) {
        auto t0 = Clock::now();
        int total = client.search(words[i], 20, true);
        double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        if (p > 0) ourUs[static_cast<size_t>(p - 1)].push_back(us);
        ourTotals[i] = total;
      }
  }).join();

  // Recoll's, in one Python process.
  std::vector<std::string> texts;
  for (const Query& q : queries) texts.push_back(q.text);
  std::vector<std::vector<double>> theirUs;
  std::vector<long> theirCounts;
  recollQueryTimes(texts, config, scratch, kPasses, &theirUs, &theirCounts);

  size_t bothFound = 0, onlyOurs = 0, onlyTheirs = 0;
  for (size_t i = 0; i < queries.size(); i++) {
    printf("query_hits %-9s %-32s tqv %5d recoll %5ld\n", queries[i].kind, queries[i].text.c_str(), ourTotals[i],
           theirCounts[i]);
    bool o = ourTotals[i] > 0, t = theirCounts[i] > 0;
    bothFound += o && t;
    onlyOurs += o && !t;
    onlyTheirs += !o && t;
  }
  printf("queries with hits on both sides %zu, only ours %zu, only Recoll's %zu, of %zu\n", bothFound, onlyOurs,
         onlyTheirs, queries.size());
  std::vector<double> ratio, ourMedian, theirMedian;
  for (int p = 0; p < kPasses; p++) {
    ourMedian.push_back(median(ourUs[static_cast<size_t>(p)]) / 1000);
    theirMedian.push_back(median(theirUs[static_cast<size_t>(p)]) / 1000);
    ratio.push_back(theirMedian.back() / ourMedian.back());
    printf("pass %d: median to 20 hits with titles: tqv %.3f ms, recoll %.3f ms\n", p + 1, ourMedian.back(),
           theirMedian.back());
  }
  if (bothFound < queries.size() / 2) bench_fail("answers", "the two sides do not find the same kind of files");
  printFigure("query_tqv_median_ms", ourMedian, "%.3f");
  printFigure("query_recoll_median_ms", theirMedian, "%.3f");
  printFigure("query_vs_recoll", ratio);
}

// The processors of the page figures: BENCH_PAGE_CPUS ("7-14", "1,3,5-6")
// or every processor of the machine.
cpu_set_t pageProcessors() {
  const char* list = getenv("BENCH_PAGE_CPUS");
  if (list == nullptr || *list == '\0') return everyProcessor();
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const char* p = list; *p;) {
    char* end = nullptr;
    long first = strtol(p, &end, 10), last = first;
    if (end == p) bench_fail("BENCH_PAGE_CPUS", "not a processor list");
    if (*end == '-') {
      p = end + 1;
      last = strtol(p, &end, 10);
      if (end == p) bench_fail("BENCH_PAGE_CPUS", "not a processor list");
    }
    for (long c = first; c <= last && c < CPU_SETSIZE; c++) CPU_SET(static_cast<int>(c), &set);
    p = *end == ',' ? end + 1 : end;
    if (*end != ',' && *end != '\0') bench_fail("BENCH_PAGE_CPUS", "not a processor list");
  }
  if (CPU_COUNT(&set) == 0) bench_fail("BENCH_PAGE_CPUS", "no processor");
  return set;
}

// Lets every thread of the product's processes run on the page figures'
// processors (threads they start later inherit it from the thread that
// starts them).
void unpinProduct(pid_t launcher) {
  if (getenv("BENCH_PAGES_PINNED") != nullptr) {
    printf("search pages: pinned as the benchmark was started\n");
    return;
  }
  cpu_set_t set = pageProcessors();
  int threads = 0;
  for (pid_t pid : processTree(launcher)) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(tasks.c_str())) {
      while (dirent* e = readdir(d)) {
        pid_t tid = atoi(e->d_name);
        if (tid > 0 && sched_setaffinity(tid, sizeof set, &set) == 0) threads++;
      }
      closedir(d);
    }
  }
  printf("search pages: the product's %d threads and the clients on %d of the machine's %ld processors%s%s\n",
         threads, CPU_COUNT(&set), sysconf(_SC_NPROCESSORS_ONLN), getenv("BENCH_PAGE_CPUS") ? ": " : "",
         getenv("BENCH_PAGE_CPUS") ? getenv("BENCH_PAGE_CPUS") : "");
  fflush(stdout);
}

// The machine's load average, for the conditions of a figure.
std::string loadAverage() {
  std::string l = readFile("/proc/loadavg");
  return l.substr(0, l.find(' ', l.find(' ', l.find(' ') + 1) + 1));
}

void pageFigures(const std::vector<Query>& queries, int port, pid_t launcher) {
  std::vector<std::string> paths;
  for (const Query& q : queries) paths.push_back(pagePath(q));
  unpinProduct(launcher);
  printf("search pages: machine load average %s at the start\n", loadAverage().c_str());
  for (const std::string& p : paths) fetchPage(port, p);  // each template compiled, each page once
  std::vector<double> firstP50;
  for (int clients : {1, 8}) {
    std::vector<double> p50, p99;
    for (int pass = 0; pass < kPasses; pass++) {
      std::vector<double> all;
      std::mutex m;
      std::vector<std::thread> threads;
      double cpuBefore = productCpuMs(launcher);
      auto wallBefore = Clock::now();
      for (int c = 0; c < clients; c++)
        threads.emplace_back([&, c] {
          cpu_set_t any = pageProcessors();
          if (getenv("BENCH_PAGES_PINNED") == nullptr) pthread_setaffinity_np(pthread_self(), sizeof any, &any);
          std::vector<double> mine;
          for (size_t i = 0; i < paths.size(); i++)
            mine.push_back(fetchPage(port, paths[(i + static_cast<size_t>(c) * 25) % paths.size()]));
          std::lock_guard<std::mutex> lock(m);
          all.insert(all.end(), mine.begin(), mine.end());
        });
      for (std::thread& t : threads) t.join();
      // Where a page's time goes: the product's processor time a page, and
      // the pages the product served at once on average (its processor
      // time over the pass's wall time).
      double cpu = productCpuMs(launcher) - cpuBefore;
      double wall = std::chrono::duration<double, std::milli>(Clock::now() - wallBefore).count();
      printf("pages pass %d, %d client(s): product cpu %.2f ms a page, %.2f processors busy on average\n", pass + 1,
             clients, cpu / static_cast<double>(all.size()), wall > 0 ? cpu / wall : 0);
      p50.push_back(percentile(all, 0.50));
      p99.push_back(percentile(all, 0.99));
    }
    std::string suffix = "_" + std::to_string(clients) + (clients == 1 ? "_client" : "_clients");
    printFigure(("search_page_p50_ms" + suffix).c_str(), p50);
    printFigure(("search_page_p99_ms" + suffix).c_str(), p99);
    if (clients == 1) {
      firstP50 = p50;
    } else {
      std::vector<double> ratio;
      for (size_t i = 0; i < p50.size(); i++) ratio.push_back(p50[i] / firstP50[i]);
      printFigure("search_page_8_vs_1_clients", ratio);
    }
  }
  printf("search pages: machine load average %s at the end\n", loadAverage().c_str());
}

// One line of a pipe (without its end), waiting at most until deadline;
// false when none came. buffered: what was read past the last line.
bool readLine(int fd, Clock::time_point deadline, std::string* buffered, std::string* line) {
  for (;;) {
    size_t end = buffered->find('\n');
    if (end != std::string::npos) {
      *line = buffered->substr(0, end);
      buffered->erase(0, end + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    buffered->append(buf, static_cast<size_t>(n));
  }
}

int64_t monotonicNs(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

void realtimeFigures(const Corpus& corpus, const std::string& config) {
  // The watch started; its first pass (every file checked against the
  // index) over before anything is written.
  int toWatch[2], fromWatch[2];
  if (pipe2(toWatch, O_CLOEXEC) != 0 || pipe2(fromWatch, O_CLOEXEC) != 0) bench_fail("pipe", strerror(errno));
  pid_t monitor = spawn(pinned({"recollindex", "-c", config, "-m", "-D", "-x", "-w", "0"}));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  waitQuiet("recollindex -m", monitor);
  pid_t watcher = spawn(
      pinned({"/usr/bin/python3", std::string(TQV_SOURCE_DIR) + "/bench/recoll_side.py", "watch", config}), "",
      fromWatch[1], toWatch[0]);
  close(toWatch[0]);
  close(fromWatch[1]);
  FILE* toRecoll = fdopen(toWatch[1], "w");
  std::string pendingOutput;

  constexpr int kFiles = 20;
  // BENCH_REALTIME_GAP_MS: the time between two files (1,000 ms).
  const int gapMs = getenv("BENCH_REALTIME_GAP_MS") != nullptr ? atoi(getenv("BENCH_REALTIME_GAP_MS")) : 1000;
  std::vector<double> ourP95, theirP95;
  for (int round = 0; round < kPasses; round++) {
    std::string folder = corpus.tree + "/realtime-" + std::to_string(round);
    fs::create_directories(folder);
    std::vector<std::string> words;
    std::map<std::string, int64_t> written;
    std::mutex m;
    std::map<std::string, double> ourMs;
    std::atomic<bool> writing{true};
    // Ours: every 20 ms, each word written and not yet found.
    std::thread poller([&] {
      Hwzs client;
      auto deadline = Clock::now() + std::chrono::seconds(120);
      for (;;) {
        std::vector<std::pair<std::string, int64_t>> pending;
        {
          std::lock_guard<std::mutex> lock(m);
          for (const auto& [w, t] : written)
            if (!ourMs.count(w)) pending.emplace_back(w, t);
          if (pending.empty() && !writing) break;
        }
        for (const auto& [w, t] : pending)
          if (client.search(w, 1, false) > 0) {
            std::lock_guard<std::mutex> lock(m);
            ourMs[w] = static_cast<double>(monotonicNs(Clock::now()) - t) / 1e6;
          }
        if (Clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    for (int k = 0; k < kFiles; k++) {
      std::string word = "tqvrt";
      word += static_cast<char>('a' + round);
      word += static_cast<char>('a' + k / 26);
      word += static_cast<char>('a' + k % 26);
      words.push_back(word);
      std::string path = folder + "/note-" + std::to_string(k) + ".txt";
      std::string text = "실시간 색인 시험 문서 " + word + " 새로 쓴 파일\n";
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        bench_fail(path.c_str(), "cannot write it");
      close(fd);
      int64_t t = monotonicNs(Clock::now());
      {
        std::lock_guard<std::mutex> lock(m);
        written[word] = t;
      }
      fprintf(toRecoll, "%s %lld\n", word.c_str(), static_cast<long long>(t));
      fflush(toRecoll);
      std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
    writing = false;
    poller.join();
    // Recoll's answers for this round's words, for at most 120 s more.
    std::map<std::string, double> theirMs;
    auto deadline = Clock::now() + std::chrono::seconds(120);
    std::string line;
    while (theirMs.size() < words.size() && readLine(fromWatch[0], deadline, &pendingOutput, &line)) {
      char w[128];
      long long found = 0;
      if (sscanf(line.c_str(), "%127s %lld", w, &found) == 2 && written.count(w))
        theirMs[w] = static_cast<double>(found - written[w]) / 1e6;
    }
    std::vector<double> o, t;
    for (const std::string& w : words) {
      if (!ourMs.count(w)) bench_fail("realtime", ("the product did not find " + w + " in 120 s").c_str());
      if (!theirMs.count(w)) bench_fail("realtime", ("Recoll did not find " + w).c_str());
      o.push_back(ourMs[w]);
      t.push_back(theirMs[w]);
    }
    std::string each;
    for (double ms : o) each += " " + std::to_string(static_cast<int>(ms));
    printf("round %d: tqv, each file in order of writing (ms):%s\n", round + 1, each.c_str());
    ourP95.push_back(percentile(o, 0.95));
    theirP95.push_back(percentile(t, 0.95));
    printf("round %d: new file found after (median, p95, most): tqv %.0f, %.0f, %.0f ms; recoll %.0f, %.0f, %.0f ms\n",
           round + 1, median(o), ourP95.back(), percentile(o, 1.0), median(t), theirP95.back(), percentile(t, 1.0));
    fflush(stdout);
  }
  fclose(toRecoll);
  reap(watcher);
  close(fromWatch[0]);
  kill(monitor, SIGTERM);
  reap(monitor);
  std::vector<double> ratio;
  for (int r = 0; r < kPasses; r++) ratio.push_back(theirP95[static_cast<size_t>(r)] / ourP95[static_cast<size_t>(r)]);
  printFigure("realtime_recoll_p95_ms", theirP95, "%.0f");
  printFigure("realtime_p95_ms", ourP95, "%.0f");
  printFigure("realtime_vs_recoll_monitor", ratio);
}

}  // namespace

int main() {
  bench_scratch_root();
  if (run({"sh", "-c", "command -v recollindex >/dev/null && /usr/bin/python3 -c 'from recoll import recoll'"}) != 0)
    bench_fail("recoll", "recollindex or its Python module missing (install recollcmd and python3-recoll)");
  std::string scratch = bench_temp_folder("search-vs-recoll");
  Corpus corpus = copyCorpus(scratch + "/docs");
  printf("corpus: %s\n", corpus.description().c_str());
  printf("both sides pinned to processor %s\n", sideCpu().empty() ? "(none)" : sideCpu().c_str());
  std::vector<Query> queries = chooseQueries(corpus);
  fflush(stdout);

  std::string config = recollConfig(scratch + "/recoll", corpus.tree);
  enterRecoll(scratch);
  if (run(pinned({"recollindex", "-c", config})) != 0) bench_fail("recollindex", "it failed");
  Product product(scratch, "tqv", corpus.tree);
  auto t0 = Clock::now();
  product.start();
  int indexed = 0;
  double seconds = product.waitFirstScan(t0, corpus.files.size(), &indexed);
  printf("first scans done: tqv %d records in %.1f s\n", indexed, seconds);
  fflush(stdout);
  waitQuiet("the product", product.launcher);

  // BENCH_PARTS: the parts to run, by name (all by default).
  std::string parts = getenv("BENCH_PARTS") != nullptr ? getenv("BENCH_PARTS") : "query,page,realtime";
  if (parts.find("query") != std::string::npos) queryFigures(queries, config, scratch);
  if (parts.find("page") != std::string::npos) pageFigures(queries, product.webPort, product.launcher);
  enterRecoll(scratch);
  if (parts.find("realtime") != std::string::npos) realtimeFigures(corpus, config);

  product.quit();
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return 0;
}
