// Views: creation with the schema check, the definition page, and the
// shared descriptor of an open view (ts-view.h has the invariants).
#include "src-ts/ts-view.h"

#include <string.h>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-ftab.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-frame.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

// Stores a view as a file with one definition page and turns that page back into open tables.
// Creation makes the file and page, compares the base tables and only then writes the list.
// Opening reads the list, acquires each table and attaches a descriptor to the file, which later
// openers share. The table pool lock covers creation and destruction, the file's own lock the
// loading, counting and freeing of the descriptor. Each successful view_open needs one view_close.
const char kSite[] = "src-ts/ts-view1";
const int kPage = BCACHE_PAGE_SIZE;

// The volume a stored volume name stands for: empty is the view's own.
int resolve_volume(int session, int own, const char* name, int* id) {
  if (name == nullptr || name[0] == '\0') {
    *id = own;
    return 0;
  }
  return volmgr_volume_id(session_message_buffer(session), volmgr_current(), name, id) < 0 ? -1 : 0;
}

// Searches the attached volumes one by one for the id; null when there is no registry or no volume
// has it.
C_VOLUME* volume_of(int id) {
  C_VOLUME_MANAGER* m = volmgr_current();
  if (m == nullptr) return nullptr;
  for (int i = 0; i < m->count; i++) {
    C_VOLUME* v = volmgr_volume(m, i);
    if (v != nullptr && v->id == id) return v;
  }
  return nullptr;
}

// The caller holds the table pool lock, which keeps the name check and the creation of the file
// together.
int create_locked(int session, int volume_id, const char* view_name, const char* const* volume_names,
                  const char* const* table_names, int count) {
  char* msg = session_message_buffer(session);
  C_STORAGE_FILE_POOL* pool = sfpool_kernel();
  C_DISK* d = vol_get_disk(volume_id);
  if (pool == nullptr || d == nullptr) return sy_msg(msg, "volume %d not open.", volume_id);
  int file_no = -1;
  int r = ftbl_find_table_file(session, volume_id, view_name, &file_no);
  // The lookup answers 0 when the name is found, so here success is the error case.
  if (r == 0) return sy_msg(msg, "table '%s' already exists.", view_name);
  if (r < 0) return r;
  r = sfile_create(pool, session, volume_id, -1, view_name, &file_no);
  if (r != 0) return r < 0 ? r : -1;
  T_FILE_ENTRY e;
  int32_t page_id = -1;
  if ((r = disk_file_entry_io(d, session, &e, file_no, 0)) < 0) return r;
  if ((r = disk_alloc_page(d, session, file_no, -1, &page_id)) < 0) return r;
  {
    FixedPage fx(session);
    // On a zeroed page the first zero byte is at offset 0, so the merge list will start there.
    if ((r = fx.fresh_zeroed(volume_id, file_no, page_id)) < 0) return r;
  }
  // The entry is read again after the page allocation, so that the write below starts from its
  // present state and not from the earlier copy.
  if ((r = disk_file_entry_io(d, session, &e, file_no, 0)) < 0) return r;
  // view_open accepts only kind 1, and load_desc finds the definition page through table_page1.
  e.kind = 1;
  e.table_page1 = page_id;
  if ((r = disk_file_entry_io(d, session, &e, file_no, 1)) < 0) return r;

  int found = -1;
  if ((r = ftbl_find_table_file(session, volume_id, view_name, &found)) != 0)
    return r < 0 ? r : sy_msg(msg, "view '%s' not exists.", view_name);
  int first = -1;
  if (count > 0 && resolve_volume(session, volume_id, volume_names[0], &first) < 0) return -1;
  // Each table is compared with the first one only, so three tables take two comparisons and a
  // single table takes none.
  for (int i = 1; i < count; i++) {
    int other = -1;
    if (resolve_volume(session, volume_id, volume_names[i], &other) < 0) return -1;
    if ((r = ftbl_compare_tables(session, first, table_names[0], other, table_names[i])) != 0) return r;
  }
  FixedPage fx(session);
  if ((r = fx.fix(volume_id, file_no, page_id, 1)) < 0) return r;
  if ((r = view_write_definition(msg, fx.page(), volume_names, table_names, count)) < 0) return r;
  // Reached only when the whole list was written; a list that does not fit is refused before the
  // page is touched.
  fx.dirty();
  return 0;
}

