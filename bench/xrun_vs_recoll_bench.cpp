// The XML search as another program uses it, beside Recoll (Debian
// recollcmd and python3-recoll), on the corpus and installations of
// bench/recoll_beside.h, both indexed in full first.
//
// The queries: the 50 one-word Korean queries of bench/recoll_queries.h.
// Ours: /run.xrun*?search_category=1&page_size=20&search_query=<word>
// (the word in the Korean code page) over HTTP through TQV-S, which asks
// TQV-I over the indexing socket (the documents' facets and their first
// 20 hits with every element of the answer), timed from connecting to the
// answer's last byte, the answer read back for its TotalCount. Recoll's:
// bench/recoll_side.py in one Python process, query.execute of the word
// and its first 20 hits with their titles. One untimed pass each, then
// three passes; a pass's figure is its median; each query's hit counts
// are printed side by side. With BENCH_SIDE_CPU set, every program of both
// sides runs on that processor; the benchmark's client runs where it was
// started. The scratch folder is under TMPDIR, by default the build
// folder's disk (not a memory file system, where a sync costs nothing).
//
// Printed last, as "name median (lowest-highest)":
//   xrun_tqv_median_ms, xrun_recoll_median_ms,
//   xrun_vs_recoll (Recoll's median over ours; goal at least 1: ours at
//   most Recoll's); and xrun_one_hit_median_ms, ours with page_size=1
//   (the rest of a 20-hit answer is its hits' reads).
//
// For a profile of the two processes: XRUN_PROFILE_PASSES=N runs N more
// untimed passes of the 20-hit queries after the timed ones, between the
// files "<XRUN_PROFILE_MARK>.begin" and ".end" (written when the passes
// begin and end, so that a profiler attached to TQV-S and TQV-I on the
// first can be stopped on the second), waiting XRUN_PROFILE_WAIT_S seconds
// (default 3) after the first for the profiler to attach.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "bench/recoll_beside.h"
#include "bench/recoll_queries.h"
#include "bench/scratch_root.h"

namespace {

using namespace beside;

constexpr int kPasses = 3;
constexpr int kHits = 20;

// The answer's body to GET path and the milliseconds it took; fails the
// benchmark unless the answer is a 200 XML answer.
std::string fetchXml(int port, const std::string& path, double* ms) {
  // A program's request: a User-Agent the server knows, no browser's
  // Sec-Fetch-Site, Origin or Referer.
  std::string answer = fetchLocal(port, path, "User-Agent: Mozilla/5.0 (compatible; xrun-bench)\r\n", ms);
  if (answer.compare(0, 12, "HTTP/1.1 200") != 0 || answer.find("application/xml") == std::string::npos)
    bench_fail("xrun", ("not a 200 XML answer: " + answer.substr(0, 200)).c_str());
  size_t head = answer.find("\r\n\r\n");
  return head == std::string::npos ? std::string() : answer.substr(head + 4);
}

// The text of the first <name> element.
std::string element(const std::string& xml, const std::string& name) {
  size_t a = xml.find("<" + name + ">");
  size_t b = a == std::string::npos ? a : xml.find("</" + name + ">", a);
  return b == std::string::npos ? std::string() : xml.substr(a + name.size() + 2, b - a - name.size() - 2);
}

size_t count(const std::string& xml, const std::string& what) {
  size_t n = 0;
  for (size_t at = xml.find(what); at != std::string::npos; at = xml.find(what, at + 1)) n++;
  return n;
}

std::string ourPath(const Query& q, int hits) {
  return "/run.xrun*?search_category=1&page_size=" + std::to_string(hits) +
         "&search_query=" + percentEncoded(toCp949(q.text));
}

void touch(const std::string& path) {
  FILE* f = fopen(path.c_str(), "w");
  if (f == nullptr) bench_fail(path.c_str(), "cannot write the profile mark");
  fclose(f);
}

void profilePasses(int port, const std::vector<Query>& queries) {
  const char* passes = getenv("XRUN_PROFILE_PASSES");
  if (passes == nullptr || atoi(passes) <= 0) return;
  const char* mark = getenv("XRUN_PROFILE_MARK");
  const std::string base = mark != nullptr && *mark != '\0' ? mark : "/tmp/xrun-profile";
  const char* wait = getenv("XRUN_PROFILE_WAIT_S");
  touch(base + ".begin");
  printf("profile passes: %d, marks %s.begin/.end\n", atoi(passes), base.c_str());
  fflush(stdout);
  sleep(static_cast<unsigned>(wait != nullptr ? atoi(wait) : 3));
  std::vector<double> all;
  for (int p = 0; p < atoi(passes); p++)
    for (const Query& q : queries) {
      double ms = 0;
      fetchXml(port, ourPath(q, kHits), &ms);
      all.push_back(ms);
    }
  touch(base + ".end");
  printf("profile passes: %zu requests, median %.3f ms\n", all.size(), median(all));
}

}  // namespace

