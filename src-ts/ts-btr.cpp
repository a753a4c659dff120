#include "src-ts/ts-btr.h"

#include <string.h>

#include "src-ts/ts-btrio.h"
#include "src-ts/ts-btrpfx.h"
#include "src-ts/ts-kcache.h"
#include "src-ts/ts-kdir.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-assert.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

#define BTR_SITE "src-ts/ts-btr2"

static char* smsg(int session) {
  return session_message_buffer(session);
}

static int site(int session, int line) {
  log_error_site(smsg(session), BTR_SITE, line);
  return TS_FAILED;
}

// A look-up, insert or delete gives back every page it fixed, on every
// path (only a cursor keeps a leaf between calls); checked in the test
// builds.
struct PinsGivenBack {
  const int at = btrio_pins();
  PinsGivenBack() = default;
  PinsGivenBack(const PinsGivenBack&) = delete;
  PinsGivenBack& operator=(const PinsGivenBack&) = delete;
  ~PinsGivenBack() { SY_ASSERT(btrio_pins() == at); }
};

static void clear_path(T_BTREE_PATH* path) {
  for (int i = 0; i <= BTR_MAX_LEVEL; i++) path->level[i] = BTR_PATH_NONE;
}

// A node page's check, once per image: a page checked under a shared fix
// keeps a mark in its frame until someone fixes it to change it, and every
// descent passes the nodes near the root. The mark is tested inline; the
// check of an image not marked yet is out of line.
static __attribute__((noinline)) int check_node_image(C_BUFFER_CACHE* c, uint8_t* p, int mode, int session) {
  const int r = btr_node_check(p, smsg(session));
  if (r == 0 && mode == BTRIO_SHARED) btrio_set_checked_in(c, p);
  return r;
}

static inline int check_node(C_BUFFER_CACHE* c, uint8_t* p, int mode, int session) {
  if (mode == BTRIO_SHARED && btrio_checked_in(c, p)) return TS_OK;
  return check_node_image(c, p, mode, session);
}

// A fixed page that fix_checked_in refuses: its text (unless written
// already), the page given back. Out of line, so that the checks that pass
// cost a compare or two inline.
static __attribute__((noinline)) int fix_failed(C_BUFFER_CACHE* c, int session, int32_t page_id, int level,
                                                bool written, uint8_t** page) {
  uint8_t* p = *page;
  if (!written) {
    if (btr_page_id(p) != page_id)
      sy_msg(smsg(session), "corrupt B-tree page %d: it holds page id %d.", page_id, btr_page_id(p));
    else if (level == 1)
      btr_leaf_check(p, smsg(session));
    else  // a node that passed its check, of another level
      sy_msg(smsg(session), "corrupt B-tree node page %d: level %d where %d belongs.", page_id, btr_node_level(p),
             level);
  }
  btrio_unfix_in(c, session, p);
  *page = nullptr;
  return TS_FAILED;
}

// Fixes a page of the tree in cache c and checks that it is what a descent
// expects: a node page of the given level (0: any), or a leaf (level 1).
static inline int fix_checked_in(C_BUFFER_CACHE* c, int session, C_BTREE* t, int32_t page_id, int mode, int level,
                                 uint8_t** page) {
  if (btrio_fix_in(c, session, t->volume_id, t->file_no, page_id, mode, -1, page) < 0) return TS_FAILED;
  uint8_t* p = *page;
  // The session's message buffer is looked up only where a text is written.
  bool written = false;
  if (__builtin_expect(btr_page_id(p) == page_id, 1)) {
    if (level == 1) {
      if (__builtin_expect(btr_leaf_count_valid(p), 1)) return TS_OK;
    } else if (check_node(c, p, mode, session) == 0) {
      if (level == 0 || btr_node_level(p) == level) return TS_OK;
    } else {
      written = true;
    }
  }
  return fix_failed(c, session, page_id, level, written, page);
}

static int fix_checked(int session, C_BTREE* t, int32_t page_id, int mode, int level, uint8_t** page) {
  return fix_checked_in(btrio_cache(), session, t, page_id, mode, level, page);
}

