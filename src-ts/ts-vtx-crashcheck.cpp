// The crash check of volume transactions.
#include "src-ts/ts-vtx-crashcheck.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-free.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-rec.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-bytes.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

namespace {
const int kPages = 96;
const int kFileNo = 3;
const int kRecords = 40;

// What the child has committed, shared with the parent. The two halves are
// switched by one store of cur after a commit returns; pending is set while
// a commit runs, so the parent accepts either state then.
struct Shared {
  volatile int cur;
  volatile int pending;
  volatile int32_t version[2][kPages];
  volatile int32_t page_id[kPages];
  volatile int32_t record_file;
  volatile int32_t record_version[2][kRecords];
  volatile int32_t record_page[2][kRecords];
  volatile int32_t record_slot[2][kRecords];
};

void fill(uint8_t* page, int32_t pid, int32_t version) {
  sy_put_le32(page, (uint32_t)pid);
  sy_put_le32(page + 4, (uint32_t)version);
  for (int i = 8; i < 4092; i++) page[i] = (uint8_t)(pid * 31 + version * 7 + i);
}

// 1 valid with *version, 0 corrupt.
int decode(const uint8_t* page, int32_t pid, int32_t* version) {
  if ((int32_t)sy_get_le32(page) != pid) return 0;
  *version = (int32_t)sy_get_le32(page + 4);
  for (int i = 8; i < 4092; i++)
    if (page[i] != (uint8_t)(pid * 31 + *version * 7 + i)) return 0;
  return 1;
}

// Record i of version v: 8 to 6007 bytes, so some span two pages.
//   0 int32 index  4 int32 version  8.. pattern of both
int record_length(int i, int32_t v) { return 8 + (int)(((uint32_t)i * 977u + (uint32_t)v * 131u) % 6000u); }

std::string record_bytes(int i, int32_t v) {
  std::string r((size_t)record_length(i, v), 0);
  sy_put_le32(&r[0], (uint32_t)i);
  sy_put_le32(&r[4], (uint32_t)v);
  for (size_t k = 8; k < r.size(); k++) r[k] = (char)(i * 13 + v * 7 + (int)k);
  return r;
}

// 1 valid with *version, 0 corrupt.
int decode_record(const uint8_t* data, int length, int i, int32_t* version) {
  if (length < 8 || (int)sy_get_le32(data) != i) return 0;
  *version = (int32_t)sy_get_le32(data + 4);
  if (length != record_length(i, *version)) return 0;
  for (int k = 8; k < length; k++)
    if (data[k] != (uint8_t)(i * 13 + *version * 7 + k)) return 0;
  return 1;
}

struct Kernel {
  int session = -1;
  char msg[SY_MSG_SIZE] = "";
  bool up = false;
  int start(char* out, const std::string& log) {
    C_CONF* conf = ts_conf();
    static std::string log_path;
    log_path = log;
    conf->sys_log = log_path.c_str();
    conf->sys_log_message = 255;
    conf->sys_log_limit = 0;
    conf->auto_volume_recovery = 1;
    conf->reuse_undo_files = 1;
    conf->max_no_of_segments = 64;
    C_WORKSPACE* w = wsp_current();
    if (hnd_manager_init(out, 8, HND_DEFAULT_RETRY_TIME) < 0) return -1;
    if (oftab_init(out, &w->oftab, 16) < 0) return -1;
    // A small cache, so that pages are written back in the middle of
    // transactions too.
    if (bcache_init(&w->bcache, out, 128, 8, 0, 0) < 0) return -1;
    if (new_session_handle(out, &session) < 0) return -1;
    session_set_message_buffer(session, msg);
    up = true;
    return 0;
  }
  void stop() {
    if (!up) return;
    C_WORKSPACE* w = wsp_current();
    bcache_finalize(&w->bcache);
    oftab_finalize(&w->oftab);
    hnd_manager_free();
    up = false;
  }
};

int put_page(Kernel* k, int vid, int32_t pid, int32_t version) {
  C_BUFFER* f;
  if (bcache_fix_page(&wsp_current()->bcache, k->session, &f, vid, kFileNo, pid, 1) < 0) return -1;
  fill(f->page, pid, version);
  buf_set_dirty(f, 1);
  return bcache_unfix_page(&wsp_current()->bcache, k->session, f);
}

// The records' storage file, opened afresh: a rollback changes its pages
// under the open object, which must not keep what it read before.
C_STORAGE_FILE* reopen_records(C_STORAGE_FILE_POOL* pool, int session, int vid, int file_no, C_STORAGE_FILE* f) {
  if (f) {
    sfpool_release(pool, session, f);
    sfpool_forget(pool, session, vid, file_no);
  }
  return sfpool_get(pool, session, vid, file_no);
}

[[noreturn]] void child_run(Kernel* k, const std::string& conf, Shared* sh, unsigned seed) {
  C_VOLUME_MANAGER m;
  char msg[SY_MSG_SIZE];
  if (volmgr_init(msg, &m, nullptr, nullptr, 0, 4) < 0 || volmgr_attach_volume(msg, &m, "crash", conf.c_str()) < 0) {
    fprintf(stderr, "child: %s\n", msg);
    _exit(2);
  }
  C_VOLUME* v = volmgr_volume(&m, 0);
  C_STORAGE_FILE_POOL pool;
  if (sfpool_init_sized(&pool, msg, nullptr, 64, 8) < 0) _exit(2);
  const int file_no = sh->record_file;
  C_STORAGE_FILE* rf = reopen_records(&pool, k->session, v->id, file_no, nullptr);
  if (!rf) _exit(2);
  std::mt19937 rng(seed);
  int c = sh->cur;
  int32_t next_version = 1;
  for (int i = 0; i < kPages; i++)
    if (sh->version[c][i] >= next_version) next_version = sh->version[c][i] + 1;
  for (int i = 0; i < kRecords; i++)
    if (sh->record_version[c][i] >= next_version) next_version = sh->record_version[c][i] + 1;
  for (;;) {
    if (vol_begin_write(v, k->session) < 0) _exit(3);
    c = sh->cur;
    int32_t work[kPages], rv[kRecords], rp[kRecords], rs[kRecords];
    for (int i = 0; i < kPages; i++) work[i] = sh->version[c][i];
    for (int i = 0; i < kRecords; i++) {
      rv[i] = sh->record_version[c][i];
      rp[i] = sh->record_page[c][i];
      rs[i] = sh->record_slot[c][i];
    }
    int n = 1 + (int)(rng() % 40);
    for (int j = 0; j < n; j++) {
      if (rng() % 3 == 0) {
        int i = (int)(rng() % kRecords);
        int32_t ver = next_version++;
        std::string data = record_bytes(i, ver);
        T_RECORD_ADDR out = {-1, -1};
        if (clob_update(rf, k->session, rp[i], rs[i], data.data(), (int)data.size(), &out) < 0) _exit(7);
        rv[i] = ver;
        rp[i] = out.page_id;
        rs[i] = out.slot;
      } else {
        int i = (int)(rng() % kPages);
        work[i] = next_version++;
        if (put_page(k, v->id, sh->page_id[i], work[i]) < 0) _exit(4);
      }
      if (rng() % 16 == 0) bcache_sync_volume(&wsp_current()->bcache, k->session, v->id);
    }
    if (rng() % 5 == 0) {
      int count;
      if (vol_rollback_write(v, k->session, &count) < 0) _exit(5);
      if (!(rf = reopen_records(&pool, k->session, v->id, file_no, rf))) _exit(8);
      continue;
    }
    for (int i = 0; i < kPages; i++) sh->version[1 - c][i] = work[i];
    for (int i = 0; i < kRecords; i++) {
      sh->record_version[1 - c][i] = rv[i];
      sh->record_page[1 - c][i] = rp[i];
      sh->record_slot[1 - c][i] = rs[i];
    }
    __atomic_store_n(&sh->pending, 1, __ATOMIC_SEQ_CST);
    if (vol_commit_write(v, k->session) < 0) _exit(6);
    __atomic_store_n(&sh->cur, 1 - c, __ATOMIC_SEQ_CST);
    __atomic_store_n(&sh->pending, 0, __ATOMIC_SEQ_CST);
  }
}

// How well the volume matches one of the two states.
struct Match {
  int pages_ok = 0;
  int records_ok = 0;
  int records_corrupt = 0;  // unreadable or broken at the state's address
  int records_other = 0;    // valid, of another version
};

Match match_records(int session, C_STORAGE_FILE* f, Shared* sh, int s) {
  Match m;
  C_MBL mbl;
  if (sy_mbl_init(&mbl, 8, 1 << 16, nullptr) < 0) {
    m.records_corrupt = kRecords;
    return m;
  }
  C_GROW_BUFFER gb;
  sy_growbuf_attach(&gb, &mbl);
  for (int i = 0; i < kRecords; i++) {
    int length = -1;
    int32_t ver = -1;
    if (!f || clob_read(f, session, sh->record_page[s][i], sh->record_slot[s][i], &gb, &length) != 0 ||
        !decode_record((const uint8_t*)gb.data, length, i, &ver))
      m.records_corrupt++;
    else if (ver == sh->record_version[s][i])
      m.records_ok++;
    else
      m.records_other++;
  }
  sy_growbuf_detach(&gb);
  sy_mbl_finalize(&mbl);
  return m;
}

// 1 when the free-size list of the records' file agrees with its pages.
int free_list_sound(int session, C_STORAGE_FILE* f) {
  if (!f) return 0;
  std::vector<char> text(1 << 16);
  int len = 0;
  if (sfile_format_free_pages(f, session, text.data(), text.size(), &len) < 0) return 0;
  return strstr(text.data(), "Free size mismatch = 0\n") != nullptr;
}

// Attaches, checks every page and record, detaches. Counts into out.
int check(char* msg, Kernel* k, const std::string& conf, Shared* sh, T_CRASH_RESULT* out) {
  C_VOLUME_MANAGER m;
  if (volmgr_init(msg, &m, nullptr, nullptr, 0, 4) < 0) return -1;
  if (volmgr_attach_volume(msg, &m, "crash", conf.c_str()) < 0) {
    char inner[SY_MSG_SIZE];
    volmgr_finalize(inner, &m);
    return -1;
  }
  C_VOLUME* v = volmgr_volume(&m, 0);
  int consistent = 0;
  voltx_is_consistent(&v->tx, msg, &consistent);
  int c = sh->cur, pending = sh->pending;
  int valid = 0;
  Match a, b;
  for (int i = 0; i < kPages; i++) {
    uint8_t page[4096];
    if (disk_read_page(&v->disk, k->session, sh->page_id[i], page) < 0) return -1;
    int32_t ver;
    if (!decode(page, sh->page_id[i], &ver)) continue;
    valid++;
    if (ver == sh->version[c][i]) a.pages_ok++;
    if (pending && ver == sh->version[1 - c][i]) b.pages_ok++;
  }
  C_STORAGE_FILE_POOL pool;
  if (sfpool_init_sized(&pool, msg, nullptr, 64, 8) < 0) return -1;
  C_STORAGE_FILE* rf = sfpool_get(&pool, k->session, v->id, sh->record_file);
  Match ra = match_records(k->session, rf, sh, c);
  a.records_ok = ra.records_ok;
  a.records_corrupt = ra.records_corrupt;
  a.records_other = ra.records_other;
  bool whole_a = a.pages_ok == kPages && a.records_ok == kRecords;
  if (pending && !whole_a) {
    Match rb = match_records(k->session, rf, sh, 1 - c);
    b.records_ok = rb.records_ok;
    b.records_corrupt = rb.records_corrupt;
    b.records_other = rb.records_other;
  }
  bool whole_b = pending && b.pages_ok == kPages && b.records_ok == kRecords;
  int free_ok = free_list_sound(k->session, rf);
  if (rf) sfpool_release(&pool, k->session, rf);
  sfpool_finalize(&pool);

  const Match& best = whole_a || !pending || a.pages_ok + a.records_ok >= b.pages_ok + b.records_ok ? a : b;
  out->corrupt += kPages - valid;
  out->corrupt += best.records_corrupt;
  out->corrupt_records += best.records_corrupt;
  if (!free_ok) {
    out->corrupt++;
    out->corrupt_records++;
  }
  if (!consistent || !(whole_a || whole_b)) {
    int lost_pages = valid - best.pages_ok;
    int lost = lost_pages + best.records_other;
    out->lost += lost > 0 ? lost : (!consistent ? 1 : 0);
    out->lost_records += best.records_other;
    if (getenv("TQV_CRASH_DEBUG"))
      fprintf(stderr, "mismatch: consistent=%d pending=%d pages a=%d b=%d valid=%d records a=%d b=%d corrupt=%d\n",
              consistent, pending, a.pages_ok, b.pages_ok, valid, a.records_ok, b.records_ok, best.records_corrupt);
  }
  // Adopt the state found, so that the next child starts from it.
  if (!whole_a && whole_b) sh->cur = 1 - c;
  sh->pending = 0;
  return volmgr_finalize(msg, &m);
}
}  // namespace

