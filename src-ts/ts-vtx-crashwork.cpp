// The crash check's writer and the volume it starts from.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-btr.h"
#include "src-ts/ts-fpst-code.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-ftab.h"
#include "src-ts/ts-rec.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-vtx-crashmodel.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

// Builds a test volume, then runs random write transactions on it until the process is killed,
// keeping in shared memory the state the volume should hold. crash_create commits the starting
// contents and describes them in slot 0. Each turn of crash_writer_run copies the current slot
// into Writer::work, changes volume and work side by side, then commits or rolls back. A commit
// first puts work in the other slot and raises pending, and moves cur only afterwards, so a kill
// at any point leaves both possible states readable. A failed step ends the process with an exit
// code for its kind.
int put_page(int session, int vid, int file_no, int32_t pid, int32_t version) {
  C_BUFFER* f;
  if (bcache_fix_page(&wsp_current()->bcache, session, &f, vid, file_no, pid, 1) < 0) return -1;
  crash_fill_page(f->page, pid, version);
  buf_set_dirty(f, 1);
  return bcache_unfix_page(&wsp_current()->bcache, session, f);
}

// The writer's open files. A rollback changes pages under the open objects,
// which must not keep what they read before: they are emptied and opened
// again after each one.
struct Writer {
  int session;
  C_VOLUME* v;
  // Holds two states, s[0] and s[1]; cur names the one last known committed, and the other is free
  // for the next commit.
  T_CRASH_SHARED* sh;
  // Zero limits the steps to page rewrites and updates of existing records; otherwise spare pages,
  // a side file and the index take part too.
  int workload;
  C_STORAGE_FILE_POOL pool;
  C_STORAGE_FILE* records = nullptr;
  C_STORAGE_FILE* index = nullptr;
  std::mt19937 rng;
  // Grows with each change and is not taken back by a rollback, so this writer never gives two
  // changes the same version.
  int32_t next_version = 1;
  // What the volume should hold if the running transaction commits; each change to the volume must
  // be entered here too.
  T_CRASH_STATE work;

  // Uses _exit, which runs no exit handlers or destructors, so the open transaction is left as it
  // stands.
  [[noreturn]] void fail(int code, const char* what) {
    fprintf(stderr, "crash writer: %s: %s\n", what, session_message_buffer(session));
    _exit(code);
  }
  void open_files() {
    records = sfpool_get(&pool, session, v->id, sh->record_file);
    if (!records) fail(8, "open records");
    if (workload) {
      index = sfile_acquire(&pool, session, v->id, sh->index_file, FPST_TYPE_ROWID, nullptr);
      if (!index) fail(8, "open index");
    }
  }
  // Must run while work still describes the transaction being rolled back, since the side file
  // numbers to forget come from it.
  void close_files() {
    sfpool_release(&pool, session, records);
    sfpool_forget(&pool, session, v->id, sh->record_file);
    if (index) {
      sfile_release(&pool, session, index);
      sfpool_forget(&pool, session, v->id, sh->index_file);
    }
    records = index = nullptr;
    // The committed number is needed as well: if file 7 is committed and the transaction drops it
    // and creates 9, work names 9 and 7, while after the rollback 7 is in use again. Numbers below
    // 0 mean no file.
    for (int no : {work.side_file, work.side_dropped, sh->s[sh->cur].side_file})
      if (no >= 0) sfpool_forget(&pool, session, v->id, no);
  }