int btr_fix_page(int session, C_BTREE* t, int32_t page_id, int mode, int level, uint8_t** page) {
  return fix_checked(session, t, page_id, mode, level, page);
}

static void release_in(C_BUFFER_CACHE* c, int session, uint8_t* page) {
  if (page != nullptr) btrio_unfix_in(c, session, page);
}

static void release(int session, uint8_t* page) { release_in(btrio_cache(), session, page); }

static void release_dirty(int session, uint8_t* page) {
  btrio_dirty(page);
  btrio_unfix(session, page);
}

int btr_create(int session, int volume_id, int file_no, int32_t* kdir_header, int32_t* text_dir,
               int32_t* root) {
  int32_t kdir, tdir, leaf, top;
  uint8_t* p;
  if (btrio_parr_create(session, volume_id, file_no, KDIR_ENTRY_SIZE, &kdir) < 0) return TS_FAILED;
  if (btrio_alloc(session, volume_id, file_no, -1, &tdir) < 0) return TS_FAILED;
  if (btrio_new(session, volume_id, file_no, tdir, &p) < 0) return TS_FAILED;
  kdir_format_text_dir(p);
  release_dirty(session, p);
  if (btrio_alloc(session, volume_id, file_no, -1, &leaf) < 0) return TS_FAILED;
  if (btrio_alloc(session, volume_id, file_no, -1, &top) < 0) return TS_FAILED;
  if (btrio_new(session, volume_id, file_no, leaf, &p) < 0) return TS_FAILED;
  btr_leaf_format(p, leaf, -1, -1);
  release_dirty(session, p);
  if (btrio_new(session, volume_id, file_no, top, &p) < 0) return TS_FAILED;
  btr_node_format(p, top, BTR_PAGE_ROOT, 2, leaf);
  release_dirty(session, p);
  *kdir_header = kdir;
  *text_dir = tdir;
  *root = top;
  return TS_OK;
}

int btr_open(int /*session*/, C_BTREE* t, int volume_id, int file_no, int32_t root,
             int32_t kdir_header, int32_t text_dir) {
  memset(t, 0, sizeof *t);
  t->file_no = file_no;
  t->root = root;
  t->kdir_header = kdir_header;
  t->text_dir = text_dir;
  t->key_cache = nullptr;
  t->volume_id = volume_id;
  t->prefixes = btrpfx_new(btrio_drop_count());
  t->kdir_map = parr_map_new();
  return TS_OK;
}

int btr_close(int /*session*/, C_BTREE* t) {
  btrpfx_free(t->prefixes);
  t->prefixes = nullptr;
  parr_map_free(t->kdir_map);
  t->kdir_map = nullptr;
  return TS_OK;
}

// The child a traversal code chooses in a node page.
static int32_t choose_child(const uint8_t* p, const char* key, int code) {
  if (code == BTR_BFIRST) return btr_node_count(p) > 0 ? btr_node_child(p, 0) : btr_node_right(p);
  if (code == BTR_BLAST) return btr_node_right(p);
  return btr_node_route_child(p, key);
}

int btr_descend(int session, C_BTREE* t, const char* key, int code, int stop_level, int mode,
                T_BTREE_PATH* path, int resume, uint8_t** page) {
  *page = nullptr;
  int32_t start = t->root;
  int start_level = 0;  // 0: learn it from the page
  if (resume) {
    for (int lv = stop_level + 1; lv <= BTR_MAX_LEVEL; lv++) {
      int32_t id = path->level[lv];
      if (id == BTR_PATH_SKIP) continue;
      if (id >= 0 && id != t->root) {
        start = id;
        start_level = lv;
      }
      break;
    }
  }
  uint8_t* p;
  if (fix_checked(session, t, start, BTRIO_SHARED, start_level, &p) < 0) return site(session, __LINE__);
  int level = btr_node_level(p);
  path->level[level] = start;
  if (level < stop_level) {
    release(session, p);
    sy_msg(smsg(session), "corrupt B-tree: page %d of level %d is below level %d.", start, level,
           stop_level);
    return site(session, __LINE__);
  }
  if (level == stop_level) {
    if (mode == BTRIO_SHARED) {
      *page = p;
      return TS_OK;
    }
    release(session, p);
    if (fix_checked(session, t, start, mode, level, &p) < 0) return site(session, __LINE__);
    *page = p;
    return TS_OK;
  }
  for (;;) {
    const int32_t child = choose_child(p, key, code);
    const int below = level - 1;
    path->level[below] = child;
    uint8_t* c;
    const int child_mode = below == stop_level ? mode : BTRIO_SHARED;
    if (fix_checked(session, t, child, child_mode, below, &c) < 0) {
      release(session, p);
      return site(session, __LINE__);
    }
    release(session, p);
    p = c;
    level = below;
    if (level == stop_level) {
      *page = p;
      return TS_OK;
    }
  }
}

