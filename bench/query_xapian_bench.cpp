// Answering queries: the Korean GIMP manual (gimp-help-ko, its HTML pages
// turned into text by the HTML filter module) indexed once by each side as
// in the insert benchmark, then 1,000 queries drawn from its words with one
// seed: 250 single words, 250 two-word ANDs, 250 adjacent word pairs and 250
// ORs of three words.
//
// What each side does for a query, timed from the call to the answer in
// hand: the first page of 20 record ids, ranked, with the exact number of
// matching records.
// - ours: ts_table_retrieve with the where text `body = '<words>' METHOD`
//   (ALLWORD for a word and for AND, ALLADJACENT for the pair, ANYWORD for
//   the OR), inside one read transaction; the words are analysed by the
//   keyword library, as the index terms were.
// - Xapian: a QueryParser with CJK n-grams (as its users query Korean) reads
//   `a`, `a AND b`, `"a b"` or `a OR b OR c`, an Enquire runs it and get_mset
//   returns the first 20 with check_at_least set to the document count, so
//   that its count of matches is exact like ours.
// Each side indexes in a process of its own, closes its index, opens it
// again (its own caches cold, the files in the system's page cache) and
// runs the queries in the same order.
//
// Prints each side's median and 99th-percentile latency and last the
// ratios, Xapian's latency over ours (above 1.0 is faster than Xapian):
//   query_p50_vs_xapian <ratio>
//   query_p99_vs_xapian <ratio>
// Before them, for the adjacent pairs (each drawn from two words that
// stand next to each other in some page): how many each side finds in at
// least one page, and how many Xapian finds that we do not.
// QUERY_BENCH_SHOW=1 prints each side's first twelve answers.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>
#include <xapian.h>

#include "bench/gimp_corpus.h"
#include "bench/gimp_queries.h"
#include "src-ts/hwzl.h"

namespace {

using namespace gimp_queries;

std::string g_root;

// Latencies in seconds, one per query, then the total of the totals, then
// each query's total.
std::vector<double> ours(const std::vector<std::string>& texts, const std::vector<Query>& queries) {
  std::string conf = gimp_kernel_folder(g_root + "/ours");
  GimpManualTable m;
  m.create(conf);
  for (size_t i = 0; i < texts.size(); i++) m.insert(std::to_string(i), texts[i]);
  m.commit();
  m.close();
  m.reopen_for_reading(conf);
  std::vector<double> latencies, each;
  double totals = 0;
  for (const Query& q : queries) {
    std::string where = where_text(q);
    int ids[kPage], ranks[kPage], returned = 0, total = 0;
    char keywords[1024];
    auto t0 = Clock::now();
    if (ts_table_retrieve(m.msg, m.table, where.data(), nullptr, 0, m.utf8, 0, ids, ranks, kPage, &returned, &total,
                          keywords, (int)sizeof keywords) < 0)
      bench_fail(where.c_str(), m.msg);
    latencies.push_back(seconds_since(t0));
    totals += total;
    each.push_back(total);
    if (getenv("QUERY_BENCH_SHOW") != nullptr && latencies.size() <= 12)
      fprintf(stderr, "ours %s: %d of %d, first %d rank %d [%s]\n", where.c_str(), returned, total,
              returned ? ids[0] : -1, returned ? ranks[0] : -1, keywords);
  }
  m.close();
  latencies.push_back(totals);
  latencies.insert(latencies.end(), each.begin(), each.end());
  return latencies;
}

}  // namespace

int main() {
  g_root = bench_temp_folder("query-bench");

  std::vector<std::string> texts = gimp_corpus_texts();
  std::vector<Query> queries = make_queries(texts);
  size_t n = queries.size();
  std::vector<double> our = in_child([&] { return ours(texts, queries); }, 2 * n + 1);
  std::vector<double> their = in_child([&] { return theirs(g_root + "/theirs", texts, queries); }, 2 * n + 1);
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
  double our_matches = our[n], their_matches = their[n];
  int pairs = 0, our_found = 0, their_found = 0, theirs_only = 0;
  for (size_t i = 0; i < n; i++) {
    if (queries[i].kind != kAdjacent) continue;
    pairs++;
    const bool a = our[n + 1 + i] > 0, b = their[n + 1 + i] > 0;
    our_found += a;
    their_found += b;
    if (b && !a) {
      theirs_only++;
      if (getenv("QUERY_BENCH_SHOW") != nullptr)
        fprintf(stderr, "adjacent pair only xapian finds: %s\n", xapian_text(queries[i]).c_str());
    }
  }
  our.resize(n);
  their.resize(n);

  double our50 = percentile(our, 0.50), our99 = percentile(our, 0.99);
  double their50 = percentile(their, 0.50), their99 = percentile(their, 0.99);
  printf("documents %zu, queries %zu (single, AND, adjacent, OR of three); first %d ranked with the exact total\n",
         texts.size(), n, kPage);
  printf("matches summed over the queries: ours %.0f, xapian %.0f (the sides' words differ: morphemes against "
         "n-grams)\n",
         our_matches, their_matches);
  printf("adjacent pairs found in some page: ours %d, xapian %d of %d; found by xapian and not by us: %d\n",
         our_found, their_found, pairs, theirs_only);
  printf("query_p50_us %.1f\nxapian_query_p50_us %.1f\n", our50 * 1e6, their50 * 1e6);
  printf("query_p99_us %.1f\nxapian_query_p99_us %.1f\n", our99 * 1e6, their99 * 1e6);
  printf("query_p50_vs_xapian %.2f\n", their50 / our50);
  printf("query_p99_vs_xapian %.2f\n", their99 / our99);
  return 0;
}
