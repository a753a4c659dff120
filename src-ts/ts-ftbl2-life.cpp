// Creating and destroying tables, and the open table that sessions share
// through acquire and release.
#include <stdio.h>
#include <string.h>

#include <mutex>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-bcache.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-ftab.h"
#include "src-ts/ts-ftbl2-int.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-parr.h"
#include "src-ts/ts-tbox.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

std::recursive_mutex g_pool_lock;

}  // namespace

void ftbl_pool_lock(void) { g_pool_lock.lock(); }
void ftbl_pool_unlock(void) { g_pool_lock.unlock(); }

int ftbl_is_view(const C_STORAGE_FILE* table) { return table != nullptr && table->entry.kind == 1 ? 1 : 0; }

int ftbl_find_table_file(int session, int volume_id, const char* table_name, int* file_no) {
  C_DISK* d = vol_get_disk(volume_id);
  if (d == nullptr) return sy_msg(session_message_buffer(session), "volume %d not open.", volume_id);
  return disk_find_file_name(d, session, table_name, file_no);
}

namespace {

// The table's storage file from the pool, its schema not loaded.
int acquire_file(int session, int volume_id, const char* table_name, C_STORAGE_FILE** out) {
  char* msg = session_message_buffer(session);
  msg[0] = 0;
  *out = aclb_acquire(session, volume_id, table_name);
  if (*out != nullptr) return 0;
  if (!msg[0]) {
    char b[64];
    sy_msg(msg, "table '%s' not exists. (C7194)", sy_shorten_name(b, sizeof b, table_name));
  }
  return -1;
}

}  // namespace

int ftbl_acquire_table(int session, int volume_id, const char* table_name, C_STORAGE_FILE** out) {
  *out = nullptr;
  C_STORAGE_FILE* t = nullptr;
  if (acquire_file(session, volume_id, table_name, &t) < 0) return -1;
  // A view carries no table schema: it is handed out as it is.
  if (!ftbl_is_view(t) && ftbl_load_schema(t, session, table_name) < 0) {
    aclb_release(session, t);
    return -1;
  }
  *out = t;
  return 0;
}

int ftbl_release_table(int session, C_STORAGE_FILE* table) {
  if (table == nullptr) return 0;
  ftbl_release_schema(table, session);
  aclb_release(session, table);
  return 0;
}

int ftbl_table_busy_count(int session, int volume_id, const char* table_name, int* count) {
  // Only the holders are counted: a table whose drop was cut short has
  // references cleared and could not load its schema, yet must be dropped.
  C_STORAGE_FILE* t = nullptr;
  if (acquire_file(session, volume_id, table_name, &t) < 0) return -1;
  *count = sfile_use_count(t) - 1;
  aclb_release(session, t);
  return 0;
}

int ftbl_refuse_busy_table(int session, int volume_id, const char* table_name) {
  int busy = 0;
  int r = ftbl_table_busy_count(session, volume_id, table_name, &busy);
  if (r < 0 || busy == 0) return r;
  char b[64];
  return sy_msg(session_message_buffer(session), "table '%s' busy (%d).", sy_shorten_name(b, sizeof b, table_name),
                busy);
}

int life_barrier(int session, int volume_id) {
  int r = bcache_sync_volume(&wsp_current()->bcache, session, volume_id);
  if (r < 0) return r;
  C_DISK* d = vol_get_disk(volume_id);
  return d != nullptr ? disk_flush_files(d, session) : 0;
}

int life_begin_work(int session, int volume_id, int32_t* ticket) {
  return disk_begin_logged_work(vol_get_disk(volume_id), session, ticket);
}

int life_end_work(int session, int volume_id, int began, int32_t ticket, int r) {
  if (began != 1) return r;
  // A failed call commits what its own clean-up left: the state it reports.
  char* msg = session_message_buffer(session);
  char keep[SY_MSG_SIZE];
  snprintf(keep, sizeof keep, "%s", msg);
  int e = disk_end_logged_work(vol_get_disk(volume_id), session, ticket);
  if (r < 0) snprintf(msg, SY_MSG_SIZE, "%s", keep);
  return r < 0 ? r : e < 0 ? e : r;
}

int (*life_step_fault)(int session, int step) = nullptr;

int life_fault(int session, int step) { return life_step_fault != nullptr ? life_step_fault(session, step) : 0; }

namespace {

// A drop that a kill cut short leaves some of its files deleted and others
// not, and the file numbers it freed may be taken by new files before the
// next drop finishes it. A file entry has no owner, so only the table's own
// references can say which files are still its own: each one is cleared,
// and the clearing is on disk, before the file it names is destroyed. A kill
// between the two loses that one file's pages; it never costs another
// table a file.
int drop_field_indexes(C_STORAGE_FILE_POOL* pool, C_DISK* d, int session, int volume_id, int file_no,
                       int32_t page_id) {
  T_FIELD_PAGE p;
  FixedPage fx(session);
  int r = fx.fix(volume_id, file_no, page_id, 0);
  if (r < 0) return r;
  schema_page_get(&p, fx.page());
  fx.release();
  int n = p.field_count <= MAX_N_FIELD ? p.field_count : MAX_N_FIELD;
  for (int i = 0; i < n; i++) {
    int32_t ix = p.fields[i].index_file_no;
    if (ix <= 0) continue;
    int deleted = 0;
    if ((r = disk_file_is_deleted(d, session, ix, &deleted)) < 0) return r;
    // Refused while a session holds it, before its reference is gone.
    if (!deleted && (r = sfpool_forget(pool, session, volume_id, ix)) < 0) return r;
    p.fields[i].index_file_no = -1;
    if ((r = fx.fix(volume_id, file_no, page_id, 1)) < 0) return r;
    schema_page_put(fx.page(), &p);
    fx.dirty();
    fx.release();
    if (deleted) continue;
    if ((r = life_barrier(session, volume_id)) < 0 || (r = sfile_destroy_by_no(pool, session, volume_id, ix)) < 0)
      return r;
    if ((r = life_fault(session, LIFE_STEP_INDEX_DROPPED)) < 0) return r;
  }
  return 0;
}

int destroy_unless_deleted(C_STORAGE_FILE_POOL* pool, C_DISK* d, int session, int volume_id, int32_t no) {
  int deleted = 0;
  int r = disk_file_is_deleted(d, session, no, &deleted);
  if (r < 0 || deleted) return r;
  return sfile_destroy_by_no(pool, session, volume_id, no);
}

}  // namespace

