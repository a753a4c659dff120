// Truncating a table: a new empty table is built from the old one's schema
// pages under a temporary name, written to the disk, and only then does the
// table's name point at it; the old table's files go last.
//
// The order of the name changes (each one slot of one name-table page,
// written out before the next step):
//   1. temporary name -> old file  (both names on the old table);
//   2. table name -> new file      (the new table; the old one under the
//      temporary name);
//   3. the old files and the temporary name are destroyed.
// That order keeps a failed step's clean-up simple, but no order of page
// writes keeps several files whole across a kill: a kill between the pages
// of one step can leave files that no name reaches (the new table between
// steps 1 and 2, an index file whose reference is cleared but whose
// destruction is not yet written), lost for good. So the whole truncate
// runs under the volume's log (life_begin_work): inside the caller's
// transaction, or in one of its own when none runs, and a kill anywhere is
// rolled back to the table as it was.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-bcache.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-ftab.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2-int.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-parr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Index pages a chain may have, as the schema load allows.
const int kIndexPageLimit = 64;

// Whether a name other than `except` points at the file.
int named_elsewhere(C_DISK* d, int session, int file_no, const char* except, int* found) {
  *found = 0;
  char name[NTAB_NAME_MAX + 1];
  int no = -1, page = 0, slot = 0, np = 0, ns = 0, r;
  while ((r = disk_next_name(d, session, name, &no, page, slot, &np, &ns)) == 0) {
    if (no == file_no && strcmp(name, except) != 0) {
      *found = 1;
      return 0;
    }
    page = np;
    slot = ns;
  }
  return r < 0 ? r : 0;
}

int copy_page(int session, int volume_id, int from_file, int32_t from, int to_file, int32_t to) {
  uint8_t b[SCHEMA_PAGE_SIZE];
  FixedPage fx(session);
  int r = fx.fix(volume_id, from_file, from, 0);
  if (r < 0) return r;
  memcpy(b, fx.page(), sizeof b);
  if ((r = fx.fix(volume_id, to_file, to, 1)) < 0) return r;
  memcpy(fx.page(), b, sizeof b);
  fx.dirty();
  return 0;
}

// The new table's fields: the old descriptors with new index files, new
// meta value stores and cleared statistics. *made collects the index files.
int copy_fields(int session, int volume_id, const T_FILE_ENTRY& old, const T_FILE_ENTRY& ne,
                std::vector<int32_t>* made) {
  char* msg = session_message_buffer(session);
  C_DISK* d = vol_get_disk(volume_id);
  T_FIELD_PAGE p;
  int r;
  {
    FixedPage fx(session);
    if ((r = fx.fix(volume_id, old.file_no, old.table_page1, 0)) < 0) return r;
    schema_page_get(&p, fx.page());
  }
  if ((r = tdef_check_field_page(msg, &p, old.table_page1)) < 0) return r;
  for (int i = 0; i < p.field_count; i++) {
    T_FIELD_DESC& f = p.fields[i];
    T_FILE_ENTRY ie;
    if ((r = disk_file_entry_io(d, session, &ie, f.index_file_no, 0)) < 0) return r;
    uint64_t flags = ie.type_flags;
    int no = -1;
    if ((r = sfile_create_index(sfpool_kernel(), session, volume_id, -1, &no)) < 0) return r;
    made->push_back(no);
    if ((r = disk_file_entry_io(d, session, &ie, no, 0)) < 0) return r;
    ie.type_flags = flags;
    if ((r = disk_file_entry_io(d, session, &ie, no, 1)) < 0) return r;
    f.index_file_no = no;
    if (f.meta_record != -1) {
      int width = fval_fixed_width(f.flags);
      if (width == 0) return sy_msg(msg, "META not supported.");
      if ((r = parr_create(session, volume_id, ne.file_no, width, &f.meta_record)) < 0) return r;
    }
    f.max_length = 0;
    f.min_length = FIELD_MIN_UNSET;
    f.total_length = 0;
    f.indexed_mark = 0;
  }
  FixedPage fx(session);
  if ((r = fx.fix(volume_id, ne.file_no, ne.table_page1, 1)) < 0) return r;
  schema_page_put(fx.page(), &p);
  fx.dirty();
  return 0;
}