// Descent for a key to its leaf: each page is released before the next is
// fixed. Records the path and returns the leaf's page id.
// The key's prefix (btr_key_prefix) routes it through the nodes.
static int descend_to_leaf(C_BUFFER_CACHE* c, int session, C_BTREE* t, const char* key, uint64_t prefix,
                           T_BTREE_PATH* path, int32_t* leaf) {
  uint8_t* p;
  if (fix_checked_in(c, session, t, t->root, BTRIO_SHARED, 0, &p) < 0) return site(session, __LINE__);
  int level = btr_node_level(p);
  path->level[level] = t->root;
  while (level > 2) {
    const int32_t child = btr_node_route_child_by(p, key, prefix);
    btrio_unfix_in(c, session, p);
    level--;
    path->level[level] = child;
    if (fix_checked_in(c, session, t, child, BTRIO_SHARED, level, &p) < 0) return site(session, __LINE__);
  }
  *leaf = btr_node_route_child_by(p, key, prefix);
  path->level[1] = *leaf;
  btrio_unfix_in(c, session, p);
  return TS_OK;
}

// Whether word i of a leaf entry may be used for slot i of this image: it
// is known, and learnt for the key the slot holds when the entry does not
// hold for the image as a whole.
static inline bool word_holds(const T_BTRPFX_LEAF* e, const uint8_t* leaf, int i) {
  return e->prefix[i] != 0 && (!e->check_slots || e->keys[i] == btr_leaf_key(leaf, i));
}

// An unknown word of a leaf entry, learnt with the other unknown words of
// its cache line from the memo by key number: the last probes of a search
// stay within one line, and the memo's words for its slots are fetched side
// by side instead of one after another. Answers the word of slot mid (0
// when the memo does not know it either).
static uint64_t learn_line(const C_KEY_PREFIXES* pm, const uint8_t* leaf, T_BTRPFX_LEAF* e, int mid, int count) {
  const int first = mid & ~7, end = first + 8 < count ? first + 8 : count;
  for (int i = first; i < end; i++)
    if (!word_holds(e, leaf, i)) {
      const int32_t k = btr_leaf_key(leaf, i);
      e->prefix[i] = btrpfx_get(pm, k);
      e->keys[i] = k;
    }
  return e->prefix[mid];
}

