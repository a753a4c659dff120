// The volume disk's write queue (ts-disk.h): write-back images held in
// memory and written out in page order, one write per run of neighbouring
// pages, behind one call of the before-file-write hook.
//
// Invariants (queue lock held): slots 0 .. queue_count-1 hold images, each
// page at most once; queue_low and queue_high bound their page ids; the
// index holds, for each of them, its slot in the probe run that starts at
// the cell its page id hashes to (linear probing, no removals: the index is
// emptied whole when the queue is); while the volume's transaction does not
// log, the slots hold one run of neighbouring pages of one segment in slot
// order.
#include <string.h>
#include <sys/mman.h>

#include <algorithm>

#include "src-ts/ts-disk-int.h"
#include "src-ts/ts-disk-sum.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-wsp-log.h"
#include "sys/sy-msg.h"

namespace {

uint8_t* slot_image(const C_DISK* d, int slot) { return d->queue + (size_t)slot * DISK_PAGE_SIZE; }

const size_t kQueueBytes = (size_t)DISK_QUEUE_MOST * DISK_PAGE_SIZE;

uint32_t first_cell(int32_t page_id) {
  // Page ids are (segment << 17 | page): mix so that neighbours and equal
  // page numbers of different segments spread.
  uint32_t x = (uint32_t)page_id * 0x9E3779B1u;
  return (x ^ (x >> 15)) & (DISK_QUEUE_INDEX - 1);
}

void index_clear(C_DISK* d) { memset(d->queue_index, 0xFF, sizeof(int32_t) * DISK_QUEUE_INDEX); }

void index_add(C_DISK* d, int slot) {
  uint32_t c = first_cell(d->queue_ids[slot]);
  while (d->queue_index[c] >= 0) c = (c + 1) & (DISK_QUEUE_INDEX - 1);
  d->queue_index[c] = slot;
}

// Puts the slots in page order, each image moving with its id.
void sort_slots(C_DISK* d) {
  int n = d->queue_count;
  int32_t* ids = d->queue_ids;
  if (std::is_sorted(ids, ids + n)) return;
  // Off the stack: a flush may run deep inside a thread with a small one.
  int32_t* order = d->queue_order;  // order[k]: the slot whose image goes to slot k
  int32_t* placed = d->queue_order + DISK_QUEUE_MOST;
  for (int i = 0; i < n; i++) order[i] = i;
  std::sort(order, order + n, [ids](int a, int b) { return ids[a] < ids[b]; });
  memset(placed, 0, sizeof(int32_t) * (size_t)n);
  uint8_t held[DISK_PAGE_SIZE];
  for (int k = 0; k < n; k++) {
    if (placed[k]) continue;
    // One cycle of the permutation, through one spare page.
    memcpy(held, slot_image(d, k), DISK_PAGE_SIZE);
    int32_t held_id = ids[k];
    for (int j = k;;) {
      placed[j] = 1;
      int from = order[j];
      if (from == k) {
        memcpy(slot_image(d, j), held, DISK_PAGE_SIZE);
        ids[j] = held_id;
        break;
      }
      memcpy(slot_image(d, j), slot_image(d, from), DISK_PAGE_SIZE);
      ids[j] = ids[from];
      j = from;
    }
  }
  // The slots moved: a write that fails keeps them, found anew.
  index_clear(d);
  for (int k = 0; k < n; k++) index_add(d, k);
}

// Slots first .. first+count-1, neighbouring pages of one segment, in one
// write.
int write_run(C_DISK* d, int session, int first, int count) {
  char* msg = session_message_buffer(session);
  int g = d->queue_ids[first], h, r;
  if ((r = segfiles_acquire(msg, &d->files, session, disk_segment_of(g), &h)) < 0) return r;
  r = disk_write_file_pages(d, msg, h, disk_segment_of(g), disk_page_of(g), count, slot_image(d, first));
  segfiles_release(&d->files, h);
  if (r < 0) {
    char line[SY_MSG_SIZE];
    snprintf(line, sizeof(line), "cannot write pages %d..%d (C7287).", g, g + count - 1);
    pg_log_error_text(line);
  }
  return r;
}

// Write-back of a full queue runs ahead of the next synchronisation instead
// of all of it waiting for that: one request over the span the slots
// first .. end-1 (sorted, one segment) wrote, however many runs it holds.
void start_writeback(C_DISK* d, int session, int first, int end) {
  int g = d->queue_ids[first], last = d->queue_ids[end - 1], h;
  if (segfiles_acquire(session_message_buffer(session), &d->files, session, disk_segment_of(g), &h) < 0) return;
  int64_t pos = (int64_t)disk_page_of(g) * DISK_PAGE_SIZE;
  segfiles_start_writeback(&d->files, h, pos, (int64_t)(last - g + 1) * DISK_PAGE_SIZE);
  segfiles_release(&d->files, h);
}

bool continues_run(const C_DISK* d, int g) {
  int last = d->queue_ids[d->queue_count - 1];
  return g == last + 1 && disk_segment_of(g) == disk_segment_of(last);
}

}  // namespace

