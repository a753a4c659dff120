// Indexing and reading text posts with word positions: our writers into a
// real index storage file, normally and in bulk mode, against Xapian adding
// the same documents with the same terms and positions. The corpus is
// 5,000, 20,000 and 100,000 documents over a Zipf vocabulary (CORPUS_DOCS=n
// runs one size only); positions are cut to the 15 that our posts keep, for
// both sides.
//
// Each run is a process of its own (fork), so that its peak memory is its
// own and nothing stays warm between runs. What each side does:
//  - ours: the kernel opened with a 256 MB buffer cache, a volume created,
//    every post inserted through fpst_insert_post (bulk mode: between
//    fpst_begin_bulk_in and fpst_end_bulk), then every dirty page written
//    and each segment file fdatasync'ed;
//  - Xapian: a WritableDatabase (glass, its default flush threshold),
//    add_document per document, commit, close, then each file of the
//    database fdatasync'ed. It runs with DB_NO_SYNC so that it does not
//    also sync at each automatic flush: both sides sync once, at the end.
// Both are timed from before the engine opens to after the sync.
// Index size: the bytes allocated to the volume's files against those of a
// copy of the Xapian database made by Xapian's compaction. Peak memory: the
// growth of the process's peak resident size during the run.
// Reading, on the 100,000-document index (the largest run), with the
// files in the system's page cache:
//  - posting lists with positions of 60 terms of mixed frequency (ranks
//    spread logarithmically over the vocabulary), first: ours by
//    fpst_read_posts_locked with the locations, starting with the engine's
//    buffer cache emptied, so that every page is read from the file; Xapian
//    on a database opened afresh, by a PostingIterator with the position
//    list of every document from the iterator;
//  - then intersections of 60 pairs of those terms. Their pages are those
//    the list reads just went through: ours find every one in the buffer
//    cache and read nothing from the file, and Xapian's blocks are all in
//    the system's page cache likewise. Ours as the search's word evaluator
//    ANDs two words: both keys' post counts looked up, the rarer word's
//    posts read whole, without locations, straight into the search's
//    arrays (fpst_read_post_data_locked, as the search's posting reader
//    does, up to the table's highest rowid), the other word's posts read
//    only among those ids (fpst_read_post_data_among_locked, which leaves
//    unread the pages whose rowid range holds none of them and steps over
//    the posts below the next id by their lengths alone), then one merge
//    pass over the two id lists; Xapian walks both posting lists with
//    skip_to.
// Both sides' totals (posts, positions, common documents) are checked to be
// equal. Printed at the end, our rate over Xapian's (above 1: faster):
//   postings_vs_xapian_5k / _20k / _100k   bulk mode
//   postings_normal_vs_xapian_5k / ...       normal mode
//   postings_rss_vs_xapian                   bulk mode, peak memory over Xapian's
//   postings_size_vs_xapian                  index size over compacted Xapian's
//   postings_read_vs_xapian
//   intersect_vs_xapian
//   postings_read_vs_xapian_2mb / intersect_vs_xapian_2mb
// the last two by a second normal-mode index of ours on a 2 MB buffer cache
// (the product's, the configuration's fixed profile), built and read as
// the first, against the same Xapian reads: its pages no longer stay in
// the buffer cache between the list reads and the intersections.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>
#include <xapian.h>

#include "bench/process_figures.h"
#include "src-ts/ts-bcache.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-fpst-bulk.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-text.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-fpst_bulk_corpus.h"

