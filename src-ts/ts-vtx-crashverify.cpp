// The crash check's verdict: a recovered volume against the model.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-bitarr.h"
#include "src-ts/ts-btr.h"
#include "src-ts/ts-fpst-code.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-free.h"
#include "src-ts/ts-kdir.h"
#include "src-ts/ts-rec.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-vtx-crashcheck.h"
#include "src-ts/ts-vtx-crashmodel.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-buf-grow.h"
#include "sys/sy-buf-mbl.h"
#include "sys/sy-msg.h"

namespace {

struct Tally {
  int lost = 0;
  int corrupt = 0;
};

// How well the volume matches one state.
struct Match {
  // Pages have no count of their own in the result; crash_verify adds them to the totals only.
  Tally pages, records, other;
  int bad() const {
    return pages.lost + pages.corrupt + records.lost + records.corrupt + other.lost + other.corrupt;
  }
};

// What the check reads through: the volume and its open files.
struct Reader {
  // Both file pointers may be null when opening failed: record() then counts each record as
  // corrupt, and keys() gives up with one corrupt count.
  int session;
  C_VOLUME* v;
  C_STORAGE_FILE_POOL* pool;
  C_STORAGE_FILE* records;
  C_STORAGE_FILE* index;
  C_GROW_BUFFER* gb;
  const T_CRASH_SHARED* sh;
  bool debug;

  void note(const char* what, int i) const {
    if (debug) fprintf(stderr, "crash check: %s %d\n", what, i);
  }

  // A record expected as version ver of pattern i at (page, slot).
  void record(C_STORAGE_FILE* f, int i, int32_t page, int slot, int32_t ver, Tally* t) const {
    int length = -1;
    int32_t got = -1;
    // The order matters: gb is shared by all record reads, so its bytes may be decoded only after
    // this read succeeded, and before the next one.
    if (!f || clob_read(f, session, page, slot, gb, &length) != 0 ||
        !crash_decode_record((const uint8_t*)gb->data, length, i, &got)) {
      t->corrupt++;
      note("record unreadable", i);
    } else if (got != ver) {
      t->lost++;
      note("record of another version", i);
    }
  }

  void pages(const T_CRASH_STATE& s, Match* m) const {
    for (int i = 0; i < CRASH_PAGES; i++) {
      uint8_t page[4096];
      int32_t ver;
      if (disk_read_page(&v->disk, session, sh->page_id[i], page) < 0 ||
          !crash_decode_page(page, sh->page_id[i], &ver)) {
        m->pages.corrupt++;
        note("page broken", i);
      } else if (ver != s.page_version[i]) {
        m->pages.lost++;
        note("page of another version", i);
      }
    }
  }

  void records_of(const T_CRASH_STATE& s, Match* m) const {
    // A deleted record has page -1 and is skipped, since there is no place to read it from.
    for (int i = 0; i < CRASH_RECORDS; i++)
      if (s.record_page[i] >= 0) record(records, i, s.record_page[i], s.record_slot[i], s.record_version[i], &m->records);
  }

  // 1 owned, 0 not, -1 unreadable.
  int owned(int32_t pid) const {
    // Folds the error return and the ownership flag into one value, so that spares() can count an
    // unreadable answer as corrupt and a plain "not owned" as lost.
    int o = -1;
    return disk_page_owned(&v->disk, session, sh->page_file, pid, &o) < 0 ? -1 : o == 1;
  }

  // The guards against negative ids matter because -1 stands for "no page" in the model and must
  // not share an extent with anything.
  static bool same_extent(int32_t a, int32_t b) {
    return a >= 0 && b >= 0 && disk_segment_of(a) == disk_segment_of(b) &&
           disk_page_of(a) / DISK_EXTENT_PAGES == disk_page_of(b) / DISK_EXTENT_PAGES;
  }

  void spares(const T_CRASH_STATE& s, Match* m) const {
    for (int i = 0; i < CRASH_SPARES; i++) {
      int32_t pid = s.spare_page[i];
      if (pid >= 0) {
        uint8_t page[4096];
        int32_t ver;
        int o = owned(pid);
        // Corruption is tested before loss, so a page that is both broken and not owned counts
        // once, as corrupt. Passing this test also guarantees that ver is set for the comparison
        // below.
        if (o < 0 || disk_read_page(&v->disk, session, pid, page) < 0 || !crash_decode_page(page, pid, &ver)) {
          m->other.corrupt++;
          note("spare page broken", i);
        } else if (o == 0 || ver != s.spare_version[i]) {
          m->other.lost++;
          note(o == 0 ? "spare page not owned" : "spare page of another version", i);
        }
      }
      // The volume keeps ownership per extent: a page given back stays
      // owned while another page of the file lies in its extent.
      int32_t freed = s.spare_freed[i];
      bool shared = false;
      // All slots are searched, including slot i itself, whose new page may lie in the extent of
      // the one it gave back.
      for (int j = 0; j < CRASH_SPARES; j++) shared = shared || same_extent(s.spare_page[j], freed);
      for (int j = 0; j < CRASH_PAGES; j++) shared = shared || same_extent(sh->page_id[j], freed);
      if (freed >= 0 && !shared) {
        int o = owned(freed);
        if (o < 0) m->other.corrupt++;
        if (o == 1) {
          m->other.lost++;
          note("page given back still owned", i);
        }
      }
    }
  }

