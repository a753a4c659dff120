// The client handle manager (see vrxc-hm.h).
#include "client/local/vrxc-hm.h"

#include <string.h>

#include <chrono>
#include <new>

#include "client/api/vrxc-errors.h"
#include "src-ts/hwzl.h"
#include "sys/sy-clock.h"

namespace {

// The states start at 1, so zeroed memory means neither free nor used; build_table writes
// kSlotFree into every slot explicitly.
constexpr uint8_t kSlotFree = 2;
constexpr uint8_t kSlotUsed = 1;

// The process-wide manager that vrxc_handle_manager hands out. Its mutex serializes creates and
// resets, each table's spin lock guards that table's slots, and wait_lock with release_count wakes
// a create that waits for a slot.
T_VRXC_HANDLE_MANAGER the_manager;

// The cast needs the header to be the first member of every entry type; entry_size is the stride,
// as the three tables hold entries of different sizes.
T_VRXC_ENTRY_HEAD* head_at(T_VRXC_HANDLE_TABLE* t, int32_t slot) {
  return (T_VRXC_ENTRY_HEAD*)(t->entries + (size_t)slot * (size_t)t->entry_size);
}

// Sizes are computed in 64 bits and refused here when they don't fit the int that
// ts_usr_heap_alloc takes, so a large table fails instead of wrapping to a small block.
void* heap_alloc(int64_t bytes) {
  if (bytes <= 0 || bytes > 0x7fffffff) return nullptr;
  return ts_usr_heap_alloc((int)bytes, nullptr);
}

// Copes with a partly built table, as each array is tested on its own. The final assignment leaves
// entries null, which create, release and live_entry take as "no table".
void free_table(T_VRXC_HANDLE_TABLE* t) {
  if (t->entries) ts_usr_heap_free(t->entries);
  if (t->states) ts_usr_heap_free(t->states);
  if (t->idle) ts_usr_heap_free(t->idle);
  if (t->slot_locks) ts_usr_heap_free(t->slot_locks);
  *t = T_VRXC_HANDLE_TABLE();
}

// Builds the four parallel arrays, each indexed by slot: entries, states, idle counts and slot
// locks. A failure part way gives back what was already allocated and returns the message's
// result.
template <class Entry>
int build_table(T_VRXC_HANDLE_TABLE* t, char* err, int32_t n) {
  *t = T_VRXC_HANDLE_TABLE();
  t->entries = (unsigned char*)heap_alloc((int64_t)n * (int64_t)sizeof(Entry));
  if (t->entries == nullptr) return vrxc_set_message(err, "insufficient working memory (C390).");
  t->capacity = n;
  t->entry_size = (int32_t)sizeof(Entry);
  for (int32_t i = 0; i < n; i++) {
    Entry* e = new (t->entries + (size_t)i * sizeof(Entry)) Entry();
    e->head.slot = i;
  }
  t->states = (std::atomic<uint8_t>*)heap_alloc(n);
  if (t->states == nullptr) {
    free_table(t);
    return vrxc_set_message(err, "insufficient working memory (C391).");
  }
  for (int32_t i = 0; i < n; i++) new (&t->states[i]) std::atomic<uint8_t>(kSlotFree);
  t->idle = (std::atomic<int32_t>*)heap_alloc((int64_t)n * (int64_t)sizeof(std::atomic<int32_t>));
  if (t->idle == nullptr) {
    free_table(t);
    return vrxc_set_message(err, "insufficient working memory (C392).");
  }
  for (int32_t i = 0; i < n; i++) new (&t->idle[i]) std::atomic<int32_t>(0);
  t->slot_locks = (T_SPIN_LOCK*)heap_alloc((int64_t)n * (int64_t)sizeof(T_SPIN_LOCK));
  if (t->slot_locks == nullptr) {
    free_table(t);
    return vrxc_set_message(err, "insufficient working memory (C393).");
  }
  for (int32_t i = 0; i < n; i++) sy_spin_lock_init(&t->slot_locks[i]);
  // The table lock is set up last because the assignment at the top overwrites the whole
  // structure, lock included.
  sy_spin_lock_init_wait(&t->lock, 5000);
  return 0;
}

// Yields 1 to 65534 and then 1 again; 0 is kept out because it marks a freed slot and is refused
// by live_entry. The caller holds the manager mutex.
int32_t next_sequence(T_VRXC_HANDLE_MANAGER* m) {
  m->sequence++;
  if (m->sequence >= 65535) m->sequence = 1;
  return m->sequence;
}

int32_t sequence_of(int handle) { return (int32_t)(((uint32_t)handle >> 16) & 0xffffu); }
int32_t slot_of(int handle) { return (int32_t)((uint32_t)handle & 0xffffu); }
// The sequence goes in the upper 16 bits and the slot in the lower: sequence 3, slot 5 gives
// 0x30005, or 196613. From sequence 32768 on the int is negative, so a negative handle is not an
// error mark; the unsigned casts take it apart correctly.
int make_handle(int32_t sequence, int32_t slot) { return (int)(((uint32_t)sequence << 16) | (uint32_t)slot); }

// The entry of a live handle, or null.
T_VRXC_ENTRY_HEAD* live_entry(T_VRXC_HANDLE_TABLE* t, int handle) {
  int32_t slot = slot_of(handle);
  int32_t seq = sequence_of(handle);
  // The slot part can be as large as 65535 whatever the table's size, so it is checked before any
  // array is indexed.
  if (t->entries == nullptr || slot >= t->capacity || seq == 0) return nullptr;
  if (t->states[slot].load(std::memory_order_acquire) != kSlotUsed) return nullptr;
  T_VRXC_ENTRY_HEAD* h = head_at(t, slot);
  // The slot may have gone to another session since the number was given out; the differing
  // sequence exposes the old handle.
  if (h->sequence.load(std::memory_order_relaxed) != seq) return nullptr;
  return h;
}

// Writes only the time stamp that vrxc_hm_copy_rows reports.
void touch(T_VRXC_ENTRY_HEAD* h) { h->touched.store(ts_get_standard_time(), std::memory_order_relaxed); }

// Frees a slot under the table lock; the caller holds it.
void free_slot_locked(T_VRXC_HANDLE_TABLE* t, int32_t slot) {
  // With the sequence cleared before the slot shows as free, a slot that is taken again carries 0,
  // which no handle matches, until create writes the new sequence.
  head_at(t, slot)->sequence.store(0, std::memory_order_relaxed);
  t->states[slot].store(kSlotFree, std::memory_order_release);
  sy_spin_lock_lock(&t->slot_locks[slot]);
  t->idle[slot].store(0, std::memory_order_relaxed);
  sy_spin_lock_unlock(&t->slot_locks[slot]);
  t->used--;
}

// The count changes under wait_lock so that a waiter can't miss it between testing its condition
// and sleeping. The three tables share this signal, so a woken waiter may still find its own table
// full.
void signal_release(T_VRXC_HANDLE_MANAGER* m) {
  {
    std::lock_guard<std::mutex> g(m->wait_lock);
    m->release_count++;
  }
  m->released.notify_all();
}

// Takes the lowest free slot, scanning again after each wait of the retry
// step until the retry budget is spent (no budget: until a slot is freed).
int alloc_slot(T_VRXC_HANDLE_MANAGER* m, T_VRXC_HANDLE_TABLE* t, char* err) {
  // Rounds up to whole steps of 100000: a retry_time of 250000 gives 3, thus four scans with three
  // waits between them. Zero or less gives -1, no limit, and then create never gets as far as
  // reclaim.
  int budget = m->retry_time > 0 ? (m->retry_time - 1) / 100000 + 1 : -1;
  int retries = 0;
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> g(m->wait_lock);
      // The count is read before the scan. A slot freed behind the scan then makes the wait below
      // return at once, where a later reading would sleep through that release.
      seen = m->release_count;
    }
    sy_spin_lock_lock(&t->lock);
    for (int32_t i = 0; i < t->capacity; i++) {
      if (t->states[i].load(std::memory_order_relaxed) != kSlotFree) continue;
      // Claimed under the table lock, so two threads can't take the same slot; the sequence is
      // still to be written by create.
      t->states[i].store(kSlotUsed, std::memory_order_release);
      sy_spin_lock_lock(&t->slot_locks[i]);
      t->idle[i].store(0, std::memory_order_relaxed);
      sy_spin_lock_unlock(&t->slot_locks[i]);
      t->used++;
      sy_spin_lock_unlock(&t->lock);
      return i;
    }
    sy_spin_lock_unlock(&t->lock);
    // Every pass counts as a retry, also one that a release in another table woke early.
    if (budget >= 0 && ++retries > budget) return vrxc_set_message(err, "cannot allocate a handle.");
    std::unique_lock<std::mutex> lk(m->wait_lock);
    m->released.wait_for(lk, std::chrono::microseconds(sy_clock_real_us(VRXC_HM_RETRY_STEP_MS)),
                         [&] { return m->release_count != seen; });
  }
}