namespace {

constexpr int kReadTerms = 60;

// What both engines index: per document its posts, positions cut to 15.
struct Doc {
  std::vector<CorpusPost> posts;
};

// What a run process hands back.
struct Result {
  double index_s = -1;
  double size_bytes = 0;
  double peak_kb = 0;
  double read_s = 0, intersect_s = 0;
  int64_t read_posts = 0, read_positions = 0, common = 0, intersect_posts = 0;
};

std::string g_dir;
char g_msg[SY_MSG_SIZE];
std::vector<Doc> g_docs;
const Corpus* g_corpus = nullptr;
int64_t g_posts = 0;
std::vector<int32_t> g_read_terms;

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void build_corpus(int docs) {
  static Corpus* corpus = nullptr;
  delete corpus;
  corpus = new Corpus(docs, docs / 2 > 3000 ? docs / 2 : 3000, 20261215);
  g_corpus = corpus;
  g_docs.assign((size_t)docs, Doc());
  g_posts = 0;
  for (int d = 0; d < docs; d++) {
    g_docs[(size_t)d].posts = corpus->document(d);
    for (CorpusPost& p : g_docs[(size_t)d].posts)
      if (p.positions.size() > 15) p.positions.resize(15);
    g_posts += (int64_t)g_docs[(size_t)d].posts.size();
  }
  g_read_terms.clear();
  const int v = corpus->vocabulary();
  for (int i = 0; i < kReadTerms; i++) {
    int32_t rank = (int32_t)std::pow((double)v, (double)i / kReadTerms) - 1;
    while (std::find(g_read_terms.begin(), g_read_terms.end(), rank) != g_read_terms.end()) rank++;
    g_read_terms.push_back(rank);
  }
}

// The i-th pair of read terms: a frequent term with a rarer one, and others.
std::pair<int32_t, int32_t> pair_of(int i) {
  return {g_read_terms[(size_t)i], g_read_terms[(size_t)((i * 7 + 13) % kReadTerms)]};
}

bool sync_dir_files(const std::string& dir) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    int fd = open(e.path().c_str(), O_RDONLY);
    if (fd < 0) return false;
    bool ok = fdatasync(fd) == 0;
    close(fd);
    if (!ok) return false;
  }
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// Runs fn in a child process and gives back its result, with the growth
// of the child's peak resident size.
template <class Fn>
Result in_child(Fn fn) {
  Result out;
  int fds[2];
  if (pipe(fds) != 0) return out;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int64_t start_kb = status_kb("VmRSS:");
    Result r = fn();
    r.peak_kb = (double)(status_kb("VmHWM:") - start_kb);
    ssize_t n = write(fds[1], &r, sizeof(r));
    _exit(n == (ssize_t)sizeof(r) ? 0 : 1);
  }
  close(fds[1]);
  if (pid < 0 || read(fds[0], &out, sizeof(out)) != (ssize_t)sizeof(out)) out = Result();
  close(fds[0]);
  int status;
  if (pid > 0) waitpid(pid, &status, 0);
  return out;
}

