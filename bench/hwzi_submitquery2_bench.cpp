// Searching through the indexing interface: the Korean GIMP manual stored
// in the file volume's DOC table of a small installation (made with
// HWZI_CreateVolume, as set-up does), then the one- and two-word queries of
// bench/gimp_queries.h answered by HWZI_SubmitQuery2 from the user's words,
// and by the kernel's ts_table_qx_retrieve with the where text and order
// text the interface composes for those words. Each side runs in a process
// of its own on the closed index; the kernel side runs each query in a read
// transaction of its own, as the client does.
//
// Prints each side's median latency and last the ratio of the interface's
// over the kernel's (1.0: no cost of the interface; the goal is at most
// 1.2):
//   submitquery2_vs_kernel <ratio>
#include <stdio.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/engine_root.h"
#include "bench/gimp_corpus.h"
#include "bench/gimp_queries.h"
#include "indexer/hwzi.h"
#include "indexer/hz-compose.h"
#include "indexer/hz-pipeline.h"
#include "indexer/iz-log.h"
#include "indexer/ts-manager.h"
#include "src-ts/hwzl.h"

namespace {

using namespace gimp_queries;

constexpr int kTerms = 255;

std::string cp949(const std::string& utf8) { return gimp_convert(utf8, "CP949", "UTF-8", 2); }


void start(const std::string& bin) {
  static HzPipeline engineOnly = hzEngineOnlyPipeline();
  hzSetPipeline(&engineOnly);
  setProgramFolder(bin);
  useLog = false;
  char err[HWZI_ERRBUF_SIZE] = "";
  if (HWZI_Initialize(err, "") != 0) bench_fail("initialize", err);
}

std::vector<double> store(const std::string& bin, const std::vector<std::string>& texts) {
  static HzPipeline engineOnly = hzEngineOnlyPipeline();
  hzSetPipeline(&engineOnly);
  setProgramFolder(bin);
  char err[HWZI_ERRBUF_SIZE] = "";
  if (HWZI_CreateVolume(err) != 0) bench_fail("create volume", err);
  start(bin);
  useLog = false;
  {
    TS_TableSet set;
    TS_Manager* doc = set.GetTable(HWZI_VOLUME_FILE, HWZI_TABLE_DOC);
    if (doc == nullptr) bench_fail("DOC", set.GetErrorText());
    if (doc->BindField("KEY TITLE BODY") != 0) bench_fail("bind", doc->GetErrorText());
    for (size_t i = 0; i < texts.size(); i++) {
      std::string key = "/gimp/" + std::to_string(i) + ".html", title = "page " + std::to_string(i);
      std::string body = cp949(texts[i]);
      char* values[] = {key.data(), title.data(), body.data()};
      int lengths[] = {(int)key.size(), (int)title.size(), (int)body.size()};
      if (doc->Insert(values, lengths) != 0) bench_fail("insert", doc->GetErrorText());
    }
    set.CloseAll();
  }
  HWZI_Finalize(err);
  return {0};
}

// The one- and two-word queries: the ones the interface composes as all
// words through the index.
std::vector<std::string> words_of(const std::vector<Query>& queries) {
  std::vector<std::string> out;
  for (const Query& q : queries)
    if (q.kind == kWord || q.kind == kAnd) out.push_back(cp949(joined(q.words, " ")));
  return out;
}

std::vector<double> interface_side(const std::string& bin, const std::vector<std::string>& words) {
  start(bin);
  char err[HWZI_ERRBUF_SIZE] = "";
  HwziHandle* h = nullptr;
  if (HWZI_CreateHandle(err, &h) != 0) bench_fail("handle", err);
  std::vector<double> latencies;
  double hits = 0;
  for (const std::string& w : words) {
    int ids[kPage], filled = 0, total = 0;
    unsigned ranks[kPage];
    char terms[kTerms] = "";
    auto t0 = Clock::now();
    if (HWZI_SubmitQuery2(err, h, HWZI_VOLUME_FILE, HWZI_TABLE_DOC, ids, ranks, &filled, &total, terms, kTerms, 0,
                          kPage, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                          w.c_str(), nullptr) != 0)
      bench_fail(w.c_str(), err);
    latencies.push_back(seconds_since(t0));
    hits += total;
  }
  HWZI_DestroyHandle(err, h);
  HWZI_Finalize(err);
  latencies.push_back(hits);  // last: the matches of all queries, for the check
  return latencies;
}

std::vector<double> kernel_side(const std::string& bin, const std::vector<std::string>& words) {
  char msg[1024] = "", file[] = "file", doc[] = "DOC";
  int session = -1, volume = -1, table = -1, fields = 0;
  std::string conf = bin + "/sys.rc";
  if (ts_sys_initialize(msg, conf.c_str()) < 0 || ts_session_connect(msg, &session) < 0 ||
      ts_volume_open(msg, session, file, 3, &volume) < 0 || ts_table_open(msg, volume, doc, &table, &fields) < 0)
    bench_fail("kernel, open", msg);
  std::vector<double> latencies;
  double hits = 0;
  for (const std::string& w : words) {
    QueryRequest r;
    r.words = w.c_str();
    std::string where, order, why;
    composeQuery(r, nullptr, where, order, why);
    int ids[kPage], matches[kPage], filled = 0, total = 0, length = 0, count = 0;
    unsigned ranks[kPage];
    char terms[kTerms] = "";
    char* pointers[] = {terms};
    auto t0 = Clock::now();
    if (ts_volume_bot(msg, volume, 0, 0, 1) < 0 ||
        ts_table_qx_retrieve(msg, table, ids, ranks, matches, &filled, &total, 0, kPage, 1, pointers, &length, &count,
                             kTerms, where.data(), order.data(), 1, 1) < 0 ||  // Korean, EUC-KR: the table layer's
        ts_volume_eot(msg, volume) < 0)
      bench_fail(where.c_str(), msg);
    latencies.push_back(seconds_since(t0));
    hits += total;
  }
  ts_table_close(msg, table);
  ts_volume_close(msg, volume);
  ts_session_disconnect(msg, session);
  ts_sys_finalize();
  latencies.push_back(hits);
  return latencies;
}

}  // namespace

int main() {
  std::string root = bench_temp_folder("hwzi-query-bench");
  std::vector<std::string> texts = gimp_corpus_texts();
  std::vector<std::string> words = words_of(make_queries(texts));
  size_t n = words.size();
  std::string bin = bench_interface_installation(root);
  in_child([&] { return store(bin, texts); }, 1);
  std::vector<double> kernel = in_child([&] { return kernel_side(bin, words); }, n + 1);
  std::vector<double> ours = in_child([&] { return interface_side(bin, words); }, n + 1);
  // Both sides must have found the same records, and some.
  double kernelHits = kernel.back(), ourHits = ours.back();
  kernel.pop_back();
  ours.pop_back();
  if (kernelHits != ourHits || ourHits == 0) bench_fail("matches", "the two sides found different records");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  double k50 = percentile(kernel, 0.50), i50 = percentile(ours, 0.50);
  printf("documents %zu, queries %zu (one and two words), %.0f matches in all; first %d with the highlight terms\n",
         texts.size(), n, ourHits, kPage);
  printf("kernel_qx_retrieve_p50_us %.1f\nhwzi_submitquery2_p50_us %.1f\n", k50 * 1e6, i50 * 1e6);
  printf("submitquery2_vs_kernel %.2f\n", i50 / k50);
  return 0;
}
