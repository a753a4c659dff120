// Incremental copy, replica side: a patch of the source's pages applied to
// the replica.
//
// Steps, under a kernel session of their own and the replica's write lock
// for each of the two transactions:
// 1. The patch is checked whole before anything changes: every block and
//    file size a count of whole records. Its first record is the source's
//    header page when the patch holds one (records go out in page-id
//    order): a header of another volume's magic is refused, and one not
//    newer than the replica's age, or a patch without records, answers 1
//    "replica '%s' up-to-date." without a change.
// 2. The replica grows to the source's segments (each below the last to
//    the full segment size, the last to the source's size), in a
//    transaction of its own.
// 3. Every record but the header goes into the buffer cache as the page's
//    new image, inside one write transaction: with undo, each page's old
//    image is saved to the undo log when the page is written back, as in
//    any transaction; without, the page only enters the transaction's
//    touched set. The header page comes last: the commit puts the source's
//    header in page 0 in place of its own age advance, so the replica's
//    age moves to the source's only in the commit, after every other page
//    reached the disk, and the replica's pages end equal to the source's.
//    A patch without a header page leaves the age as it was.
//
// What a cut leaves: with undo, a kill before the commit's end stamp is
// rolled back by recovery, and a failure of any step is rolled back at
// once, so the replica is at its old age with its old pages or at the new
// age with every new page, never between. Without undo the pages written
// so far stay, but the header (whose before-image is always saved) and so
// the age stay old: the next copy sends every page again.
//
// After a patch is applied the volume's handles are marked for reopening,
// as after a replacement of its files: what open tables hold in memory
// came from the old pages.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-vcp.h"
#include "src-ts/ts-volmgr-int.h"
#include "src-ts/ts-vtx-adopt.h"
#include "src-ts/ts-wsp-log.h"
#include "sys/sy-bytes.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"
#include "sys/sy-sock-throttle.h"

namespace {

const char kSite[] = "src-ts/ts-vcp1";

struct T_PATCH {
  char* const* blocks;
  const int* block_bytes;
  int block_count;
  char* const* files;
  const int* file_bytes;
  int file_count;
};

const char* plural(int n) { return n > 1 ? "s" : ""; }

int check_patch(char* msg, const T_PATCH& p) {
  if (p.block_count < 0 || p.file_count < 0 || p.block_count > TS_PATCH_MAX_BLOCKS ||
      p.file_count > TS_PATCH_MAX_FILES)
    return sy_msg(msg, "patch count out of range (%d blocks, %d files).", p.block_count, p.file_count);
  if ((p.block_count > 0 && (p.blocks == nullptr || p.block_bytes == nullptr)) ||
      (p.file_count > 0 && (p.files == nullptr || p.file_bytes == nullptr)))
    return sy_msg(msg, "no patch given.");
  for (int i = 0; i < p.block_count; i++)
    if (p.block_bytes[i] < 0 || p.block_bytes[i] % PATCH_RECORD_SIZE != 0 ||
        (p.block_bytes[i] > 0 && p.blocks[i] == nullptr))
      return sy_msg(msg, "patch block %d of %d bytes not whole records.", i, p.block_bytes[i]);
  for (int i = 0; i < p.file_count; i++)
    if (p.file_bytes[i] < 0 || p.file_bytes[i] % PATCH_RECORD_SIZE != 0 ||
        (p.file_bytes[i] > 0 && p.files[i] == nullptr))
      return sy_msg(msg, "patch file %d of %d bytes not whole records.", i, p.file_bytes[i]);
  return 0;
}

int open_patch_file(char* msg, const T_PATCH& p, int i, int* fd) {
  *fd = open(p.files[i], O_RDONLY | O_CLOEXEC);
  if (*fd >= 0) return 0;
  char shown[64];
  sy_msg(msg, "%s", sy_last_error_text());
  pg_log_error_text(msg);
  return sy_msg(msg, "cannot open patch file '%s' (%d,%d).", sy_shorten_name(shown, sizeof shown, p.files[i]), i,
                p.file_count);
}

int read_patch_file(char* msg, const T_PATCH& p, int i, int fd, char* buffer, int n) {
  int got = 0;
  while (got < n) {
    ssize_t k = read(fd, buffer + got, (size_t)(n - got));
    if (k <= 0) {
      char shown[64];
      sy_msg(msg, k < 0 ? "%s" : "end of file.", sy_last_error_text());
      pg_log_error_text(msg);
      return sy_msg(msg, "cannot read %d bytes from patch file '%s'.", n,
                    sy_shorten_name(shown, sizeof shown, p.files[i]));
    }
    got += (int)k;
  }
  return 0;
}

// The patch's first record into image; 1 when it has none.
int first_record(char* msg, const T_PATCH& p, int32_t* page_id, uint8_t* image) {
  for (int i = 0; i < p.block_count; i++)
    if (p.block_bytes[i] > 0) {
      *page_id = (int32_t)sy_get_le32((const uint8_t*)p.blocks[i]);
      memcpy(image, p.blocks[i] + 4, DISK_PAGE_SIZE);
      return 0;
    }
  for (int i = 0; i < p.file_count; i++)
    if (p.file_bytes[i] > 0) {
      int fd = -1;
      if (open_patch_file(msg, p, i, &fd) < 0) return -1;
      char record[PATCH_RECORD_SIZE];
      int r = read_patch_file(msg, p, i, fd, record, PATCH_RECORD_SIZE);
      close(fd);
      if (r < 0) return r;
      *page_id = (int32_t)sy_get_le32((const uint8_t*)record);
      memcpy(image, record + 4, DISK_PAGE_SIZE);
      return 0;
    }
  return 1;
}

// Writes the records of a patch into the replica's cache frames.
struct C_PATCH_WRITER {
  C_VOLUME* v;
  int session;
  int with_undo;
  C_RATE_THROTTLE throttle;
  int pages = 0;
  uint8_t header[DISK_PAGE_SIZE];
  bool has_header = false;