// The leaf search, with the leaf's prefix entry or without it (a search
// before a change of the leaf: the change makes the entry useless anyway).
// prefix: the key's (btr_key_prefix).
static int search_leaf(C_BUFFER_CACHE* c, int session, C_BTREE* t, const uint8_t* leaf, const char* key,
                       uint64_t prefix, int n, bool use_entry, int* found, int* pos) {
  // The directory's pages stay fixed over the search: its probes read
  // entries all over the array, and most of them share the header and a
  // directory page.
  T_PARR_READER entries;
  btrio_parr_reader_open(&entries, session, t->volume_id, t->file_no, t->kdir_header, t->kdir_map);
  T_KDIR_TEXT_MEMO memo = {nullptr, -1, &entries, c};
  // Whole-key searches decide by the keys' prefixes where they can: from
  // the leaf's own entry in slot order, else by key number.
  C_KEY_PREFIXES* pm = n < 0 ? t->prefixes : nullptr;
  if (pm != nullptr) btrpfx_sync(pm, bcache_drop_count(c));
  const uint64_t want = pm != nullptr ? prefix : 0;
  const uint64_t version = btrio_version_in(c, leaf);
  const int count = btr_leaf_count(leaf);
  int lo = 0, hi = count;
  T_BTRPFX_LEAF* e = pm != nullptr && use_entry ? btrpfx_leaf_take(pm, btr_page_id(leaf), version, hi) : nullptr;
  uint64_t* words = e != nullptr ? e->prefix : nullptr;
  int rc = 0;
  *found = 0;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    int32_t k = -1;
    uint64_t known = 0;
    if (words != nullptr) {
      // The two probes that may come next are fetched while this one is
      // decided (hints: both lie in the entry's words).
      if (lo < mid) __builtin_prefetch(&words[(lo + mid) / 2]);
      if (mid + 1 < hi) __builtin_prefetch(&words[(mid + 1 + hi) / 2]);
      // Near the end the key found, whose number is read for its text,
      // lies in the leaf between lo and hi: those lines come in as well.
      if (hi - lo <= 16) {
        __builtin_prefetch(leaf + 4 * lo);
        __builtin_prefetch(leaf + 4 * (hi - 1));
      }
      known = word_holds(e, leaf, mid) ? words[mid] : learn_line(pm, leaf, e, mid, count);
    } else if (pm != nullptr) {
      k = btr_leaf_key(leaf, mid);
      known = btrpfx_get(pm, k);
    }
    int decided = 0;
    int r = known != 0 ? btrpfx_compare(known, want, &decided) : 0;
    if (!decided) {
      if (k < 0) k = btr_leaf_key(leaf, mid);
      const char* text;
      if (kdir_text_of(session, t, k, &memo, &text) < 0) {
        rc = -1;
        break;
      }
      r = n < 0 ? btr_key_compare(text, key) : btr_key_compare_n(text, key, n);
      if (pm != nullptr && known == 0) {
        const uint64_t p = btr_key_prefix(text);
        btrpfx_put(pm, k, p);
        if (words != nullptr) {
          words[mid] = p;
          e->keys[mid] = k;
        }
      }
    }
    if (r < 0) {
      lo = mid + 1;
    } else {
      if (r == 0) *found = 1;
      hi = mid;
    }
  }
  if (e != nullptr) btrpfx_leaf_give(e, version);
  kdir_text_release(session, &memo);
  btrio_parr_reader_close(&entries);
  *pos = lo;
  return rc;
}

int btr_leaf_search(int session, C_BTREE* t, const uint8_t* leaf, const char* key, int n,
                    int* found, int* pos) {
  return search_leaf(btrio_cache(), session, t, leaf, key, btr_key_prefix(key), n, true, found, pos);
}

int btr_lookup(int session, C_BTREE* t, const char* key, int32_t* key_no) {
  PinsGivenBack pins;
  // A bulk run's key cache knows the keys it holds by their keywords.
  C_KEY_CACHE* c = t->key_cache;
  if (c != nullptr && c->m_hash.enabled && ckey_hash_find(&c->m_hash, key, key_no) == 0) return TS_OK;
  // Every page of the look-up is fixed in one cache, looked up once.
  C_BUFFER_CACHE* bc = btrio_cache();
  T_BTREE_PATH path;  // the descent's record, never read back here
  int32_t leaf_id;
  const uint64_t prefix = btr_key_prefix(key);
  if (descend_to_leaf(bc, session, t, key, prefix, &path, &leaf_id) < 0) return TS_FAILED;
  // The search takes the leaf's prefix entry: it comes in with the leaf.
  if (t->prefixes != nullptr) btrpfx_leaf_prefetch(t->prefixes, leaf_id);
  uint8_t* leaf;
  if (fix_checked_in(bc, session, t, leaf_id, BTRIO_SHARED, 1, &leaf) < 0) return site(session, __LINE__);
  int found, pos;
  int r = search_leaf(bc, session, t, leaf, key, prefix, -1, true, &found, &pos);
  if (r == 0 && found) *key_no = btr_leaf_key(leaf, pos);
  btrio_unfix_in(bc, session, leaf);
  if (r < 0) return TS_FAILED;
  return found ? TS_OK : TS_NOT_FOUND;
}

static int insert_separator(int session, C_BTREE* t, T_BTREE_PATH* path, int level, const char* s,
                            int m, int32_t child);