// Frees the first session whose idle count reached the time-out, with the
// volumes and tables of its sequence. Slots only: nothing in the kernel is
// closed, and the holders of the numbers learn on their next lookup.
void reclaim(T_VRXC_HANDLE_MANAGER* m) {
  // Runs under the manager mutex held by create, so no session is half made while its sequence is
  // read. At most one session is freed per call.
  T_VRXC_HANDLE_TABLE* s = &m->sessions;
  int32_t seq = 0;
  sy_spin_lock_lock(&s->lock);
  for (int32_t i = 0; i < s->capacity && seq == 0; i++) {
    if (s->states[i].load(std::memory_order_relaxed) != kSlotUsed) continue;
    sy_spin_lock_lock(&s->slot_locks[i]);
    // Only the low 16 bits are compared, so a time_out above 65535 is never reached.
    int32_t idle = s->idle[i].load(std::memory_order_relaxed) & 0xffff;
    sy_spin_lock_unlock(&s->slot_locks[i]);
    if (idle >= m->time_out) {
      // Must be read before free_slot_locked clears it; it is the key to the session's volumes and
      // tables below, and ends the loop.
      seq = head_at(s, i)->sequence.load(std::memory_order_relaxed);
      free_slot_locked(s, i);
    }
  }
  sy_spin_lock_unlock(&s->lock);
  if (seq == 0) return;
  // Volumes and tables carry their session's sequence, so one comparison finds them. Each table's
  // lock is taken and dropped in turn, never two at once.
  for (T_VRXC_HANDLE_TABLE* t : {&m->volumes, &m->tables}) {
    sy_spin_lock_lock(&t->lock);
    for (int32_t i = 0; i < t->capacity; i++)
      if (t->states[i].load(std::memory_order_relaxed) == kSlotUsed &&
          head_at(t, i)->sequence.load(std::memory_order_relaxed) == seq)
        free_slot_locked(t, i);
    sy_spin_lock_unlock(&t->lock);
  }
  signal_release(m);
}