// The reads of both kinds on an open index of ours.
bool read_ours(C_POST_DESC* d, int session, Result* r) {
  const size_t n = g_docs.size();
  std::vector<int32_t> a(n), b(n), common(n);
  std::vector<uint8_t> counts(n), classes(n);
  std::vector<uint16_t*> ptrs(n);
  std::vector<uint16_t> cells(n * 15);
  auto key_of = [&](int32_t term, int32_t* key) {
    const std::string& w = g_corpus->word(term);
    return fpst_find_key(d, session, key, w.data(), (int)w.size());
  };
  // A word of a search: its key's posts straight into the search's arrays
  // (rowids, counts, classes), under the posting lock, as the search's
  // posting reader reads a word without locations: bounded by the table's
  // high-water mark (one past the last document's rowid) and with no
  // trashed record to leave out.
  const int32_t hwm = (int32_t)n;
  auto read_ids = [&](int32_t key, int32_t* ids, int* got) {
    int pages = 0;
    return fpst_read_post_data_locked(d, session, key, (int)n, (int)n, hwm, hwm - 1, nullptr, 0, 0, INT32_MAX, nullptr,
                                      ids, counts.data(), classes.data(), nullptr, got, &pages) == 0;
  };
  // The other word of an AND: only its posts among the rarer word's ids.
  auto read_among = [&](int32_t key, const int32_t* among, int namong, int32_t* ids, int* got) {
    int pages = 0;
    return fpst_read_post_data_among_locked(d, session, key, among, namong, hwm - 1, nullptr, 0, hwm - 1, nullptr,
                                            ids, counts.data(), classes.data(), nullptr, got, &pages) == 0;
  };
  auto posts_of = [&](int32_t key, int32_t* posts) {
    int32_t occurrences = 0;
    return fpst_key_counts(d, session, key, posts, &occurrences) >= 0;
  };
  double t0 = now_s();
  for (int32_t term : g_read_terms) {
    int32_t key = -1;
    int got = 0;
    if (key_of(term, &key) < 0 ||
        fpst_read_posts_locked(d, session, key, 0, (int)n, -1, nullptr, 0, a.data(), counts.data(), nullptr,
                               ptrs.data(), cells.data(), (int)cells.size(), &got) < 0)
      return false;
    r->read_posts += got;
    for (int i = 0; i < got; i++) r->read_positions += counts[(size_t)i];
  }
  r->read_s = now_s() - t0;
  t0 = now_s();
  for (int i = 0; i < kReadTerms; i++) {
    auto [x, y] = pair_of(i);
    int32_t kx = -1, ky = -1, px = 0, py = 0;
    int nx = 0, ny = 0;
    if (key_of(x, &kx) < 0 || key_of(y, &ky) < 0 || !posts_of(kx, &px) || !posts_of(ky, &py)) return false;
    if (py < px) std::swap(kx, ky);
    if (!read_ids(kx, a.data(), &nx) || !read_among(ky, a.data(), nx, b.data(), &ny)) return false;
    r->intersect_posts += nx + ny;
    r->common += std::set_intersection(a.begin(), a.begin() + nx, b.begin(), b.begin() + ny, common.begin()) -
                 common.begin();
  }
  r->intersect_s = now_s() - t0;
  return true;
}

// One index of ours, filled normally or in bulk mode, from the kernel's
// opening to the sync; then, when asked, the reads.
Result run_ours(bool bulk, bool reads, int cache_kb = 256 * 1024) {
  Result res;
  const std::string dir = g_dir + "/volume";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const char* devs[1] = {dir.c_str()};
  C_WORKSPACE* w = wsp_current();
  int session = -1;
  C_PAGE_HEAP heap;
  C_DISK disk;
  C_STORAGE_FILE_POOL pool;
  const double t0 = now_s();
  if (conf_init(g_msg, nullptr) < 0 || hnd_manager_init(g_msg, 8, HND_DEFAULT_RETRY_TIME) < 0 ||
      oftab_init(g_msg, &w->oftab, 64) < 0 || bcache_init(&w->bcache, g_msg, cache_kb, 32, 0, 0) < 0 ||
      new_session_handle(g_msg, &session) < 0)
    return res;
  session_set_message_buffer(session, g_msg);
  if (sy_heap_init(g_msg, &heap, 8, 64 << 20, 1024, 0) < 0 || disk_open(&disk, g_msg, "bench", 1, devs, 1, 64, 0) < 0 ||
      disk_create(&disk, session, 64, 0) < 0 || sfpool_init_sized(&pool, g_msg, nullptr, 64, 4) < 0)
    return res;
  int no = -1;
  if (sfile_create_index(&pool, session, 1, -1, &no) < 0) return res;
  C_STORAGE_FILE* f = sfile_acquire(&pool, session, 1, no, FPST_TYPE_TEXT, nullptr);
  if (f == nullptr) return res;
  C_POST_DESC* d = fpst_descriptor(f);
  fpst_set_index_name(d, "BENCH");
  T_FPST_TEXT_WRITER tw;
  if (fpst_text_writer_open(&tw, d, session) < 0) return res;
  bool ok = !bulk || fpst_begin_bulk_in(d, session, 10, &heap, &tw.sink) == 0;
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
  if (ok && (bcache_sync(&w->bcache, session, 1, &n) < 0 || disk_flush_files(&disk, session) < 0)) ok = false;
  fpst_text_writer_close(&tw);
  if (!ok) return res;
  res.index_s = now_s() - t0;
  res.size_bytes = allocated_bytes(dir);
  if (reads) {
    bcache_invalidate(&w->bcache, -1);
    if (!read_ours(d, session, &res)) res.index_s = -1;
  }
  if (res.index_s < 0) fprintf(stderr, "ours: %s\n", g_msg);
  // The process ends here: what it holds goes with it.
  return res;
}

