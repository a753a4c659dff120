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
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-bytes.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

namespace {
const int kPages = 96;
const int kFileNo = 3;

// What the child has committed, shared with the parent. The two arrays are
// switched by one store of cur after a commit returns; pending is set while
// a commit runs, so the parent accepts either state then.
struct Shared {
  volatile int cur;
  volatile int pending;
  volatile int32_t version[2][kPages];
  volatile int32_t page_id[kPages];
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

[[noreturn]] void child_run(Kernel* k, const std::string& conf, Shared* sh, unsigned seed) {
  C_VOLUME_MANAGER m;
  char msg[SY_MSG_SIZE];
  if (volmgr_init(msg, &m, nullptr, nullptr, 0, 4) < 0 || volmgr_attach_volume(msg, &m, "crash", conf.c_str()) < 0) {
    fprintf(stderr, "child: %s\n", msg);
    _exit(2);
  }
  C_VOLUME* v = volmgr_volume(&m, 0);
  std::mt19937 rng(seed);
  int32_t next_version = sh->version[sh->cur][0] + 1;
  for (int i = 0; i < kPages; i++)
    if (sh->version[sh->cur][i] >= next_version) next_version = sh->version[sh->cur][i] + 1;
  for (;;) {
    if (vol_begin_write(v, k->session) < 0) _exit(3);
    int32_t work[kPages];
    int c = sh->cur;
    for (int i = 0; i < kPages; i++) work[i] = sh->version[c][i];
    int n = 1 + (int)(rng() % 40);
    for (int j = 0; j < n; j++) {
      int i = (int)(rng() % kPages);
      work[i] = next_version++;
      if (put_page(k, v->id, sh->page_id[i], work[i]) < 0) _exit(4);
      if (rng() % 16 == 0) bcache_sync_volume(&wsp_current()->bcache, k->session, v->id);
    }
    if (rng() % 5 == 0) {
      int count;
      if (vol_rollback_write(v, k->session, &count) < 0) _exit(5);
      continue;
    }
    for (int i = 0; i < kPages; i++) sh->version[1 - c][i] = work[i];
    __atomic_store_n(&sh->pending, 1, __ATOMIC_SEQ_CST);
    if (vol_commit_write(v, k->session) < 0) _exit(6);
    __atomic_store_n(&sh->cur, 1 - c, __ATOMIC_SEQ_CST);
    __atomic_store_n(&sh->pending, 0, __ATOMIC_SEQ_CST);
  }
}

// Attaches, checks every page, detaches. Counts into out.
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
  int match_a = 0, match_b = 0, valid = 0;
  for (int i = 0; i < kPages; i++) {
    uint8_t page[4096];
    if (disk_read_page(&v->disk, k->session, sh->page_id[i], page) < 0) return -1;
    int32_t ver;
    if (!decode(page, sh->page_id[i], &ver)) {
      out->corrupt++;
      continue;
    }
    valid++;
    if (ver == sh->version[c][i]) match_a++;
    if (pending && ver == sh->version[1 - c][i]) match_b++;
  }
  if (!consistent || (match_a != kPages && !(pending && match_b == kPages))) {
    if (getenv("TQV_CRASH_DEBUG"))
      fprintf(stderr, "mismatch: consistent=%d pending=%d a=%d b=%d valid=%d\n", consistent, pending, match_a,
              match_b, valid);
    int off = kPages - (match_a > match_b ? match_a : match_b);
    int missing = off - (kPages - valid);
    out->lost += missing > 0 ? missing : (!consistent ? 1 : 0);
  }
  // Adopt the state found, so that the next child starts from it.
  if (pending && match_b == kPages) {
    sh->cur = 1 - c;
  }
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
