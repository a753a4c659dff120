// Indexing text posts with word positions: our writers into a real index
// storage file, normally and in bulk mode, against Xapian adding the same
// documents with the same terms and positions. The corpus has 100,000
// documents over a Zipf vocabulary (CORPUS_DOCS shrinks it). Our runs end
// with the buffer cache written to the volume, Xapian's with one commit.
// Rates are posts (document-term pairs) per second. Printed at the end:
//   postings_normal_per_s <rate>
//   postings_bulk_per_s <rate>
//   postings_xapian_per_s <rate>
//   postings_vs_xapian <bulk rate over Xapian's>
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>
#include <xapian.h>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-fpst-bulk.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-fpst_bulk_corpus.h"

namespace {

// What both engines index: per document its posts, positions cut to the 15
// that our posts keep.
struct Doc {
  std::vector<CorpusPost> posts;
};

std::string g_dir;
char g_msg[SY_MSG_SIZE];
std::vector<Doc> g_docs;
const Corpus* g_corpus = nullptr;
int64_t g_posts = 0;
double g_rate[3];  // normal, bulk, xapian

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void build_corpus(int docs) {
  static Corpus corpus(docs, docs / 2 > 3000 ? docs / 2 : 3000, 20261215);
  g_corpus = &corpus;
  g_docs.resize((size_t)docs);
  for (int d = 0; d < docs; d++) {
    g_docs[(size_t)d].posts = corpus.document(d);
    for (CorpusPost& p : g_docs[(size_t)d].posts)
      if (p.positions.size() > 15) p.positions.resize(15);
    g_posts += (int64_t)g_docs[(size_t)d].posts.size();
  }
}

// One index file, filled normally or in bulk mode; seconds to a written
// volume, or a negative value on failure.
double index_ours(C_STORAGE_FILE_POOL* pool, int session, bool bulk, C_PAGE_HEAP* heap) {
  C_WORKSPACE* w = wsp_current();
  int no = -1;
  if (sfile_create_index(pool, session, 1, -1, &no) < 0) return -1;
  C_STORAGE_FILE* f = sfile_acquire(pool, session, 1, no, FPST_TYPE_TEXT, nullptr);
  if (f == nullptr) return -1;
  C_POST_DESC* d = fpst_descriptor(f);
  fpst_set_index_name(d, "BENCH");
  T_FPST_TEXT_WRITER tw;
  double seconds = -1;
  if (fpst_text_writer_open(&tw, d, session) == 0) {
    const double t0 = now_s();
    bool ok = !bulk || fpst_begin_bulk_in(d, session, 10, heap, &tw.sink) == 0;
    for (size_t doc = 0; ok && doc < g_docs.size(); doc++) {
      for (const CorpusPost& p : g_docs[doc].posts) {
        const std::string& word = g_corpus->word(p.term);
        if (fpst_insert_post(&tw.w, g_msg, word.data(), (int)word.size(), (int)p.positions.size(), p.klass,
                             p.positions.data(), (int32_t)doc) < 0) {
          ok = false;
          break;
        }
      }
    }
    if (ok && bulk && fpst_end_bulk(d, session, &tw.sink) < 0) ok = false;
    int n = 0;
    if (ok && bcache_sync(&w->bcache, session, 1, &n) < 0) ok = false;
    if (ok) seconds = now_s() - t0;
    fpst_text_writer_close(&tw);
  }
  if (seconds < 0) fprintf(stderr, "indexing failed: %s\n", g_msg);
  sfile_release(pool, session, f);
  return seconds;
}

bool run_ours() {
  C_WORKSPACE* w = wsp_current();
  if (conf_init(g_msg, nullptr) < 0) return false;
  if (hnd_manager_init(g_msg, 8, HND_DEFAULT_RETRY_TIME) < 0) return false;
  if (oftab_init(g_msg, &w->oftab, 64) < 0) return false;
  if (bcache_init(&w->bcache, g_msg, 256 * 1024, 32, 0, 0) < 0) return false;
  int session = -1;
  if (new_session_handle(g_msg, &session) < 0) return false;
  session_set_message_buffer(session, g_msg);
  C_PAGE_HEAP heap;
  if (sy_heap_init(g_msg, &heap, 8, 64 << 20, 1024, 0) < 0) return false;
  const std::string dir = g_dir + "/volume";
  std::filesystem::create_directories(dir);
  const char* devs[1] = {dir.c_str()};
  C_DISK disk;
  bool ok = false;
  if (disk_open(&disk, g_msg, "bench", 1, devs, 1, 64, 0) == 0) {
    C_STORAGE_FILE_POOL pool;
    if (disk_create(&disk, session, 64, 0) == 0 && sfpool_init_sized(&pool, g_msg, nullptr, 64, 4) == 0) {
      const double normal = index_ours(&pool, session, false, &heap);
      const double bulk = normal > 0 ? index_ours(&pool, session, true, &heap) : -1;
      ok = normal > 0 && bulk > 0;
      if (ok) {
        g_rate[0] = (double)g_posts / normal;
        g_rate[1] = (double)g_posts / bulk;
      }
      sfpool_finalize(&pool);
    }
    disk_close(&disk);
  }
  if (!ok) fprintf(stderr, "%s\n", g_msg);
  sy_heap_finalize(&heap);
  bcache_finalize(&w->bcache);
  oftab_finalize(&w->oftab);
  hnd_manager_free();
  conf_finalize();
  return ok;
}

bool run_xapian() {
  try {
    const double t0 = now_s();
    Xapian::WritableDatabase db(g_dir + "/xapian", Xapian::DB_CREATE_OR_OVERWRITE);
    for (const Doc& doc : g_docs) {
      Xapian::Document xd;
      for (const CorpusPost& p : doc.posts) {
        const std::string& word = g_corpus->word(p.term);
        for (uint16_t pos : p.positions) xd.add_posting(word, pos);
      }
      db.add_document(xd);
    }
    db.commit();
    db.close();
    g_rate[2] = (double)g_posts / (now_s() - t0);
    return true;
  } catch (const Xapian::Error& e) {
    fprintf(stderr, "xapian: %s\n", e.get_description().c_str());
    return false;
  }
}

void BM_PostingsVsXapian(benchmark::State& state) {
  for (auto _ : state) {
    if (!run_ours() || !run_xapian()) {
      state.SkipWithError("run failed");
      return;
    }
    state.SetIterationTime((double)g_posts / g_rate[1]);
  }
  state.counters["normal_per_s"] = g_rate[0];
  state.counters["bulk_per_s"] = g_rate[1];
  state.counters["xapian_per_s"] = g_rate[2];
}
BENCHMARK(BM_PostingsVsXapian)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = getenv("TMPDIR");
  std::string t = std::string(tmp != nullptr ? tmp : "/tmp") + "/postings-bench-XXXXXX";
  std::vector<char> b(t.begin(), t.end());
  b.push_back(0);
  if (mkdtemp(b.data()) == nullptr) return 1;
  g_dir = b.data();
  const char* n = getenv("CORPUS_DOCS");
  build_corpus(n != nullptr && atoi(n) > 0 ? atoi(n) : 100000);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  printf("postings_normal_per_s %.0f\n", g_rate[0]);
  printf("postings_bulk_per_s %.0f\n", g_rate[1]);
  printf("postings_xapian_per_s %.0f\n", g_rate[2]);
  printf("postings_vs_xapian %.2f\n", g_rate[2] > 0 ? g_rate[1] / g_rate[2] : 0.0);
  return 0;
}