Result run_xapian(bool reads) {
  Result res;
  const std::string dir = g_dir + "/xapian", compact = g_dir + "/xapian-compact";
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(compact);
  try {
    const double t0 = now_s();
    {
      Xapian::WritableDatabase db(dir, Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_NO_SYNC);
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
    }
    if (!sync_dir_files(dir)) return res;
    res.index_s = now_s() - t0;
    {
      Xapian::Database db(dir);
      db.compact(compact);
    }
    res.size_bytes = allocated_bytes(compact);
    if (reads) {
      Xapian::Database db(dir);
      double r0 = now_s();
      for (int32_t term : g_read_terms) {
        const std::string& w = g_corpus->word(term);
        for (Xapian::PostingIterator it = db.postlist_begin(w); it != db.postlist_end(w); ++it) {
          res.read_posts++;
          for (Xapian::PositionIterator p = it.positionlist_begin(); p != it.positionlist_end(); ++p)
            res.read_positions++;
        }
      }
      res.read_s = now_s() - r0;
      r0 = now_s();
      for (int i = 0; i < kReadTerms; i++) {
        auto [x, y] = pair_of(i);
        const std::string &wx = g_corpus->word(x), &wy = g_corpus->word(y);
        Xapian::PostingIterator a = db.postlist_begin(wx), ae = db.postlist_end(wx);
        Xapian::PostingIterator b = db.postlist_begin(wy), be = db.postlist_end(wy);
        while (a != ae && b != be) {
          if (*a == *b) {
            res.common++;
            ++a;
            ++b;
          } else if (*a < *b) {
            a.skip_to(*b);
          } else {
            b.skip_to(*a);
          }
        }
      }
      res.intersect_s = now_s() - r0;
    }
  } catch (const Xapian::Error& e) {
    fprintf(stderr, "xapian: %s\n", e.get_description().c_str());
    res.index_s = -1;
  }
  return res;
}

struct SizeRun {
  int docs;
  int64_t posts;
  Result normal, bulk, xapian, small;  // small: normal mode on a 2 MB cache
};
std::vector<SizeRun> g_runs;

void BM_PostingsVsXapian(benchmark::State& state) {
  SizeRun run;
  run.docs = (int)state.range(0);
  const bool reads = state.range(1) != 0;
  build_corpus(run.docs);
  run.posts = g_posts;
  for (auto _ : state) {
    run.normal = in_child([&] { return run_ours(false, reads); });
    run.bulk = in_child([] { return run_ours(true, false); });
    run.xapian = in_child([&] { return run_xapian(reads); });
    if (reads) run.small = in_child([] { return run_ours(false, true, 2048); });
    if (run.normal.index_s <= 0 || run.bulk.index_s <= 0 || run.xapian.index_s <= 0 ||
        (reads && run.small.index_s <= 0)) {
      state.SkipWithError("run failed");
      return;
    }
    state.SetIterationTime(run.bulk.index_s);
  }
  state.counters["posts"] = (double)run.posts;
  state.counters["normal_per_s"] = (double)run.posts / run.normal.index_s;
  state.counters["bulk_per_s"] = (double)run.posts / run.bulk.index_s;
  state.counters["xapian_per_s"] = (double)run.posts / run.xapian.index_s;
  state.counters["bulk_peak_mb"] = run.bulk.peak_kb / 1024;
  state.counters["normal_peak_mb"] = run.normal.peak_kb / 1024;
  state.counters["xapian_peak_mb"] = run.xapian.peak_kb / 1024;
  g_runs.push_back(run);
}