  int put(int32_t page_id, const uint8_t* image) {
    char* msg = session_message_buffer(session);
    if (page_id == 0) {
      memcpy(header, image, DISK_PAGE_SIZE);
      has_header = true;
      return 0;
    }
    int s = disk_segment_of(page_id), p = disk_page_of(page_id);
    int held = s == 0 ? DISK_HEADER_PAGES : s < disk_segment_count(&v->disk) ? disk_segment_extents(&v->disk, s) * DISK_EXTENT_PAGES : 0;
    if (page_id < 0 || p >= held)
      return sy_msg(msg, "patch page %d (%d.%d) outside volume '%s'.", page_id, s, p, v->name);
    if (!with_undo && voltx_mark_page(&v->tx, session, page_id) < 0) {
      log_error_site(msg, kSite, __LINE__);
      return -1;
    }
    FixedPage fx(session);
    int r = fx.fresh(v->id, 0, page_id);
    if (r < 0) {
      log_error_site(msg, kSite, __LINE__);
      return r;
    }
    memcpy(fx.page(), image, DISK_PAGE_SIZE);
    fx.dirty();
    fx.release();
    sy_throttle_account(&throttle, DISK_PAGE_SIZE);
    if (++pages % 1000 == 0) pg_log_line(PG_LOG_INFO, "%d pages copied (%.2f MB).\n", pages, pages * 4096.0 / 1048576);
    return 0;
  }

  int put_records(const char* at, int bytes) {
    for (int k = 0; k < bytes; k += PATCH_RECORD_SIZE) {
      int r = put((int32_t)sy_get_le32((const uint8_t*)at + k), (const uint8_t*)at + k + 4);
      if (r < 0) return r;
    }
    return 0;
  }

  int put_all(const T_PATCH& p) {
    char* msg = session_message_buffer(session);
    int before = pages, r;
    for (int i = 0; i < p.block_count; i++)
      if ((r = put_records(p.blocks[i], p.block_bytes[i])) < 0) return r;
    if (p.block_count > 0)
      pg_log_line(PG_LOG_INFO, "%d page%s (%.2f MB) copied from %d memory block%s.\n", pages - before,
                  plural(pages - before), (pages - before) * 4096.0 / 1048576, p.block_count, plural(p.block_count));
    if (p.file_count == 0) return 0;
    char* buffer = (char*)sfile_mem_alloc(wsp_heap(), kSite, __LINE__, PATCH_BLOCK_BYTES);
    if (buffer == nullptr) return sy_msg(msg, "insufficient working memory %d (C1852).", PATCH_BLOCK_BYTES);
    before = pages;
    r = 0;
    for (int i = 0; r >= 0 && i < p.file_count; i++) {
      if (p.file_bytes[i] == 0) continue;
      int fd = -1;
      if ((r = open_patch_file(msg, p, i, &fd)) < 0) break;
      for (int done = 0; r >= 0 && done < p.file_bytes[i];) {
        int n = p.file_bytes[i] - done < PATCH_BLOCK_BYTES ? p.file_bytes[i] - done : PATCH_BLOCK_BYTES;
        if ((r = read_patch_file(msg, p, i, fd, buffer, n)) >= 0) r = put_records(buffer, n);
        done += n;
      }
      close(fd);
    }
    sfile_mem_free(wsp_heap(), buffer);
    if (r >= 0)
      pg_log_line(PG_LOG_INFO, "%d page%s (%.2f MB) copied from %d patch file%s.\n", pages - before,
                  plural(pages - before), (pages - before) * 4096.0 / 1048576, p.file_count, plural(p.file_count));
    return r;
  }
};

// Runs work inside a write transaction of the volume under its write lock:
// committed when the work succeeds, rolled back when the work or the commit
// fails, with the failure's text kept.
template <class Work>
int in_write_transaction(C_VOLUME* v, int session, Work work) {
  char* msg = session_message_buffer(session);
  int32_t ticket = 0;
  if (vlock_acquire(&v->tx.vlock, msg, 1, 0, &ticket) < 0) return -1;
  int r = vol_begin_write(v, session);
  if (r >= 0) {
    r = work();
    if (r >= 0) r = vol_commit_write(v, session);
    if (r < 0 && v->tx.logging) {
      char keep[SY_MSG_SIZE];
      snprintf(keep, sizeof keep, "%s", msg);
      int n = 0;
      vol_rollback_write(v, session, &n);
      snprintf(msg, SY_MSG_SIZE, "%s", keep);
    }
  }
  vlock_release(&v->tx.vlock, ticket);
  return r;
}

}  // namespace

