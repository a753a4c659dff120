// Truncate killed at random moments: a child process truncates a table over
// and over, inside write transactions (each then refills the table) and
// outside them, until it is killed with SIGKILL; the parent attaches the
// volume (recovering it) and finds the table either as it was before the
// truncate that was cut or as the new empty one, never neither: it loads,
// every index file opens, and its records are those of one generation.
//
// TQV_TRUNC_CRASH_CYCLES sets the number of cycles (default 12);
// TQV_TRUNC_CRASH_SEED the seed.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-bcache.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftab.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2-int.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-buf-grow.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-logset_test-util.h"
#include "tests/src-ts/ts-table_crash_fixture.h"
#include "tests/tqv-test-kill.h"

namespace {

const char* const kNames[] = {"id", "title", "body", "day", "raw"};
const char* const kTypes[] = {"INT32 PRIMARY", "STRING", "TEXT", "DATE META", "BLOB NULL"};
const int kFieldCount = 5;

// What the child last made stand, for the parent's check.
struct Shared {
  int ready;
  int generation;   // of the records the table holds
  int count;        // how many
  int phase;        // 0 settled; 1 a truncate outside a transaction; 2 a commit
  int next_generation;
  int next_count;   // what the table holds once the phase's work stands
  int no_tx_truncates;
  int tx_truncates;
};

std::string record_text(int generation, int i) {
  return "g" + std::to_string(generation) + " r" + std::to_string(i) + std::string(40 + i % 7 * 60, 'x');
}

class TruncateCrash : public TableCrashFixture<Shared> {
 protected:
  TruncateCrash() : TableCrashFixture("trunc-crash", 16) {}

  static int fill(int session, int vid, int generation, int n) {
    C_STORAGE_FILE* t = nullptr;
    if (ftbl_acquire_table(session, vid, "T", &t) < 0) return -1;
    int r = 0;
    for (int i = 0; r == 0 && i < n; i++) {
      std::string rec = record_text(generation, i);
      int32_t rowid = -1, stored = 0;
      r = aclb_insert(t, session, rec.data(), (int)rec.size(), nullptr, &rowid, &stored);
    }
    ftbl_release_table(session, t);
    return r;
  }

  [[noreturn]] static void child(int session, const std::string& conf, Shared* sh, unsigned seed) {
    char* msg = session_message_buffer(session);
    Attached a;
    if (a.open(msg, conf) < 0) {
      fprintf(stderr, "truncate writer: %s\n", msg);
      _exit(2);
    }
    std::mt19937 rng(seed);
    int vid = a.v->id;
    __atomic_store_n(&sh->ready, 1, __ATOMIC_SEQ_CST);
    for (;;) {
      bool tx = rng() % 2 == 0;
      int gen = sh->generation + 1, n = 1 + (int)(rng() % 30), former = -1;
      if (tx) {
        if (vol_begin_write(a.v, session) < 0) break;
        if (ftbl_truncate_table(session, vid, "T", &former) < 0 || former != sh->count) break;
        if (fill(session, vid, gen, n) < 0) break;
        sh->next_generation = gen;
        sh->next_count = n;
        __atomic_store_n(&sh->phase, 2, __ATOMIC_SEQ_CST);
        if (vol_commit_write(a.v, session) < 0) break;
        sh->tx_truncates++;
      } else {
        sh->next_generation = sh->generation;
        sh->next_count = 0;
        __atomic_store_n(&sh->phase, 1, __ATOMIC_SEQ_CST);
        if (ftbl_truncate_table(session, vid, "T", &former) < 0 || former != sh->count) break;
        if (bcache_sync_volume(&wsp_current()->bcache, session, vid) < 0) break;
        sh->no_tx_truncates++;
      }
      sh->generation = sh->next_generation;
      sh->count = sh->next_count;
      __atomic_store_n(&sh->phase, 0, __ATOMIC_SEQ_CST);
    }
    fprintf(stderr, "truncate writer: %s\n", msg);
    _exit(3);
  }