double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = getenv("TMPDIR");
  std::string t = std::string(tmp != nullptr ? tmp : "/tmp") + "/postings-bench-XXXXXX";
  std::vector<char> b(t.begin(), t.end());
  b.push_back(0);
  if (mkdtemp(b.data()) == nullptr) return 1;
  g_dir = b.data();
  auto* bm = benchmark::RegisterBenchmark("BM_PostingsVsXapian", BM_PostingsVsXapian);
  const char* n = getenv("CORPUS_DOCS");
  if (n != nullptr && atoi(n) > 0)
    bm->Args({atoi(n), 1});
  else
    bm->Args({5000, 0})->Args({20000, 0})->Args({100000, 1});
  bm->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  if (g_runs.empty()) return 1;
  printf("both sides sync once at the end (ours: fdatasync of the segment files; xapian: DB_NO_SYNC, then fdatasync of its files)\n");
  for (const SizeRun& r : g_runs) {
    std::string size = std::to_string(r.docs / 1000) + "k";
    printf("postings %s docs (%lld posts): normal %.0f/s, bulk %.0f/s, xapian %.0f/s\n", size.c_str(),
           (long long)r.posts, r.posts / r.normal.index_s, r.posts / r.bulk.index_s, r.posts / r.xapian.index_s);
    printf("postings_vs_xapian_%s %.2f\n", size.c_str(), ratio(r.xapian.index_s, r.bulk.index_s));
    printf("postings_normal_vs_xapian_%s %.2f\n", size.c_str(), ratio(r.xapian.index_s, r.normal.index_s));
  }
  const SizeRun& big = g_runs.back();
  printf("peak memory: normal %.1f MB, bulk %.1f MB, xapian %.1f MB; size: ours %.1f MB (bulk %.1f MB), xapian compacted %.1f MB\n",
         big.normal.peak_kb / 1024, big.bulk.peak_kb / 1024, big.xapian.peak_kb / 1024, big.normal.size_bytes / 1048576,
         big.bulk.size_bytes / 1048576, big.xapian.size_bytes / 1048576);
  printf("reads: ours %lld posts %lld positions %lld common, xapian %lld posts %lld positions %lld common\n",
         (long long)big.normal.read_posts, (long long)big.normal.read_positions, (long long)big.normal.common,
         (long long)big.xapian.read_posts, (long long)big.xapian.read_positions, (long long)big.xapian.common);
  printf("read: ours %.1f ms, xapian %.1f ms; intersect (%lld posts of both lists): ours %.1f ms, xapian %.1f ms\n",
         big.normal.read_s * 1e3, big.xapian.read_s * 1e3, (long long)big.normal.intersect_posts,
         big.normal.intersect_s * 1e3, big.xapian.intersect_s * 1e3);
  auto same_as_xapian = [&](const Result& r) {
    return r.read_posts == big.xapian.read_posts && r.read_positions == big.xapian.read_positions &&
           r.common == big.xapian.common;
  };
  const bool same = same_as_xapian(big.normal) && same_as_xapian(big.small);
  printf("2 MB cache: read ours %.1f ms, intersect ours %.1f ms\n", big.small.read_s * 1e3,
         big.small.intersect_s * 1e3);
  if (!same) printf("reads differ: the read figures compare different work\n");
  printf("postings_rss_vs_xapian %.2f\n", ratio(big.bulk.peak_kb, big.xapian.peak_kb));
  printf("postings_size_vs_xapian %.2f\n", ratio(big.bulk.size_bytes, big.xapian.size_bytes));
  printf("postings_read_vs_xapian %.2f\n", same ? ratio(big.xapian.read_s, big.normal.read_s) : 0.0);
  printf("intersect_vs_xapian %.2f\n", same ? ratio(big.xapian.intersect_s, big.normal.intersect_s) : 0.0);
  printf("postings_read_vs_xapian_2mb %.2f\n", same ? ratio(big.xapian.read_s, big.small.read_s) : 0.0);
  printf("intersect_vs_xapian_2mb %.2f\n", same ? ratio(big.xapian.intersect_s, big.small.intersect_s) : 0.0);
  return same ? 0 : 1;
}