  void side_file(const T_CRASH_STATE& s, Match* m) const {
    if (s.side_file >= 0) {
      C_STORAGE_FILE* f = sfpool_get(pool, session, v->id, s.side_file);
      if (!f) {
        m->other.lost++;
        note("side file missing", s.side_file);
      } else {
        // The side record uses pattern index CRASH_RECORDS, 40, one past the numbered records 0 to
        // 39, so none of those can pass for it.
        record(f, CRASH_RECORDS, s.side_page, s.side_slot, s.side_version, &m->other);
        sfpool_release(pool, session, f);
      }
    }
    // When the dropped number is also the current side file, the file is rightly present and the
    // absence test would count a false loss.
    if (s.side_dropped >= 0 && s.side_dropped != s.side_file) {
      C_STORAGE_FILE* f = sfpool_get(pool, session, v->id, s.side_dropped);
      // Finding nothing is the expected outcome here, so any message the lookup left in the
      // session's buffer is cleared.
      session_message_buffer(session)[0] = 0;
      if (f) {
        m->other.lost++;
        note("dropped side file present", s.side_dropped);
        sfpool_release(pool, session, f);
      }
    }
  }

  void keys(const T_CRASH_STATE& s, Match* m) const {
    if (!index) {
      m->other.corrupt++;
      note("index unreadable", 0);
      return;
    }
    // Sums the existence flags of keys and keywords, which share one B-tree, for the comparison
    // with its key count at the end. Flags are added before a lookup is judged, so a failed lookup
    // does not skew the sum.
    int expected = 0;
    for (int k = 0; k < CRASH_KEYS; k++) {
      std::string t = crash_key_text(k);
      int32_t no = -1;
      int r = btr_lookup(session, index->btree, t.c_str(), &no);
      expected += s.key[k];
      if (r < 0) {
        m->other.corrupt++;
        note("key lookup failed", k);
      } else if ((r == 0) != (s.key[k] != 0)) {
        // A lookup returns 0 for found and a positive value for absent; either kind of
        // disagreement with the model is a loss.
        m->other.lost++;
        note(r == 0 ? "key present" : "key missing", k);
      }
    }
    C_POST_DESC* d = fpst_descriptor(index);
    for (int w = 0; w < CRASH_WORDS; w++) {
      std::string t = crash_word_text(w);
      int32_t key = -1;
      int r = fpst_find_key(d, session, &key, t.data(), (int)t.size());
      expected += s.word[w];
      if (r < 0) {
        m->other.corrupt++;
        note("keyword lookup failed", w);
        continue;
      }
      if ((r == 0) != (s.word[w] != 0)) {
        m->other.lost++;
        note(r == 0 ? "keyword present" : "keyword missing", w);
        continue;
      }
      // Here the keyword is absent in both volume and model, so there is no rowid list to read.
      if (r != 0) continue;
      C_BIT_ARRAY set;
      // Zeroed first because barr_destroy below runs even when barr_prepare fails.
      barr_zero(&set);
      char* msg = session_message_buffer(session);
      std::vector<int32_t> got(CRASH_ROWIDS);
      int32_t n = 0;
      if (barr_prepare(&set, msg, CRASH_ROWIDS) < 0 ||
          fpst_read_rowid_list_locked(d, session, key, 0, CRASH_ROWIDS - 1, &set) < 0 ||
          barr_list_all(&set, got.data(), &n) < 0) {
        m->other.corrupt++;
        note("rowid list unreadable", w);
      } else {
        // Turning the list into a membership table lets one pass find missing and surplus rowids
        // alike. However many differ, the keyword counts as one loss.
        std::vector<bool> in(CRASH_ROWIDS, false);
        for (int32_t i = 0; i < n; i++)
          if (got[(size_t)i] >= 0 && got[(size_t)i] < CRASH_ROWIDS) in[(size_t)got[(size_t)i]] = true;
        int differ = 0;
        for (int r2 = 0; r2 < CRASH_ROWIDS; r2++) differ += in[(size_t)r2] != crash_has_rowid(s, w, r2);
        if (differ) {
          m->other.lost++;
          note("rowid list differs", w);
        }
      }
      barr_destroy(&set);
    }
    // The count catches what the lookups by name cannot: a key in the tree that the model never
    // names. With 300 expected and 301 found, the note shows 1.
    int32_t count = -1;
    if (btr_key_count(session, index->btree, &count) < 0) {
      m->other.corrupt++;
    } else if (count != expected) {
      m->other.lost++;
      note("key count differs", count - expected);
    }
  }