  // The table after recovery; 0 with the state written back to sh, or a
  // description of what is wrong.
  std::string verify() {
    Attached a;
    if (a.open(msg_, conf_) < 0) return std::string("attach: ") + msg_;
    std::string bad = check(a.v->id);
    a.close();
    return bad;
  }
  std::string check(int vid) {
    C_STORAGE_FILE* t = nullptr;
    if (ftbl_acquire_table(session_, vid, "T", &t) < 0) return std::string("table gone: ") + msg_;
    C_TABLE_SCHEMA* s = ftbl_schema(t);
    std::string bad;
    if (s->declared_count != kFieldCount) bad = "field count " + std::to_string(s->declared_count);
    for (int i = 0; bad.empty() && i < kFieldCount; i++)
      if (strcmp(s->fields[i].name, kNames[i]) != 0 || s->index_files[i] == nullptr) bad = "field " + std::to_string(i);
    int32_t live = -1, hwm = -1;
    if (bad.empty() && (ftbl_get_record_count(session_, t, &live) < 0 || sfile_rowid_count(t, session_, &hwm) < 0))
      bad = std::string("count: ") + msg_;
    if (bad.empty() && live != hwm) bad = "rowids " + std::to_string(hwm) + " for " + std::to_string(live);
    // The states the cut work allows: the one before it, and while it ran
    // the one it was making; the records tell which it is.
    int phase = sh_->phase;
    struct State {
      int count, generation;
    } states[2] = {{sh_->count, sh_->generation}, {sh_->next_count, sh_->next_generation}};
    int found = -1;
    C_MBL mbl;
    sy_mbl_init(&mbl, 8, 1 << 20, nullptr);
    C_GROW_BUFFER gb;
    sy_growbuf_attach(&gb, &mbl);
    for (int k = 0; bad.empty() && found < 0 && k < (phase != 0 ? 2 : 1); k++) {
      if (live != states[k].count) continue;
      bool same = true;
      for (int i = 0; same && i < live; i++) {
        int n = -1;
        same = ReadACLOB(t, session_, i, &gb, &n) == 0 &&
               std::string((const char*)gb.data, (size_t)n) == record_text(states[k].generation, i);
      }
      if (same) found = k;
    }
    sy_growbuf_detach(&gb);
    sy_mbl_finalize(&mbl);
    if (bad.empty() && found < 0)
      bad = "records " + std::to_string(live) + " (before " + std::to_string(sh_->count) + ", after " +
            std::to_string(sh_->next_count) + ", phase " + std::to_string(phase) + "): " + msg_;
    ftbl_release_table(session_, t);
    if (bad.empty()) {
      sh_->count = live;
      sh_->generation = states[found].generation;
      sh_->phase = 0;
      if (phase == 1) (found == 0 ? cut_no_tx_old_ : cut_no_tx_new_)++;
    }
    files_ = files_in_use(vid);
    return bad;
  }
  int files_in_use(int vid) {
    C_DISK* d = vol_get_disk(vid);
    int n = 0;
    for (int no = 1; no < 1000; no++) {
      T_FILE_ENTRY e = {};
      if (disk_file_entry_io(d, session_, &e, no, 0) == 0 && e.file_no == no) n++;
    }
    return n;
  }

