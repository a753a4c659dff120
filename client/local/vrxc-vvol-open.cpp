// Aggregated volumes and tables: the registry of their records, open and
// close of the members, the table listing and the field binding (see
// vrxc-vvol.h).
#include <string.h>

#include <map>
#include <string>
#include <unordered_map>

#include "client/api/vrxc-errors.h"
#include "client/local/vrxc-vvol.h"
#include "client/rpc/vrxc-rpc.h"
#include "src-ts/hwzl.h"

namespace {

// The records by handle. Held only for a look-up or a change of the maps,
// never across a member call.
struct Registry {
  std::mutex lock;
  std::unordered_map<int, std::shared_ptr<T_VRXC_VVOL>> volumes;
  std::unordered_map<int, std::shared_ptr<T_VRXC_VVOL_TABLE>> tables;
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives every static user at exit
  return *r;
}

// Copies a member's message into the caller's buffer: 0 or the code.
int pass_on(char* err, const T_VRXC_VVOL_MEMBER& m, int rc) {
  if (rc < 0) vrxc_copy_message(err, m.err);
  return rc;
}

void close_member(T_VRXC_VVOL_MEMBER* m) {
  if (m->volume != nullptr) vrxc_rpc_volume_close(m->volume);
  m->volume = nullptr;
  if (m->session != nullptr) {
    char scratch[VRXC_ERROR_BUFFER_SIZE];
    vrxc_rpc_session_disconnect(scratch, m->session);
  }
  m->session = nullptr;
  vrxc_free_link(m->link);
  m->link = nullptr;
}

// Link, session (one-shot) and volume of one member; on failure nothing of
// it stays and the message is in err.
int open_member(char* err, T_VRXC_VVOL_MEMBER* m, const char* host, int port, const char* volume, int mode) {
  int rc = vrxc_rpc_link_initialize(err, nullptr, host, port, &m->link);
  if (rc < 0) {
    m->link = nullptr;
    return rc;
  }
  rc = vrxc_rpc_session_connect(err, m->link, 0, &m->session);
  if (rc < 0) {
    m->session = nullptr;
    close_member(m);
    return rc;
  }
  // Its own buffer: the default one is shared by every session that binds
  // none.
  m->session->error_buffer = m->err;
  rc = vrxc_rpc_volume_open(m->session, volume, mode, &m->volume);
  if (rc < 0) {
    m->volume = nullptr;
    vrxc_copy_message(err, m->err);
    close_member(m);
  }
  return rc;
}

// Closes the member tables on their daemons; once the volume was closed
// their sessions are gone with it (the daemon ended them), and the records
// are only freed.
void close_tables(std::vector<T_VRXC_TABLE*>* tables, bool volume_open) {
  for (T_VRXC_TABLE*& t : *tables) {
    if (t != nullptr && volume_open) {
      vrxc_rpc_table_close(t);
    } else if (t != nullptr) {
      vrxc_free_table(t);
    }
    t = nullptr;
  }
}

}  // namespace

