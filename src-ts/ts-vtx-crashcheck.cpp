// The crash check of volume transactions: the cycles of kills.
#include "src-ts/ts-vtx-crashcheck.h"

#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-vtx-crashmodel.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-clock.h"
#include "sys/sy-file-seam.h"
#include "sys/sy-lost-writes.h"
#include "sys/sy-msg.h"

namespace {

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

int64_t now_us() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// A child that journals its writes when asked to, then runs fn; the parent
// gets its pid.
template <class Fn>
pid_t spawn(char* msg, const std::string& journal, Fn fn) {
  fflush(nullptr);
  pid_t child = fork();
  if (child < 0) {
    sy_msg(msg, "cannot fork.");
    return -1;
  }
  if (child == 0) {
    char inner[SY_MSG_SIZE];
    if (!journal.empty() && sy_lost_writes_start(inner, journal.c_str()) < 0) {
      fprintf(stderr, "%s\n", inner);
      _exit(2);
    }
    fn();
    _exit(0);
  }
  return child;
}

// Kills the child after delay_ms (unless it ended first); 1 when it was
// killed, 0 when it ended with status 0, -1 when it ended otherwise.
int kill_after(pid_t child, int delay_ms, int* status) {
  int64_t end = now_us() + (int64_t)delay_ms * 1000;
  while (now_us() < end) {
    if (waitpid(child, status, WNOHANG) == child) return WIFEXITED(*status) && WEXITSTATUS(*status) == 0 ? 0 : -1;
    sy_sleep_ms(1);
  }
  kill(child, SIGKILL);
  waitpid(child, status, 0);
  if (WIFSIGNALED(*status)) return 1;
  return WIFEXITED(*status) && WEXITSTATUS(*status) == 0 ? 0 : -1;
}

// Takes away what the killed process's journal says it never forced.
int drop_lost(char* msg, const std::string& journal, std::mt19937* rng, T_CRASH_RESULT* out) {
  if (journal.empty()) return 0;
  int how = (int)((*rng)() % 3);
  T_LOST_WRITES_RESULT lw;
  if (sy_lost_writes_drop(msg, journal.c_str(), how, (unsigned)(*rng)(), &lw) < 0) return -1;
  out->dropped_blocks += lw.blocks_dropped;
  if (getenv("TQV_CRASH_DEBUG"))
    fprintf(stderr, "crash check: lost writes (%d) of %d files: %d blocks dropped, %d kept\n", how, lw.files,
            lw.blocks_dropped, lw.blocks_kept);
  unlink(journal.c_str());
  return 0;
}

// A recovery: attaches the volume of conf (which recovers it) and detaches.
[[noreturn]] void recover_and_leave(const std::string& conf) {
  C_VOLUME_MANAGER m;
  char inner[SY_MSG_SIZE];
  if (volmgr_init(inner, &m, nullptr, nullptr, 0, 4) < 0 || volmgr_attach_volume(inner, &m, "crash", conf.c_str()) < 0) {
    fprintf(stderr, "crash recovery: %s\n", inner);
    _exit(2);
  }
  volmgr_finalize(inner, &m);
  _exit(0);
}

// A replayed recovery dies right before its kill_at-th write or force of a
// stored file: a seam observer in front of the lost-write journal's.
const T_FILE_SEAM* g_journal_seam;
long g_file_events, g_kill_at;
void count_event() {
  if (++g_file_events == g_kill_at) _exit(9);
}
void counted_write(void* ctx, int fd, int64_t offset, int64_t size) {
  count_event();
  g_journal_seam->before_write(ctx, fd, offset, size);
}
void counted_sync(void* ctx, int fd) {
  count_event();
  g_journal_seam->before_sync(ctx, fd);
}
T_FILE_SEAM g_counting_seam = {counted_write, counted_sync, nullptr, nullptr};

// The stages that TQV_CRASH_KEEP asks for (see ts-vtx-crashcheck.h): the
// journal is copied before its lost writes are taken away, the volume and
// logs after.
const char* keep_folder() { return getenv("TQV_CRASH_KEEP"); }

std::string stage_path(const std::string& root, int stage) { return root + "/stage-" + std::to_string(stage); }

void keep_journal(const std::string& root, int stage, const std::string& journal) {
  if (!keep_folder()) return;
  std::error_code e;
  std::filesystem::remove_all(stage_path(root, stage), e);
  std::filesystem::create_directories(stage_path(root, stage), e);
  if (!journal.empty()) std::filesystem::copy_file(journal, stage_path(root, stage) + "/journal", e);
}

void copy_volume(const std::string& from, const std::string& to, std::error_code& e) {
  for (const char* part : {"/vol", "/log"}) {
    std::filesystem::copy(from + part, to + part, std::filesystem::copy_options::recursive, e);
    if (e) return;
  }
}

void keep_volume(const std::string& root, int stage) {
  if (!keep_folder()) return;
  std::error_code e;
  copy_volume(root, stage_path(root, stage), e);
  if (e) fprintf(stderr, "crash check: cannot keep stage %d (%s).\n", stage, e.message().c_str());
}

void forget_stages(const std::string& root) {
  if (!keep_folder()) return;
  std::error_code e;
  for (int stage = 0; std::filesystem::exists(stage_path(root, stage), e); stage++)
    std::filesystem::remove_all(stage_path(root, stage), e);
}

void keep_failure(const std::string& root, unsigned seed, int cycle, const T_CRASH_SHARED* model) {
  if (!keep_folder()) return;
  std::string to = std::string(keep_folder()) + "/fail-" + std::to_string(seed) + "-" + std::to_string(cycle);
  std::error_code e;
  std::filesystem::remove_all(to, e);
  std::filesystem::create_directories(to, e);
  for (int stage = 0; !e && std::filesystem::exists(stage_path(root, stage), e); stage++)
    std::filesystem::copy(stage_path(root, stage), stage_path(to, stage), std::filesystem::copy_options::recursive, e);
  FILE* f = fopen((to + "/model").c_str(), "wb");
  if (f) {
    if (fwrite(model, sizeof *model, 1, f) != 1) e = std::make_error_code(std::errc::io_error);
    fclose(f);
  }
  if (e || !f)
    fprintf(stderr, "crash check: cannot keep cycle %d in %s.\n", cycle, to.c_str());
  else
    fprintf(stderr, "crash check: cycle %d kept in %s.\n", cycle, to.c_str());
}

int remove_one(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

int remove_tree(const std::string& path) { return nftw(path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS); }

// A fresh volume and model in place of one that a fault spoilt, so that
// each cycle's figures stand for that cycle.
int start_over(char* msg, Kernel* k, const std::string& vol, const std::string& log, const std::string& conf,
               T_CRASH_SHARED* sh) {
  remove_tree(vol);
  remove_tree(log);
  mkdir(vol.c_str(), 0700);
  mkdir(log.c_str(), 0700);
  return crash_create(msg, k->session, conf.c_str(), sh);
}

// A fresh folder under dir with vol/, log/ and the configuration that
// names them; "" with the message when it cannot be made.
std::string make_root(char* msg, const char* dir, std::string* conf) {
  std::string root = std::string(dir) + "/crash-XXXXXX";
  std::vector<char> b(root.begin(), root.end());
  b.push_back(0);
  if (!mkdtemp(b.data())) {
    sy_msg(msg, "cannot create a folder under '%s'.", dir);
    return "";
  }
  root = b.data();
  std::string vol = root + "/vol", log = root + "/log";
  *conf = root + "/crash.conf";
  mkdir(vol.c_str(), 0700);
  mkdir(log.c_str(), 0700);
  FILE* f = fopen(conf->c_str(), "w");
  if (!f) {
    sy_msg(msg, "cannot write '%s'.", conf->c_str());
    return "";
  }
  fprintf(f, "VOLUME_DEVICE = \"%s\"\nLOG_DEVICE = \"%s\"\nZERO_SEGMENT_SIZE = 4 MB\n", vol.c_str(), log.c_str());
  fclose(f);
  return root;
}

T_CRASH_SHARED* map_model() {
  void* p = mmap(nullptr, sizeof(T_CRASH_SHARED), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : (T_CRASH_SHARED*)p;
}

}  // namespace

int vtx_crash_check(char* msg, const char* dir, int cycles, unsigned seed, const T_CRASH_OPTIONS* options,
                    T_CRASH_RESULT* out) {
  memset(out, 0, sizeof *out);
  std::string conf;
  std::string root = make_root(msg, dir, &conf);
  if (root.empty()) return -1;
  std::string vol = root + "/vol", log = root + "/log";
  std::string journal = options->lost_writes ? root + "/writes.journal" : std::string();
  T_CRASH_SHARED* sh = map_model();
  if (!sh) return sy_msg(msg, "cannot map shared memory.");

  Kernel k;
  std::string kernel_log = root + "/kernel.log";
  int rc = k.start(msg, kernel_log);
  if (rc == 0) rc = crash_create(msg, k.session, conf.c_str(), sh);
  std::mt19937 rng(seed);
  // How long a recovery that ran to its end took, so that kills of
  // recoveries fall inside them.
  int recovery_ms = 20;
  for (int cycle = 0; rc == 0 && cycle < cycles; cycle++) {
    size_t log_before = 0;
    struct stat st;
    if (stat(kernel_log.c_str(), &st) == 0) log_before = (size_t)st.st_size;
    unsigned child_seed = (unsigned)rng();
    int workload = options->workload;
    __atomic_store_n(&sh->ready, 0, __ATOMIC_SEQ_CST);
    pid_t child = spawn(msg, journal, [&] { crash_writer_run(k.session, conf.c_str(), sh, child_seed, workload); });
    if (child < 0) {
      rc = -1;
      break;
    }
    int status = 0;
    // The kill falls into the writer's transactions, not into its start.
    for (int waited = 0; !__atomic_load_n(&sh->ready, __ATOMIC_SEQ_CST) && waited < 60000; waited++) {
      if (waitpid(child, &status, WNOHANG) == child) break;
      sy_sleep_ms(1);
    }
    if (kill_after(child, 2 + (int)(rng() % 60), &status) != 1) {
      // Its reason is on standard error. A writer fails on a volume that
      // a fault spoilt in a way the check did not see, or on a fault of
      // its own making: either way the cycle counts as corrupt.
      fprintf(stderr, "crash check: the writer stopped by itself (status %d) in cycle %d.\n", status, cycle);
      // What spoilt the volume is the cycle before, whose stages are still there.
      keep_failure(root, seed, cycle, sh);
      out->corrupt++;
      out->corrupt_other++;
      out->cycles++;
      if ((rc = start_over(msg, &k, vol, log, conf, sh)) < 0) break;
      continue;
    }
    forget_stages(root);
    keep_journal(root, 0, journal);
    if ((rc = drop_lost(msg, journal, &rng, out)) < 0) break;
    keep_volume(root, 0);
    int recoveries = options->recovery_kills ? (int)(rng() % 3) : 0;
    for (int r = 0; rc == 0 && r < recoveries; r++) {
      int64_t began = now_us();
      pid_t rec = spawn(msg, journal, [&] { recover_and_leave(conf); });
      if (rec < 0) {
        rc = -1;
        break;
      }
      int delay = (int)(rng() % (unsigned)(recovery_ms + recovery_ms / 2 + 1));
      int killed = kill_after(rec, delay, &status);
      if (getenv("TQV_CRASH_DEBUG"))
        fprintf(stderr, "crash check: cycle %d, recovery %d %s after %d ms.\n", cycle, r,
                killed == 1 ? "killed" : killed == 0 ? "ended" : "failed", delay);
      if (killed < 0) {
        // The parent's attach below tells what the recovery left.
        fprintf(stderr, "crash check: a recovery failed (status %d) in cycle %d.\n", status, cycle);
        break;
      }
      if (killed == 0) {
        int took = (int)((now_us() - began) / 1000);
        recovery_ms = (recovery_ms * 3 + (took > 1 ? took : 1)) / 4;
        // The power may fail right after a recovery that ran to its end
        // too: what it did not force is as easily lost.
        keep_journal(root, r + 1, journal);
        rc = drop_lost(msg, journal, &rng, out);
        keep_volume(root, r + 1);
        break;
      }
      out->recovery_kills++;
      keep_journal(root, r + 1, journal);
      rc = drop_lost(msg, journal, &rng, out);
      keep_volume(root, r + 1);
    }
    if (rc < 0) break;
    int lost = out->lost, corrupt = out->corrupt;
    T_CRASH_SHARED model = *sh;  // the verdict adopts what it finds
    if (crash_verify(msg, k.session, conf.c_str(), sh, workload, out) < 0) {
      rc = -1;
      break;
    }
    FILE* lf = fopen(kernel_log.c_str(), "rb");
    if (lf) {
      std::string text;
      fseek(lf, (long)log_before, SEEK_SET);
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, lf)) > 0) text.append(buf, n);
      fclose(lf);
      if (text.find("recovered).") != std::string::npos) out->recovered_cycles++;
    }
    out->cycles++;
    if (out->lost != lost || out->corrupt != corrupt) {
      fprintf(stderr, "crash check: cycle %d of seed %u ends with %d lost, %d corrupt.\n", cycle, seed,
              out->lost - lost, out->corrupt - corrupt);
      keep_failure(root, seed, cycle, &model);
      if (start_over(msg, &k, vol, log, conf, sh) < 0) rc = -1;
    }
  }
  k.stop();
  munmap((void*)sh, sizeof(T_CRASH_SHARED));
  if (rc == 0) remove_tree(root);
  return rc;
}