// A slot of table t for a new handle of sequence seq (0: a new session's
// own), under the manager mutex; the slot's entry header is written.
int create(T_VRXC_HANDLE_MANAGER* m, T_VRXC_HANDLE_TABLE* t, char* err, int32_t seq, const char* failure,
           int* handle) {
  // Held through the waits in alloc_slot, so other creates of any kind, and a reset, queue behind
  // this one. Releases don't take this mutex; if they did, the slot waited for could not be freed.
  std::lock_guard<std::mutex> g(m->lock);
  if (t->entries == nullptr) return vrxc_set_message(err, "%s", failure);
  int slot = alloc_slot(m, t, err);
  // When the retries are spent, one timed-out session is given up and the slot search starts over
  // with a full budget. A time_out of 0 or less turns this off.
  if (slot < 0 && m->time_out > 0) {
    reclaim(m);
    slot = alloc_slot(m, t, err);
  }
  if (slot < 0) return vrxc_set_message(err, "%s", failure);
  // Drawn only once a slot is held, so a failed create uses up no sequence.
  if (seq == 0) seq = next_sequence(m);
  T_VRXC_ENTRY_HEAD* h = head_at(t, slot);
  int now = ts_get_standard_time();
  h->created.store(now, std::memory_order_relaxed);
  h->touched.store(now, std::memory_order_relaxed);
  // This store makes the number acceptable to live_entry, which compares the sequence as well as
  // the state.
  h->sequence.store(seq, std::memory_order_relaxed);
  *handle = make_handle(seq, slot);
  return 0;
}

