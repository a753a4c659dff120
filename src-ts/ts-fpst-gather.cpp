// Posts of a transaction's inserts gathered per keyword; see
// ts-fpst-gather.h.
#include "src-ts/ts-fpst-gather.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "src-ts/ts-fpst-code.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-gather-map.h"
#include "src-ts/ts-fpst-post-bind.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

struct C_POST_GATHER {
  std::mutex write_lock;
  std::mutex add_lock;
  // Keyword -> its posts, T_POST_ENTRYs in the order they were made.
  T_FPST_GATHER_MAP posts;
  int64_t bytes = 0;
  bool broken = false;
  // Counted in g_pending: posts gathered, or taken and still being written.
  bool pending = false;
  // While pending: the session whose transaction gathered the posts (one
  // writer a volume at a time), counted in g_owners.
  int owner = 0;
};

namespace {

thread_local int t_scopes = 0;

// Every descriptor that has a gather; entries go only when the descriptor
// is freed.
std::mutex g_list_lock;
std::vector<C_POST_DESC*> g_list;
// Gathers that hold posts or are writing them: while none does, the hooks
// take no lock at all.
std::atomic<int> g_pending{0};

const int64_t kPerKeyword = 64;  // a keyword's share of the map, roughly

// The owners of the pending gathers, a session once for each (a leaf lock,
// taken under a gather's add lock or alone).
std::mutex g_owner_lock;
std::vector<int> g_owners;

void own(C_POST_GATHER* g, int session) {
  std::lock_guard<std::mutex> held(g_owner_lock);
  g_owners.push_back(session);
  g->owner = session;
}

void disown(C_POST_GATHER* g) {
  std::lock_guard<std::mutex> held(g_owner_lock);
  auto it = std::find(g_owners.begin(), g_owners.end(), g->owner);
  if (it != g_owners.end()) g_owners.erase(it);
  g->owner = 0;
}

bool owns_any(int session) {
  std::lock_guard<std::mutex> held(g_owner_lock);
  return std::find(g_owners.begin(), g_owners.end(), session) != g_owners.end();
}

// The gather stops being pending (its add lock held, or no one else can
// reach it).
void unpend(C_POST_GATHER* g) {
  g->pending = false;
  disown(g);
  g_pending.fetch_sub(1, std::memory_order_release);
}

bool gathers(const C_POST_DESC* d) {
  return t_scopes > 0 && d->post_type == FPST_TYPE_TEXT && d->post_cache == nullptr && d->rowid_field < 0 &&
         d->file != nullptr;
}

// The descriptor's gather is set once, under the list lock, and read by
// any thread.
C_POST_GATHER* gather_in(const C_POST_DESC* d) { return __atomic_load_n(&d->gather, __ATOMIC_ACQUIRE); }

// The gather of d, made on the first post. Null when it cannot be had now:
// the list is busy with a write-back, which the caller must not wait for.
C_POST_GATHER* gather_of(C_POST_DESC* d) {
  if (C_POST_GATHER* g = gather_in(d)) return g;
  std::unique_lock<std::mutex> held(g_list_lock, std::try_to_lock);
  if (!held.owns_lock()) return nullptr;
  if (C_POST_GATHER* g = gather_in(d)) return g;
  C_POST_GATHER* g = new (std::nothrow) C_POST_GATHER;
  if (g == nullptr) return nullptr;
  try {
    g_list.push_back(d);
  } catch (...) {
    delete g;
    return nullptr;
  }
  __atomic_store_n(&d->gather, g, __ATOMIC_RELEASE);
  return g;
}

// Takes the gathered posts, leaving the gather empty.
T_FPST_GATHER_MAP take_posts(C_POST_GATHER* g) {
  std::lock_guard<std::mutex> held(g->add_lock);
  T_FPST_GATHER_MAP out;
  out.swap(g->posts);
  g->bytes = 0;
  return out;
}

// The taken posts are written (or dropped): the gather stops counting as
// pending unless posts came in meanwhile or it is broken (the end must
// still find it). The caller holds the write lock.
void settle(C_POST_GATHER* g) {
  std::lock_guard<std::mutex> held(g->add_lock);
  if (g->pending && g->posts.empty() && !g->broken) unpend(g);
}

// Writes taken posts in keyword order; a failure leaves the gather broken.
int write_posts(C_POST_DESC* d, C_POST_GATHER* g, int session, const T_FPST_GATHER_MAP& posts) {
  char* msg = session_message_buffer(session);
  // Keyword order: neighbouring keys share their tree pages, and the key
  // directory is walked forward.
  std::vector<const T_FPST_GATHER_MAP::Entry*> order;
  try {
    order.reserve(posts.size());
  } catch (...) {
    g->broken = true;
    return sy_msg(msg, "insufficient working memory (%s).", d->index_name);
  }
  for (const T_FPST_GATHER_MAP::Entry& e : posts.entries()) order.push_back(&e);
  std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->keyword < b->keyword; });
  T_FPST_STORE store;
  T_FPST_INDEX ix;
  int rc = fpst_store_bind(&store, d->file, session, &ix);
  if (rc == 0) {
    T_FPST_DESC_WRITER dw;
    fpst_writer_bind(&dw, &ix, d, session);
    for (const auto* p : order) {
      const std::string& entries = p->posts;
      rc = fpst_insert_entry_run(&dw.w, msg, p->keyword.data(), (int)p->keyword.size(),
                                 (const uint8_t*)entries.data(), (int)entries.size());
      if (rc < 0) break;
    }
  }
  if (rc < 0) {
    g->broken = true;
    log_error_site(msg, __FILE__, __LINE__);
    return -1;
  }
  return 0;
}

