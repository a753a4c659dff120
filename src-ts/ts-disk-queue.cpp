// The volume disk's write queue (ts-disk.h): write-back images held in
// memory and written out in page order, one write per run of neighbouring
// pages, behind one call of the before-file-write hook.
//
// Invariants (queue lock held): slots 0 .. queue_count-1 hold images, each
// page at most once; queue_low and queue_high bound their page ids; while
// the volume's transaction does not log, the slots hold one run of
// neighbouring pages of one segment in slot order.
#include <string.h>

#include <algorithm>

#include "src-ts/ts-disk-int.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-wsp-log.h"
#include "sys/sy-msg.h"

namespace {

uint8_t* slot_image(const C_DISK* d, int slot) { return d->queue + (size_t)slot * DISK_PAGE_SIZE; }

// Puts the slots in page order, each image moving with its id.
void sort_slots(C_DISK* d) {
  int n = d->queue_count;
  int32_t* ids = d->queue_ids;
  if (std::is_sorted(ids, ids + n)) return;
  int order[DISK_QUEUE_PAGES];  // order[k]: the slot whose image goes to slot k
  for (int i = 0; i < n; i++) order[i] = i;
  std::sort(order, order + n, [ids](int a, int b) { return ids[a] < ids[b]; });
  bool placed[DISK_QUEUE_PAGES] = {};
  uint8_t held[DISK_PAGE_SIZE];
  for (int k = 0; k < n; k++) {
    if (placed[k]) continue;
    // One cycle of the permutation, through one spare page.
    memcpy(held, slot_image(d, k), DISK_PAGE_SIZE);
    int32_t held_id = ids[k];
    for (int j = k;;) {
      placed[j] = true;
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
}

// Slots first .. first+count-1, neighbouring pages of one segment, in one
// write.
int write_run(C_DISK* d, int session, int first, int count) {
  char* msg = session_message_buffer(session);
  int g = d->queue_ids[first], h, r;
  if ((r = segfiles_acquire(msg, &d->files, session, disk_segment_of(g), &h)) < 0) return r;
  int64_t pos = (int64_t)disk_page_of(g) * DISK_PAGE_SIZE, size = (int64_t)count * DISK_PAGE_SIZE;
  r = segfiles_write(msg, &d->files, h, pos, slot_image(d, first), (int)size);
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

int disk_queue_slot(const C_DISK* d, int g) {
  if (d->queue_count == 0 || g < d->queue_low || g > d->queue_high) return -1;
  for (int i = 0; i < d->queue_count; i++)
    if (d->queue_ids[i] == g) return i;
  return -1;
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
    if (n == d->queue_pages && (j == n || disk_segment_of(d->queue_ids[j]) != disk_segment_of(d->queue_ids[i]))) {
      start_writeback(d, session, segment_first, j);
      segment_first = j;
    }
    i = j;
  }
  d->queue_count = 0;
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
    if (d->queue_count >= d->queue_pages || (!logged && !continues_run(d, g))) {
      int r = disk_flush_queue_locked(d, session);
      if (r < 0) return r;
    }
  }
  if (d->queue_count == 0) d->queue_low = d->queue_high = g;
  if (g < d->queue_low) d->queue_low = g;
  if (g > d->queue_high) d->queue_high = g;
  d->queue_ids[d->queue_count] = g;
  memcpy(slot_image(d, d->queue_count), buf, DISK_PAGE_SIZE);
  d->queue_count++;
  return 0;
}