int release(T_VRXC_HANDLE_MANAGER* m, T_VRXC_HANDLE_TABLE* t, char* err, int handle, const char* site) {
  if (t->entries == nullptr) return vrxc_set_message(err, "connection time out (%s).", site);
  sy_spin_lock_lock(&t->lock);
  // Looked up under the table lock, so of two releases of one handle only the first finds it; the
  // second gets the message and used is not lowered twice.
  T_VRXC_ENTRY_HEAD* h = live_entry(t, handle);
  if (h == nullptr) {
    sy_spin_lock_unlock(&t->lock);
    return vrxc_set_message(err, "connection time out (%s).", site);
  }
  free_slot_locked(t, slot_of(handle));
  sy_spin_lock_unlock(&t->lock);
  // Sent after the table lock is dropped, since a woken alloc_slot takes that lock at once.
  signal_release(m);
  return 0;
}

// Takes no lock: it relies on the atomic state and sequence. The pointer leads into the table's
// own array and does not hold the slot, so it is good only until the handle is released or the
// manager reset.
template <class Entry>
Entry* lookup(T_VRXC_HANDLE_TABLE* t, char* err, int handle, const char* site, bool refresh) {
  T_VRXC_ENTRY_HEAD* h = live_entry(t, handle);
  if (h == nullptr) {
    vrxc_set_message(err, "connection time out (%s).", site);
    return nullptr;
  }
  if (refresh) touch(h);
  return (Entry*)h;
}

// Refreshes an owner's entry when the owner handle is still live.
void touch_owner(T_VRXC_HANDLE_TABLE* t, int handle) {
  T_VRXC_ENTRY_HEAD* h = live_entry(t, handle);
  if (h != nullptr) touch(h);
}

}  // namespace

T_VRXC_HANDLE_MANAGER* vrxc_handle_manager(void) { return &the_manager; }

int vrxc_hm_initialize(T_VRXC_HANDLE_MANAGER* m, char* err, int sessions, int volumes, int tables, int retry_time,
                       int time_out) {
  // Drops any earlier tables first, so every handle given out before is dead, even when the sizes
  // are then refused.
  vrxc_hm_reset(m);
  for (int n : {sessions, volumes, tables})
    if (n < 1) return vrxc_set_message(err, "invalid handle table size %d.", n);
  // The slot must fit its 16 bits of the handle; a larger size is cut silently, not refused.
  auto cut = [](int n) { return n > VRXC_HM_MAX_SLOTS ? VRXC_HM_MAX_SLOTS : n; };
  m->retry_time = retry_time;
  m->time_out = time_out;
  // The first session therefore gets sequence 1, and in slot 0 its handle is 0x10000, or 65536.
  m->sequence = 0;
  if (build_table<T_VRXC_SESSION_ENTRY>(&m->sessions, err, cut(sessions)) < 0 ||
      build_table<T_VRXC_VOLUME_ENTRY>(&m->volumes, err, cut(volumes)) < 0 ||
      build_table<T_VRXC_TABLE_ENTRY>(&m->tables, err, cut(tables)) < 0) {
    // Frees the tables built before the one that failed; err keeps the text of build_table.
    vrxc_hm_reset(m);
    return -1;
  }
  return 0;
}

// Takes the manager mutex itself, so the caller must not hold it. Lookups and releases don't take
// it and must have ended before, as the arrays go away here.
int vrxc_hm_reset(T_VRXC_HANDLE_MANAGER* m) {
  std::lock_guard<std::mutex> g(m->lock);
  free_table(&m->sessions);
  free_table(&m->volumes);
  free_table(&m->tables);
  m->retry_time = 0;
  m->time_out = 0;
  m->sequence = 0;
  return 0;
}

int vrxc_hm_create_session_handle(T_VRXC_HANDLE_MANAGER* m, char* err, int* handle) {
  // Sequence 0 asks create to draw a new one for the session.
  return create(m, &m->sessions, err, 0, "cannot create a session handle.", handle);
}

