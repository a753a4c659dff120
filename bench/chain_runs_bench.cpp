// Writing a posting list of 1000 full chain pages in runs (15 blocks of 64
// pages and 40 single pages) through the real storage seam of an index on
// a volume in a private temporary folder, and giving it back: pages built
// in private images and written straight to the disk, against every page
// through the buffer cache (the seam's straight writes switched off). Each
// iteration ends with a cache synchronisation, so both pay for their disk
// writes. Counter: pages per second.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

constexpr int kPages = 1000;

[[noreturn]] void fail(const char* what, const char* msg) {
  fprintf(stderr, "%s: %s\n", what, msg);
  exit(1);
}

// An index storage file on a fresh 64 MB volume, cache of 16 MB.
struct IndexVolume {
  char msg[SY_MSG_SIZE] = "";
  std::string dir;
  const char* devs[1] = {nullptr};
  C_WORKSPACE* w = wsp_current();
  C_DISK disk{};
  C_STORAGE_FILE_POOL pool{};
  int session = 0, index_no = -1;
  C_STORAGE_FILE* file = nullptr;
  T_FPST_STORE store{};
  T_FPST_INDEX ix{};

  IndexVolume() {
    char tmpl[] = "/tmp/chain-runs-bench-XXXXXX";
    if (!mkdtemp(tmpl)) fail("mkdtemp", "failed");
    dir = tmpl;
    devs[0] = dir.c_str();
    ts_conf()->sys_log_message = 0;
    if (hnd_manager_init(msg, 8, HND_DEFAULT_RETRY_TIME) < 0 || oftab_init(msg, &w->oftab, 16) < 0 ||
        bcache_init(&w->bcache, msg, 16 * 1024, 32, 0, 0) < 0 || new_session_handle(msg, &session) < 0)
      fail("kernel", msg);
    session_set_message_buffer(session, msg);
    if (disk_open(&disk, msg, "vol", 1, devs, 1, 64, 0) < 0 || disk_create(&disk, session, 64, 0) < 0 ||
        sfpool_init_sized(&pool, msg, nullptr, 8000, 32) < 0 ||
        sfile_create_index(&pool, session, disk.volume_id, -1, &index_no) < 0)
      fail("volume", msg);
    file = sfile_acquire(&pool, session, disk.volume_id, index_no, FPST_TYPE_ROWID, nullptr);
    if (!file) fail("acquire", msg);
    fpst_set_index_name(fpst_descriptor(file), "BENCH");
    if (fpst_store_bind(&store, file, session, &ix) < 0) fail("bind", msg);
  }
  ~IndexVolume() {
    sfile_release(&pool, session, file);
    sfpool_finalize(&pool);
    bcache_invalidate(&w->bcache, disk.volume_id);
    disk_close(&disk);
    bcache_finalize(&w->bcache);
    oftab_finalize(&w->oftab);
    hnd_manager_free();
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir.c_str());
  }
};

void write_list(benchmark::State& state, bool straight) {
  IndexVolume v;
  T_FPST_EXTENTS ext = *v.ix.extents;
  if (!straight) ext.alloc_page = nullptr, ext.new_image = nullptr, ext.free_image = nullptr, ext.write_image = nullptr;
  std::vector<uint8_t> data((size_t)kPages * FPST_AREA_SIZE);
  for (size_t j = 0; j < data.size(); j++) data[j] = (uint8_t)(j * 7);
  for (int i = 0; i < kPages; i++) sy_put_be32(&data[(size_t)i * FPST_AREA_SIZE], 0x80000000u | (10u * i));
  for (auto _ : state) {
    T_POST_HEAD head;
    if (fpst_write_runs(&v.ix.pages, &ext, v.msg, data.data(), (int)data.size(), &head) < 0) fail("write", v.msg);
    int n = 0;
    if (bcache_sync(&v.w->bcache, v.session, v.disk.volume_id, &n) < 0) fail("sync", v.msg);
    state.PauseTiming();
    if (fpst_free_key_chain(&v.ix.pages, v.msg, head, 0) < 0) fail("free", v.msg);
    if (bcache_sync(&v.w->bcache, v.session, v.disk.volume_id, &n) < 0) fail("sync", v.msg);
    state.ResumeTiming();
  }
  state.counters["pages_per_s"] =
      benchmark::Counter((double)kPages * (double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_RunsStraight(benchmark::State& state) { write_list(state, true); }
void BM_RunsThroughCache(benchmark::State& state) { write_list(state, false); }

BENCHMARK(BM_RunsStraight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunsThroughCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