  int files_ = 0, cut_no_tx_old_ = 0, cut_no_tx_new_ = 0;
};

TEST_F(TruncateCrash, AKilledTruncateLeavesTheOldTableOrTheNewOne) {
  int cycles = getenv("TQV_TRUNC_CRASH_CYCLES") ? atoi(getenv("TQV_TRUNC_CRASH_CYCLES")) : 12;
  unsigned seed = getenv("TQV_TRUNC_CRASH_SEED") ? (unsigned)atol(getenv("TQV_TRUNC_CRASH_SEED")) : 20261215u;
  {
    Attached a;
    ASSERT_EQ(a.open(msg_, conf_), 0) << msg_;
    ASSERT_EQ(vol_create(a.v, session_, 0), 0) << msg_;
    ASSERT_EQ(vol_begin_write(a.v, session_), 0) << msg_;
    ASSERT_EQ(ftbl_create_table(session_, a.v->id, "T", kNames, kTypes, kFieldCount, nullptr, 0), 0) << msg_;
    ASSERT_EQ(fill(session_, a.v->id, 0, 10), 0) << msg_;
    ASSERT_EQ(vol_commit_write(a.v, session_), 0) << msg_;
    files_ = files_in_use(a.v->id);
    a.close();
  }
  sh_->count = 10;
  const int files_at_start = files_;
  int most_files = files_;
  std::mt19937 rng(seed);
  for (int cycle = 0; cycle < cycles; cycle++) {
    SCOPED_TRACE(cycle);
    __atomic_store_n(&sh_->ready, 0, __ATOMIC_SEQ_CST);
    unsigned child_seed = (unsigned)rng();
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) child(session_, conf_, sh_, child_seed);
    int status = 0;
    const bool killed = tqvKillWriterAtRandom(
        pid, rng, 5, 400, [&] { return __atomic_load_n(&sh_->ready, __ATOMIC_SEQ_CST) != 0; }, &status);
    ASSERT_TRUE(killed) << "the writer stopped by itself (status " << status << ")";
    std::string bad = verify();
    ASSERT_EQ(bad, "") << "cycle " << cycle;
    if (files_ > most_files) most_files = files_;
  }
  printf("%d cycles: %d truncates in transactions, %d outside (%d cut leaving the old table, %d the new), "
         "files %d at start, at most %d\n",
         cycles, sh_->tx_truncates, sh_->no_tx_truncates, cut_no_tx_old_, cut_no_tx_new_, files_at_start, most_files);
  // What a cut truncate leaves is removed by the next one: the files do
  // not pile up.
  EXPECT_LE(most_files, files_at_start + 2 * (kFieldCount + 1));
}

// A truncate outside a transaction killed at each of its steps (the
// process ends there, as a kill would): recovery gives back the old table
// and exactly the files the volume had, however far the name changes and
// the drop of the old files had come.
TEST_F(TruncateCrash, AKillAtAnyStepOutsideATransactionLeavesTheOldTableAndNoStrayFile) {
  {
    Attached a;
    ASSERT_EQ(a.open(msg_, conf_), 0) << msg_;
    ASSERT_EQ(vol_create(a.v, session_, 0), 0) << msg_;
    ASSERT_EQ(vol_begin_write(a.v, session_), 0) << msg_;
    ASSERT_EQ(ftbl_create_table(session_, a.v->id, "T", kNames, kTypes, kFieldCount, nullptr, 0), 0) << msg_;
    ASSERT_EQ(fill(session_, a.v->id, 0, 10), 0) << msg_;
    ASSERT_EQ(vol_commit_write(a.v, session_), 0) << msg_;
    files_ = files_in_use(a.v->id);
    a.close();
  }
  const int files_at_start = files_;
  sh_->count = 10;
  struct Case {
    int step, nth;  // the kill comes at the nth time the step is reached
  } cases[] = {{LIFE_STEP_BUILT, 1},         {LIFE_STEP_TEMP_MOVED, 1},   {LIFE_STEP_INDEX_DROPPED, 1},
               {LIFE_STEP_INDEX_DROPPED, 3}, {LIFE_STEP_INDEX_DROPPED, 5}, {LIFE_STEP_NAME_REMOVED, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << " #" << c.nth);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      static int step, left;
      step = c.step;
      left = c.nth;
      life_step_fault = [](int, int s) -> int {
        if (s == step && --left == 0) _exit(0);
        return 0;
      };
      Attached a;
      int former = -1;
      if (a.open(msg_, conf_) < 0 || ftbl_truncate_table(session_, a.v->id, "T", &former) < 0) _exit(2);
      _exit(3);  // the step was never reached
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string bad = verify();
    ASSERT_EQ(bad, "");
    EXPECT_EQ(sh_->count, 10);
    EXPECT_EQ(files_, files_at_start);
  }
}

}  // namespace