// Takes the gathered posts and writes them. The caller holds the write
// lock.
int write_back(C_POST_DESC* d, C_POST_GATHER* g, int session) {
  T_FPST_GATHER_MAP posts = take_posts(g);
  int rc = posts.empty() ? 0 : write_posts(d, g, session, posts);
  settle(g);
  return rc;
}

int flush_one(C_POST_DESC* d, int session, int ending) {
  C_POST_GATHER* g = gather_in(d);
  if (g == nullptr) return 0;
  std::lock_guard<std::mutex> held(g->write_lock);
  int rc = write_back(d, g, session);
  if (rc == 0 && ending && g->broken)
    rc = sy_msg(session_message_buffer(session),
                "%s: posts of this transaction's inserts could not be written; roll the transaction back.",
                d->index_name);
  return rc;
}

}  // namespace

T_FPST_GATHER_SCOPE::T_FPST_GATHER_SCOPE() { t_scopes++; }
T_FPST_GATHER_SCOPE::~T_FPST_GATHER_SCOPE() { t_scopes--; }

int fpst_gather_add(C_POST_DESC* d, int session, const char* text, int len, const uint8_t* entry, int elen) {
  if (!gathers(d)) return 1;
  C_POST_GATHER* g = gather_of(d);
  if (g == nullptr) return 1;
  bool full = false;
  {
    std::lock_guard<std::mutex> held(g->add_lock);
    // Owned before the post goes in: a post gathered must never also be
    // posted by the caller, which is what a failure here asks for.
    if (!g->pending) {
      try {
        own(g, session);
      } catch (...) {
        return 1;
      }
      g->pending = true;
      g_pending.fetch_add(1, std::memory_order_acq_rel);
    }
    try {
      std::string& posts = g->posts.posts_of(text, (size_t)len);
      if (posts.empty()) g->bytes += len + kPerKeyword;
      posts.append((const char*)entry, (size_t)elen);
    } catch (...) {
      // The map may hold the keyword without posts: the write-back passes
      // an empty run over, and a pending gather left empty settles then.
      return 1;
    }
    g->bytes += elen;
    full = g->bytes >= FPST_GATHER_LIMIT;
  }
  if (!full) return 0;
  // A write-back running elsewhere empties the gather anyway.
  std::unique_lock<std::mutex> held(g->write_lock, std::try_to_lock);
  if (!held.owns_lock()) return 0;
  return write_back(d, g, session) < 0 ? -1 : 0;
}

const std::atomic<int>* fpst_gather_pending(void) { return &g_pending; }

int fpst_gather_flush(C_POST_DESC* d, int session) { return flush_one(d, session, 0); }

int fpst_gather_flush_volume(int volume_id, int session, int ending) {
  // None pending: nothing to write and nothing broken.
  if (g_pending.load(std::memory_order_acquire) == 0) return 0;
  std::lock_guard<std::mutex> held(g_list_lock);
  int first = 0;
  for (C_POST_DESC* d : g_list) {
    if (volume_id >= 0 && d->file->volume_id != volume_id) continue;
    int rc = flush_one(d, session, ending);
    if (rc < 0 && first == 0) first = rc;
  }
  return first;
}

int fpst_gather_flush_session(int session) {
  // Another session's posts are not this one's to write: it reads dirty
  // beside that transaction, or writes another volume.
  if (g_pending.load(std::memory_order_acquire) == 0 || !owns_any(session)) return 0;
  std::lock_guard<std::mutex> held(g_list_lock);
  int first = 0;
  for (C_POST_DESC* d : g_list) {
    C_POST_GATHER* g = gather_in(d);
    int owner;
    {
      std::lock_guard<std::mutex> adding(g->add_lock);
      owner = g->pending ? g->owner : 0;
    }
    if (owner != session) continue;
    int rc = flush_one(d, session, 0);
    if (rc < 0 && first == 0) first = rc;
  }
  return first;
}

void fpst_gather_drop_volume(int volume_id) {
  if (g_pending.load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::mutex> held(g_list_lock);
  for (C_POST_DESC* d : g_list) {
    if (volume_id >= 0 && d->file->volume_id != volume_id) continue;
    C_POST_GATHER* g = gather_in(d);
    std::lock_guard<std::mutex> writing(g->write_lock);
    (void)take_posts(g);
    g->broken = false;
    settle(g);
  }
}

void fpst_gather_free(C_POST_DESC* d) {
  C_POST_GATHER* g = gather_in(d);
  if (g == nullptr) return;
  std::lock_guard<std::mutex> held(g_list_lock);
  g_list.erase(std::remove(g_list.begin(), g_list.end(), d), g_list.end());
  if (g->pending) unpend(g);
  __atomic_store_n(&d->gather, nullptr, __ATOMIC_RELEASE);
  delete g;
}