int vtx_crash_check(char* msg, const char* dir, int cycles, unsigned seed, T_CRASH_RESULT* out) {
  memset(out, 0, sizeof *out);
  std::string root = std::string(dir) + "/crash-XXXXXX";
  std::vector<char> b(root.begin(), root.end());
  b.push_back(0);
  if (!mkdtemp(b.data())) return sy_msg(msg, "cannot create a folder under '%s'.", dir);
  root = b.data();
  std::string vol = root + "/vol", log = root + "/log", conf = root + "/crash.conf";
  mkdir(vol.c_str(), 0700);
  mkdir(log.c_str(), 0700);
  FILE* f = fopen(conf.c_str(), "w");
  if (!f) return sy_msg(msg, "cannot write '%s'.", conf.c_str());
  fprintf(f, "VOLUME_DEVICE = \"%s\"\nLOG_DEVICE = \"%s\"\nZERO_SEGMENT_SIZE = 4 MB\n", vol.c_str(), log.c_str());
  fclose(f);

  Shared* sh = (Shared*)mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (sh == MAP_FAILED) return sy_msg(msg, "cannot map shared memory.");
  memset((void*)sh, 0, sizeof(Shared));

  Kernel k;
  std::string kernel_log = root + "/kernel.log";
  int rc = k.start(msg, kernel_log);
  if (rc == 0) {
    // The volume and its pages, committed once.
    C_VOLUME_MANAGER m;
    rc = volmgr_init(msg, &m, nullptr, nullptr, 0, 4);
    if (rc == 0) rc = volmgr_attach_volume(msg, &m, "crash", conf.c_str());
    C_VOLUME* v = rc == 0 ? volmgr_volume(&m, 0) : nullptr;
    if (rc == 0) rc = vol_create(v, k.session, 0);
    if (rc == 0) rc = vol_begin_write(v, k.session);
    for (int i = 0; rc == 0 && i < kPages; i++) {
      int pid;
      rc = disk_alloc_page(&v->disk, k.session, kFileNo, -1, &pid);
      if (rc == 0) rc = put_page(&k, v->id, pid, 0);
      sh->page_id[i] = pid;
    }
    C_STORAGE_FILE_POOL pool;
    bool pool_up = rc == 0 && sfpool_init_sized(&pool, msg, nullptr, 64, 8) == 0;
    if (rc == 0 && !pool_up) rc = -1;
    int file_no = -1;
    if (rc == 0) rc = sfile_create_by_no(&pool, k.session, v->id, -1, &file_no);
    C_STORAGE_FILE* rf = rc == 0 ? sfpool_get(&pool, k.session, v->id, file_no) : nullptr;
    if (rc == 0 && !rf) rc = -1;
    sh->record_file = file_no;
    for (int i = 0; rc == 0 && i < kRecords; i++) {
      std::string data = record_bytes(i, 0);
      T_RECORD_ADDR a = {-1, -1};
      rc = clob_insert(rf, k.session, data.data(), (int)data.size(), &a);
      sh->record_version[0][i] = 0;
      sh->record_page[0][i] = a.page_id;
      sh->record_slot[0][i] = a.slot;
    }
    if (rf) sfpool_release(&pool, k.session, rf);
    if (pool_up) sfpool_finalize(&pool);
    if (rc == 0) rc = vol_commit_write(v, k.session);
    if (rc < 0 && !msg[0]) snprintf(msg, SY_MSG_SIZE, "%s", k.msg);
    char inner[SY_MSG_SIZE];
    if (volmgr_finalize(inner, &m) < 0 && rc == 0) rc = sy_msg(msg, "%s", inner);
  }
  std::mt19937 rng(seed);
  for (int cycle = 0; rc == 0 && cycle < cycles; cycle++) {
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
      rc = sy_msg(msg, "cannot fork.");
      break;
    }
    if (child == 0) child_run(&k, conf, sh, rng());
    sy_sleep_ms(2 + (int)(rng() % 60));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) {
      rc = sy_msg(msg, "the writer stopped by itself (exit %d) in cycle %d.", WEXITSTATUS(status), cycle);
      break;
    }
    size_t before = 0;
    {
      struct stat st;
      if (stat(kernel_log.c_str(), &st) == 0) before = (size_t)st.st_size;
    }
    if (check(msg, &k, conf, sh, out) < 0) {
      rc = -1;
      break;
    }
    FILE* lf = fopen(kernel_log.c_str(), "rb");
    if (lf) {
      std::string text;
      fseek(lf, (long)before, SEEK_SET);
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, lf)) > 0) text.append(buf, n);
      fclose(lf);
      if (text.find("recovered).") != std::string::npos) out->recovered_cycles++;
    }
    out->cycles++;
  }
  k.stop();
  munmap((void*)sh, sizeof(Shared));
  if (rc == 0) {
    std::string cmd = "rm -rf '" + root + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  return rc;
}
