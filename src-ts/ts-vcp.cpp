// Incremental copy, source side (ts-vcp.h has the record format).
#include "src-ts/ts-vcp.h"

#include <string.h>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-pvm.h"
#include "src-ts/ts-vtx.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

// Decides whether a replica needs a patch and then packs the pages it lacks. The first step
// compares magic and age, so the second runs only for a true replica that is behind. The second
// step walks the pages and keeps its place in the caller's cursor, so the caller repeats it with
// the same replica age until it answers 1.
int vol_check_replica(C_VOLUME* v, int session, const char* replica_name, uint32_t replica_magic,
                      uint32_t replica_age) {
  char* msg = session_message_buffer(session);
  int32_t magic = 0, age = 0;
  int r = vol_get_magic(&v->disk, session, &magic);
  if (r == 0) r = vol_get_age(&v->disk, session, &age);
  if (r < 0) return r;
  if ((uint32_t)magic != replica_magic)
    return sy_msg(msg, "volume '%s' not a replica of '%s'.", replica_name ? replica_name : "", v->name);
  if (replica_age >= (uint32_t)age) {
    sy_msg(msg, "replica '%s' up-to-date.", replica_name ? replica_name : "");
    return 1;
  }
  return 0;
}

// A failure inside the loop breaks out instead of returning, because the segment map must be freed
// first. In that case *cursor and *used keep their old values.
int vol_get_next_patch_block(C_VOLUME* v, int session, int* cursor, int limit_page_id, uint32_t replica_age,
                             char* buffer, int size, int* used) {
  char* msg = session_message_buffer(session);
  if (cursor == nullptr || buffer == nullptr || used == nullptr) return sy_msg(msg, "no place for the patch block.");
  // A short buffer could never take a record: answering the end would make
  // the caller stop with its replica still behind.
  if (size < PATCH_RECORD_SIZE)
    return sy_msg(msg, "patch buffer of %d bytes shorter than one record (%d bytes).", size, PATCH_RECORD_SIZE);
  T_SEGMENT_MAP* map = agefiles_alloc_map();
  if (map == nullptr) return sy_msg(msg, "insufficient working memory (segment map).");
  int page = *cursor < 0 ? 0 : *cursor;
  int n = 0, r = 0;
  int limit_segment = disk_segment_of(limit_page_id);
  // Room is tested before a page is looked at: a 10000-byte buffer takes two records (8200 bytes),
  // and the page reached then becomes the next cursor.
  while (disk_segment_of(page) <= limit_segment && n + PATCH_RECORD_SIZE <= size) {
    int32_t age = 0;
    if ((r = agefiles_read_age(msg, &v->tx.ages, map, page, &age)) < 0) break;
    if ((uint32_t)age > replica_age) {
      FixedPage fx(session);
      if ((r = fx.fix(v->id, 0, page, 0)) < 0) break;
      sy_put_le32((uint8_t*)buffer + n, (uint32_t)page);
      memcpy(buffer + n + 4, fx.page(), 4096);
      n += PATCH_RECORD_SIZE;
    }
    int next = disk_next_page_id(page);
    if (next <= page) break;
    page = next;
  }
  agefiles_free_map(map);
  if (r < 0) return r;
  *cursor = page;
  *used = n;
  // Pages that are not newer use no room, so nothing written means the walk ran out of pages, not
  // of buffer.
  return n == 0 ? 1 : 0;
}