// Splits a node page other than the root, which the caller holds
// exclusively; hands back, fixed exclusively, the half where the pending
// separator s belongs.
static int split_node(int session, C_BTREE* t, T_BTREE_PATH* path, const char* s, uint8_t** pp) {
  uint8_t* P = *pp;
  *pp = nullptr;
  const int32_t pid = btr_page_id(P);
  const int level = btr_node_level(P);
  if (btr_node_count(P) < 1) {
    release(session, P);
    return sy_msg(smsg(session), "cannot split B-tree node page %d: it holds no entry.", pid);
  }
  int32_t qid;
  uint8_t* Q;
  if (btrio_alloc(session, t->volume_id, t->file_no, pid, &qid) < 0 ||
      btrio_new(session, t->volume_id, t->file_no, qid, &Q) < 0) {
    release(session, P);
    return site(session, __LINE__);
  }
  btr_node_format(Q, qid, BTR_PAGE_NODE, level, btr_node_right(P));
  char promoted[BTR_MAX_KEY_LEN + 2];
  int pm;
  btr_node_split_images(P, Q, promoted, &pm);
  release_dirty(session, P);
  release_dirty(session, Q);
  if (insert_separator(session, t, path, level + 1, promoted, pm, qid) < 0) return TS_FAILED;
  const int32_t half = btr_key_compare(s, promoted) < 0 ? pid : qid;
  if (fix_checked(session, t, half, BTRIO_EXCLUSIVE, level, pp) < 0) return site(session, __LINE__);
  path->level[level] = half;
  return TS_OK;
}

// Splits the full root, which the caller holds exclusively: its entries
// move into two new pages and it grows one level. Hands back the half where
// s belongs, fixed exclusively.
static int split_root(int session, C_BTREE* t, T_BTREE_PATH* path, const char* s, uint8_t** pp) {
  uint8_t* R = *pp;
  *pp = nullptr;
  const int level = btr_node_level(R);
  if (level >= BTR_MAX_LEVEL) {
    release(session, R);
    return sy_msg(smsg(session), "B-tree of %d levels cannot grow.", level);
  }
  if (btr_node_count(R) < 1) {
    release(session, R);
    return sy_msg(smsg(session), "cannot split B-tree node page %d: it holds no entry.", t->root);
  }
  int32_t aid, bid;
  uint8_t *A, *B;
  if (btrio_alloc(session, t->volume_id, t->file_no, t->root, &aid) < 0 ||
      btrio_alloc(session, t->volume_id, t->file_no, t->root, &bid) < 0 ||
      btrio_new(session, t->volume_id, t->file_no, aid, &A) < 0) {
    release(session, R);
    return site(session, __LINE__);
  }
  if (btrio_new(session, t->volume_id, t->file_no, bid, &B) < 0) {
    release(session, A);
    release(session, R);
    return site(session, __LINE__);
  }
  btr_node_format(A, aid, BTR_PAGE_NODE, level, -1);
  btr_node_format(B, bid, BTR_PAGE_NODE, level, btr_node_right(R));
  char promoted[BTR_MAX_KEY_LEN + 2];
  int pm;
  btr_root_split_images(R, A, B, promoted, &pm);
  btrio_dirty(A);
  btrio_dirty(B);
  release_dirty(session, R);
  path->level[level + 1] = t->root;
  const bool lower = btr_key_compare(s, promoted) < 0;
  path->level[level] = lower ? aid : bid;
  release(session, lower ? B : A);
  *pp = lower ? A : B;
  return TS_OK;
}

// Inserts separator s (m bytes) with the new child into the node of the
// given level on the path, splitting it first while it has no room.
static int insert_separator(int session, C_BTREE* t, T_BTREE_PATH* path, int level, const char* s,
                            int m, int32_t child) {
  uint8_t* p;
  const int32_t id = path->level[level];
  if (id < 0) {
    if (btr_descend(session, t, s, BTR_GE, level, BTRIO_EXCLUSIVE, path, 0, &p) < 0) return TS_FAILED;
  } else if (fix_checked(session, t, id, BTRIO_EXCLUSIVE, level, &p) < 0) {
    return site(session, __LINE__);
  }
  const int need = btr_node_entry_need(m);
  while (btr_node_free(p) < need) {
    int r = btr_node_kind(p) == BTR_PAGE_ROOT ? split_root(session, t, path, s, &p)
                                              : split_node(session, t, path, s, &p);
    if (r < 0) return TS_FAILED;
  }
  if (btr_node_insert_separator(p, s, m, child, smsg(session)) < 0) {
    release(session, p);
    return site(session, __LINE__);
  }
  release_dirty(session, p);
  return TS_OK;
}