  void rewrite_page_at(int i) {
    work.page_version[i] = next_version++;
    if (put_page(session, v->id, sh->page_file, sh->page_id[i], work.page_version[i]) < 0) fail(4, "page write");
  }
  void rewrite_page() { rewrite_page_at((int)(rng() % CRASH_PAGES)); }
  // An absent record (page -1) is inserted and a present one updated or, one time in four,
  // deleted. Without may_insert_delete an absent record is left alone; the version drawn for it is
  // just skipped.
  void change_record(bool may_insert_delete) {
    int i = (int)(rng() % CRASH_RECORDS);
    int32_t ver = next_version++;
    std::string data = crash_record_bytes(i, ver);
    T_RECORD_ADDR out = {-1, -1};
    if (work.record_page[i] < 0) {
      if (!may_insert_delete) return;
      if (clob_insert(records, session, data.data(), (int)data.size(), &out) < 0) fail(7, "record insert");
    } else if (may_insert_delete && rng() % 4 == 0) {
      if (clob_delete(records, session, work.record_page[i], work.record_slot[i]) < 0) fail(7, "record delete");
      work.record_page[i] = work.record_slot[i] = -1;
      return;
    } else if (clob_update(records, session, work.record_page[i], work.record_slot[i], data.data(), (int)data.size(),
                           &out) < 0) {
      fail(7, "record update");
    }
    work.record_version[i] = ver;
    // The address is taken from the call's result after an update as well, so later calls use the
    // one it reported.
    work.record_page[i] = out.page_id;
    work.record_slot[i] = out.slot;
  }
  // An unallocated slot gets a page and its first contents; an allocated one is either freed or
  // rewritten, with even odds.
  void change_spare() {
    int i = (int)(rng() % CRASH_SPARES);
    int32_t pid = work.spare_page[i];
    if (pid < 0) {
      if (disk_alloc_page(&v->disk, session, sh->page_file, -1, &pid) < 0) fail(9, "page allocation");
      work.spare_page[i] = pid;
    } else if (rng() % 2 == 0) {
      if (disk_free_page(&v->disk, session, sh->page_file, pid) < 0) fail(9, "page release");
      work.spare_page[i] = -1;
      // The freed page's number is kept apart, as the slot itself now reads -1; returning here
      // keeps the page from being written after its release.
      work.spare_freed[i] = pid;
      return;
    }
    work.spare_version[i] = next_version++;
    if (put_page(session, v->id, sh->page_file, pid, work.spare_version[i]) < 0) fail(4, "spare page write");
  }
  // Without a side file one is created and given its single record; with one, the record is
  // updated or the file dropped, with even odds.
  void change_side_file() {
    if (work.side_file < 0 || rng() % 2 == 0) {
      int no = work.side_file;
      if (no < 0 && sfile_create_by_no(&pool, session, v->id, -1, &no) < 0) fail(10, "file create");
      C_STORAGE_FILE* f = sfpool_get(&pool, session, v->id, no);
      if (!f) fail(10, "side file open");
      int32_t ver = next_version++;
      // CRASH_RECORDS is one past the last index used for ordinary records, so the side record has
      // an index of its own.
      std::string data = crash_record_bytes(CRASH_RECORDS, ver);
      T_RECORD_ADDR out = {-1, -1};
      // work.side_file is still the old value here and decides between insert and update, which is
      // why it is set only after the call.
      int r = work.side_file < 0 ? clob_insert(f, session, data.data(), (int)data.size(), &out)
                                 : clob_update(f, session, work.side_page, work.side_slot, data.data(),
                                               (int)data.size(), &out);
      sfpool_release(&pool, session, f);
      if (r < 0) fail(10, "side record");
      work.side_file = no;
      work.side_version = ver;
      work.side_page = out.page_id;
      work.side_slot = out.slot;
    } else {
      if (sfile_destroy_by_no(&pool, session, v->id, work.side_file) < 0) fail(10, "file drop");
      work.side_dropped = work.side_file;
      work.side_file = -1;
    }
  }
  void insert_keys() {
    // Several at a time, so that leaves and nodes split within one
    // transaction.
    int n = 1 + (int)(rng() % 24);
    for (int j = 0; j < n; j++) {
      int k = (int)(rng() % CRASH_KEYS);
      std::string t = crash_key_text(k);
      int32_t key_no = -1;
      int r = btr_insert(session, index->btree, t.data(), (int)t.size(), -1, 0, 0, 0, &key_no, nullptr, nullptr);
      if (r < 0) fail(11, "key insert");
      // Drawing a key that is already in is normal, since keys are never removed; a result of 1 is
      // an error only when work does not know the key.
      if (r == 1 && !work.key[k]) fail(11, "a key inserted once more was there already");
      work.key[k] = 1;
    }
  }
  void change_posting() {
    // Row ids run from 1 to CRASH_ROWIDS - 1; 0 is never drawn.
    int w = (int)(rng() % CRASH_WORDS), rowid = 1 + (int)(rng() % (CRASH_ROWIDS - 1));
    std::string t = crash_word_text(w);
    C_POST_DESC* d = fpst_descriptor(index);
    // Deletes only from a word that was inserted before. The word stays marked even when its last
    // row id goes.
    if (work.word[w] && rng() % 4 == 0) {
      int32_t one = rowid;
      if (fpst_delete_rowids_by_keyword_b(d, session, t.data(), (int)t.size(), &one, 1) < 0) fail(12, "rowid delete");
      crash_set_rowid(&work, w, rowid, false);
    } else {
      if (fpst_insert_posts_of_keyword(d, session, t.data(), (int)t.size(), rowid) < 0) fail(12, "rowid insert");
      work.word[w] = 1;
      crash_set_rowid(&work, w, rowid, true);
    }
  }

