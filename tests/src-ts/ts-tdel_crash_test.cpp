// Record changes killed at random moments: a child process runs write
// transactions of inserts, updates (of one record and of many), moves into
// the trash box and back, permanent deletes and trash-box emptying on a
// table with indexes, committing each, until it is killed with SIGKILL; the
// parent attaches the volume (recovering it) and finds the table in the last
// committed state (or, when the child died inside its commit, the state it
// was committing): every record's state and values, and every indexed
// field's inverted file holding exactly the terms of the records not
// deleted for good.
//
// TQV_TDEL_CRASH_CYCLES sets the number of cycles (default 8);
// TQV_TDEL_CRASH_SEED the seed.
#include <gtest/gtest.h>
#include <signal.h>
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
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-tdel.h"
#include "src-ts/ts-tupd.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-logset_test-util.h"
#include "tests/src-ts/ts-table_crash_fixture.h"
#include "tests/src-ts/ts-record_table_fixture.h"
#include "tests/tqv-test-kill.h"

namespace {

// Names and types run in parallel, and the indexed fields must stay in front, because kIndexed is
// used as a bound on the field number.
const char* const kNames[] = {"body", "title", "tags", "pic", "note"};
const char* const kTypes[] = {"TEXT", "STRING", "STRING LIST", "IMAGE", "STRING"};
const int kFieldCount = 5;
const int kIndexed = 4;  // the first four fields
// Bounds the array in Model. Wiped records keep their rowid, so a long run reaches this and then
// makes no more inserts.
const int kMaxRecords = 160;

// kAbsent is 0, so shared memory that was just zeroed is a valid model of an empty table.
enum { kAbsent, kLive, kTrashed, kWiped };

// Room for the text and its closing zero; set() cuts anything longer than 47 bytes, which would
// then fail the comparison with the table.
const int kValueSize = 48;

// One record of the model: its state and its declared fields' values.
struct Rec {
  int state;
  char v[kFieldCount][kValueSize];
  void set(int f, const std::string& x) { snprintf(v[f], kValueSize, "%s", x.c_str()); }
};

// Fixed arrays without pointers, so that a model can lie in shared memory and be copied by plain
// assignment.
struct Model {
  int count;  // rowids handed out
  Rec recs[kMaxRecords];
};

// What the child last made stand, for the parent's check.
struct Shared {
  // ready and phase are written with atomic stores, which keeps their order against the models
  // around them. The change counters go up as each change is made, so they also count changes of a
  // transaction that was never committed.
  int ready;
  int phase;  // 0 settled; 2 a commit under way
  Model now;
  Model next;
  int commits, inserts, updates, bulk_updates, trashed, undeleted, purged, emptied;
};

// The small moduli make records share terms, so that one term has posts of several records. For
// rowid 2 and version 3 the values are "w10 w0 common", "t3", "a0,b2", "pq3xy" and "n3".
std::vector<std::string> values_of(int rowid, int version) {
  return {"w" + std::to_string((version * 7 + rowid) % 13) + " w" + std::to_string((version * 3 + rowid) % 11) +
              " common",
          "t" + std::to_string(version % 5), "a" + std::to_string(version % 3) + ",b" + std::to_string(rowid % 4),
          "pq" + std::to_string(version % 4) + "xy", "n" + std::to_string(version)};
}

class RecordCrash : public TableCrashFixture<Shared> {
 protected:
  RecordCrash() : TableCrashFixture("tdel-crash", 32) {}

  // The ids come out in ascending order, which the emptying of the trash box in change() relies
  // on.
  static std::vector<int32_t> with_state(const Model& m, int state) {
    std::vector<int32_t> ids;
    for (int i = 0; i < m.count; i++)
      if (m.recs[i].state == state) ids.push_back(i);
    return ids;
  }