void release_tables(int session, VIEW_DESC* v, int n) {
  for (int i = 0; i < n; i++) ftbl_release_table(session, v->tables[i]);
}

// Frees memory only: the tables must have been released before, since their pointers go with the
// array.
void free_desc(VIEW_DESC* v) {
  if (v->tables) sfile_mem_free(wsp_heap(), v->tables);
  sfile_mem_free(wsp_heap(), v);
}

// Loads the descriptor of a view whose storage file the caller holds.
int load_desc(int session, C_STORAGE_FILE* view, const char* view_name) {
  char* msg = session_message_buffer(session);
  VIEW_DESC* v = (VIEW_DESC*)sfile_mem_alloc(wsp_heap(), kSite, __LINE__, sizeof(VIEW_DESC));
  if (v == nullptr) return sy_msg(msg, "cannot allocate %d byte (C3210).", (int)sizeof(VIEW_DESC));
  // The zeros let the failure path below run at any point: count 0 releases nothing and a null
  // tables pointer is not freed.
  memset(v, 0, sizeof *v);
  snprintf(v->name, sizeof v->name, "%s", view_name);
  // The page must stay fixed through the loop below, because the names read from it are pointers
  // into it.
  FixedPage fx(session);
  int r = fx.fix(view->volume_id, view->entry.file_no, view->entry.table_page1, 0);
  // Even an empty name takes one byte for its NUL, so a pair takes at least two and a page cannot
  // hold more than kPage / 2 pairs.
  const char* volumes[kPage / 2];
  const char* tables[kPage / 2];
  int count = 0;
  if (r >= 0) r = view_read_definition(msg, fx.page(), view->entry.table_page1, kPage / 2, volumes, tables, &count);
  if (r >= 0 && count > 0) {
    v->tables = (C_STORAGE_FILE**)sfile_mem_alloc(wsp_heap(), kSite, __LINE__, sizeof(C_STORAGE_FILE*) * count);
    if (v->tables == nullptr) r = sy_msg(msg, "cannot allocate %d byte (C3211).", count * 4);
  }
  for (int i = 0; r >= 0 && i < count; i++) {
    int id = -1;
    if ((r = resolve_volume(session, view->volume_id, volumes[i], &id)) < 0) break;
    if ((r = ftbl_acquire_table(session, id, tables[i], &v->tables[i])) < 0) break;
    // The count grows only after a table is acquired. If the third one fails, count is 2 and the
    // cleanup releases just the first two.
    v->count = i + 1;
  }
  if (r < 0) {
    release_tables(session, v, v->count);
    free_desc(v);
    return r;
  }
  // Attached only after a full load, so a failed load leaves table_desc null and the next
  // view_open tries again.
  view->table_desc = v;
  return 0;
}

}  // namespace

int view_read_definition(char* msg, const uint8_t* page, int32_t page_id, int max_pairs, const char** volume_names,
                         const char** table_names, int* count) {
  int at = -1;
  for (int i = 0; i + 4 <= kPage; i++)
    if (memcmp(page + i, "MTL", 4) == 0) {
      at = i;
      break;
    }
  if (at < 0) return sy_msg(msg, "base table schema not found.");
  if (at + 6 > kPage) return sy_msg(msg, "view definition page %d corrupt: count past the page.", page_id);
  // The count is read as signed: stored bytes FF FF give -1 and are refused.
  int n = (int16_t)sy_get_le16(page + at + 4);
  if (n < 0 || n > max_pairs) return sy_msg(msg, "view definition page %d corrupt: count %d.", page_id, n);
  int p = at + 6;
  for (int i = 0; i < 2 * n; i++) {
    // The search for the NUL stops at the page's end, and a string that would start there counts
    // as running past it.
    const void* end = p < kPage ? memchr(page + p, 0, (size_t)(kPage - p)) : nullptr;
    if (end == nullptr)
      return sy_msg(msg, "view definition page %d corrupt: name %d runs past the page.", page_id, i / 2);
    const char* text = (const char*)page + p;
    // Strings alternate, even ones being volumes and odd ones tables: with two pairs, string 3 is
    // the table name of pair 1.
    if (i % 2)
      table_names[i / 2] = text;
    else
      volume_names[i / 2] = text;
    p = (int)((const uint8_t*)end - page) + 1;
  }
  *count = n;
  return 0;
}