int vrxc_hm_create_volume_handle(T_VRXC_HANDLE_MANAGER* m, char* err, int session, int* handle) {
  int h = 0;
  // The session handle is not looked up here; only its upper 16 bits are used, to tie the volume
  // to the session for reclaim. On failure *handle is left as it was.
  if (create(m, &m->volumes, err, sequence_of(session), "cannot create a volume handle.", &h) < 0) return -1;
  ((T_VRXC_VOLUME_ENTRY*)head_at(&m->volumes, slot_of(h)))->session = session;
  *handle = h;
  return 0;
}

int vrxc_hm_create_table_handle(T_VRXC_HANDLE_MANAGER* m, char* err, int session, int volume, int* handle) {
  int h = 0;
  if (create(m, &m->tables, err, sequence_of(session), "cannot create a table handle.", &h) < 0) return -1;
  T_VRXC_TABLE_ENTRY* e = (T_VRXC_TABLE_ENTRY*)head_at(&m->tables, slot_of(h));
  // The owners are kept as handles, not pointers, so that vrxc_hm_find_table can check that they
  // are still live before it refreshes them.
  e->session = session;
  e->volume = volume;
  *handle = h;
  return 0;
}

T_VRXC_SESSION_ENTRY* vrxc_hm_find_session(T_VRXC_HANDLE_MANAGER* m, char* err, int handle) {
  return lookup<T_VRXC_SESSION_ENTRY>(&m->sessions, err, handle, "C106", true);
}

T_VRXC_VOLUME_ENTRY* vrxc_hm_find_volume(T_VRXC_HANDLE_MANAGER* m, char* err, int handle) {
  T_VRXC_VOLUME_ENTRY* e = lookup<T_VRXC_VOLUME_ENTRY>(&m->volumes, err, handle, "C107", true);
  // Work on a volume counts as use of its session too, so the session's stamp follows.
  if (e != nullptr) touch_owner(&m->sessions, e->session);
  return e;
}

T_VRXC_TABLE_ENTRY* vrxc_hm_find_table(T_VRXC_HANDLE_MANAGER* m, char* err, int handle) {
  T_VRXC_TABLE_ENTRY* e = lookup<T_VRXC_TABLE_ENTRY>(&m->tables, err, handle, "C108", true);
  if (e != nullptr) {
    touch_owner(&m->sessions, e->session);
    touch_owner(&m->volumes, e->volume);
  }
  return e;
}

// The peek calls check a handle just as the find calls do, with the same site codes, but leave the
// time stamps alone, its owners' included.
T_VRXC_SESSION_ENTRY* vrxc_hm_peek_session(T_VRXC_HANDLE_MANAGER* m, char* err, int handle) {
  return lookup<T_VRXC_SESSION_ENTRY>(&m->sessions, err, handle, "C106", false);
}
T_VRXC_VOLUME_ENTRY* vrxc_hm_peek_volume(T_VRXC_HANDLE_MANAGER* m, char* err, int handle) {
  return lookup<T_VRXC_VOLUME_ENTRY>(&m->volumes, err, handle, "C107", false);
}
T_VRXC_TABLE_ENTRY* vrxc_hm_peek_table(T_VRXC_HANDLE_MANAGER* m, char* err, int handle) {
  return lookup<T_VRXC_TABLE_ENTRY>(&m->tables, err, handle, "C108", false);
}

// Frees the session's slot only. Its volumes and tables keep theirs until they are released
// themselves; reclaim is the one path that frees them together.
int vrxc_hm_release_session(T_VRXC_HANDLE_MANAGER* m, char* err, int handle) {
  return release(m, &m->sessions, err, handle, "C103");
}
int vrxc_hm_release_volume(T_VRXC_HANDLE_MANAGER* m, char* err, int handle) {
  return release(m, &m->volumes, err, handle, "C104");
}
int vrxc_hm_release_table(T_VRXC_HANDLE_MANAGER* m, char* err, int handle) {
  return release(m, &m->tables, err, handle, "C105");
}