  // One change of the table and of the model m; false on a failure.
  static bool change(int session, C_STORAGE_FILE* t, C_RECORD_IMAGE* img, Model* m, Shared* sh, std::mt19937& rng,
                     int version) {
    std::vector<int32_t> live = with_state(*m, kLive), trashed = with_state(*m, kTrashed);
    // An operation that finds no fitting record falls through to the end and counts as a success
    // without a change.
    int op = (int)(rng() % 7);
    // With fewer than 12 records not yet wiped, an insert is forced whatever was drawn, as long as
    // rowids are left.
    bool few = live.size() + trashed.size() < 12;
    if (m->count < kMaxRecords && (few || op == 0)) {
      std::vector<std::string> stored;
      int32_t rowid = store_with_terms(session, t, values_of(m->count, version), 1, &stored);
      // Rowids are handed out in sequence, so the new one must equal the model's count; anything
      // else means that the model and the table have parted.
      if (rowid != m->count) return false;
      Rec& r = m->recs[m->count++];
      r.state = kLive;
      for (int f = 0; f < kFieldCount; f++) r.set(f, stored[(size_t)f]);
      sh->inserts++;
      return true;
    }
    // Operation 0 also lands here once the table is full, and then updates one record.
    if (op <= 2 && !live.empty()) {
      // One record's body and title, or every field of several records.
      bool all = op == 2;
      int bound = 0;
      char* msg = session_message_buffer(session);
      if (trec_bind_fields_text(img, msg, all ? "*" : "body title", &bound) < 0) return false;
      std::vector<int32_t> ids;
      if (!all) ids.push_back(live[rng() % live.size()]);
      // For a bulk update the first live record is always taken and each further one with a chance
      // of one in three, so ids is never empty and ids[0] below is valid. For a single update this
      // loop adds nothing.
      for (int32_t id : live)
        if (all && (ids.empty() || rng() % 3 == 0)) ids.push_back(id);
      std::vector<std::string> v = values_of(ids[0], version);
      // Two values for the two bound fields. Body and title are fields 0 and 1, so the index into
      // v is also the field number when the model is updated.
      if (!all) v.resize(2);
      std::vector<const char*> p;
      std::vector<int32_t> n;
      for (const std::string& x : v) {
        p.push_back(x.data());
        n.push_back((int32_t)x.size());
      }
      if (trec_set_update_values(img, msg, p.data(), n.data(), 1, 1) < 0) return false;
      int updated = 0;
      // A bulk draw that picked just one record takes the single-record path too, and is counted
      // there.
      int r = ids.size() == 1 ? tupd_update_by_id(session, t, img, ids[0])
                              : tupd_update_records(session, t, img, ids.data(), (int)ids.size(), &updated);
      if (r < 0) return false;
      for (int32_t id : ids)
        for (size_t f = 0; f < v.size(); f++) m->recs[id].set((int)f, v[f]);
      (ids.size() == 1 ? sh->updates : sh->bulk_updates)++;
      return true;
    }
    int done = 0;
    if (op == 3 && !live.empty()) {
      int32_t id = live[rng() % live.size()];
      if (tdel_delete_records(session, t, &id, 1, 1, &done) < 0 || done != 1) return false;
      m->recs[id].state = kTrashed;
      sh->trashed++;
      return true;
    }
    if (op == 4 && !trashed.empty()) {
      int32_t id = trashed[rng() % trashed.size()];
      if (tdel_undelete_records(session, t, &id, 1, 0, &done) < 0 || done != 1) return false;
      m->recs[id].state = kLive;
      sh->undeleted++;
      return true;
    }
    // One record goes from more than four, so a purge leaves at least four that are live or
    // trashed.
    if (op == 5 && live.size() + trashed.size() > 4) {
      std::vector<int32_t> ids = live;
      ids.insert(ids.end(), trashed.begin(), trashed.end());
      int32_t id = ids[rng() % ids.size()];
      // done is not checked, because the call counts live records only and the one picked may be
      // in the trash box.
      if (tdel_delete_records(session, t, &id, 1, 0, &done) < 0) return false;
      m->recs[id].state = kWiped;
      sh->purged++;
      return true;
    }
    if (op == 6 && !trashed.empty()) {
      int limit = (int)(rng() % 3);
      if (tdel_empty_trash_box(session, t, limit, &done) < 0) return false;
      // A limit of 0 empties the whole box, and a limit beyond its size takes what is there: with
      // one trashed record, limits 0, 1 and 2 all give 1.
      int want = limit == 0 || limit > (int)trashed.size() ? (int)trashed.size() : limit;
      if (done != want) return false;
      // Emptying takes the lowest ids first, and trashed is ascending, so the first entries are
      // the ones wiped.
      for (int i = 0; i < want; i++) m->recs[trashed[(size_t)i]].state = kWiped;
      sh->emptied++;
    }
    return true;
  }