int view_write_definition(char* msg, uint8_t* page, const char* const* volume_names, const char* const* table_names,
                          int count) {
  const uint8_t* zero = (const uint8_t*)memchr(page, 0, kPage);
  // A page without a zero byte puts the start at its end, which leaves no room and makes the check
  // below refuse the list.
  int start = zero ? (int)(zero - page) : kPage;
  size_t pairs = 0;
  for (int i = 0; i < count; i++) {
    pairs += strlen(volume_names[i] ? volume_names[i] : "") + 1;
    pairs += strlen(table_names[i]) + 1;
  }
  // The 6 bytes are the marker and the count. One pair of an empty volume name and "orders" needs
  // 1 + 7 + 6 = 14 bytes. The count must also fit the int16 that the reader expects.
  if (count > INT16_MAX || (size_t)(kPage - start) < pairs + 6) return sy_msg(msg, "too many tables to merge.");
  memcpy(page + start, "MTL", 4);
  sy_put_le16(page + start + 4, (uint16_t)count);
  int p = start + 6;
  for (int i = 0; i < 2 * count; i++) {
    // A null volume name is stored as an empty string, which resolve_volume reads as the view's
    // own volume.
    const char* s = i % 2 ? table_names[i / 2] : volume_names[i / 2] ? volume_names[i / 2] : "";
    size_t n = strlen(s) + 1;
    memcpy(page + p, s, n);
    p += (int)n;
  }
  return 0;
}

int vol_create_view(int session, int volume_id, const char* view_name, const char* const* volume_names,
                    const char* const* table_names, int count) {
  char* msg = session_message_buffer(session);
  if (view_name == nullptr || view_name[0] == '\0') return sy_msg(msg, "view name missing.");
  if (count < 0 || (count > 0 && (volume_names == nullptr || table_names == nullptr)))
    return sy_msg(msg, "no base tables given.");
  for (int i = 0; i < count; i++)
    if (table_names[i] == nullptr) return sy_msg(msg, "no base tables given.");
  int32_t ticket = 0;
  // Only an answer of 1 makes this call end the logged work; otherwise the result of create_locked
  // is returned as it is. The arguments are checked before this point, so a refusal there has
  // nothing to end.
  int began = disk_begin_logged_work(vol_get_disk(volume_id), session, &ticket);
  if (began < 0) return began;
  ftbl_pool_lock();
  int r = create_locked(session, volume_id, view_name, volume_names, table_names, count);
  ftbl_pool_unlock();
  if (began != 1) return r;
  // Ending the logged work may write its own text into the same buffer, so the text of a failed
  // creation is kept and put back.
  char keep[SY_MSG_SIZE];
  snprintf(keep, sizeof keep, "%s", msg);
  int e = disk_end_logged_work(vol_get_disk(volume_id), session, ticket);
  if (r < 0) snprintf(msg, SY_MSG_SIZE, "%s", keep);
  return r < 0 ? r : e;
}