// The index page chain, page by page, with the new chain's links.
int copy_index_pages(int session, int volume_id, const T_FILE_ENTRY& old, const T_FILE_ENTRY& ne) {
  char* msg = session_message_buffer(session);
  C_DISK* d = vol_get_disk(volume_id);
  int32_t from = old.table_page2, to = ne.table_page2;
  for (int hops = 0; from != -1; hops++) {
    if (hops >= kIndexPageLimit) return sy_msg(msg, "index page %d corrupt (%s).", from, "chain");
    T_INDEX_PAGE p;
    FixedPage fx(session);
    int r = fx.fix(volume_id, old.file_no, from, 0);
    if (r < 0) return r;
    schema_page_get(&p, fx.page());
    fx.release();
    int32_t next_from = p.next, next_to = -1;
    if (next_from != -1 && (r = disk_alloc_page(d, session, ne.file_no, to, &next_to)) < 0) return r;
    p.next = next_to;
    if ((r = hops == 0 ? fx.fix(volume_id, ne.file_no, to, 1) : fx.fresh(volume_id, ne.file_no, to)) < 0) return r;
    schema_page_put(fx.page(), &p);
    fx.dirty();
    from = next_from;
    to = next_to;
  }
  return 0;
}

// The empty table under the temporary name; *made gets its index files.
int build_empty_copy(int session, int volume_id, const T_FILE_ENTRY& old, const char* temp, int* new_no,
                     std::vector<int32_t>* made) {
  int r = ftbl_define_table(session, volume_id, -1, temp, nullptr, nullptr, nullptr, 0, nullptr, 0, new_no);
  if (r < 0) return r;
  C_DISK* d = vol_get_disk(volume_id);
  T_FILE_ENTRY ne;
  if ((r = disk_file_entry_io(d, session, &ne, *new_no, 0)) < 0) return r;
  if ((r = copy_fields(session, volume_id, old, ne, made)) < 0) return r;
  if ((r = copy_index_pages(session, volume_id, old, ne)) < 0) return r;
  // The constraint and gateway pages hold no file numbers: they are copied
  // as they are; a table without one keeps none.
  if (old.table_page3 == -1)
    ne.table_page3 = -1;
  else if ((r = copy_page(session, volume_id, old.file_no, old.table_page3, ne.file_no, ne.table_page3)) < 0)
    return r;
  if (old.table_page4 == -1)
    ne.table_page4 = -1;
  else if ((r = copy_page(session, volume_id, old.file_no, old.table_page4, ne.file_no, ne.table_page4)) < 0)
    return r;
  return disk_file_entry_io(d, session, &ne, *new_no, 1);
}

// Removes a half-built copy, keeping the message of what failed.
void drop_copy(int session, int volume_id, const char* temp, const std::vector<int32_t>& made) {
  char* msg = session_message_buffer(session);
  char keep[SY_MSG_SIZE];
  snprintf(keep, sizeof keep, "%s", msg);
  int no = -1;
  if (ftbl_find_table_file(session, volume_id, temp, &no) == 0) {
    // Files the field page already names are destroyed through it.
    std::vector<int32_t> rest;
    C_DISK* d = vol_get_disk(volume_id);
    for (int32_t f : made) {
      T_FILE_ENTRY e;
      if (disk_file_entry_io(d, session, &e, f, 0) == 0 && e.file_no == f) rest.push_back(f);
    }
    T_FILE_ENTRY te;
    int listed = 0;
    if (disk_file_entry_io(d, session, &te, no, 0) == 0 && te.table_page1 != -1) {
      FixedPage fx(session);
      if (fx.fix(volume_id, no, te.table_page1, 0) == 0) {
        T_FIELD_PAGE p;
        schema_page_get(&p, fx.page());
        listed = p.field_count > 0;
      }
    }
    if (listed) rest.clear();
    life_drop_files(session, volume_id, no, temp, rest.data(), (int)rest.size());
  } else {
    for (int32_t f : made) sfile_destroy_by_no(sfpool_kernel(), session, volume_id, f);
  }
  snprintf(msg, SY_MSG_SIZE, "%s", keep);
}