namespace {

template <class Record>
using RecordMap = std::unordered_map<int, std::shared_ptr<Record>>;
RecordMap<T_VRXC_VVOL>& records_of(T_VRXC_VVOL*) { return registry().volumes; }
RecordMap<T_VRXC_VVOL_TABLE>& records_of(T_VRXC_VVOL_TABLE*) { return registry().tables; }

// Closes a record under the mutex its operations hold (the volume's).
void close_record(T_VRXC_VVOL* v) {
  std::lock_guard<std::mutex> g(v->lock);
  vrxc_vvol_close(v);
}
void close_record(T_VRXC_VVOL_TABLE* t) {
  std::lock_guard<std::mutex> g(t->volume->lock);
  vrxc_vvol_close_table(t);
}

template <class Record>
std::shared_ptr<Record> find_record(int handle) {
  std::lock_guard<std::mutex> g(registry().lock);
  RecordMap<Record>& m = records_of(static_cast<Record*>(nullptr));
  auto it = m.find(handle);
  return it != m.end() ? it->second : nullptr;
}

template <class Record>
void put_record(int handle, std::shared_ptr<Record> record) {
  std::shared_ptr<Record> stale;
  {
    std::lock_guard<std::mutex> g(registry().lock);
    std::shared_ptr<Record>& slot = records_of(static_cast<Record*>(nullptr))[handle];
    stale = std::move(slot);
    slot = std::move(record);
  }
  // A handle number seen again (its session was reclaimed and the numbers
  // came round): the old record's members are closed.
  if (stale != nullptr) close_record(stale.get());
}

template <class Record>
std::shared_ptr<Record> take_record(int handle) {
  std::lock_guard<std::mutex> g(registry().lock);
  RecordMap<Record>& m = records_of(static_cast<Record*>(nullptr));
  auto it = m.find(handle);
  if (it == m.end()) return nullptr;
  std::shared_ptr<Record> record = std::move(it->second);
  m.erase(it);
  return record;
}

}  // namespace

std::shared_ptr<T_VRXC_VVOL> vrxc_vvol_find(int volume) { return find_record<T_VRXC_VVOL>(volume); }
std::shared_ptr<T_VRXC_VVOL_TABLE> vrxc_vvol_find_table(int table) { return find_record<T_VRXC_VVOL_TABLE>(table); }
void vrxc_vvol_register(int volume, std::shared_ptr<T_VRXC_VVOL> v) { put_record(volume, std::move(v)); }
void vrxc_vvol_register_table(int table, std::shared_ptr<T_VRXC_VVOL_TABLE> t) { put_record(table, std::move(t)); }
std::shared_ptr<T_VRXC_VVOL> vrxc_vvol_unregister(int volume) { return take_record<T_VRXC_VVOL>(volume); }
std::shared_ptr<T_VRXC_VVOL_TABLE> vrxc_vvol_unregister_table(int table) {
  return take_record<T_VRXC_VVOL_TABLE>(table);
}

void vrxc_vvol_close_all(void) {
  RecordMap<T_VRXC_VVOL> volumes;
  RecordMap<T_VRXC_VVOL_TABLE> tables;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    volumes.swap(r.volumes);
    tables.swap(r.tables);
  }
  // Tables first, while their member sessions still exist.
  for (auto& [handle, t] : tables) close_record(t.get());
  for (auto& [handle, v] : volumes) close_record(v.get());
}

int vrxc_vvol_open(char* err, int index, const char* name, int mode, std::shared_ptr<T_VRXC_VVOL>* out) {
  int n = ts_sys_conf_get_virtual_volume_member_count(index);
  if (n < 1) return vrxc_set_message(err, "aggregated volume '%s' has no members.", name);
  // Every member must name a daemon before any is opened: a member without
  // one (a local volume name) would otherwise be found only after the
  // members before it were opened.
  for (int i = 0; i < n; i++) {
    char* host = nullptr;
    char* volume = nullptr;
    int port = 0;
    ts_sys_conf_get_virtual_volume_member(index, i, &host, &port, &volume);
    if (host == nullptr || host[0] == '\0' || port <= 0 || volume == nullptr) {
      return vrxc_set_message(err, "member %d of aggregated volume '%s' names no engine daemon.", i + 1, name);
    }
  }
  auto v = std::make_shared<T_VRXC_VVOL>();
  v->members.resize(static_cast<size_t>(n));
  v->split = vrxc_rowid_split(n);
  for (int i = 0; i < n; i++) {
    char* host = nullptr;
    char* volume = nullptr;
    int port = 0;
    ts_sys_conf_get_virtual_volume_member(index, i, &host, &port, &volume);
    int rc = open_member(err, &v->members[static_cast<size_t>(i)], host, port, volume, mode);
    if (rc < 0) {
      // The members opened so far are closed; the failing member's message
      // stays in err (the closes write into their own buffers).
      vrxc_vvol_close(v.get());
      return rc;
    }
  }
  *out = std::move(v);
  return 0;
}