// Splits the full leaf the caller holds exclusively and hands back, fixed
// exclusively, the leaf where key now belongs.
static int split_leaf(int session, C_BTREE* t, T_BTREE_PATH* path, const char* key, uint8_t** pp) {
  uint8_t* L = *pp;
  *pp = nullptr;
  const int32_t lid = btr_page_id(L);
  int32_t nid;
  uint8_t* N;
  if (btrio_alloc(session, t->volume_id, t->file_no, lid, &nid) < 0 ||
      btrio_new(session, t->volume_id, t->file_no, nid, &N) < 0) {
    release(session, L);
    return site(session, __LINE__);
  }
  const int32_t old_next = btr_leaf_next(L);
  btr_leaf_format(N, nid, lid, old_next);
  btr_leaf_move_upper(L, N);
  btr_leaf_set_next(L, nid);
  btrio_dirty(N);
  btrio_dirty(L);

  // The separator from the texts of the keys on either side of the cut.
  char left[BTR_MAX_KEY_LEN + 1];
  char sep[BTR_MAX_KEY_LEN + 2];
  int m = 0, status = -1;
  {
    T_KDIR_TEXT_MEMO memo = {nullptr, -1, nullptr, nullptr};
    const char* text;
    if (kdir_text_of(session, t, btr_leaf_key(L, btr_leaf_count(L) - 1), &memo, &text) == 0) {
      const size_t llen = strnlen(text, BTR_MAX_KEY_LEN);
      memcpy(left, text, llen);
      left[llen] = '\0';
      if (kdir_text_of(session, t, btr_leaf_key(N, 0), &memo, &text) == 0) {
        status = btr_separator(left, (int)llen, text, (int)strnlen(text, BTR_MAX_KEY_LEN), sep, &m);
        if (status == 1)
          sy_msg(smsg(session), "high key error (L_page %d, R_page %d).", lid, nid);
      }
    }
    kdir_text_release(session, &memo);
  }
  release(session, N);
  if (status != 0) {
    release(session, L);
    return site(session, __LINE__);
  }
  if (old_next != -1) {
    uint8_t* X;
    if (fix_checked(session, t, old_next, BTRIO_EXCLUSIVE, 1, &X) < 0) {
      release(session, L);
      return site(session, __LINE__);
    }
    btr_leaf_set_prev(X, nid);
    release_dirty(session, X);
  }
  release(session, L);
  if (insert_separator(session, t, path, 2, sep, m, nid) < 0) return TS_FAILED;
  return btr_descend(session, t, key, BTR_GE, 1, BTRIO_EXCLUSIVE, path, 1, pp);
}