// Points the table's name at the new table (the order in the file's
// header) and destroys the old one.
int swap_in(int session, int volume_id, const char* table_name, const char* temp, int old_no, int new_no,
            const std::vector<int32_t>& made) {
  char* msg = session_message_buffer(session);
  C_DISK* d = vol_get_disk(volume_id);
  int r = life_barrier(session, volume_id);
  if (r == 0) r = life_fault(session, LIFE_STEP_BUILT);
  if (r == 0 && (r = disk_repoint_name(d, session, temp, old_no)) > 0) r = sy_msg(msg, "'%s' not exists.", table_name);
  if (r < 0) {
    drop_copy(session, volume_id, temp, made);
    return r;
  }
  if ((r = life_barrier(session, volume_id)) == 0 && (r = life_fault(session, LIFE_STEP_TEMP_MOVED)) == 0 &&
      (r = disk_repoint_name(d, session, table_name, new_no)) == 0)
    r = life_barrier(session, volume_id);
  if (r != 0) {
    if (r > 0) r = sy_msg(msg, "'%s' not exists.", table_name);
    // Both names back as they were; the old table is still whole.
    disk_repoint_name(d, session, table_name, old_no);
    disk_repoint_name(d, session, temp, new_no);
    drop_copy(session, volume_id, temp, made);
    return r;
  }
  if (life_drop_files(session, volume_id, old_no, temp, nullptr, 0) < 0) {
    // The table is truncated; the old files stay under the temporary name
    // for the next truncate or create of the name to remove.
    write_log_line(LOG_WARNING, "Warning: files of the truncated table '%s' left: %s\n", table_name, msg);
    msg[0] = 0;
  }
  return 0;
}

}  // namespace

void life_temp_name(const char* table_name, char* out) {
  out[0] = 0x1F;
  size_t n = strnlen(table_name, NTAB_NAME_MAX - 1);
  memcpy(out + 1, table_name, n);
  out[n + 1] = 0;
}

int life_remove_leftover(int session, int volume_id, const char* table_name) {
  char temp[NTAB_NAME_MAX + 1];
  life_temp_name(table_name, temp);
  int no = -1;
  int r = ftbl_find_table_file(session, volume_id, temp, &no);
  if (r != 0) return r < 0 ? r : 0;
  C_DISK* d = vol_get_disk(volume_id);
  int elsewhere = 0;
  if ((r = named_elsewhere(d, session, no, temp, &elsewhere)) < 0) return r;
  if (elsewhere) {
    r = disk_remove_name(d, session, temp);
    return r > 0 ? 0 : r;
  }
  write_log_line(LOG_INFO, "removing files %d left by a truncation of '%s'.\n", no, table_name);
  return life_drop_files(session, volume_id, no, temp, nullptr, 0) < 0 ? -1 : 0;
}

namespace {

int truncate_table(int session, int volume_id, const char* table_name, int* former) {
  char* msg = session_message_buffer(session);
  int r = ftbl_refuse_busy_table(session, volume_id, table_name);
  if (r < 0) return r;
  ftbl_pool_lock();
  C_STORAGE_FILE* t = nullptr;
  if ((r = ftbl_acquire_table(session, volume_id, table_name, &t)) < 0) {
    ftbl_pool_unlock();
    return r;
  }
  int32_t count = 0;
  T_FILE_ENTRY old = t->entry;
  char temp[NTAB_NAME_MAX + 1];
  life_temp_name(table_name, temp);
  std::vector<int32_t> made;
  int new_no = -1;
  r = ftbl_is_view(t) ? sy_msg(msg, "unsupported function for view.") : 0;
  if (r == 0) r = ftbl_get_record_count(session, t, &count);
  if (r == 0) r = life_remove_leftover(session, volume_id, table_name);
  if (r == 0 && (r = build_empty_copy(session, volume_id, old, temp, &new_no, &made)) < 0)
    drop_copy(session, volume_id, temp, made);
  ftbl_release_table(session, t);
  if (r == 0) {
    // Measured again now that the lock is held: a table opened since the
    // first count keeps its records.
    r = ftbl_refuse_busy_table(session, volume_id, table_name);
    if (r < 0) drop_copy(session, volume_id, temp, made);
  }
  if (r == 0) r = swap_in(session, volume_id, table_name, temp, old.file_no, new_no, made);
  ftbl_pool_unlock();
  if (r < 0) return r;
  if (former) *former = count;
  return 0;
}

}  // namespace

int ftbl_truncate_table(int session, int volume_id, const char* table_name, int* former) {
  int32_t ticket = 0;
  int began = life_begin_work(session, volume_id, &ticket);
  if (began < 0) return began;
  int r = truncate_table(session, volume_id, table_name, former);
  return life_end_work(session, volume_id, began, ticket, r);
}
