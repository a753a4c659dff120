// Creating and dropping a table's named indexes on its index page chain.
#include "src-ts/ts-tidx.h"

#include <pthread.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Taken by every entry point below that changes pages. It is a plain, non-recursive mutex, so code
// already holding it calls add_desc directly: going through tidx_add_index_desc would lock it a
// second time on the same thread.
pthread_mutex_t g_index_change = PTHREAD_MUTEX_INITIALIZER;

// Holds the mutex for a scope, so each early return on an error releases it. Copying is deleted
// because a second object would unlock it twice.
class ChangeLock {
 public:
  ChangeLock() { pthread_mutex_lock(&g_index_change); }
  ~ChangeLock() { pthread_mutex_unlock(&g_index_change); }
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;
};

const char* shown(char* buf, size_t n, const char* name) { return sy_shorten_name(buf, n, name ? name : ""); }

// Borrows the open table and names the session whose message buffer receives failures; it owns
// neither.
struct Chain {
  C_STORAGE_FILE* table;
  int session;
  int volume() const { return table->volume_id; }
  int file() const { return table->entry.file_no; }
};

// Calls visit(page id, page copy) for every page of the chain in order
// until it answers true; the page is fixed only while it is copied.
template <class Visit>
int walk(const Chain& c, Visit visit) {
  char* msg = session_message_buffer(c.session);
  FixedPage fx(c.session);
  int32_t page = c.table->entry.table_page2;
  for (int hops = 0; page != -1; hops++) {
    // Bounds a chain whose next links form a circle. With a limit of 64, pages are read at hops 0
    // to 63 and a 65th is refused.
    if (hops >= TIDX_MAX_PAGES) return sy_msg(msg, "index page %d corrupt (%s).", page, "chain");
    int r = fx.fix(c.volume(), c.file(), page, 0);
    if (r < 0) return r;
    T_INDEX_PAGE p;
    schema_page_get(&p, fx.page());
    // Released before the visit, so the callback works on the copy with no page held by the walk.
    fx.release();
    if (tdef_check_index_page(msg, &p, page, MAX_N_FIELD) < 0) return -1;
    if (visit(page, p)) return 0;
    page = p.next;
  }
  return 0;
}

// Runs change on page id fixed for writing, and writes the page back when
// it succeeds.
template <class Change>
int change_page(const Chain& c, int32_t id, Change change) {
  FixedPage fx(c.session);
  int r = fx.fix(c.volume(), c.file(), id, 1);
  if (r < 0) return r;
  T_INDEX_PAGE p;
  schema_page_get(&p, fx.page());
  // The change edits the copy only, so a refusal returns before anything reaches the fixed page.
  if ((r = change(&p)) < 0) return r;
  schema_page_put(fx.page(), &p);
  fx.dirty();
  return 0;
}

int index_exists(const Chain& c, const char* name, int* flag) {
  *flag = 0;
  // The flag is rewritten for each page, but the walk stops at the first hit, so a 1 is not
  // overwritten by a later page.
  return walk(c, [&](int32_t, const T_INDEX_PAGE& p) { return (*flag = tdef_find_index(&p, name) >= 0) != 0; });
}