int vtx_crash_replay(char* msg, const char* dir, const char* kept, int stage, long kill_at, T_CRASH_REPLAY* out) {
  memset(out, 0, sizeof *out);
  std::string conf;
  std::string root = make_root(msg, dir, &conf);
  if (root.empty()) return -1;
  std::error_code e;
  std::filesystem::remove_all(root + "/vol", e);
  std::filesystem::remove_all(root + "/log", e);
  copy_volume(stage_path(kept, stage), root, e);
  if (e) return sy_msg(msg, "cannot copy stage %d of '%s' (%s).", stage, kept, e.message().c_str());
  T_CRASH_SHARED* sh = map_model();
  if (!sh) return sy_msg(msg, "cannot map shared memory.");
  FILE* f = fopen((std::string(kept) + "/model").c_str(), "rb");
  bool read = f && fread((void*)sh, sizeof *sh, 1, f) == 1;
  if (f) fclose(f);
  if (!read) {
    munmap((void*)sh, sizeof *sh);
    return sy_msg(msg, "cannot read the model of '%s'.", kept);
  }
  Kernel k;
  int rc = k.start(msg, root + "/kernel.log");
  if (rc == 0 && kill_at > 0) {
    std::string journal = root + "/writes.journal";
    pid_t rec = spawn(msg, journal, [&] {
      g_journal_seam = g_sy_file_seam;
      g_counting_seam.ctx = g_journal_seam->ctx;
      g_kill_at = kill_at;
      sy_seam_install(&g_counting_seam);
      recover_and_leave(conf);
    });
    int status = 0;
    if (rec < 0 || waitpid(rec, &status, 0) != rec) rc = -1;
    out->killed = rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 9;
    T_LOST_WRITES_RESULT lw;
    if (rc == 0 && out->killed && sy_lost_writes_drop(msg, journal.c_str(), SY_LOST_ALL, 0, &lw) < 0) rc = -1;
    if (out->killed) out->dropped_blocks = lw.blocks_dropped;
  }
  if (rc == 0) rc = crash_verify(msg, k.session, conf.c_str(), sh, 1, &out->result);
  k.stop();
  munmap((void*)sh, sizeof *sh);
  if (rc == 0) remove_tree(root);
  return rc;
}
