// The handle records: making, freeing and checking them against the live
// registry (see vrxc-records.h).
#include "client/api/vrxc-records.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>
#include <unordered_map>

#include "client/api/vrxc-errors.h"

namespace {

// Pool sizes of the records. The session's two pools hold every text a
// list or a describe call hands out, so each may take several blocks.
constexpr int kLinkPoolBlock = 4096;
constexpr int kRecordPoolBlock = 16384;
constexpr int kSessionPoolBlocks = 64;

// Every live record with the validity word of its kind. The kind is kept
// here too, so that a record of one kind passed where another is expected
// is refused before its fields are read by the wrong layout. Both live for
// the whole process, never destroyed, so that a close run from an exit
// handler still finds its records.
std::mutex& registry_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::unordered_map<const void*, uint32_t>& registry() {
  static auto* r = new std::unordered_map<const void*, uint32_t>;
  return *r;
}

void enter(const void* p, uint32_t word) {
  std::lock_guard<std::mutex> g(registry_mutex());
  registry()[p] = word;
}
void leave(const void* p) {
  std::lock_guard<std::mutex> g(registry_mutex());
  registry().erase(p);
}
bool live(const void* p, uint32_t word) {
  if (p == nullptr) return false;
  std::lock_guard<std::mutex> g(registry_mutex());
  auto it = registry().find(p);
  return it != registry().end() && it->second == word;
}

template <class R>
R* make(char* err, int blocks, int block_size, const char* site) {
  R* r = (R*)calloc(1, sizeof(R));
  if (r == nullptr) {
    vrxc_set_message(err, "cannot allocate memory (%s).", site);
    return nullptr;
  }
  if (sy_mbl_init(&r->pool, blocks, block_size, nullptr) < 0) {
    free(r);
    vrxc_set_message(err, "cannot allocate memory (%s).", site);
    return nullptr;
  }
  return r;
}

template <class R>
void release(R* r) {
  if (r == nullptr) return;
  r->validity = 0;
  leave(r);
  sy_mbl_finalize(&r->pool);
  free(r);
}

}  // namespace

T_VRXC_LINK* vrxc_make_link(char* err) {
  T_VRXC_LINK* l = make<T_VRXC_LINK>(err, 1, kLinkPoolBlock, "C4382");
  if (l == nullptr) return nullptr;
  l->kind = -1;  // set when the start or exchange succeeds
  l->packet = new (std::nothrow) std::string;
  if (l->packet == nullptr) {
    release(l);
    vrxc_set_message(err, "cannot allocate memory (C4382).");
    return nullptr;
  }
  l->validity = VRXC_LINK_WORD;
  enter(l, VRXC_LINK_WORD);
  return l;
}

T_VRXC_SESSION* vrxc_make_session(char* err, T_VRXC_LINK* link) {
  T_VRXC_SESSION* s = make<T_VRXC_SESSION>(err, kSessionPoolBlocks, kRecordPoolBlock, "C4383");
  if (s == nullptr) return nullptr;
  // A pool per call kind: the names a listing handed out stay valid while
  // each of them is described.
  if (sy_mbl_init(&s->describe_pool, kSessionPoolBlocks, kRecordPoolBlock, nullptr) < 0) {
    sy_mbl_finalize(&s->pool);
    free(s);
    vrxc_set_message(err, "cannot allocate memory (%s).", "C4383");
    return nullptr;
  }
  s->link = link;
  sy_socket_init(&s->connection);
  s->packet = new (std::nothrow) std::string;
  if (s->packet == nullptr) {
    sy_mbl_finalize(&s->describe_pool);
    release(s);
    vrxc_set_message(err, "cannot allocate memory (C4383).");
    return nullptr;
  }
  s->error_buffer = vrxc_default_error_buffer();
  s->validity = VRXC_SESSION_WORD;
  enter(s, VRXC_SESSION_WORD);
  return s;
}

T_VRXC_VOLUME* vrxc_make_volume(char* err, T_VRXC_SESSION* session) {
  T_VRXC_VOLUME* v = make<T_VRXC_VOLUME>(err, 1, kRecordPoolBlock, "C4384");
  if (v == nullptr) return nullptr;
  v->link = session->link;
  v->session = session;
  v->validity = VRXC_VOLUME_WORD;
  enter(v, VRXC_VOLUME_WORD);
  return v;
}

T_VRXC_TABLE* vrxc_make_table(char* err, T_VRXC_VOLUME* volume) {
  T_VRXC_TABLE* t = make<T_VRXC_TABLE>(err, 1, kRecordPoolBlock, "C4385");
  if (t == nullptr) return nullptr;
  t->link = volume->link;
  t->session = volume->session;
  t->volume = volume;
  t->packet = new (std::nothrow) std::string;
  if (t->packet == nullptr) {
    release(t);
    vrxc_set_message(err, "cannot allocate memory (C4385).");
    return nullptr;
  }
  t->validity = VRXC_TABLE_WORD;
  enter(t, VRXC_TABLE_WORD);
  return t;
}

void vrxc_free_link(T_VRXC_LINK* link) {
  if (link == nullptr) return;
  sy_sock_addr_free(&link->address);
  delete link->packet;
  release(link);
}
void vrxc_free_session(T_VRXC_SESSION* session) {
  if (session == nullptr) return;
  sy_mbl_finalize(&session->describe_pool);
  sy_socket_close(&session->connection);
  delete session->packet;
  release(session);
}
void vrxc_free_volume(T_VRXC_VOLUME* volume) { release(volume); }
void vrxc_free_table(T_VRXC_TABLE* table) {
  if (table == nullptr) return;
  delete table->packet;
  release(table);
}

int vrxc_link_ok(const T_VRXC_LINK* link) {
  return live(link, VRXC_LINK_WORD) && link->validity == VRXC_LINK_WORD &&
         (link->kind == VRXC_LINK_LOCAL || link->kind == VRXC_LINK_REMOTE);
}

int vrxc_session_ok(const T_VRXC_SESSION* s) { return live(s, VRXC_SESSION_WORD) && s->validity == VRXC_SESSION_WORD; }

int vrxc_session_chain_ok(const T_VRXC_SESSION* s) { return vrxc_session_ok(s) && vrxc_link_ok(s->link); }

int vrxc_volume_chain_ok(const T_VRXC_VOLUME* v) {
  return live(v, VRXC_VOLUME_WORD) && v->validity == VRXC_VOLUME_WORD && vrxc_link_ok(v->link) &&
         vrxc_session_ok(v->session);
}

int vrxc_table_chain_ok(const T_VRXC_TABLE* t) {
  return live(t, VRXC_TABLE_WORD) && t->validity == VRXC_TABLE_WORD && vrxc_volume_chain_ok(t->volume) &&
         vrxc_session_ok(t->session);
}

int vrxc_live_record_count(void) {
  std::lock_guard<std::mutex> g(registry_mutex());
  return (int)registry().size();
}