  void step() {
    if (!workload) {
      if (rng() % 3 == 0)
        change_record(false);
      else
        rewrite_page();
      return;
    }
    // Of twelve draws, three rewrite a page, two change a record, two a spare page, one inserts
    // keys and three (9 to 11) change a posting. Draw 7 reaches the side file only one time in
    // three, so about once in 36 steps.
    switch (rng() % 12) {
      case 0: case 1: case 2: rewrite_page(); break;
      case 3: case 4: change_record(true); break;
      case 5: case 6: change_spare(); break;
      case 7: if (rng() % 3 == 0) change_side_file(); else rewrite_page(); break;
      case 8: insert_keys(); break;
      default: change_posting(); break;
    }
  }
};

}  // namespace

// Never returns. Expects a volume made by crash_create and sh as that call or an earlier writer
// left it.
[[noreturn]] void crash_writer_run(int session, const char* conf, T_CRASH_SHARED* sh, unsigned seed, int workload) {
  C_VOLUME_MANAGER m;
  char* msg = session_message_buffer(session);
  if (volmgr_init(msg, &m, nullptr, nullptr, 0, 4) < 0 || volmgr_attach_volume(msg, &m, "crash", conf) < 0) {
    fprintf(stderr, "crash writer: %s\n", msg);
    _exit(2);
  }
  Writer w;
  w.session = session;
  w.v = volmgr_volume(&m, 0);
  // A small write queue fills inside the writer's transactions, so kills
  // also meet the flush of a full queue and the undo force before it, and
  // a queue grown while its write would force.
  w.v->disk.queue_pages = 8;
  w.v->disk.queue_most = 32;
  w.sh = sh;
  w.workload = workload;
  w.rng.seed(seed);
  if (sfpool_init_sized(&w.pool, msg, nullptr, 64, 8) < 0) w.fail(2, "pool");
  w.open_files();
  const T_CRASH_STATE& start = sh->s[sh->cur];
  // Starts above every version in the committed state: if the highest is 57, the first change gets
  // 58. A lower start could write a version that is already there, and old and new contents would
  // look alike.
  for (int i = 0; i < CRASH_PAGES; i++)
    if (start.page_version[i] >= w.next_version) w.next_version = start.page_version[i] + 1;
  for (int i = 0; i < CRASH_SPARES; i++)
    if (start.spare_version[i] >= w.next_version) w.next_version = start.spare_version[i] + 1;
  for (int i = 0; i < CRASH_RECORDS; i++)
    if (start.record_version[i] >= w.next_version) w.next_version = start.record_version[i] + 1;
  if (start.side_version >= w.next_version) w.next_version = start.side_version + 1;
  // Raised only once the volume and files are open, just before the first transaction.
  __atomic_store_n(&sh->ready, 1, __ATOMIC_SEQ_CST);
  for (;;) {
    if (vol_begin_write(w.v, session) < 0) w.fail(3, "begin");
    int c = sh->cur;
    // Starting afresh from the committed slot also drops whatever a rolled back transaction had
    // entered in work.
    w.work = sh->s[c];
    int n = 1 + (int)(w.rng() % 40);
    for (int j = 0; j < n; j++) {
      w.step();
      // Syncs about one step in sixteen, so that changes not yet committed are pushed out in the
      // middle of a transaction.
      if (w.rng() % 16 == 0) bcache_sync_volume(&wsp_current()->bcache, session, w.v->id);
    }
    if (w.rng() % 5 == 0) {
      int count;
      w.close_files();
      if (vol_rollback_write(w.v, session, &count) < 0) w.fail(5, "rollback");
      w.open_files();
      continue;
    }
    // Every commit rewrites page 0 too, so that the state it commits always
    // differs from the one before where the verdict looks. A transaction
    // whose changes it cannot see (a spare page given back within an extent
    // the file keeps) would otherwise leave a kill inside the commit
    // undecided, and the verdict would keep the older state while the
    // volume holds the newer one: the next writer then counts a page as its
    // own that the volume gave back, and may get it again for another slot.
    w.rewrite_page_at(0);
    // Goes to the slot not in use, so the committed state stays whole: with cur 0, s[1] is written
    // and cur becomes 1 later.
    sh->s[1 - c] = w.work;
    // From here until pending is cleared, the volume may hold either slot's state.
    __atomic_store_n(&sh->pending, 1, __ATOMIC_SEQ_CST);
    if (vol_commit_write(w.v, session) < 0) w.fail(6, "commit");
    // cur moves before pending is cleared; the other way round, a kill between the two would name
    // the older state as certain while the volume holds the newer.
    __atomic_store_n(&sh->cur, 1 - c, __ATOMIC_SEQ_CST);
    __atomic_store_n(&sh->pending, 0, __ATOMIC_SEQ_CST);
  }
}