int vol_grow_to(C_VOLUME* v, int session, int last_segment, int last_segment_bytes) {
  C_DISK* d = &v->disk;
  int top = disk_segment_count(d) - 1;
  if (last_segment < 1 || top > last_segment ||
      (top == last_segment && (int64_t)disk_segment_extents(d, top) * DISK_EXTENT_BYTES >= last_segment_bytes))
    return 0;
  return in_write_transaction(v, session, [&]() {
    for (int s = 1; s <= last_segment; s++) {
      int r = disk_add_segment_at(d, session, s, 0);
      if (r >= 0) r = disk_grow_to_size(d, session, s, s == last_segment ? last_segment_bytes : DISK_SEGMENT_MAX_BYTES);
      if (r < 0) return r;
    }
    return 0;
  });
}

int vol_apply_patch(C_VOLUME* v, int session, char* const* blocks, const int* block_bytes, int block_count,
                    char* const* files, const int* file_bytes, int file_count, int rate, int with_undo) {
  T_PATCH p = {blocks, block_bytes, block_count, files, file_bytes, file_count};
  C_PATCH_WRITER w;
  w.v = v;
  w.session = session;
  w.with_undo = with_undo;
  sy_throttle_init(&w.throttle, rate, SY_THROTTLE_CHECK_BYTES);
  int r = in_write_transaction(v, session, [&]() {
    int e = w.put_all(p);
    if (e < 0) return e;
    // The commit's advance then leaves the age where it was.
    if (!w.has_header) return disk_advance_age(&v->disk, session, -1, nullptr);
    if (voltx_adopt_header(&v->tx, w.header) < 0)
      return sy_msg(session_message_buffer(session), "too many replicas being brought up to date at once.");
    return 0;
  });
  voltx_adopt_header(&v->tx, nullptr);
  return r;
}

int volmgr_put_patch(char* msg, C_VOLUME_MANAGER* m, const char* name, char* const* blocks, const int* block_bytes,
                     int block_count, char* const* files, const int* file_bytes, int file_count, int last_segment,
                     int last_segment_bytes, int rate, int with_undo) {
  T_PATCH p = {blocks, block_bytes, block_count, files, file_bytes, file_count};
  if (name == nullptr) return sy_msg(msg, "no volume name given.");
  if (check_patch(msg, p) < 0) return -1;
  C_VOLUME* v = nullptr;
  {
    VolmgrGuard g(&m->lock);
    v = volmgr_lookup(msg, m, name);
  }
  if (v == nullptr) return -1;
  if (!v->open) return -13;
  if (last_segment < 0 || last_segment >= v->disk.capacity || last_segment_bytes < 0 ||
      last_segment_bytes > DISK_SEGMENT_MAX_BYTES)
    return sy_msg(msg, "source's last segment %d of %d bytes out of range (0-%d).", last_segment, last_segment_bytes,
                  v->disk.capacity - 1);
  // The write lock below would wait for the caller itself.
  if (vlock_held_by_caller(&v->tx.vlock))
    return sy_msg(msg, "transaction open on volume '%s' in the calling thread.", v->name);
  VolmgrTempSession s(msg);
  if (s.handle < 0) return -1;
  int32_t first = -1, magic = 0, age = 0;
  uint8_t image[DISK_PAGE_SIZE] = {};
  int r = first_record(msg, p, &first, image);
  if (r < 0) return r;
  if (r == 0 && first == 0) {
    if ((r = vol_get_magic(&v->disk, s.handle, &magic)) < 0 || (r = vol_get_age(&v->disk, s.handle, &age)) < 0)
      return r;
    if ((int32_t)sy_get_le32(image + VH_MAGIC) != magic)
      return sy_msg(msg, "patch not from a source of replica '%s' (magic %08x, %08x).", v->name,
                    sy_get_le32(image + VH_MAGIC), (uint32_t)magic);
    if ((uint32_t)age >= sy_get_le32(image + VH_AGE)) r = 1;
  }
  if (r == 1) {
    sy_msg(msg, "replica '%s' up-to-date.", v->name);
    return 1;
  }
  if ((r = vol_grow_to(v, s.handle, last_segment, last_segment_bytes)) < 0) return r;
  if ((r = vol_apply_patch(v, s.handle, blocks, block_bytes, block_count, files, file_bytes, file_count, rate,
                           with_undo)) < 0)
    return r;
  volmgr_refresh_disk(&v->disk, s.handle);
  volmgr_mark_reopen(v);
  return 0;
}