int vol_destroy_view(int session, int volume_id, const char* view_name) {
  char* msg = session_message_buffer(session);
  if (view_name == nullptr) return sy_msg(msg, "view name missing.");
  C_STORAGE_FILE_POOL* pool = sfpool_kernel();
  if (pool == nullptr) return sy_msg(msg, "no storage-file pool.");
  ftbl_pool_lock();
  int found = -1;
  int r = ftbl_find_table_file(session, volume_id, view_name, &found);
  // Here 1 means that the name was not found; it becomes a failure with its text, and the destroy
  // is skipped.
  if (r == 1) r = sy_msg(msg, "table '%s' not exists.", view_name);
  if (r == 0) r = sfile_destroy_by_name(pool, session, volume_id, view_name);
  ftbl_pool_unlock();
  return r > 0 ? -1 : r;
}

// The hold taken from the pool stays with the open view until view_close gives it back; the
// failure paths release it here.
int view_open(int session, int volume_id, const char* view_name, C_STORAGE_FILE** out) {
  char* msg = session_message_buffer(session);
  C_STORAGE_FILE_POOL* pool = sfpool_kernel();
  if (pool == nullptr) return sy_msg(msg, "no storage-file pool.");
  C_STORAGE_FILE* f = sfpool_get_by_name(pool, session, volume_id, view_name);
  if (f == nullptr) return sy_msg(msg, "table '%s' not exists.", view_name);
  if (f->entry.kind != 1) {
    sfpool_release(pool, session, f);
    return sy_msg(msg, "'%s' is not a view.", view_name);
  }
  sfile_lock(f);
  // Load and count happen under one hold of the file's lock, so two first openers cannot both
  // load, and a close cannot free the descriptor in between.
  int r = f->table_desc == nullptr ? load_desc(session, f, view_name) : 0;
  if (r >= 0) ((VIEW_DESC*)f->table_desc)->openers++;
  sfile_unlock(f);
  if (r < 0) {
    sfpool_release(pool, session, f);
    return -1;
  }
  *out = f;
  return 0;
}

void view_close(int session, C_STORAGE_FILE* view) {
  if (view == nullptr) return;
  sfile_lock(view);
  VIEW_DESC* v = (VIEW_DESC*)view->table_desc;
  // The last close detaches the descriptor before freeing it, so the next view_open finds null and
  // loads a new one.
  if (v != nullptr && --v->openers <= 0) {
    view->table_desc = nullptr;
    release_tables(session, v, v->count);
    free_desc(v);
  }
  sfile_unlock(view);
  // The hold on the file goes last, because the steps above still use the file and its lock.
  sfpool_release(sfpool_kernel(), session, view);
}

int view_get_base_table_name(C_STORAGE_FILE* view, int session, const char** volume_names,
                             const char** table_names, int room, int* count) {
  char* msg = session_message_buffer(session);
  VIEW_DESC* v = view ? (VIEW_DESC*)view->table_desc : nullptr;
  if (v == nullptr || view->entry.kind != 1) return sy_msg(msg, "view not opened.");
  FixedPage fx(session);
  int r = fx.fix(view->volume_id, view->entry.file_no, view->entry.table_page1, 0);
  if (r < 0) return r;
  const char* volumes[kPage / 2];
  const char* tables[kPage / 2];
  int n = 0;
  if ((r = view_read_definition(msg, fx.page(), view->entry.table_page1, kPage / 2, volumes, tables, &n)) < 0) return r;
  // The loop below indexes v->tables by the page's pairs, so a page that lists more pairs than
  // were loaded would lead past the array.
  if (n != v->count) return sy_msg(msg, "view '%s' changed while open.", v->name);
  for (int i = 0; i < n && i < room; i++) {
    if (volumes[i][0] == '\0') {
      // The names read here point into a page that is fixed only during this call, so the caller
      // gets a literal or the registry's name instead.
      volume_names[i] = "";
    } else {
      int id = -1;
      if (resolve_volume(session, view->volume_id, volumes[i], &id) < 0) return -1;
      C_VOLUME* vol = volume_of(id);
      if (vol == nullptr) return sy_msg(msg, "volume '%s' not attached.", volumes[i]);
      volume_names[i] = vol->name;
    }
    C_TABLE_SCHEMA* s = ftbl_schema(v->tables[i]);
    table_names[i] = s ? s->table_name : "";
  }
  *count = n;
  return 0;
}
