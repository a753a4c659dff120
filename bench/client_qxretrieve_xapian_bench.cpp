// Answering queries through the client: the Korean GIMP manual indexed once
// through the kernel as in the query benchmark, then the same 1,000 queries
// (bench/gimp_queries.h) answered by VRXC_QXRetrieve on a local link, by
// ts_table_qx_retrieve through the kernel directly, and by Xapian. The
// client ends every call with its read transaction, so the kernel side
// runs each query in a read transaction of its own too. Each side runs in
// a process of its own on the closed index. The kernel and the client take
// turns for five rounds and each side's best median counts (a round that
// another program slows tells nothing of either side); Xapian runs once.
//
// Prints each side's median latency and last the ratios, Xapian's latency
// over the client's (above 1.0 is faster than Xapian; beside the kernel's
// own query_p50_vs_xapian) and the kernel's over the client's (1.0: no
// cost of the client; the goal is at least 0.95):
//   client_qxretrieve_p50_vs_xapian <ratio>
//   client_qxretrieve_p50_vs_kernel <ratio>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/client_common.h"
#include "bench/gimp_corpus.h"
#include "bench/gimp_queries.h"
#include "client/hwzm.h"
#include "src-ts/hwzl.h"

namespace {

using namespace gimp_queries;

constexpr int kKeywords = 8, kKeywordSize = 64;

// The keyword outputs of one call.
struct Keywords {
  char text[kKeywords][kKeywordSize];
  char* pointers[kKeywords];
  int lengths[kKeywords];
  int count = 0;
  Keywords() {
    for (int i = 0; i < kKeywords; i++) pointers[i] = text[i];
  }
};

std::vector<double> index_manual(const std::string& conf, const std::vector<std::string>& texts) {
  GimpManualTable m;
  m.create(conf);
  for (size_t i = 0; i < texts.size(); i++) m.insert(std::to_string(i), texts[i]);
  m.commit();
  m.close();
  return {0};
}

// The outputs of one call, and the latency of each query answered by
// call(where, outputs) (false: a failure, with the text of failed()).
struct Outputs {
  int ids[kPage], matches[kPage], returned = 0, total = 0;
  unsigned ranks[kPage];
  Keywords k;
};
template <class Call, class Failed>
std::vector<double> time_queries(const std::vector<Query>& queries, Call&& call, Failed&& failed) {
  std::vector<double> latencies;
  for (const Query& q : queries) {
    std::string where = where_text(q);
    Outputs o;
    auto t0 = Clock::now();
    if (!call(where, o)) bench_fail(where.c_str(), failed());
    latencies.push_back(seconds_since(t0));
  }
  return latencies;
}

std::vector<double> kernel_side(const std::string& conf, const std::vector<Query>& queries) {
  // The volume opened with the client's mode 3.
  GimpManualTable m;
  char docs[] = "DOCS", t[] = "MANUAL";
  int fields = 0;
  if (ts_sys_initialize(m.msg, conf.c_str()) < 0 || ts_session_connect(m.msg, &m.session) < 0 ||
      ts_volume_open(m.msg, m.session, docs, 3, &m.volume) < 0 || ts_table_open(m.msg, m.volume, t, &m.table, &fields) < 0)
    bench_fail("kernel, open", m.msg);
  std::vector<double> latencies = time_queries(
      queries,
      [&](std::string& where, Outputs& o) {
        return ts_volume_bot(m.msg, m.volume, 0, 0, 1) >= 0 &&
               ts_table_qx_retrieve(m.msg, m.table, o.ids, o.ranks, o.matches, &o.returned, &o.total, 0, kPage,
                                    kKeywords, o.k.pointers, o.k.lengths, &o.k.count, kKeywordSize, where.data(),
                                    nullptr, 0, m.utf8) >= 0 &&
               ts_volume_eot(m.msg, m.volume) >= 0;
      },
      [&] { return m.msg; });
  m.close();
  return latencies;
}

std::vector<double> client_side(const std::string& conf, const std::vector<Query>& queries) {
  ClientManualTable c;
  c.open(conf, false);
  int utf8 = ts_intern_charset("UTF8");
  std::vector<double> latencies = time_queries(
      queries,
      [&](std::string& where, Outputs& o) {
        return VRXC_QXRetrieve(c.table, o.ids, o.ranks, o.matches, &o.returned, &o.total, 0, kPage, kKeywords,
                               o.k.pointers, o.k.lengths, &o.k.count, kKeywordSize, where.c_str(), nullptr, 0,
                               utf8) >= 0;
      },
      [&] { return c.msg; });
  c.close();
  return latencies;
}

}  // namespace

int main() {
  std::string root = bench_temp_folder("client-query-bench");
  std::vector<std::string> texts = gimp_corpus_texts();
  std::vector<Query> queries = make_queries(texts);
  size_t n = queries.size();
  std::string conf = gimp_kernel_folder(root + "/ours");
  in_child([&] { return index_manual(conf, texts); }, 1);
  constexpr int kRounds = 5;
  double k50 = 1e9, c50 = 1e9, low = 1e9, high = 0;
  for (int r = 0; r < kRounds; r++) {
    double k = percentile(in_child([&] { return kernel_side(conf, queries); }, n), 0.50);
    double c = percentile(in_child([&] { return client_side(conf, queries); }, n), 0.50);
    k50 = std::min(k50, k);
    c50 = std::min(c50, c);
    low = std::min(low, k / c);
    high = std::max(high, k / c);
  }
  std::vector<double> their = in_child([&] { return theirs(root + "/theirs", texts, queries); }, n + 1);
  their.resize(n);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  double x50 = percentile(their, 0.50);
  printf("documents %zu, queries %zu; first %d with match numbers and keywords, one read transaction each;"
         " best of %d rounds\n",
         texts.size(), n, kPage, kRounds);
  printf("kernel_qxretrieve_p50_us %.1f\nclient_qxretrieve_p50_us %.1f\nxapian_query_p50_us %.1f\n", k50 * 1e6,
         c50 * 1e6, x50 * 1e6);
  printf("client_qxretrieve_p50_vs_kernel_rounds %.2f-%.2f\n", low, high);
  printf("client_qxretrieve_p50_vs_xapian %.2f\n", x50 / c50);
  printf("client_qxretrieve_p50_vs_kernel %.2f\n", k50 / c50);
  return 0;
}