// Expects the caller to hold g_index_change, so the name check, the search for room and the write
// cannot interleave with another creation or drop.
int add_desc(const Chain& c, const char* name, const uint16_t* members, int count, int implicit) {
  char* msg = session_message_buffer(c.session);
  char b[64];
  int exists = 0;
  int r = index_exists(c, name, &exists);
  if (r < 0) return r;
  if (exists) return sy_msg(msg, "index '%s' already exists.", shown(b, sizeof b, name));
  int32_t room = -1, last = -1;
  int pages = 0;
  if ((r = walk(c, [&](int32_t id, const T_INDEX_PAGE& p) {
         last = id;
         pages++;
         if (p.count < MAX_N_INDEX) room = id;
         // Stopping at the first page with room means that when room stays -1 the whole chain was
         // visited, and last and pages describe its end and its length.
         return room != -1;
       })) < 0)
    return r;
  if (room == -1) {
    // A chain one page longer than the limit would make walk fail as corrupt, so growth stops
    // here.
    if (pages >= TIDX_MAX_PAGES)
      return sy_msg(msg, "attempted to create too many indexes (<= %d).", TIDX_MAX_PAGES * MAX_N_INDEX);
    C_DISK* d = vol_get_disk(c.volume());
    if (d == nullptr) return sy_msg(msg, "volume %d not open.", c.volume());
    int32_t fresh = -1;
    if ((r = disk_alloc_page(d, c.session, c.file(), last, &fresh)) < 0) return r;
    FixedPage np(c.session);
    if ((r = np.fresh(c.volume(), c.file(), fresh)) < 0) return r;
    T_INDEX_PAGE p;
    tdef_init_index_page(&p);
    // The new page is filled and released before the last page links to it, so a walk following
    // the link finds an initialised page.
    schema_page_put(np.page(), &p);
    np.dirty();
    np.release();
    if ((r = change_page(c, last, [&](T_INDEX_PAGE* lp) {
           lp->next = fresh;
           return 0;
         })) < 0)
      return r;
    room = fresh;
  }
  return change_page(c, room, [&](T_INDEX_PAGE* p) { return tdef_add_index(msg, p, name, members, count, implicit); });
}

// The checks of a creation against the field page, in the order the
// members are taken: every refusal comes before the first change.
int check_members(char* msg, const T_FIELD_PAGE& fp, const char* name, const char* const* members, int count,
                  uint16_t* numbers) {
  char b[64], b2[64];
  for (int i = 0; i < fp.field_count; i++)
    if (strcmp(fp.fields[i].name, name) == 0) return sy_msg(msg, "index name identical to field %s.", shown(b, sizeof b, name));
  for (int i = 0; i < count; i++) {
    int f = tdef_find_field(msg, &fp, members[i]);
    if (f < 0) return -1;
    numbers[i] = (uint16_t)f;
    if ((fp.fields[f].flags & FT_BASE_MASK) == FT_BLOB)
      return sy_msg(msg, "unable to create an index to %s (BLOB-typed).", shown(b, sizeof b, members[i]));
    // Each member is compared with those after it, so errors in later members can surface early.
    // For a text field followed by a BLOB field, the pass for the first reports a type conflict,
    // and the BLOB refusal for the second is not reached.
    for (int j = i + 1; j < count; j++) {
      if (strcmp(members[i], members[j]) == 0) return sy_msg(msg, "'%s' duplicated.", shown(b, sizeof b, members[i]));
      int g = tdef_find_field(msg, &fp, members[j]);
      if (g < 0) return -1;
      if ((fp.fields[f].flags & FT_BASE_MASK) != (fp.fields[g].flags & FT_BASE_MASK))
        return sy_msg(msg, "index type conflict (%s, %s).", shown(b, sizeof b, members[i]),
                      shown(b2, sizeof b2, members[j]));
    }
  }
  return 0;
}

}  // namespace

// Takes no mutex, so the answer can be outdated once returned; add_desc checks the name again
// under the mutex.
int tidx_index_exists(C_STORAGE_FILE* table, int session, const char* name, int* flag) {
  return index_exists(Chain{table, session}, name, flag);
}

int tidx_add_index_desc(C_STORAGE_FILE* table, int session, const char* name, const uint16_t* members, int count,
                        int implicit) {
  ChangeLock lock;
  return add_desc(Chain{table, session}, name, members, count, implicit);
}