int btr_insert(int session, C_BTREE* t, const char* key, int len, int32_t w0, int32_t w1,
               int32_t c1, int32_t c2, int32_t* key_no, int32_t* leaf_page, int* slot) {
  PinsGivenBack pins;
  char* msg = smsg(session);
  if (key == nullptr || len <= 0 || key[0] == '\0')
    return sy_msg(msg, "cannot insert a null keyword (%d).", len < 0 ? 0 : len);
  if (len > BTR_MAX_KEY_LEN) return sy_msg(msg, "key too long (%d).", len);
  // The text that is searched and stored is exactly the first len bytes (up
  // to a NUL among them), whatever follows them in the caller's buffer.
  // The byte after the given length is not the caller's to read: a key
  // without a NUL among its bytes is copied and ended here.
  int given = len;
  len = (int)strnlen(key, (size_t)len);
  char own[BTR_MAX_KEY_LEN + 1];
  if (len == given) {
    memcpy(own, key, (size_t)len);
    own[len] = '\0';
    key = own;
  }

  T_BTREE_PATH path;
  clear_path(&path);
  int32_t leaf_id;
  if (descend_to_leaf(btrio_cache(), session, t, key, btr_key_prefix(key), &path, &leaf_id) < 0) return TS_FAILED;
  uint8_t* leaf;
  if (fix_checked(session, t, leaf_id, BTRIO_EXCLUSIVE, 1, &leaf) < 0) return site(session, __LINE__);
  int pos = 0;
  if (btr_leaf_count(leaf) > 0) {
    while (btr_leaf_free(leaf) < 4)
      if (split_leaf(session, t, &path, key, &leaf) < 0) return TS_FAILED;
    int found;
    if (search_leaf(btrio_cache(), session, t, leaf, key, btr_key_prefix(key), -1, false, &found, &pos) < 0) {
      release(session, leaf);
      return TS_FAILED;
    }
    if (found) {
      *key_no = btr_leaf_key(leaf, pos);
      if (leaf_page != nullptr) *leaf_page = btr_page_id(leaf);
      if (slot != nullptr) *slot = pos;
      release(session, leaf);
      return 1;
    }
    if (pos > btr_leaf_count(leaf)) pos = btr_leaf_count(leaf);
  }
  if (leaf_page != nullptr) *leaf_page = btr_page_id(leaf);
  if (slot != nullptr) *slot = pos;
  T_KEY_DATA data = {{w0, w1, c1, c2, 0}};
  int32_t k;
  if (btr_new_key(session, t, key, len, &data, &k) < 0) {
    release(session, leaf);
    return TS_FAILED;
  }
  btr_leaf_insert(leaf, pos, k);
  release_dirty(session, leaf);
  if (t->prefixes != nullptr) btrpfx_put(t->prefixes, k, btrpfx_of(key));
  *key_no = k;
  return TS_OK;
}

int btr_delete(int session, C_BTREE* t, const char* key) {
  PinsGivenBack pins;
  // The keyword hash keeps no removals: once a key leaves the tree it no
  // longer answers for the tree.
  if (t->key_cache != nullptr) t->key_cache->m_hash.enabled = 0;
  T_BTREE_PATH path;
  clear_path(&path);
  int32_t leaf_id;
  if (descend_to_leaf(btrio_cache(), session, t, key, btr_key_prefix(key), &path, &leaf_id) < 0) return TS_FAILED;
  uint8_t* leaf;
  if (fix_checked(session, t, leaf_id, BTRIO_EXCLUSIVE, 1, &leaf) < 0) return TS_FAILED;
  int found, pos;
  if (btr_leaf_search(session, t, leaf, key, -1, &found, &pos) < 0 || !found) {
    release(session, leaf);
    return TS_FAILED;
  }
  btr_leaf_remove(leaf, pos);
  if (btr_leaf_count(leaf) > 0) {
    release_dirty(session, leaf);
    return TS_OK;
  }

  // The leaf is empty: take it out of the chain and free it.
  const int32_t prev = btr_leaf_prev(leaf), next = btr_leaf_next(leaf);
  uint8_t *P = nullptr, *N = nullptr;
  if (prev != -1 && fix_checked(session, t, prev, BTRIO_EXCLUSIVE, 1, &P) < 0) {
    release(session, leaf);
    return TS_FAILED;
  }
  if (next != -1 && fix_checked(session, t, next, BTRIO_EXCLUSIVE, 1, &N) < 0) {
    release(session, P);
    release(session, leaf);
    return TS_FAILED;
  }
  release_dirty(session, leaf);
  int r = btrio_free(session, t->volume_id, t->file_no, leaf_id);
  if (P != nullptr) {
    btr_leaf_set_next(P, next);
    release_dirty(session, P);
  }
  if (N != nullptr) {
    btr_leaf_set_prev(N, prev);
    release_dirty(session, N);
  }
  if (r < 0) return TS_FAILED;

  // Walk up with the freed page in hand.
  int32_t freed = leaf_id;
  for (int level = 2; level <= BTR_MAX_LEVEL; level++) {
    uint8_t* p;
    const int32_t id = path.level[level];
    if (id < 0) {
      if (btr_descend(session, t, key, BTR_EQ, level, BTRIO_EXCLUSIVE, &path, 0, &p) < 0) return TS_FAILED;
    } else if (fix_checked(session, t, id, BTRIO_EXCLUSIVE, level, &p) < 0) {
      return TS_FAILED;
    }
    const int n = btr_node_count(p);
    const int i = btr_node_route(p, key);
    const int32_t child = i == n ? btr_node_right(p) : btr_node_child(p, i);
    if (child != freed) {
      release(session, p);
      return TS_FAILED;
    }
    if (i < n) {
      btr_node_remove(p, i);
      release_dirty(session, p);
      return TS_OK;
    }
    if (n > 0) {
      btr_node_set_right(p, btr_node_child(p, n - 1));
      btr_node_remove(p, n - 1);
      release_dirty(session, p);
      return TS_OK;
    }
    const int32_t pid = btr_page_id(p);
    if (btr_node_kind(p) != BTR_PAGE_ROOT) {
      release_dirty(session, p);
      if (btrio_free(session, t->volume_id, t->file_no, pid) < 0) return TS_FAILED;
      freed = pid;
      continue;
    }
    // The root keeps its page: it becomes a tree of one empty leaf again.
    int32_t nl;
    uint8_t* L;
    if (btrio_alloc(session, t->volume_id, t->file_no, t->root, &nl) < 0 ||
        btrio_new(session, t->volume_id, t->file_no, nl, &L) < 0) {
      release(session, p);
      return TS_FAILED;
    }
    btr_leaf_format(L, nl, -1, -1);
    release_dirty(session, L);
    btr_node_set_right(p, nl);
    btr_node_set_level(p, 2);
    release_dirty(session, p);
    return TS_OK;
  }
  return TS_FAILED;
}