int vrxc_vvol_close(T_VRXC_VVOL* v) {
  for (T_VRXC_VVOL_MEMBER& m : v->members) close_member(&m);
  v->closed = true;
  return 0;
}

int vrxc_vvol_list_tables(char* err, T_VRXC_VVOL* v, C_MBL* pool, char*** names, int* count) {
  // Distinct names in first-seen order; each member's names live in its
  // session's pool only until its next listing, so they are copied here.
  std::vector<std::string> seen;
  std::map<std::string, bool> known;
  for (T_VRXC_VVOL_MEMBER& m : v->members) {
    char** listed = nullptr;
    int n = 0;
    int rc = pass_on(err, m, vrxc_rpc_volume_list_tables(m.volume, &listed, &n));
    if (rc < 0) return rc;
    for (int i = 0; i < n; i++) {
      if (known.emplace(listed[i], true).second) seen.emplace_back(listed[i]);
    }
  }
  sy_mbl_reset(pool);
  int k = static_cast<int>(seen.size());
  // The pointer array 8-aligned (the list aligns to 4 bytes only).
  size_t bytes = static_cast<size_t>(k > 0 ? k : 1) * sizeof(char*) + 8;
  char* raw = static_cast<char*>(sy_mbl_alloc(pool, static_cast<int32_t>(bytes)));
  if (raw == nullptr) return vrxc_set_message(err, "cannot allocate %d byte (C2764).", static_cast<int>(bytes));
  char** array = reinterpret_cast<char**>((reinterpret_cast<uintptr_t>(raw) + 7) & ~static_cast<uintptr_t>(7));
  for (int i = 0; i < k; i++) {
    int32_t size = static_cast<int32_t>(seen[static_cast<size_t>(i)].size()) + 1;
    array[i] = static_cast<char*>(sy_mbl_alloc(pool, size));
    if (array[i] == nullptr) return vrxc_set_message(err, "cannot allocate %d byte (C2765).", size);
    memcpy(array[i], seen[static_cast<size_t>(i)].c_str(), static_cast<size_t>(size));
  }
  *names = array;
  *count = k;
  return 0;
}

int vrxc_vvol_open_table(char* err, const std::shared_ptr<T_VRXC_VVOL>& v, const char* name,
                         std::shared_ptr<T_VRXC_VVOL_TABLE>* out, int* field_count) {
  auto t = std::make_shared<T_VRXC_VVOL_TABLE>();
  t->volume = v;
  t->split = v->split;
  t->members.assign(v->members.size(), nullptr);
  int widest = 0;
  for (size_t i = 0; i < v->members.size(); i++) {
    int fields = 0;
    int rc = vrxc_rpc_table_open(v->members[i].volume, name, &t->members[i], &fields);
    if (rc < 0) {
      t->members[i] = nullptr;
      vrxc_copy_message(err, v->members[i].err);
      close_tables(&t->members, true);
      return rc;
    }
    if (fields > widest) widest = fields;
  }
  t->field_count = widest;
  *field_count = widest;
  *out = std::move(t);
  return 0;
}

int vrxc_vvol_close_table(T_VRXC_VVOL_TABLE* t) {
  close_tables(&t->members, !t->volume->closed);
  t->closed = true;
  return 0;
}

int vrxc_vvol_bind_field(char* err, T_VRXC_VVOL_TABLE* t, const char* list, int* count) {
  int bound = 0;
  for (size_t i = 0; i < t->members.size(); i++) {
    int rc = vrxc_rpc_table_bind_field(t->members[i], list, &bound);
    if (rc < 0) return pass_on(err, t->volume->members[i], rc);
  }
  t->field_count = bound;
  if (count != nullptr) *count = bound;
  return 0;
}