int life_drop_files(int session, int volume_id, int file_no, const char* name, const int32_t* extra, int extra_count) {
  C_STORAGE_FILE_POOL* pool = sfpool_kernel();
  C_DISK* d = vol_get_disk(volume_id);
  if (d == nullptr) return sy_msg(session_message_buffer(session), "volume %d not open.", volume_id);
  int deleted = 0;
  int r = disk_file_is_deleted(d, session, file_no, &deleted);
  if (r < 0) return r;
  T_FILE_ENTRY e;
  if (!deleted && (r = disk_file_entry_io(d, session, &e, file_no, 0)) < 0) return r;
  if (!deleted && e.file_no == file_no && e.table_page1 != -1 &&
      (r = drop_field_indexes(pool, d, session, volume_id, file_no, e.table_page1)) < 0)
    return r;
  // Files made by a build that failed before its field page named them:
  // never on disk under another owner, so they go as they are.
  for (int i = 0; i < extra_count; i++)
    if (extra[i] > 0 && (r = destroy_unless_deleted(pool, d, session, volume_id, extra[i])) < 0) return r;
  if (deleted) {
    // A name left pointing at a file already deleted only needs to go.
    r = name != nullptr ? disk_remove_name(d, session, name) : 0;
    return r > 0 ? 0 : r;
  }
  if (name != nullptr) {
    // The name goes, and is gone on disk, before the file's number is free:
    // a name never points at a number another file may take.
    if ((r = sfpool_forget(pool, session, volume_id, file_no)) < 0) return r;
    if ((r = disk_remove_name(d, session, name)) < 0) return r;
    if ((r = life_barrier(session, volume_id)) < 0 || (r = life_fault(session, LIFE_STEP_NAME_REMOVED)) < 0)
      return r;
  }
  return sfile_destroy_by_no(pool, session, volume_id, file_no);
}

int life_destroy_locked(int session, int volume_id, const char* table_name) {
  char* msg = session_message_buffer(session);
  char b[64];
  int r = ftbl_refuse_busy_table(session, volume_id, table_name);
  if (r < 0) return r;
  int file_no = -1;
  if ((r = ftbl_find_table_file(session, volume_id, table_name, &file_no)) != 0)
    return r < 0 ? r : sy_msg(msg, "table '%s' not exists. (C7193)", sy_shorten_name(b, sizeof b, table_name));
  return life_drop_files(session, volume_id, file_no, table_name, nullptr, 0) < 0 ? -1 : 0;
}

int ftbl_destroy_table(int session, int volume_id, const char* table_name) {
  int32_t ticket = 0;
  int began = life_begin_work(session, volume_id, &ticket);
  if (began < 0) return began;
  int r;
  {
    std::lock_guard<std::recursive_mutex> g(g_pool_lock);
    r = life_destroy_locked(session, volume_id, table_name);
  }
  return life_end_work(session, volume_id, began, ticket, r);
}

namespace {

int create_locked(int session, int volume_id, const char* table_name, const char* const* field_names,
                  const char* const* type_texts, int field_count, const T_CONSTRAINT_WORD* const* constraints,
                  int constraint_count) {
  char* msg = session_message_buffer(session);
  std::lock_guard<std::recursive_mutex> g(g_pool_lock);
  int existing = -1;
  int absent = ftbl_find_table_file(session, volume_id, table_name, &existing);
  if (absent < 0) return absent;
  // A truncation that a crash cut short may have left its building under
  // the name's temporary twin.
  if (absent == 1 && life_remove_leftover(session, volume_id, table_name) < 0) return -1;
  int file_no = -1;
  int r = ftbl_define_table(session, volume_id, -1, table_name, nullptr, field_names, type_texts, field_count,
                            constraints, constraint_count, &file_no);
  if (r == 0) return 0;
  if (absent == 1) {
    // Only what this call made goes: the name did not exist before it.
    char keep[SY_MSG_SIZE];
    snprintf(keep, sizeof keep, "%s", msg);
    int made = -1;
    if (ftbl_find_table_file(session, volume_id, table_name, &made) == 0)
      life_drop_files(session, volume_id, made, table_name, nullptr, 0);
    snprintf(msg, SY_MSG_SIZE, "%s", keep);
  }
  return r > 0 ? -1 : r;
}

}  // namespace

int ftbl_create_table(int session, int volume_id, const char* table_name, const char* const* field_names,
                      const char* const* type_texts, int field_count,
                      const T_CONSTRAINT_WORD* const* constraints, int constraint_count) {
  if (table_name == nullptr || table_name[0] == '\0')
    return sy_msg(session_message_buffer(session), "table name missing.");
  int32_t ticket = 0;
  int began = life_begin_work(session, volume_id, &ticket);
  if (began < 0) return began;
  int r = create_locked(session, volume_id, table_name, field_names, type_texts, field_count, constraints,
                        constraint_count);
  return life_end_work(session, volume_id, began, ticket, r);
}