static bool slot_printable(const uint8_t* p, int i) {
  const int off = btr_node_slot_offset(p, i), len = btr_node_slot_length(p, i);
  return off >= 0 && len >= 6 && off + len <= BTR_NODE_SLOT0 && p[off + len - 1] == 0;
}

static void print_slot(const uint8_t* p, int i) {
  printf("slot %03d [%05d.%05d] : ", i, btr_node_slot_offset(p, i), btr_node_slot_length(p, i));
  if (!slot_printable(p, i)) {
    printf("(outside the page)\n");
    return;
  }
  printf("%d[loc=(page %6d) key=(%d)", (btr_node_slot_length(p, i) + 3) & ~3, btr_node_child(p, i),
         btr_node_separator_length(p, i));
  printf("'%s']", btr_node_separator(p, i));
  printf("\n");
}

void btr_print_page(const uint8_t* p, int n) {
  int count = btr_node_count(p);
  printf("------- Level %d: BTREE PAGE %d (0x%08lX) (total %d slot) ---------\n", btr_node_level(p),
         btr_page_id(p), (unsigned long)(uintptr_t)p, count);
  if (count < 0 || count > BTR_NODE_PLACED / 4) count = 0;
  for (int i = 0; i < count; i++) {
    if (n != 0 && i >= n && i < count - n) continue;
    print_slot(p, i);
  }
  printf("Free=%d ", btr_node_used(p));
  printf("NextPage=%d ", (int32_t)sy_get_le32(p + BTR_NODE_NEXT));
  printf("RightPage=%d ", btr_node_right(p));
  printf("\n");
  printf("-----------------------------------------------\n");
}

int btr_dump_root(int session, C_BTREE* t) {
  alignas(8) uint8_t image[BTR_PAGE_SIZE];
  if (btrio_read_disk(session, t->volume_id, t->root, image) < 0) return TS_FAILED;
  printf("############# DISK ROOT ######################\n");
  btr_print_page(image, 0);
  uint8_t* p;
  if (btrio_fix(session, t->volume_id, t->file_no, t->root, BTRIO_SHARED, &p) < 0) return TS_FAILED;
  printf("-------------- BUFFER ROOT --------------\n");
  btr_print_page(p, 0);
  printf("#########################################\n");
  release(session, p);
  return TS_OK;
}