int tidx_create_index(C_STORAGE_FILE* table, int session, const char* name, const char* const* members, int count) {
  char* msg = session_message_buffer(session);
  char b[64];
  if (name == nullptr) name = "";
  // Must come before check_members, which writes one entry per member into an array of
  // MAX_N_INDEX_FIELD.
  if (count > MAX_N_INDEX_FIELD) return sy_msg(msg, "too many index fields (<= %d).", MAX_N_INDEX_FIELD);
  if (count < 1 || members == nullptr) return sy_msg(msg, "index '%s' has no fields.", shown(b, sizeof b, name));
  for (int i = 0; i < count; i++)
    if (members[i] == nullptr) return sy_msg(msg, "unknown field name '%s'.", "");
  ChangeLock lock;
  Chain c{table, session};
  uint16_t numbers[MAX_N_INDEX_FIELD];
  FixedPage fx(session);
  // Fixed for writing from the first read, and kept so until the marks are put back, so the checks
  // and the marks rest on the same page contents.
  int r = fx.fix(table->volume_id, table->entry.file_no, table->entry.table_page1, 1);
  if (r < 0) return r;
  T_FIELD_PAGE fp;
  schema_page_get(&fp, fx.page());
  if (tdef_check_field_page(msg, &fp, table->entry.table_page1) < 0) return -1;
  if (check_members(msg, fp, name, members, count, numbers) < 0) return -1;
  // The size includes the terminating NUL, so the longest accepted name has INDEX_NAME_SIZE - 1
  // characters.
  if (strlen(name) >= INDEX_NAME_SIZE) return sy_msg(msg, "index name too long (<= %d).", INDEX_NAME_SIZE - 1);
  int exists = 0;
  if ((r = index_exists(c, name, &exists)) < 0) return r;
  if (exists) return sy_msg(msg, "index '%s' already exists.", shown(b, sizeof b, name));
  // Sets the marks in the copy; they reach the page with the put below, after the last refusal
  // over the name or members.
  for (int i = 0; i < count; i++) tdef_mark_indexed(&fp, numbers[i]);
  schema_page_put(fx.page(), &fp);
  fx.dirty();
  fx.release();
  if ((r = add_desc(c, name, numbers, count, 0)) < 0) return r;
  // Adds a one-field implicit index per member unless its name is already taken. Creating an index
  // over a and b when a already has its companion adds the named index and b only.
  for (int i = 0; i < count; i++) {
    if ((r = index_exists(c, members[i], &exists)) < 0) return r;
    if (!exists && (r = add_desc(c, members[i], &numbers[i], 1, 1)) < 0) return r;
  }
  // Sessions holding the table see the new members indexed now, not only
  // after the schema is next loaded.
  if (C_TABLE_SCHEMA* s = ftbl_schema(table); s != nullptr)
    for (int i = 0; i < count; i++)
      if (numbers[i] < s->field_count) __atomic_store_n(&s->fields[numbers[i]].indexed, (uint8_t)1, __ATOMIC_RELEASE);
  // Published after the loaded fields are flagged, so a session that finds the new descriptor
  // through schema_indexes also finds its members marked indexed.
  return tidx_reload_index_list(table, session);
}

int tidx_drop_index(C_STORAGE_FILE* table, int session, const char* name) {
  char* msg = session_message_buffer(session);
  ChangeLock lock;
  Chain c{table, session};
  // The walk hands out read-only copies, so it only collects the page ids, and the removals follow
  // once it has ended.
  std::vector<int32_t> holding;
  int r = walk(c, [&](int32_t id, const T_INDEX_PAGE& p) {
    int i = tdef_find_index(&p, name);
    // An implicit match is passed over, so asking to drop a companion ends in the "not exists"
    // message.
    if (i >= 0 && p.descs[i].implicit == 0) holding.push_back(id);
    return false;
  });
  if (r < 0) return r;
  for (int32_t id : holding)
    if ((r = change_page(c, id, [&](T_INDEX_PAGE* p) { return tdef_remove_index(msg, p, name); })) < 0) return r;
  if (holding.empty()) {
    char b[64];
    return sy_msg(msg, "index '%s' not exists.", shown(b, sizeof b, name));
  }
  // Empties the buffer so that text found there afterwards comes from the reload.
  msg[0] = '\0';
  return tidx_reload_index_list(table, session);
}