  // Leaves the model untouched and starts from zero counts, so crash_verify can run it on both
  // halves and compare the results.
  Match match(const T_CRASH_STATE& s) const {
    Match m;
    pages(s, &m);
    records_of(s, &m);
    spares(s, &m);
    side_file(s, &m);
    keys(s, &m);
    return m;
  }
};

// 1 when the free-size list of the records' file agrees with its pages.
int free_list_sound(int session, C_STORAGE_FILE* f) {
  if (!f) return 0;
  std::vector<char> text(1 << 16);
  int len = 0;
  if (sfile_format_free_pages(f, session, text.data(), text.size(), &len) < 0) return 0;
  // The verdict hangs on the exact wording of this line in the report; if sfile_format_free_pages
  // changes it, every volume will be judged unsound.
  return strstr(text.data(), "Free size mismatch = 0\n") != nullptr;
}

}  // namespace

// The workload argument is ignored: all parts of the model are checked whether or not the writer
// changed them. Counts are added to out, so they build up over several calls.
int crash_verify(char* msg, int session, const char* conf, T_CRASH_SHARED* sh, int, T_CRASH_RESULT* out) {
  C_VOLUME_MANAGER m;
  if (volmgr_init(msg, &m, nullptr, nullptr, 0, 4) < 0) return -1;
  if (volmgr_attach_volume(msg, &m, "crash", conf) < 0) {
    // A separate buffer keeps the cleanup from overwriting the reason for the failed attach in
    // msg.
    char inner[SY_MSG_SIZE];
    volmgr_finalize(inner, &m);
    return -1;
  }
  C_VOLUME* v = volmgr_volume(&m, 0);
  int consistent = 0;
  voltx_is_consistent(&v->tx, msg, &consistent);
  int c = sh->cur, pending = sh->pending;
  C_STORAGE_FILE_POOL pool;
  if (sfpool_init_sized(&pool, msg, nullptr, 64, 8) < 0) return -1;
  C_MBL mbl;
  if (sy_mbl_init(&mbl, 8, 1 << 16, nullptr) < 0) return sy_msg(msg, "insufficient memory.");
  C_GROW_BUFFER gb;
  sy_growbuf_attach(&gb, &mbl);
  Reader rd;
  rd.session = session;
  rd.v = v;
  rd.pool = &pool;
  rd.records = sfpool_get(&pool, session, v->id, sh->record_file);
  rd.index = sfile_acquire(&pool, session, v->id, sh->index_file, FPST_TYPE_ROWID, nullptr);
  rd.gb = &gb;
  rd.sh = sh;
  rd.debug = getenv("TQV_CRASH_DEBUG") != nullptr;
  Match a = rd.match(sh->s[c]);
  // An unmatched b has zero counts and would look like a perfect match, hence the separate flag
  // whole_b.
  Match b;
  bool whole_b = false;
  if (pending && a.bad() > 0) {
    b = rd.match(sh->s[1 - c]);
    whole_b = b.bad() == 0;
  }
  // With pending set, a at 5 and b at 2 differences, b is reported; a tie goes to a. Without the
  // pending test, the zero counts of an unmatched b would hide the differences of a.
  const Match& best = a.bad() == 0 || !pending || a.bad() <= b.bad() ? a : b;
  // Must run before the records' file is released below.
  int free_ok = free_list_sound(session, rd.records);
  if (rd.records) sfpool_release(&pool, session, rd.records);
  if (rd.index) sfile_release(&pool, session, rd.index);
  sfpool_finalize(&pool);
  sy_growbuf_detach(&gb);
  sy_mbl_finalize(&mbl);

  // An unsound free-size list adds one here and one to the record count, whichever half was
  // chosen.
  out->corrupt += best.pages.corrupt + best.records.corrupt + best.other.corrupt + (free_ok ? 0 : 1);
  out->corrupt_records += best.records.corrupt + (free_ok ? 0 : 1);
  out->corrupt_other += best.other.corrupt;
  int lost = best.pages.lost + best.records.lost + best.other.lost;
  // An inconsistent volume adds a loss only when no other was found: 3 losses stay 3, while 0
  // becomes 1, which then appears in no partial count.
  out->lost += lost > 0 ? lost : (!consistent ? 1 : 0);
  out->lost_records += best.records.lost;
  out->lost_other += best.other.lost;
  if (rd.debug && (best.bad() > 0 || !consistent || !free_ok))
    fprintf(stderr, "crash check: consistent=%d pending=%d bad a=%d b=%d free list %s\n", consistent, pending,
            a.bad(), pending ? b.bad() : -1, free_ok ? "sound" : "unsound");
  // Adopt the state found, so that the next writer starts from it.
  if (a.bad() > 0 && whole_b) sh->cur = 1 - c;
  // Cleared even when neither half matched; otherwise the next verdict could accept the other half
  // without a commit having been under way. In that case cur stays as it was.
  sh->pending = 0;
  // The counts are already in out by now, even if detaching fails.
  return volmgr_finalize(msg, &m);
}
