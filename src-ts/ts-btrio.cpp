/*
 * Binds the tree's page calls to the current workspace's buffer cache for fixing and marking
 * pages, and to the volume's disk object for allocating, freeing and raw reads. The cache is
 * looked up at each call and a page image is mapped back to its frame through it, so a page must
 * be marked and unfixed under the workspace that fixed it. btrio_alloc yields only a page number;
 * an image comes from btrio_new or a fix.
 */
#include "src-ts/ts-btrio.h"

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

C_BUFFER_CACHE* btrio_cache(void) { return wsp_bcache(); }

// The disk of a volume the tree lives in; a volume that is not open has no
// pages to give.
static C_DISK* disk_of(int session, int volume_id) {
  C_DISK* d = vol_get_disk(volume_id);
  // Only the text is left here; callers turn the null into TS_FAILED.
  if (d == nullptr) sy_msg(session_message_buffer(session), "volume %d is not open.", volume_id);
  return d;
}

int btrio_fix_near(int session, int volume_id, int file_no, int32_t page_id, int mode, int near, uint8_t** page) {
  return btrio_fix_in(btrio_cache(), session, volume_id, file_no, page_id, mode, near, page);
}

int btrio_fix(int session, int volume_id, int file_no, int32_t page_id, int mode, uint8_t** page) {
  return btrio_fix_in(btrio_cache(), session, volume_id, file_no, page_id, mode, -1, page);
}

int btrio_new(int session, int volume_id, int file_no, int32_t page_id, uint8_t** page) {
  C_BUFFER* f;
  if (bcache_new_page(btrio_cache(), session, &f, volume_id, file_no, page_id) < 0) return TS_FAILED;
  *page = f->page;
  // btrio_new does not pass through btrio_fix_in, so it counts its own pin; btrio_unfix_in takes
  // one off for whichever page it releases, and the balance would otherwise end at -1.
  btrio_count_pin(1);
  return TS_OK;
}

static C_BUFFER* frame_of(const uint8_t* page) { return bcache_frame_of(btrio_cache(), page); }

void btrio_unfix(int session, uint8_t* page) { btrio_unfix_in(btrio_cache(), session, page); }

void btrio_dirty(uint8_t* page) { buf_set_dirty(frame_of(page), 1); }

int btrio_checked(const uint8_t* page) { return btrio_checked_in(btrio_cache(), page); }

void btrio_set_checked(uint8_t* page) { btrio_set_checked_in(btrio_cache(), page); }

uint64_t btrio_version(const uint8_t* page) { return btrio_version_in(btrio_cache(), page); }

int btrio_alloc(int session, int volume_id, int file_no, int32_t near, int32_t* page_id) {
  C_DISK* d = disk_of(session, volume_id);
  if (d == nullptr) return TS_FAILED;
  int id;
  // The number goes through a local, so *page_id keeps its old value when allocation fails.
  if (disk_alloc_page(d, session, file_no, near, &id) < 0) return TS_FAILED;
  *page_id = id;
  return TS_OK;
}

int btrio_free(int session, int volume_id, int file_no, int32_t page_id) {
  C_DISK* d = disk_of(session, volume_id);
  if (d == nullptr) return TS_FAILED;
  return disk_free_page(d, session, file_no, page_id) < 0 ? -1 : 0;
}

uint64_t btrio_drop_count(void) { return bcache_drop_count(btrio_cache()); }

int btrio_read_disk(int session, int volume_id, int32_t page_id, uint8_t* buf) {
  C_DISK* d = disk_of(session, volume_id);
  if (d == nullptr) return TS_FAILED;
  return disk_read_page(d, session, page_id, buf) < 0 ? -1 : 0;
}
