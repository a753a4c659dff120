// The begin images of a transaction's allocation bitmap pages.
#include "src-ts/ts-vtx-fresh.h"

#include <string.h>

#include <new>
#include <unordered_map>
#include <vector>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-vtx.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

// Holds copies of allocation bitmap pages as they were when the transaction began, and answers
// from them whether a page was free then. Copies come from saved before-images or, on first need,
// from a disk read, and share one map that hangs on the transaction and is made on first use. Lack
// of memory leads to the answer 0.
struct C_VTX_BEGIN_MAPS {
  std::unordered_map<int32_t, std::vector<uint8_t>> images;  // bitmap page id -> image at begin
};

namespace {
bool is_bitmap_page(int32_t page_id) {
  return page_id >= 0 && disk_segment_of(page_id) >= 1 && disk_page_of(page_id) >= DISK_BITMAP_PAGE &&
         disk_page_of(page_id) < DISK_BITMAP_PAGE + DISK_BITMAP_PAGES;
}

// An image that is not the page it is said to be proves nothing.
bool names_itself(const uint8_t* image, int32_t page_id) { return (int32_t)sy_get_le32(image + 4092) == page_id; }

C_VTX_BEGIN_MAPS* maps_of(C_VOLUME_TX* tx) {
  if (tx->begin_maps == nullptr) tx->begin_maps = new (std::nothrow) C_VTX_BEGIN_MAPS;
  return tx->begin_maps;
}

void keep(C_VTX_BEGIN_MAPS* m, int32_t page_id, const uint8_t* image) {
  try {
    m->images[page_id].assign(image, image + VTX_PAGE_SIZE);
  } catch (...) {
    // A failed copy must leave no entry, or a partial image would later be taken for the begin
    // image.
    m->images.erase(page_id);
  }
}
}  // namespace

int vtxfresh_free_at_begin(C_VOLUME_TX* tx, int session, int32_t page_id) {
  int32_t b = disk_bitmap_page_of(page_id);
  // A bitmap page is not judged by its own bits.
  if (b < 0 || page_id == b) return 0;
  C_VTX_BEGIN_MAPS* m = maps_of(tx);
  if (m == nullptr) return 0;
  auto it = m->images.find(b);
  if (it == m->images.end()) {
    // Written already, but its image was not kept: unknown.
    if (logbuf_contains(&tx->ages.touched, b)) return 0;
    char* msg = session_message_buffer(session);
    char saved[SY_MSG_SIZE];
    // The read may write to the session's message, so the text is set aside and put back whether
    // or not the read succeeds.
    size_t kept = strnlen(msg, SY_MSG_SIZE - 1);
    memcpy(saved, msg, kept);
    uint8_t image[VTX_PAGE_SIZE];
    int r = disk_read_page(tx->disk, session, b, image);
    memcpy(msg, saved, kept);
    msg[kept] = 0;
    if (r < 0 || !names_itself(image, b)) return 0;
    keep(m, b, image);
    // Looked up again because keep drops the entry when memory runs out.
    it = m->images.find(b);
    if (it == m->images.end()) return 0;
  }
  return disk_bitmap_says_free(it->second.data(), page_id);
}

void vtxfresh_note_before_image(C_VOLUME_TX* tx, int32_t page_id, const uint8_t* image) {
  if (!is_bitmap_page(page_id) || !names_itself(image, page_id)) return;
  C_VTX_BEGIN_MAPS* m = maps_of(tx);
  if (m != nullptr) keep(m, page_id, image);
}

void vtxfresh_clear(C_VOLUME_TX* tx) {
  // Empties the map but keeps the object for the next transaction; only vtxfresh_free deletes it.
  if (tx->begin_maps != nullptr) tx->begin_maps->images.clear();
}

void vtxfresh_free(C_VOLUME_TX* tx) {
  delete tx->begin_maps;
  tx->begin_maps = nullptr;
}
