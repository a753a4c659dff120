// Inserting through the client against inserting through the kernel: the
// first 300 pages of the Korean GIMP manual (UTF-8 text), each side in a
// process and a folder of its own, each record in a write transaction of
// its own (VRXC_Insert ends every call with its transaction, so the kernel
// side does the same: ts_volume_bot, ts_table_insert_record,
// ts_volume_eot). Only the inserts are timed.
//
// The two sides take turns for five rounds, each round in fresh folders,
// and each side's best round counts: on a shared machine a round that
// another program slows tells nothing of either side, and the turns give
// both the same chances. Prints both best times, the range of the rounds'
// ratios, and last the ratio of the best times, the kernel's over the
// client's (1.0: no cost of the client; the goal is at least 0.95):
//   client_insert_vs_kernel <ratio>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/client_common.h"
#include "bench/gimp_corpus.h"
#include "client/hwzm.h"
#include "src-ts/hwzl.h"

namespace {

constexpr size_t kDocuments = 300;
using Clock = std::chrono::steady_clock;

std::vector<double> kernel_side(const std::string& root, const std::vector<std::string>& texts) {
  std::string conf = gimp_kernel_folder(root + "/kernel");
  GimpManualTable m;
  m.create(conf);
  m.commit();
  auto t0 = Clock::now();
  for (size_t i = 0; i < texts.size(); i++) {
    std::string key = std::to_string(i);
    char* values[] = {key.data(), (char*)texts[i].data()};
    int lengths[] = {(int)key.size(), (int)texts[i].size()};
    if (ts_volume_bot(m.msg, m.volume, 1, 0, 1) < 0 ||
        ts_table_insert_record(m.msg, m.table, values, lengths, 1, m.utf8) < 0 || ts_volume_eot(m.msg, m.volume) < 0)
      bench_fail("kernel, insert", m.msg);
  }
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  m.close();
  return {s};
}

std::vector<double> client_side(const std::string& root, const std::vector<std::string>& texts) {
  std::string conf = gimp_kernel_folder(root + "/client");
  ClientManualTable c;
  c.open(conf, true);
  int utf8 = ts_intern_charset("UTF8");
  auto t0 = Clock::now();
  for (size_t i = 0; i < texts.size(); i++) {
    std::string key = std::to_string(i);
    char* values[] = {key.data(), (char*)texts[i].data()};
    int lengths[] = {(int)key.size(), (int)texts[i].size()};
    if (VRXC_Insert(c.table, values, lengths, 1, utf8) != 0) bench_fail("client, insert", c.msg);
  }
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  c.close();
  return {s};
}

}  // namespace

int main() {
  constexpr int kRounds = 5;
  std::string root = bench_temp_folder("client-insert-bench");
  std::vector<std::string> texts = gimp_corpus_texts();
  texts.resize(std::min(texts.size(), kDocuments));
  double kernel = 1e9, client = 1e9, low = 1e9, high = 0;
  for (int r = 0; r < kRounds; r++) {
    std::string round = root + "/" + std::to_string(r);
    mkdir(round.c_str(), 0700);
    double k = in_child([&] { return kernel_side(round, texts); }, 1)[0];
    double c = in_child([&] { return client_side(round, texts); }, 1)[0];
    std::error_code ec;
    std::filesystem::remove_all(round, ec);
    kernel = std::min(kernel, k);
    client = std::min(client, c);
    low = std::min(low, k / c);
    high = std::max(high, k / c);
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  printf("documents %zu, one write transaction each; best of %d rounds\n", texts.size(), kRounds);
  printf("kernel_insert_ms %.1f\nclient_insert_ms %.1f\n", kernel * 1e3, client * 1e3);
  printf("client_insert_vs_kernel_rounds %.2f-%.2f\n", low, high);
  printf("client_insert_vs_kernel %.2f\n", kernel / client);
  return 0;
}