// Adds step to the count of each used slot; time_out is in the same unit. With step 10 and
// time_out 30, a session taken just before is due for reclaim after three calls. Nothing is freed
// here: that waits until a create runs out of slots.
void vrxc_hm_age(T_VRXC_HANDLE_MANAGER* m, int step) {
  for (T_VRXC_HANDLE_TABLE* t : {&m->sessions, &m->volumes, &m->tables}) {
    sy_spin_lock_lock(&t->lock);
    for (int32_t i = 0; i < t->capacity; i++) {
      if (t->states[i].load(std::memory_order_relaxed) != kSlotUsed) continue;
      sy_spin_lock_lock(&t->slot_locks[i]);
      t->idle[i].fetch_add(step, std::memory_order_relaxed);
      sy_spin_lock_unlock(&t->slot_locks[i]);
    }
    sy_spin_lock_unlock(&t->lock);
  }
}

int vrxc_hm_count_free_sessions(T_VRXC_HANDLE_MANAGER* m) {
  T_VRXC_HANDLE_TABLE* t = &m->sessions;
  sy_spin_lock_lock(&t->lock);
  int n = t->capacity - t->used;
  sy_spin_lock_unlock(&t->lock);
  return n;
}

// Fills rows in slot order with the used slots and returns the table's capacity, not the number of
// rows; a table that isn't built gives 0 and no rows. Row fields that don't apply to the kind keep
// their initial values.
int vrxc_hm_copy_rows(T_VRXC_HANDLE_MANAGER* m, VrxcHandleKind kind, std::vector<T_VRXC_HANDLE_ROW>* rows) {
  T_VRXC_HANDLE_TABLE* t = kind == VRXC_HM_SESSIONS ? &m->sessions : kind == VRXC_HM_VOLUMES ? &m->volumes : &m->tables;
  rows->clear();
  if (t->entries == nullptr) return 0;
  rows->reserve((size_t)t->capacity);  // no allocation under the spin lock
  // The owner fills the fields past the header just after the create, on
  // its own thread: a row of a handle still being made may show them as 0.
  auto field = [](const std::atomic<int32_t>& f) { return f.load(std::memory_order_relaxed); };
  sy_spin_lock_lock(&t->lock);
  for (int32_t i = 0; i < t->capacity; i++) {
    if (t->states[i].load(std::memory_order_relaxed) != kSlotUsed) continue;
    T_VRXC_ENTRY_HEAD* h = head_at(t, i);
    T_VRXC_HANDLE_ROW r;
    r.slot = i;
    r.created = h->created.load(std::memory_order_relaxed);
    r.touched = h->touched.load(std::memory_order_relaxed);
    if (kind == VRXC_HM_SESSIONS) {
      const T_VRXC_SESSION_ENTRY* e = (const T_VRXC_SESSION_ENTRY*)h;
      r.link_id = field(e->link_id);
      r.kernel = field(e->kernel_session);
    } else if (kind == VRXC_HM_VOLUMES) {
      const T_VRXC_VOLUME_ENTRY* e = (const T_VRXC_VOLUME_ENTRY*)h;
      r.session = field(e->session);
      r.kernel = field(e->kernel_volume);
    } else {
      const T_VRXC_TABLE_ENTRY* e = (const T_VRXC_TABLE_ENTRY*)h;
      r.session = field(e->session);
      r.volume = field(e->volume);
      r.kernel = field(e->kernel_table);
    }
    rows->push_back(r);
  }
  int capacity = t->capacity;
  sy_spin_lock_unlock(&t->lock);
  return capacity;
}

// Counts the entry arrays alone, without states, idle counts and locks, and takes the sizes as
// given, without the cut of vrxc_hm_initialize. The manager is not used.
int64_t vrxc_hm_memory_size(T_VRXC_HANDLE_MANAGER*, int sessions, int volumes, int tables) {
  return (int64_t)sessions * (int64_t)sizeof(T_VRXC_SESSION_ENTRY) +
         (int64_t)volumes * (int64_t)sizeof(T_VRXC_VOLUME_ENTRY) +
         (int64_t)tables * (int64_t)sizeof(T_VRXC_TABLE_ENTRY);
}