// Each step runs only while rc is 0, so the first failure skips the rest and falls through to the
// clean-up. Returns 0, or a negative value with a text in msg.
int crash_create(char* msg, int session, const char* conf, T_CRASH_SHARED* sh) {
  memset((void*)sh, 0, sizeof *sh);
  T_CRASH_STATE& s = sh->s[0];
  // The zeros from memset would read as real page and file numbers, so absence has to be set as
  // -1.
  for (int i = 0; i < CRASH_SPARES; i++) s.spare_page[i] = s.spare_freed[i] = -1;
  s.side_file = s.side_dropped = -1;
  C_VOLUME_MANAGER m;
  int rc = volmgr_init(msg, &m, nullptr, nullptr, 0, 4);
  if (rc == 0) rc = volmgr_attach_volume(msg, &m, "crash", conf);
  C_VOLUME* v = rc == 0 ? volmgr_volume(&m, 0) : nullptr;
  if (rc == 0) rc = vol_create(v, session, 0);
  if (rc == 0) rc = vol_begin_write(v, session);
  if (rc == 0) rc = disk_alloc_file_no(&v->disk, session, -1, &sh->page_file);
  for (int i = 0; rc == 0 && i < CRASH_PAGES; i++) {
    int pid;
    rc = disk_alloc_page(&v->disk, session, sh->page_file, -1, &pid);
    // Version 0 matches the zeroed page_version entries, as it does for the records below.
    if (rc == 0) rc = put_page(session, v->id, sh->page_file, pid, 0);
    sh->page_id[i] = pid;
  }
  C_STORAGE_FILE_POOL pool;
  // Remembers whether the pool came up, since only then may it be finalized, even if a later step
  // fails.
  bool pool_up = rc == 0 && sfpool_init_sized(&pool, msg, nullptr, 64, 8) == 0;
  if (rc == 0 && !pool_up) rc = -1;
  int file_no = -1, index_no = -1;
  if (rc == 0) rc = sfile_create_by_no(&pool, session, v->id, -1, &file_no);
  if (rc == 0) rc = sfile_create_index(&pool, session, v->id, -1, &index_no);
  C_STORAGE_FILE* rf = rc == 0 ? sfpool_get(&pool, session, v->id, file_no) : nullptr;
  if (rc == 0 && !rf) rc = -1;
  sh->record_file = file_no;
  sh->index_file = index_no;
  for (int i = 0; rc == 0 && i < CRASH_RECORDS; i++) {
    std::string data = crash_record_bytes(i, 0);
    T_RECORD_ADDR a = {-1, -1};
    rc = clob_insert(rf, session, data.data(), (int)data.size(), &a);
    s.record_page[i] = a.page_id;
    s.record_slot[i] = a.slot;
  }
  if (rf) sfpool_release(&pool, session, rf);
  if (pool_up) sfpool_finalize(&pool);
  if (rc == 0) rc = vol_commit_write(v, session);
  // Fills msg from the session's buffer only when no step wrote to msg itself.
  if (rc < 0 && !msg[0]) snprintf(msg, SY_MSG_SIZE, "%s", session_message_buffer(session));
  char inner[SY_MSG_SIZE];
  // The closing message goes to a buffer of its own, so it cannot overwrite an earlier error; it
  // counts only when all else succeeded.
  if (volmgr_finalize(inner, &m) < 0 && rc == 0) rc = sy_msg(msg, "%s", inner);
  return rc;
}