int main() {
  bench_scratch_root();
  if (run({"sh", "-c", "command -v recollindex >/dev/null && /usr/bin/python3 -c 'from recoll import recoll'"}) != 0)
    bench_fail("recoll", "recollindex or its Python module missing (install recollcmd and python3-recoll)");
  std::string scratch = bench_temp_folder("xrun-vs-recoll");
  Corpus corpus = copyCorpus(scratch + "/docs");
  printf("corpus: %s\n", corpus.description().c_str());
  printf("both sides pinned to processor %s\n", sideCpu().empty() ? "(none)" : sideCpu().c_str());
  std::vector<Query> all = chooseQueries(corpus), queries;
  for (const Query& q : all)
    if (std::string(q.kind) == "korean-1") queries.push_back(q);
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

  // Ours, one query after the other, as a program asks.
  std::vector<std::vector<double>> ourMs(kPasses);
  std::vector<long> ourTotals(queries.size(), -1);
  for (int p = 0; p <= kPasses; p++)
    for (size_t i = 0; i < queries.size(); i++) {
      double ms = 0;
      std::string xml = fetchXml(product.webPort, ourPath(queries[i], kHits), &ms);
      if (p > 0) ourMs[static_cast<size_t>(p - 1)].push_back(ms);
      const long total = atol(element(element(xml, "ResponseInfo"), "TotalCount").c_str());
      if (element(xml, "ReturnCode") != "0" || count(xml, "<DocItem>") != (size_t)std::min<long>(total, kHits))
        bench_fail("xrun", ("an answer without its hits for " + queries[i].text).c_str());
      ourTotals[i] = total;
    }

  profilePasses(product.webPort, queries);

  // Where our time goes: the same answers with one hit (the search, the
  // facets and the answer without 19 of the hits' reads).
  std::vector<double> oneHitMs;
  for (size_t i = 0; i < queries.size(); i++) {
    double ms = 0;
    fetchXml(product.webPort, ourPath(queries[i], 1), &ms);
    oneHitMs.push_back(ms);
  }

  // Recoll's, in one Python process.
  std::vector<std::string> texts;
  for (const Query& q : queries) texts.push_back(q.text);
  std::vector<std::vector<double>> theirUs;
  std::vector<long> theirCounts;
  recollQueryTimes(texts, config, scratch, kPasses, &theirUs, &theirCounts);

  size_t both = 0;
  for (size_t i = 0; i < queries.size(); i++) {
    printf("xrun_hits %-24s tqv %5ld recoll %5ld\n", queries[i].text.c_str(), ourTotals[i], theirCounts[i]);
    both += ourTotals[i] > 0 && theirCounts[i] > 0;
  }
  printf("queries with hits on both sides %zu of %zu\n", both, queries.size());
  if (both < queries.size() / 2) bench_fail("answers", "the two sides do not find the same kind of files");
  std::vector<double> ours, theirs, ratio;
  for (int p = 0; p < kPasses; p++) {
    ours.push_back(median(ourMs[static_cast<size_t>(p)]));
    theirs.push_back(median(theirUs[static_cast<size_t>(p)]) / 1000);
    ratio.push_back(theirs.back() / ours.back());
    printf("pass %d: median to 20 hits: tqv /run.xrun* %.3f ms, recoll %.3f ms\n", p + 1, ours.back(), theirs.back());
  }
  printFigure("xrun_tqv_median_ms", ours, "%.3f");
  printFigure("xrun_recoll_median_ms", theirs, "%.3f");
  printFigure("xrun_vs_recoll", ratio, "%.2f");
  printf("xrun_one_hit_median_ms %.3f\n", median(oneHitMs));
  product.quit();
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return 0;
}