  [[noreturn]] static void child(int session, const std::string& conf, Shared* sh, unsigned seed) {
    // The child leaves through _exit alone, so that neither the test framework nor the fixture's
    // tear-down runs a second time in the forked copy. Status 2 is a failed start, 3 a failed
    // change or commit.
    char* msg = session_message_buffer(session);
    Attached a;
    if (a.open(msg, conf) < 0) {
      fprintf(stderr, "record writer: %s\n", msg);
      _exit(2);
    }
    C_STORAGE_FILE* t = nullptr;
    if (ftbl_acquire_table(session, a.v->id, "T", &t) < 0) {
      fprintf(stderr, "record writer: %s\n", msg);
      _exit(2);
    }
    std::mt19937 rng(seed);
    __atomic_store_n(&sh->ready, 1, __ATOMIC_SEQ_CST);
    // Eight versions per earlier commit keep a new child's values ahead of the old ones: a child
    // that started at 81 and committed 5 times got no further than 86, and the next starts at 121.
    for (int version = sh->commits * 8 + 1;; version++) {
      // The changes go into a private copy, so a kill before the commit leaves sh->now as the
      // state to be found.
      Model m = sh->now;
      Image img(ftbl_schema(t), nullptr);
      if (vol_begin_write(a.v, session) < 0) break;
      bool ok = true;
      for (int k = 1 + (int)(rng() % 4); ok && k > 0; k--) ok = change(session, t, img.get(), &m, sh, rng, version);
      if (!ok) break;
      // next must be complete before phase says 2, since the parent reads it only in that phase.
      sh->next = m;
      __atomic_store_n(&sh->phase, 2, __ATOMIC_SEQ_CST);
      if (vol_commit_write(a.v, session) < 0) break;
      // phase stays 2 while now is overwritten. A kill in the middle of this copy leaves now half
      // new, and the parent then finds the table equal to next.
      sh->now = m;
      sh->commits++;
      __atomic_store_n(&sh->phase, 0, __ATOMIC_SEQ_CST);
    }
    fprintf(stderr, "record writer: %s\n", msg);
    _exit(3);
  }

  // What is wrong with the table against the model, or "".
  std::string differences(C_STORAGE_FILE* t, const Model& m) {
    C_TABLE_SCHEMA* s = ftbl_schema(t);
    // The count is compared first, because the loops below use the model's count as the range of
    // rowids. Wiped records are part of it.
    int32_t rowids = -1;
    if (sfile_rowid_count(t, session_, &rowids) < 0) return std::string("rowid count: ") + msg_;
    if (rowids != m.count) return "rowids " + std::to_string(rowids) + ", model " + std::to_string(m.count);
    std::vector<std::vector<std::string>> values((size_t)m.count);
    for (int i = 0; i < m.count; i++) {
      int state = -1;
      T_RECORD_ADDR addr;
      if (aclb_get_state(t, session_, i, &addr, &state) < 0) return std::string("state: ") + msg_;
      int want = m.recs[i].state == kLive ? ACLB_LIVE : m.recs[i].state == kTrashed ? ACLB_TRASHED : ACLB_WIPED;
      if (state != want) return "record " + std::to_string(i) + " state " + std::to_string(state);
      // A wiped record has no values to load; that its terms are gone shows in the index
      // comparison below.
      if (state == ACLB_WIPED) continue;
      if (!load_values(session_, t, i, &values[(size_t)i])) return std::string("load: ") + msg_;
      for (int f = 0; f < kFieldCount; f++)
        if (values[(size_t)i][(size_t)f] != m.recs[i].v[f])
          return "record " + std::to_string(i) + " field " + kNames[f] + ": '" + values[(size_t)i][(size_t)f] + "'";
    }
    for (int f = 0; f < kIndexed; f++) {
      IndexPosts want;
      // Trashed records keep their terms, so only wiped ones are left out. The comparison is for
      // equality and finds posts left over as well as posts lost.
      for (int i = 0; i < m.count; i++)
        if (m.recs[i].state != kWiped) model_add_value(session_, &s->fields[f], m.recs[i].v[f], i, &want);
      if (read_index(s->index_files[f], session_, msg_) != want) return std::string("index of ") + kNames[f];
    }
    return "";
  }