int disk_queue_alloc(C_DISK* d) {
  d->queue_count = 0;
  d->queue_pages = DISK_QUEUE_PAGES;
  d->queue_most = DISK_QUEUE_MOST;
  d->queue_low = d->queue_high = -1;
  // Address space only: the system gives a slot its memory when it is first
  // written, so a queue that never grows past its first megabyte costs that.
  void* m = mmap(nullptr, kQueueBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  d->queue = m == MAP_FAILED ? nullptr : (uint8_t*)m;
  d->queue_ids = (int32_t*)malloc(sizeof(int32_t) * DISK_QUEUE_MOST);
  d->queue_index = (int32_t*)malloc(sizeof(int32_t) * DISK_QUEUE_INDEX);
  d->queue_order = (int32_t*)malloc(sizeof(int32_t) * 2 * DISK_QUEUE_MOST);
  if (!d->queue || !d->queue_ids || !d->queue_index || !d->queue_order) {
    disk_queue_free(d);
    return -1;
  }
  index_clear(d);
  return 0;
}

void disk_queue_free(C_DISK* d) {
  if (d->queue) munmap(d->queue, kQueueBytes);
  free(d->queue_ids);
  free(d->queue_index);
  free(d->queue_order);
  d->queue = nullptr;
  d->queue_ids = nullptr;
  d->queue_index = nullptr;
  d->queue_order = nullptr;
  d->queue_count = 0;
}

void disk_queue_drop(C_DISK* d) {
  if (d->queue_count == 0) return;
  d->queue_count = 0;
  index_clear(d);
}

int disk_queue_slot(const C_DISK* d, int g) {
  if (d->queue_count == 0 || g < d->queue_low || g > d->queue_high) return -1;
  for (uint32_t c = first_cell(g);; c = (c + 1) & (DISK_QUEUE_INDEX - 1)) {
    int k = d->queue_index[c];
    if (k < 0) return -1;
    if (d->queue_ids[k] == g) return k;
  }
}

int disk_queue_read(C_DISK* d, int g, void* buf) {
  if (!d->queue) return 0;
  std::lock_guard<std::mutex> lk(d->queue_lock);
  int k = disk_queue_slot(d, g);
  if (k < 0) return 0;
  memcpy(buf, slot_image(d, k), DISK_PAGE_SIZE);
  return 1;
}

int disk_flush_queue_locked(C_DISK* d, int session) {
  int n = d->queue_count;
  if (n == 0) return 0;
  sort_slots(d);
  int r;
  if (d->before_file_write && (r = d->before_file_write(d->before_write_ctx, session, d->queue_ids, n)) < 0)
    return r;
  int segment_first = 0;
  for (int i = 0; i < n;) {
    int j = i + 1;
    while (j < n && d->queue_ids[j] == d->queue_ids[j - 1] + 1 &&
           disk_segment_of(d->queue_ids[j]) == disk_segment_of(d->queue_ids[i]))
      j++;
    // Runs written before a failure are written again with the rest.
    if ((r = write_run(d, session, i, j - i)) < 0) return r;
    if (n >= d->queue_pages && (j == n || disk_segment_of(d->queue_ids[j]) != disk_segment_of(d->queue_ids[i]))) {
      start_writeback(d, session, segment_first, j);
      segment_first = j;
    }
    i = j;
  }
  disk_queue_drop(d);
  return 0;
}

int disk_flush_queue(C_DISK* d, int session) {
  if (!d->queue) return 0;
  std::lock_guard<std::mutex> g(d->queue_lock);
  return disk_flush_queue_locked(d, session);
}

int disk_write_page_deferred(C_DISK* d, int session, int g, const void* buf) {
  char* msg = session_message_buffer(session);
  if (oftab_read_only()) return sy_msg(msg, "access denied (read-only mode).");
  int s = disk_segment_of(g), count = disk_segment_count(d);
  if (g < 0 || s >= count || !d->queue) return disk_write_page(d, session, g, buf);
  std::lock_guard<std::mutex> lk(d->queue_lock);
  int k = disk_queue_slot(d, g);
  if (k >= 0) {
    memcpy(slot_image(d, k), buf, DISK_PAGE_SIZE);
    return 0;
  }
  if (d->queue_count > 0) {
    bool logged = d->writes_logged != nullptr && d->writes_logged(d->before_write_ctx);
    int room = std::min(d->queue_pages, DISK_QUEUE_MOST);
    int most = std::min(d->queue_most, DISK_QUEUE_MOST);
    // Waiting longer costs memory only; writing now would cost a force.
    if (logged && d->queue_count >= room && d->queue_count < most && d->writes_need_force != nullptr &&
        d->writes_need_force(d->before_write_ctx))
      room = most;
    if (d->queue_count >= room || (!logged && !continues_run(d, g))) {
      int r = disk_flush_queue_locked(d, session);
      if (r < 0) return r;
    }
  }
  if (d->queue_count == 0) d->queue_low = d->queue_high = g;
  if (g < d->queue_low) d->queue_low = g;
  if (g > d->queue_high) d->queue_high = g;
  d->queue_ids[d->queue_count] = g;
  memcpy(slot_image(d, d->queue_count), buf, DISK_PAGE_SIZE);
  index_add(d, d->queue_count);
  d->queue_count++;
  return 0;
}