  // The table after recovery matches the committed model, or the one the
  // cut commit was making; the state found becomes the child's next start.
  std::string verify() {
    Attached a;
    if (a.open(msg_, conf_) < 0) return std::string("attach: ") + msg_;
    C_STORAGE_FILE* t = nullptr;
    if (ftbl_acquire_table(session_, a.v->id, "T", &t) < 0) {
      a.close();
      return std::string("table: ") + msg_;
    }
    // now is tried first, and next is accepted only if the child died in phase 2. A mismatch in
    // phase 0 is a real loss.
    std::string bad = differences(t, sh_->now);
    if (!bad.empty() && sh_->phase == 2) {
      std::string other = differences(t, sh_->next);
      if (other.empty()) {
        sh_->now = sh_->next;
        cut_commits_++;
      }
      bad = other.empty() ? "" : bad + " / committing: " + other;
    }
    sh_->phase = 0;
    ftbl_release_table(session_, t);
    a.close();
    return bad;
  }
  // Commits that were found on the volume although the child died before it had recorded them in
  // now.
  int cut_commits_ = 0;
};

TEST_F(RecordCrash, AKilledChangeLeavesTheCommittedRecordsAndTerms) {
  int cycles = getenv("TQV_TDEL_CRASH_CYCLES") ? atoi(getenv("TQV_TDEL_CRASH_CYCLES")) : 8;
  unsigned seed = getenv("TQV_TDEL_CRASH_SEED") ? (unsigned)atol(getenv("TQV_TDEL_CRASH_SEED")) : 20261216u;
  PlainWordCutter cutter;
  record_table::MediaIndexers media;
  {
    Attached a;
    ASSERT_EQ(a.open(msg_, conf_), 0) << msg_;
    ASSERT_EQ(vol_create(a.v, session_, 0), 0) << msg_;
    // One transaction makes the table and its four indexes, so the first child starts from a
    // committed empty table that matches the zeroed model.
    ASSERT_EQ(vol_begin_write(a.v, session_), 0) << msg_;
    ASSERT_EQ(ftbl_create_table(session_, a.v->id, "T", kNames, kTypes, kFieldCount, nullptr, 0), 0) << msg_;
    C_STORAGE_FILE* t = nullptr;
    ASSERT_EQ(ftbl_acquire_table(session_, a.v->id, "T", &t), 0) << msg_;
    for (int f = 0; f < kIndexed; f++) {
      std::string name = std::string("ix_") + kNames[f];
      ASSERT_EQ(tidx_create_index(t, session_, name.c_str(), &kNames[f], 1), 0) << msg_;
    }
    ftbl_release_table(session_, t);
    ASSERT_EQ(vol_commit_write(a.v, session_), 0) << msg_;
    // The parent gives the volume up before the first fork; from here on the child and the parent
    // attach it in turn.
    a.close();
  }
  std::mt19937 rng(seed);
  int lost = 0;
  for (int cycle = 0; cycle < cycles; cycle++) {
    SCOPED_TRACE(cycle);
    // Cleared before the fork, or the 1 left by the previous child would count as this one's.
    __atomic_store_n(&sh_->ready, 0, __ATOMIC_SEQ_CST);
    unsigned child_seed = (unsigned)rng();
    // Buffered output is written out now, so that the child does not start with a copy of it.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) child(session_, conf_, sh_, child_seed);
    int status = 0;
    const bool killed = tqvKillWriterAtRandom(
        pid, rng, 5, 400, [&] { return __atomic_load_n(&sh_->ready, __ATOMIC_SEQ_CST) != 0; }, &status);
    // The writer ends by itself only after a failure, so a child that was not killed is an error.
    ASSERT_TRUE(killed) << "the writer stopped by itself (status " << status << ")";
    std::string bad = verify();
    EXPECT_EQ(bad, "") << "cycle " << cycle;
    if (!bad.empty()) lost++;
    // The next child would build on a state that does not match the model, so the first loss ends
    // the run.
    if (lost > 0) break;
  }
  printf("%d cycles, %d lost: %d commits (%d cut), %d inserts, %d updates, %d bulk updates, %d into the trash box, "
         "%d undeleted, %d deleted for good, %d emptyings\n",
         cycles, lost, sh_->commits, cut_commits_, sh_->inserts, sh_->updates, sh_->bulk_updates, sh_->trashed,
         sh_->undeleted, sh_->purged, sh_->emptied);
}

}  // namespace
