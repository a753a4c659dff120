// The buffer cache: partitions, the fix protocol and write-back.
#include "src-ts/ts-bcache.h"

#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-wsp-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-clock.h"
#include "sys/sy-file-seam.h"
#include "sys/sy-msg.h"

namespace {

const uint32_t kClockLimit = 2147483648u;
const int kBusyWaits = 300;  // of 100 ms each: a page held 30 s is busy

// Counters change only under the partition lock, so a plain load and store
// count them without a locked instruction; the monitor reads them relaxed.
void count(C_BUFFER_PARTITION* p, int which) {
  std::atomic<uint64_t>& n = p->counters[which];
  n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Waiting for another holder without a sleep first, then with short ones.
void backoff(int n) {
  if (n < 32)
    __builtin_ia32_pause();
  else if (n < 128)
    sched_yield();
  else
    sy_sleep_us(50);
}

// Gives the partition lock up for one back-off step while another holder
// finishes (lock held on entry and exit).
void backoff_unlocked(C_BUFFER_PARTITION* p, int spins) {
  wsp_spin_unlock(&p->lock);
  backoff(spins);
  wsp_spin_lock(&p->lock);
}

// Waits until no read or write of the frame is under way (lock held on
// entry and exit).
void wait_frame_io(C_BUFFER_PARTITION* p, const C_BUFFER* f) {
  for (int spins = 0; f->io != BUF_IO_NONE; spins++) backoff_unlocked(p, spins);
}

int64_t pending_key(int volume_id, int page_id) {
  return (int64_t)((uint64_t)(uint32_t)volume_id << 32 | (uint32_t)page_id);
}

// The pages of one partition share their low bits, so the slot comes from
// the high bits of a multiplicative hash of the whole key.
// (The shift is 64 - log2 of the slot count.)
uint32_t slot_of(uint32_t slot_mask, int64_t key) {
  return (uint32_t)(((uint64_t)key * 0x9E3779B97F4A7C15ull) >> __builtin_clzll((uint64_t)slot_mask));
}
uint32_t home_slot(const C_BUFFER_PARTITION* p, int64_t key) { return slot_of(p->slot_mask, key); }

// Where a look-up of the key in partition number part starts, from the
// cache's own fields: the slot can be fetched beside the partition's line
// instead of after it. Plain arithmetic, never read here: every
// partition's slots lie at the same stride in one block.
const void* home_address(const C_BUFFER_CACHE* c, int part, int64_t key) {
  return (const void*)((uintptr_t)c->index_block + c->index_chunk * (size_t)part +
                       sizeof(T_BCACHE_SLOT) * slot_of(c->slot_mask, key));
}

// The image of frame i of partition number part.
uint8_t* frame_image(const C_BUFFER_CACHE* c, int part, int i) {
  return c->images + bcache_image_no(c->partition_bits, (size_t)part, (size_t)i) * BCACHE_PAGE_SIZE;
}

int frame_no(const C_BUFFER_PARTITION* p, const C_BUFFER* f) {
  return (int)(f - p->frames.load(std::memory_order_relaxed));
}

// A frame is in the index exactly when it is neither free nor dropped.
bool indexed(const C_BUFFER* f) { return f->status != BUF_FREE && !f->dropped; }

// Enters a frame under its header's key (lock held; not indexed yet).
void index_add(C_BUFFER_PARTITION* p, C_BUFFER* f) {
  int64_t key = pending_key(f->volume_id, f->m_page_id);
  uint32_t i = home_slot(p, key);
  while (p->slots[i].key != -1) i = (i + 1) & p->slot_mask;
  p->slots[i].key = key;
  p->slots[i].frame = frame_no(p, f);
}

// Takes an indexed frame out (lock held). The entries after it in its run
// move back where their probe would reach them, so no probe ever stops at
// a hole that was not there when it was entered.
void index_remove(C_BUFFER_PARTITION* p, C_BUFFER* f) {
  int64_t key = pending_key(f->volume_id, f->m_page_id);
  uint32_t hole = home_slot(p, key);
  while (p->slots[hole].key != key) hole = (hole + 1) & p->slot_mask;
  for (uint32_t j = (hole + 1) & p->slot_mask; p->slots[j].key != -1; j = (j + 1) & p->slot_mask) {
    // Entry j may fill the hole when its home is not in (hole, j], cyclically.
    uint32_t home = home_slot(p, p->slots[j].key);
    if (((j - home) & p->slot_mask) >= ((j - hole) & p->slot_mask)) {
      p->slots[hole] = p->slots[j];
      hole = j;
    }
  }
  p->slots[hole].key = -1;
}

void make_free(C_BUFFER_PARTITION* p, C_BUFFER* f) {
  if (indexed(f)) index_remove(p, f);
  if (f->status != BUF_FREE) p->free_stack[p->free_count++] = frame_no(p, f);
  f->fix_mode = 0;
  f->status = BUF_FREE;
  f->dirty.store(0, std::memory_order_relaxed);
  f->new_mark = 0;
  f->ref_count = 0;
  f->stamp = 0;
  f->volume_id = -1;
  f->m_page_id = -1;
  f->file_no = -1;
  f->io = BUF_IO_NONE;
  f->dropped = 0;
  f->checked.store(0, std::memory_order_relaxed);
  f->version.store(0, std::memory_order_relaxed);
}

// Pages taken into frames by every cache of the process so far.
std::atomic<uint64_t> g_loads{0};

// A frame that takes a page gets a version no earlier image of any page had
// (lock held).
void new_version(C_BUFFER* f) {
  const uint64_t n = g_loads.fetch_add(1, std::memory_order_relaxed) + 1;
  f->version.store(n << 32, std::memory_order_relaxed);
}

// An invalidated frame that someone still holds: out of reach of look-ups,
// freed when let go.
void mark_dropped(C_BUFFER_PARTITION* p, C_BUFFER* f) {
  index_remove(p, f);
  f->dropped = 1;
}

// Gives a partition its frames from the cache's mapping and an empty index;
// binding needs no memory of its own, so it cannot fail.
void bind_partition(C_BUFFER_CACHE* c, C_BUFFER_PARTITION* p) {
  wsp_spin_lock(&p->lock);
  if (!p->frames.load(std::memory_order_relaxed)) {
    const int per = c->per;
    for (uint32_t i = 0; i <= p->slot_mask; i++) p->slots[i].key = -1;
    for (int i = 0; i < per; i++) p->free_stack[i] = per - 1 - i;  // frame 0 on top: taken in order
    p->free_count = per;
    p->frame_count = per;
    p->frames.store(c->headers + (size_t)p->index * (size_t)per, std::memory_order_release);
  }
  wsp_spin_unlock(&p->lock);
}

// The number of the frame that holds the key's page, or -1 (lock held).
int find_frame_no(const C_BUFFER_PARTITION* p, int64_t key) {
  for (uint32_t i = home_slot(p, key); p->slots[i].key != -1; i = (i + 1) & p->slot_mask)
    if (p->slots[i].key == key) return p->slots[i].frame;
  return -1;
}

C_BUFFER* find_frame(C_BUFFER_PARTITION* p, int volume_id, int page_id) {
  const int n = find_frame_no(p, pending_key(volume_id, page_id));
  return n < 0 ? nullptr : &p->frames.load(std::memory_order_relaxed)[n];
}

C_BUFFER_PARTITION* partition_of_frame(C_BUFFER_CACHE* c, C_BUFFER* f) {
  return bcache_partition_of(c, f->m_page_id);
}

bool is_pending(C_BUFFER_PARTITION* p, int64_t key) {
  for (int i = 0; i < BCACHE_PENDING; i++)
    if (p->pending[i] == key) return true;
  return false;
}

void tick(C_BUFFER_PARTITION* p, C_BUFFER* f) {
  p->clock++;
  f->stamp = p->clock;
}

// Clock stamps only order frames by age; shifting all of them keeps that
// order and keeps the 32-bit clock from wrapping.
void adjust_clock(C_BUFFER_PARTITION* p) {
  if (p->clock < kClockLimit) return;
  uint32_t old = p->clock;
  p->clock >>= 8;
  C_BUFFER* f = p->frames.load(std::memory_order_relaxed);
  for (int i = 0; i < p->frame_count; i++) f[i].stamp >>= 8;
  pg_log_line(PG_LOG_INFO, "buffer cache partition %d internal clock adjusted %d => %d\n", p->index,
              (int)old, (int)p->clock);
}

// The frame to reuse (lock held): a free one, else the cached one that
// waited longest; frames in transfer are never taken. Null when every frame
// is held.
C_BUFFER* choose_victim(C_BUFFER_PARTITION* p) {
  adjust_clock(p);
  C_BUFFER* f = p->frames.load(std::memory_order_relaxed);
  if (p->free_count > 0) return &f[p->free_stack[p->free_count - 1]];
  C_BUFFER* best = nullptr;
  uint32_t best_age = 0;
  for (int i = 0; i < p->frame_count; i++) {
    if (f[i].io != BUF_IO_NONE) continue;
    if (f[i].status == BUF_CACHED) {
      uint32_t age = p->clock - f[i].stamp;
      if (!best || age > best_age) {
        best = &f[i];
        best_age = age;
      }
    }
  }
  return best;
}

// The disk write of one image: the volume's before-image hook, then the
// write (queued for write-back, see the disk's write queue). On failure the
// disk's text stays in the session's buffer.
int write_image(int session, int volume_id, int page_id, const void* image, bool write_back) {
  char* msg = session_message_buffer(session);
  C_DISK* d = vol_get_disk(volume_id);
  if (!d) return sy_msg(msg, "volume %d not opened.", volume_id);
  if (d->before_write) {
    int r = d->before_write(d->before_write_ctx, session, volume_id, page_id);
    if (r < 0) return r;
  }
  int r = write_back ? disk_write_page_deferred(d, session, page_id, image) : disk_write_page(d, session, page_id, image);
  if (r < 0) {
    char line[SY_MSG_SIZE];
    snprintf(line, sizeof(line), "cannot flush buffer page %d (%d,%d).", page_id, disk_segment_of(page_id),
             disk_page_of(page_id));
    pg_log_error_text(line);
  }
  return r;
}

// Writes a dirty frame with the partition lock released around the I/O.
// Called and returns with the lock held; the frame carries io = write
// meanwhile, so it is no victim and nobody else writes it. The image is
// copied before the lock goes: a fix may take the frame while the
// before-image hook runs, and a holder's change must not reach the file
// half made. Holders may go on changing the frame's own image: they mark it
// dirty again, and that mark survives. (Fixes do not wait for the write
// instead: the hook appends to the undo log and the queue may be written
// out and forced meanwhile, so a hot page would wait behind a disk sync;
// the copy under the lock makes no one wait for more than the copy.)
int write_frame_unlocked(C_BUFFER_PARTITION* p, C_BUFFER* f, int session, bool write_back) {
  uint8_t image[BCACHE_PAGE_SIZE];
  memcpy(image, f->page, BCACHE_PAGE_SIZE);
  f->io = BUF_IO_WRITE;
  f->dirty.store(0, std::memory_order_relaxed);
  int volume_id = f->volume_id, page_id = f->m_page_id;
  wsp_spin_unlock(&p->lock);
  int r = write_image(session, volume_id, page_id, image, write_back);
  wsp_spin_lock(&p->lock);
  f->io = BUF_IO_NONE;
  if (r < 0) f->dirty.store(1, std::memory_order_relaxed);
  if (f->dropped && f->status == BUF_CACHED) make_free(p, f);
  return r;
}

// Brings a frame that is ready to be reused (lock held) to a clean state:
// 0 when it can be taken now, 1 when it was written (the caller looks
// again, since the partition may have changed), negative on a failed write.
int clean_victim(C_BUFFER_PARTITION* p, C_BUFFER* v, int session) {
  if (v->dropped) make_free(p, v);  // invalidated: its image must not be written
  if (!v->dirty.load(std::memory_order_relaxed)) return 0;
  SyForceCause cause(SY_FORCE_WRITEBACK);
  int r = write_frame_unlocked(p, v, session, true);
  if (r < 0) return r;
  count(p, BC_PAGE_WRITES);
  return 1;
}

// One try (lock held) at a frame to take for a page that is not cached: 0
// with *v clean and ready; 1 to look again, after a back-off when no frame
// could be had (the page is being written, or every frame is held); a
// failed write with the lock given up.
// may_wait 0 (a read-ahead): 1 at once, without a back-off, where the
// frame would first have to be written.
int take_victim(C_BUFFER_CACHE* c, C_BUFFER_PARTITION* p, int64_t key, int session, int spins, C_BUFFER** v,
                bool may_wait = true) {
  C_BUFFER* f = is_pending(p, key) ? nullptr : choose_victim(p);
  if (!f || (!may_wait && !f->dropped && f->dirty.load(std::memory_order_relaxed))) {
    if (may_wait) backoff_unlocked(p, spins);
    return 1;
  }
  int r = clean_victim(p, f, session);
  if (r < 0) {
    wsp_spin_unlock(&p->lock);
    return r;
  }
  if (r == 1) return 1;
  // The frame leaves the free stack or the index under its old page; the
  // caller gives it its new header and enters it again.
  if (f->status == BUF_FREE) {
    int i = frame_no(p, f), k = p->free_count - 1;
    while (p->free_stack[k] != i) k--;
    p->free_stack[k] = p->free_stack[--p->free_count];
    f->page = frame_image(c, p->index, i);
  } else if (indexed(f)) {
    index_remove(p, f);
  }
  *v = f;
  return 0;
}

// Fills a frame's image from the volume's hot-page set when it holds the
// page: 0 copied, 1 not held there, -1 on a failed copy.
int copy_hot_page(C_BUFFER_CACHE* c, int volume_id, int page_id, void* image, char* msg) {
  C_HOT_PAGE_TABLE* h = &c->hot;
  if (h->attached.load(std::memory_order_relaxed) == 0) return 1;
  wsp_spin_lock(&h->lock);
  int set = -1;
  for (int i = 0; i < BCACHE_HOT_SETS; i++)
    if (h->owners[i] == volume_id) set = i;
  if (set >= 0) h->sets[set].users.fetch_add(1, std::memory_order_acquire);
  wsp_spin_unlock(&h->lock);
  if (set < 0) return 1;
  T_HOT_PAGE_SET* s = &h->sets[set];
  int lo = 0, hi = s->count - 1, at = -1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (s->page_ids[mid] == page_id) {
      at = mid;
      hi = mid - 1;  // the first of equal ids
    } else if (s->page_ids[mid] < page_id) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  int r = 1;
  if (at >= 0) {
    if (s->offsets[at] == -1) {
      memcpy(image, s->sources[at], BCACHE_PAGE_SIZE);
      h->memory_copies.fetch_add(1, std::memory_order_relaxed);
      r = 0;
    } else {
      FILE* fp = fopen((const char*)s->sources[at], "rbe");
      r = -1;
      if (fp) {
        if ((s->offsets[at] == 0 || fseek(fp, s->offsets[at], SEEK_SET) == 0) && fread(image, 1, BCACHE_PAGE_SIZE, fp) == BCACHE_PAGE_SIZE) r = 0;
        fclose(fp);
      }
      if (r == 0)
        h->file_copies.fetch_add(1, std::memory_order_relaxed);
      else
        sy_msg(msg, "cannot read hot page %d from '%s'.", page_id, (const char*)s->sources[at]);
    }
  }
  s->users.fetch_sub(1, std::memory_order_release);
  return r;
}

// Waits until no frame holds the page and no fix is bringing it in, freeing
// an unheld copy without writing it (lock held on entry and exit). -1 with
// "page %d busy (C1922)." after 300 waits of 100 ms for a holder.
int wait_and_drop(C_BUFFER_PARTITION* p, char* msg, int volume_id, int page_id) {
  int waits = 0;
  for (;;) {
    C_BUFFER* f = find_frame(p, volume_id, page_id);
    if (!f) return 0;
    if (f->ref_count == 0 && f->io == BUF_IO_NONE) {
      make_free(p, f);
      return 0;
    }
    if (++waits > kBusyWaits) return sy_msg(msg, "page %d busy (C1922).", page_id);
    wsp_spin_unlock(&p->lock);
    sy_sleep_ms(100);
    wsp_spin_lock(&p->lock);
  }
}

}  // namespace

void buf_set_header(C_BUFFER* f, uint8_t fix_mode, uint8_t status, uint8_t dirty, uint32_t ref_count,
                    uint8_t new_mark, int volume_id, int page_id, int file_no) {
  f->fix_mode = fix_mode;
  f->status = status;
  f->dirty.store(dirty, std::memory_order_relaxed);
  f->ref_count = ref_count;
  f->new_mark = new_mark;
  f->volume_id = volume_id;
  f->m_page_id = page_id;
  f->file_no = file_no;
  f->io = BUF_IO_NONE;
  f->dropped = 0;
  f->checked.store(0, std::memory_order_relaxed);
  f->reserved = 0;
  f->version.store(0, std::memory_order_relaxed);
}

C_BUFFER* buf_set_dirty(C_BUFFER* f, uint8_t flag) {
  f->dirty.store(flag, std::memory_order_relaxed);
  if (flag) f->version.fetch_add(1, std::memory_order_relaxed);
  return f;
}


namespace {

// The frame block: an anonymous mapping of bytes that starts on a
// large-page boundary and asks for large pages (a hint the system may
// ignore). MAP_FAILED when there is no room.
void* map_frames(size_t bytes) {
  const size_t large = (size_t)2 << 20;
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  uint8_t* raw = static_cast<uint8_t*>(mmap(nullptr, bytes + large, PROT_READ | PROT_WRITE, flags, -1, 0));
  if (raw == MAP_FAILED) return MAP_FAILED;
  uint8_t* start = reinterpret_cast<uint8_t*>(((uintptr_t)raw + large - 1) & ~(uintptr_t)(large - 1));
  if (start > raw) munmap(raw, (size_t)(start - raw));
  const size_t tail = (size_t)(raw + bytes + large - (start + bytes));
  if (tail > 0) munmap(start + bytes, tail);
  madvise(start, bytes, MADV_HUGEPAGE);
  return start;
}

// Where a private image starts in its C_PAGE_IMAGE.
const size_t kPrivateImageAt = sizeof(C_BUFFER);

// The image blocks of the caches that are open, so that an image maps back
// to its frame header from any layer. A place is taken under the lock and
// its block published last; readers take no lock.
const int kLiveCaches = 64;

struct T_LIVE_CACHE {
  std::atomic<const uint8_t*> images{nullptr};
  std::atomic<size_t> bytes{0};
  std::atomic<C_BUFFER*> headers{nullptr};
  std::atomic<uint64_t> shape{0};  // partition bits << 32 | frames per partition
};

T_LIVE_CACHE g_live[kLiveCaches];
std::atomic<int> g_live_top{0};  // places below it may be in use
std::mutex g_live_lock;

bool live_add(C_BUFFER_CACHE* c) {
  std::lock_guard<std::mutex> hold(g_live_lock);
  for (int i = 0; i < kLiveCaches; i++) {
    if (g_live[i].images.load(std::memory_order_relaxed) != nullptr) continue;
    g_live[i].bytes.store(c->image_bytes, std::memory_order_relaxed);
    g_live[i].headers.store(c->headers, std::memory_order_relaxed);
    g_live[i].shape.store((uint64_t)c->partition_bits << 32 | (uint32_t)c->per, std::memory_order_relaxed);
    g_live[i].images.store(c->images, std::memory_order_release);
    if (i >= g_live_top.load(std::memory_order_relaxed)) g_live_top.store(i + 1, std::memory_order_release);
    return true;
  }
  return false;
}

void live_remove(C_BUFFER_CACHE* c) {
  if (c->images == nullptr) return;
  std::lock_guard<std::mutex> hold(g_live_lock);
  for (int i = 0; i < kLiveCaches; i++)
    if (g_live[i].images.load(std::memory_order_relaxed) == c->images) g_live[i].images.store(nullptr, std::memory_order_release);
}

}  // namespace

C_BUFFER* bcache_frame_of_other(const void* image) {
  const uint8_t* at = static_cast<const uint8_t*>(image);
  const int top = g_live_top.load(std::memory_order_acquire);
  for (int i = 0; i < top; i++) {
    const uint8_t* base = g_live[i].images.load(std::memory_order_acquire);
    if (base == nullptr) continue;
    const size_t off = (size_t)(at - base);
    if (off >= g_live[i].bytes.load(std::memory_order_relaxed)) continue;
    const uint64_t shape = g_live[i].shape.load(std::memory_order_relaxed);
    return &g_live[i].headers.load(std::memory_order_relaxed)[bcache_header_no((int)(shape >> 32), (uint32_t)shape,
                                                                                 off / BCACHE_PAGE_SIZE)];
  }
  // No cache's: a private image, right after its header.
  return reinterpret_cast<C_PAGE_IMAGE*>(const_cast<uint8_t*>(at) - kPrivateImageAt);
}

int bcache_init(C_BUFFER_CACHE* c, char* msg, int size_kb, int partition_size, int lazy_binding,
                int address32_kb) {
  memset((void*)c, 0, sizeof(*c));
  int pages = size_kb / 4;
  if (pages < 2) return sy_msg(msg, "buffer cache size %d KB too small (>= 8 KB).", size_kb);
  if (partition_size < 1) partition_size = 32;
  int parts = 2;
  while (parts < pages / partition_size && parts < (1 << 20)) parts *= 2;
  int per = pages / parts;
  size_t bytes = sizeof(C_BUFFER_PARTITION) * (size_t)parts;
  c->partitions = new (std::nothrow) C_BUFFER_PARTITION[parts];
  if (!c->partitions) return sy_msg(msg, "cannot allocate %d byte of memory (C108).", (int)bytes);
  c->partition_count = parts;
  c->mask = parts - 1;
  // Every frame in one mapping that the system fills on first touch, and
  // every index in one block: a cache of any size is set up in three
  // allocations. The images come first, on a large-page boundary, then
  // the headers.
  const size_t frames = (size_t)per * (size_t)parts;
  const size_t image_bytes = (size_t)BCACHE_PAGE_SIZE * frames;
  c->frame_block_bytes = (image_bytes + sizeof(C_BUFFER) * frames + BCACHE_PAGE_SIZE - 1) & ~(size_t)(BCACHE_PAGE_SIZE - 1);
  void* block = map_frames(c->frame_block_bytes);
  uint32_t slot_count = 2;
  while (slot_count < 2 * (uint32_t)per) slot_count *= 2;
  // Per partition: the slots, then the free stack (a multiple of 8 bytes).
  const size_t chunk = sizeof(T_BCACHE_SLOT) * slot_count + (((size_t)per * 4 + 7) & ~(size_t)7);
  c->index_block = block == MAP_FAILED ? nullptr : malloc(chunk * (size_t)parts);
  c->index_chunk = chunk;
  c->slot_mask = slot_count - 1;
  if (!c->index_block) {
    if (block != MAP_FAILED) munmap(block, c->frame_block_bytes);
    sy_msg(msg, "cannot allocate %lld byte of heap memory (C109).", (long long)c->frame_block_bytes);
    c->frame_block_bytes = 0;
    bcache_finalize(c);
    return -1;
  }
  c->frame_block = block;
  c->images = static_cast<uint8_t*>(block);
  c->image_bytes = image_bytes;
  c->headers = reinterpret_cast<C_BUFFER*>(c->images + image_bytes);
  c->per = per;
  c->partition_bits = __builtin_ctz((unsigned)parts);
  if (!live_add(c)) {
    sy_msg(msg, "cannot open more than %d buffer caches at once.", kLiveCaches);
    c->images = nullptr;
    bcache_finalize(c);
    return -1;
  }
  for (int i = 0; i < parts; i++) {
    C_BUFFER_PARTITION* p = &c->partitions[i];
    uint8_t* ix = static_cast<uint8_t*>(c->index_block) + chunk * (size_t)i;
    p->index = i;
    wsp_spin_init(&p->lock);
    p->frames.store(nullptr);
    p->frame_count = 0;
    p->slots = reinterpret_cast<T_BCACHE_SLOT*>(ix);
    p->slot_mask = slot_count - 1;
    p->free_stack = reinterpret_cast<int32_t*>(ix + sizeof(T_BCACHE_SLOT) * slot_count);
    p->free_count = 0;
    p->clock = 0;
    p->dirty.store(0);
    for (auto& n : p->counters) n.store(0);
    for (auto& k : p->pending) k = -1;
  }
  int64_t part_kb = ((int64_t)per * BCACHE_PAGE_SIZE + 1023) / 1024;
  int windows = address32_kb > 0 ? (int)((address32_kb + part_kb - 1) / part_kb) : 0;
  if (bwin_init(&c->window, msg, windows, parts, (int)(part_kb * 1024)) < 0) {
    bcache_finalize(c);
    return -1;
  }
  for (int i = 0; i < parts; i += lazy_binding ? 128 : 1) bind_partition(c, &c->partitions[i]);
  wsp_spin_init(&c->hot.lock);
  for (int i = 0; i < BCACHE_HOT_SETS; i++) {
    c->hot.owners[i] = -1;
    c->hot.sets[i].count = 0;
    c->hot.sets[i].users.store(0);
  }
  c->hot.attached.store(0);
  return 0;
}

int bcache_finalize(C_BUFFER_CACHE* c) {
  bwin_finalize(&c->window);
  live_remove(c);
  if (c->frame_block) munmap(c->frame_block, c->frame_block_bytes);
  free(c->index_block);
  delete[] c->partitions;
  c->frame_block = nullptr;
  c->frame_block_bytes = 0;
  c->headers = nullptr;
  c->images = nullptr;
  c->image_bytes = 0;
  c->per = 0;
  c->partition_bits = 0;
  c->index_block = nullptr;
  c->index_chunk = 0;
  c->slot_mask = 0;
  c->partitions = nullptr;
  c->partition_count = 0;
  c->mask = 0;
  return 0;
}

C_BUFFER_PARTITION* bcache_partition_of(C_BUFFER_CACHE* c, int page_id) {
  C_BUFFER_PARTITION* p = &c->partitions[page_id & c->mask];
  if (!p->frames.load(std::memory_order_acquire)) bind_partition(c, p);
  return p;
}

namespace {

// Whether a fix in mode may take the cached frame now: nobody is bringing
// the page in and no holder's mode conflicts (lock held).
bool may_take(const C_BUFFER* f, int mode) {
  return f->io != BUF_IO_READ && (f->status != BUF_FIXED || (f->fix_mode == 0 && mode == 0));
}

// A fix of a cached frame that may be taken (lock held).
inline __attribute__((always_inline)) void take_cached(C_BUFFER_PARTITION* p, C_BUFFER* f, int mode) {
  // An exclusive holder may change the image.
  if (mode != 0) f->checked.store(0, std::memory_order_relaxed);
  if (f->status == BUF_CACHED) {
    f->fix_mode = (uint8_t)mode;
    f->status = BUF_FIXED;
    f->ref_count = 1;
    count(p, BC_CACHED_HITS);
  } else {
    f->ref_count++;
    count(p, BC_SHARED_HITS);
  }
  tick(p, f);
  count(p, mode == 0 ? BC_SHARED_FIXES : BC_EXCL_FIXES);
}

// The fix of a page that is not cached or not free to take now: waits,
// takes a victim and reads the page (the lock of the page's partition,
// which is bound, held on entry, given up on return). Kept out of the hit
// path and called with the hit path's own arguments, so that the hit path
// leaves for it by a jump.
__attribute__((noinline)) int fix_slow(C_BUFFER_CACHE* c, int session, C_BUFFER** out, int volume_id, int file_no,
                                       int page_id, int mode) {
  C_BUFFER_PARTITION* p = &c->partitions[page_id & c->mask];
  int64_t key = pending_key(volume_id, page_id);
  for (int spins = 0;; spins++) {
    C_BUFFER* f = find_frame(p, volume_id, page_id);
    if (f) {
      if (!may_take(f, mode)) {
        // Someone is bringing the page in, or holds it in a conflicting
        // mode: wait for them without the lock.
        backoff_unlocked(p, spins);
        continue;
      }
      take_cached(p, f, mode);
      wsp_spin_unlock(&p->lock);
      *out = f;
      return 0;
    }
    C_BUFFER* v = nullptr;
    int r = take_victim(c, p, key, session, spins, &v);
    if (r < 0) return r;
    if (r == 1) continue;
    buf_set_header(v, (uint8_t)mode, BUF_FIXED, 0, 1, 0, volume_id, page_id, file_no);
    new_version(v);
    index_add(p, v);
    v->io = BUF_IO_READ;
    count(p, BC_DISK_READS);
    wsp_spin_unlock(&p->lock);
    char* msg = session_message_buffer(session);
    int rr = 1;
    if (mode == 0) rr = copy_hot_page(c, volume_id, page_id, v->page, msg);
    if (rr == 1) {
      C_DISK* d = vol_get_disk(volume_id);
      rr = d ? disk_read_page(d, session, page_id, v->page) : sy_msg(msg, "volume %d not opened.", volume_id);
    }
    wsp_spin_lock(&p->lock);
    v->io = BUF_IO_NONE;
    if (rr < 0) {
      make_free(p, v);
      wsp_spin_unlock(&p->lock);
      pg_log_error_text(msg);
      sy_msg(msg, "cannot read disk page %d (%d,%d).", page_id, disk_segment_of(page_id), disk_page_of(page_id));
      return rr;
    }
    tick(p, v);
    count(p, mode == 0 ? BC_SHARED_FIXES : BC_EXCL_FIXES);
    wsp_spin_unlock(&p->lock);
    *out = v;
    return 0;
  }
}

// Takes one page of a read-ahead into a frame marked io = read (fixers of
// the page wait for it), as fix_slow does but held by nobody: the frame,
// or null when the page is cached, being written or would need a victim
// written.
C_BUFFER* enter_read_ahead(C_BUFFER_CACHE* c, int session, int volume_id, int file_no, int page_id) {
  C_BUFFER_PARTITION* p = bcache_partition_of(c, page_id);
  wsp_spin_lock(&p->lock);
  C_BUFFER* v = nullptr;
  if (find_frame(p, volume_id, page_id) != nullptr ||
      take_victim(c, p, pending_key(volume_id, page_id), session, 0, &v, false) != 0) {
    wsp_spin_unlock(&p->lock);
    return nullptr;
  }
  buf_set_header(v, 0, BUF_CACHED, 0, 0, 0, volume_id, page_id, file_no);
  new_version(v);
  index_add(p, v);
  v->io = BUF_IO_READ;
  count(p, BC_DISK_READS);
  wsp_spin_unlock(&p->lock);
  return v;
}

// Ends a read-ahead's transfer on frames v[0 .. n-1]: cached when read,
// else freed (a frame invalidated meanwhile is freed either way).
void leave_read_ahead(C_BUFFER_CACHE* c, C_BUFFER* const* v, int n, bool read) {
  for (int i = 0; i < n; i++) {
    C_BUFFER_PARTITION* p = &c->partitions[v[i]->m_page_id & c->mask];
    wsp_spin_lock(&p->lock);
    v[i]->io = BUF_IO_NONE;
    if (!read || v[i]->dropped)
      make_free(p, v[i]);
    else
      tick(p, v[i]);
    wsp_spin_unlock(&p->lock);
  }
}

}  // namespace

int bcache_read_ahead(C_BUFFER_CACHE* c, int session, int volume_id, int file_no, int first, int count) {
  if (first < 0 || count < 2 || c->hot.attached.load(std::memory_order_acquire) != 0) return 0;
  C_DISK* d = vol_get_disk(volume_id);
  if (d == nullptr) return 0;
  // A failure here is told by the fixes that follow, not by this hint: its
  // text goes to a scratch buffer, and the session's stays as it was.
  char scratch[SY_MSG_SIZE];
  int brought = 0;
  // Runs of pages entered together, each read with one call.
  for (int at = 0; at < count;) {
    C_BUFFER* v[DISK_RUN_MOST];
    int n = 0;
    while (at < count && n < DISK_RUN_MOST) {
      C_BUFFER* f = enter_read_ahead(c, session, volume_id, file_no, first + at);
      at++;
      if (f == nullptr) break;
      v[n++] = f;
    }
    if (n == 0) continue;
    void* images[DISK_RUN_MOST];
    for (int i = 0; i < n; i++) images[i] = v[i]->page;
    const bool read = disk_read_run(d, scratch, session, v[0]->m_page_id, n, images) == 0;
    leave_read_ahead(c, v, n, read);
    if (read) brought += n;
  }
  return brought;
}

namespace {

// A fix with the page's partition bound and locked: a hit takes the frame
// here, anything else goes on in fix_slow.
// The frame's number is known before its header is read: the image's
// last line (where the tree's and the directory's pages keep their page
// id) and the line holding byte near (-1: none) are fetched meanwhile.
inline __attribute__((always_inline)) int fix_locked(C_BUFFER_CACHE* c, C_BUFFER_PARTITION* p, int session,
                                                     C_BUFFER** out, int volume_id, int file_no, int page_id,
                                                     int mode, int near) {
  const int n = find_frame_no(p, pending_key(volume_id, page_id));
  if (n < 0) return fix_slow(c, session, out, volume_id, file_no, page_id, mode);
  // From the cache's fields, not the partition's second line.
  const uint8_t* image = frame_image(c, page_id & c->mask, n);
  __builtin_prefetch(image + BCACHE_PAGE_SIZE - 64);
  if (near >= 0 && near < BCACHE_PAGE_SIZE) __builtin_prefetch(image + (near & ~63));
  C_BUFFER* f = &p->frames.load(std::memory_order_relaxed)[n];
  if (!may_take(f, mode)) return fix_slow(c, session, out, volume_id, file_no, page_id, mode);
  take_cached(p, f, mode);
  wsp_spin_unlock(&p->lock);
  *out = f;
  return 0;
}

// A fix whose partition is not bound yet or whose lock is held by another.
__attribute__((noinline)) int fix_waiting(C_BUFFER_CACHE* c, int session, C_BUFFER** out, int volume_id,
                                          int file_no, int page_id, int mode, int near) {
  C_BUFFER_PARTITION* p = bcache_partition_of(c, page_id);
  wsp_spin_lock(&p->lock);
  return fix_locked(c, p, session, out, volume_id, file_no, page_id, mode, near);
}

// The session's buffer is looked up only where a text is written: a hit
// needs none.
__attribute__((noinline)) int fix_invalid(int session, int page_id) {
  return sy_msg(session_message_buffer(session), "attempted to read an invalid page %d (%X).", page_id,
                (unsigned)page_id);
}

}  // namespace

// Every way off the hit path is a jump to a function with the same
// arguments: a hit makes no call.
int bcache_fix_page_near(C_BUFFER_CACHE* c, int session, C_BUFFER** out, int volume_id, int file_no, int page_id,
                         int mode, int near) {
  if (page_id < 0) return fix_invalid(session, page_id);
  const int part = page_id & c->mask;
  C_BUFFER_PARTITION* p = &c->partitions[part];
  // A hint only: the slot is read under the lock.
  __builtin_prefetch(home_address(c, part, pending_key(volume_id, page_id)));
  if (!p->frames.load(std::memory_order_acquire) || __builtin_expect(wsp_spin_try(&p->lock) != 0, 0))
    return fix_waiting(c, session, out, volume_id, file_no, page_id, mode, near);
  return fix_locked(c, p, session, out, volume_id, file_no, page_id, mode, near);
}

int bcache_fix_page(C_BUFFER_CACHE* c, int session, C_BUFFER** out, int volume_id, int file_no, int page_id,
                    int mode) {
  return bcache_fix_page_near(c, session, out, volume_id, file_no, page_id, mode, -1);
}

int bcache_new_page(C_BUFFER_CACHE* c, int session, C_BUFFER** out, int volume_id, int file_no, int page_id) {
  char* msg = session_message_buffer(session);
  if (page_id < 0) return sy_msg(msg, "attempted to allocate an invalid page %d.", page_id);
  C_BUFFER_PARTITION* p = bcache_partition_of(c, page_id);
  int64_t key = pending_key(volume_id, page_id);
  wsp_spin_lock(&p->lock);
  for (int spins = 0;; spins++) {
    int r = wait_and_drop(p, msg, volume_id, page_id);
    if (r < 0) {
      wsp_spin_unlock(&p->lock);
      return r;
    }
    C_BUFFER* v = nullptr;
    if ((r = take_victim(c, p, key, session, spins, &v)) < 0) return r;
    if (r == 1) continue;
    buf_set_header(v, 1, BUF_FIXED, 0, 1, 1, volume_id, page_id, file_no);
    new_version(v);
    index_add(p, v);
    tick(p, v);
    count(p, BC_NEW_PAGES);
    wsp_spin_unlock(&p->lock);
    // Outside the lock: the frame is this caller's alone, as for the
    // format that follows.
    memset(v->page, 0, BCACHE_PAGE_SIZE);
    *out = v;
    return 0;
  }
}

namespace {

// The last holder of a frame invalidated under it lets it go (lock held,
// given up on return).
__attribute__((noinline)) int unfix_dropped(C_BUFFER_PARTITION* p, C_BUFFER* f) {
  make_free(p, f);
  wsp_spin_unlock(&p->lock);
  return 0;
}

// An unfix with the frame's partition locked; gives the lock up.
inline __attribute__((always_inline)) int unfix_locked(C_BUFFER_PARTITION* p, C_BUFFER* f) {
  count(p, BC_UNFIXES);
  if (f->status == BUF_FIXED && f->ref_count > 0 && --f->ref_count == 0) {
    f->status = BUF_CACHED;
    if (f->dropped && f->io == BUF_IO_NONE) return unfix_dropped(p, f);
  }
  if (f->status != BUF_FREE && f->dirty.load(std::memory_order_relaxed)) p->dirty.store(1, std::memory_order_relaxed);
  wsp_spin_unlock(&p->lock);
  return 0;
}

__attribute__((noinline)) int unfix_waiting(C_BUFFER_PARTITION* p, C_BUFFER* f) {
  wsp_spin_lock(&p->lock);
  return unfix_locked(p, f);
}

}  // namespace

int bcache_unfix_page(C_BUFFER_CACHE* c, int session, C_BUFFER* f) {
  (void)session;
  // A fixed frame's partition is bound.
  C_BUFFER_PARTITION* p = &c->partitions[f->m_page_id & c->mask];
  if (__builtin_expect(wsp_spin_try(&p->lock) != 0, 0)) return unfix_waiting(p, f);
  return unfix_locked(p, f);
}

void bcache_discard(C_BUFFER_CACHE* c, int session, C_BUFFER* f) {
  (void)session;
  C_BUFFER_PARTITION* p = partition_of_frame(c, f);
  wsp_spin_lock(&p->lock);
  count(p, BC_UNFIXES);
  wait_frame_io(p, f);
  make_free(p, f);
  wsp_spin_unlock(&p->lock);
}

int bcache_flush_buffer(C_BUFFER_CACHE* c, int session, C_BUFFER* f) {
  C_BUFFER_PARTITION* p = partition_of_frame(c, f);
  wsp_spin_lock(&p->lock);
  wait_frame_io(p, f);
  int r = 0;
  if (f->dirty.load(std::memory_order_relaxed) && !f->dropped) r = write_frame_unlocked(p, f, session, false);
  wsp_spin_unlock(&p->lock);
  return r;
}

int bcache_write_page(C_BUFFER_CACHE* c, int session, int volume_id, int page_id, const C_BUFFER* frame) {
  char* msg = session_message_buffer(session);
  C_BUFFER_PARTITION* p = bcache_partition_of(c, page_id);
  int64_t key = pending_key(volume_id, page_id);
  wsp_spin_lock(&p->lock);
  int slot = -1;
  for (int spins = 0;; spins++) {
    int r = wait_and_drop(p, msg, volume_id, page_id);
    if (r < 0) {
      wsp_spin_unlock(&p->lock);
      return r;
    }
    // Until the write is done, fixes of the page wait rather than read the
    // image that is about to be replaced.
    if (!is_pending(p, key))
      for (int i = 0; i < BCACHE_PENDING && slot < 0; i++)
        if (p->pending[i] == -1) slot = i;
    if (slot >= 0) break;
    backoff_unlocked(p, spins);
  }
  p->pending[slot] = key;
  wsp_spin_unlock(&p->lock);
  int r = write_image(session, volume_id, page_id, frame->page, true);
  wsp_spin_lock(&p->lock);
  p->pending[slot] = -1;
  wsp_spin_unlock(&p->lock);
  return r;
}

int bcache_evict_page(C_BUFFER_CACHE* c, char* msg, int volume_id, int page_id) {
  C_BUFFER_PARTITION* p = bcache_partition_of(c, page_id);
  wsp_spin_lock(&p->lock);
  int r = wait_and_drop(p, msg, volume_id, page_id);
  wsp_spin_unlock(&p->lock);
  return r;
}

// Synchronisation takes every dirty frame of the volume out of reach of
// other writers (io = write), writes them in page order, so that runs of
// consecutive pages reach the file as one write, and lets them go again.
int bcache_sync(C_BUFFER_CACHE* c, int session, int volume_id, int* out) {
  // Each entry is the frame's key beside the frame, so that ordering them
  // reads no frame headers.
  std::vector<std::pair<int64_t, C_BUFFER*>> taken;
  std::vector<C_BUFFER_PARTITION*> parts;
  for (int i = 0; i < c->partition_count; i++) {
    C_BUFFER_PARTITION* p = &c->partitions[i];
    if (!p->dirty.load(std::memory_order_relaxed)) continue;
    parts.push_back(p);
    size_t start = taken.size();
    wsp_spin_lock(&p->lock);
    C_BUFFER* f = p->frames.load(std::memory_order_relaxed);
    // The frames in use are those of the index.
    for (int k = 0, spins = 0; k <= (int)p->slot_mask; k++) {
      const int64_t key = p->slots[k].key;
      if (key == -1 || (volume_id != -1 && (int32_t)(key >> 32) != volume_id)) continue;
      C_BUFFER* b = &f[p->slots[k].frame];
      if (b->io == BUF_IO_WRITE && std::find_if(taken.begin() + (long)start, taken.end(), [b](const auto& e) {
                                     return e.second == b;
                                   }) == taken.end()) {
        // Another writer has it: wait, so that everything dirty before this
        // call is on its way when it returns. The index may change
        // meanwhile: look at the partition again from its start (frames
        // taken already are passed over).
        wsp_spin_unlock(&p->lock);
        backoff(spins++);
        wsp_spin_lock(&p->lock);
        k = -1;
        continue;
      }
      if (b->io == BUF_IO_NONE && b->dirty.load(std::memory_order_relaxed)) {
        b->io = BUF_IO_WRITE;
        b->dirty.store(0, std::memory_order_relaxed);
        taken.emplace_back(key, b);
      }
    }
    wsp_spin_unlock(&p->lock);
  }
  std::sort(taken.begin(), taken.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<C_BUFFER*> batch;
  batch.reserve(taken.size());
  for (const auto& e : taken) batch.push_back(e.second);
  int r = 0;
  size_t done = 0;
  for (; done < batch.size() && r == 0; done++) {
    C_BUFFER* b = batch[done];
    r = write_image(session, b->volume_id, b->m_page_id, b->page, true);
    if (r < 0) break;
  }
  // The queued runs reach the files before the count is given.
  for (size_t k = 0; r == 0 && k < batch.size(); k++) {
    if (k > 0 && batch[k]->volume_id == batch[k - 1]->volume_id) continue;
    C_DISK* d = vol_get_disk(batch[k]->volume_id);
    if (d) r = disk_flush_queue(d, session);
  }
  if (r < 0) done = 0;  // nothing is known to be on disk: all stay dirty
  for (size_t k = 0; k < batch.size(); k++) {
    C_BUFFER* b = batch[k];
    C_BUFFER_PARTITION* p = bcache_partition_of(c, b->m_page_id);
    wsp_spin_lock(&p->lock);
    b->io = BUF_IO_NONE;
    if (k >= done) b->dirty.store(1, std::memory_order_relaxed);
    else count(p, BC_PAGE_WRITES);
    if (b->dropped && b->status == BUF_CACHED) make_free(p, b);
    wsp_spin_unlock(&p->lock);
  }
  for (C_BUFFER_PARTITION* p : parts) {
    wsp_spin_lock(&p->lock);
    C_BUFFER* f = p->frames.load(std::memory_order_relaxed);
    bool still_dirty = false;
    for (uint32_t k = 0; k <= p->slot_mask && !still_dirty; k++)
      if (p->slots[k].key != -1 && f[p->slots[k].frame].dirty.load(std::memory_order_relaxed)) still_dirty = true;
    p->dirty.store(still_dirty ? 1 : 0, std::memory_order_relaxed);
    wsp_spin_unlock(&p->lock);
  }
  if (out) *out = r < 0 ? 0 : (int)batch.size();
  return r;
}

int bcache_sync_volume(C_BUFFER_CACHE* c, int session, int volume_id) {
  int n;
  return bcache_sync(c, session, volume_id, &n);
}

namespace {
// Drops matching frames of every partition; a frame somebody holds (or is
// transferring) is marked and freed when its last holder lets go, so a
// holder never finds its image taken away.
// clean_only keeps every dirty frame and every exclusive fix (its holder
// may still change the image, which then goes to the disk as it is).
int drop_frames(C_BUFFER_CACHE* c, int volume_id, int file_no, bool clean_only = false) {
  int dropped = 0;
  c->drops.fetch_add(1, std::memory_order_acq_rel);
  for (int i = 0; i < c->partition_count; i++) {
    C_BUFFER_PARTITION* p = &c->partitions[i];
    C_BUFFER* f = p->frames.load(std::memory_order_acquire);
    if (!f) continue;
    wsp_spin_lock(&p->lock);
    // A partition of free frames only has nothing to drop; its frames may
    // never have been touched.
    for (int k = 0; k < p->frame_count && p->free_count < p->frame_count; k++) {
      C_BUFFER* b = &f[k];
      if (b->status == BUF_FREE || b->dropped) continue;
      if (volume_id != -1 && b->volume_id != volume_id) continue;
      if (file_no != -1 && b->file_no != file_no) continue;
      if (clean_only && (b->dirty.load(std::memory_order_relaxed) || b->io != BUF_IO_NONE ||
                         (b->status == BUF_FIXED && b->fix_mode != 0)))
        continue;
      if (b->status == BUF_FIXED || b->io != BUF_IO_NONE)
        mark_dropped(p, b);
      else
        make_free(p, b);
      dropped++;
    }
    wsp_spin_unlock(&p->lock);
  }
  return dropped;
}
}  // namespace

int bcache_invalidate(C_BUFFER_CACHE* c, int volume_id) { return drop_frames(c, volume_id, -1); }

int bcache_drop_file(C_BUFFER_CACHE* c, int volume_id, int file_no) {
  drop_frames(c, volume_id, file_no);
  return 0;
}

int bcache_attach_hot_pages(C_BUFFER_CACHE* c, char* msg, int volume_id, int32_t* ids, const void** sources,
                            int32_t* offsets, int n) {
  for (int i = 1; i < n; i++) {
    int32_t id = ids[i], off = offsets[i];
    const void* src = sources[i];
    int j = i - 1;
    while (j >= 0 && ids[j] > id) {
      ids[j + 1] = ids[j];
      offsets[j + 1] = offsets[j];
      sources[j + 1] = sources[j];
      j--;
    }
    ids[j + 1] = id;
    offsets[j + 1] = off;
    sources[j + 1] = src;
  }
  C_HOT_PAGE_TABLE* h = &c->hot;
  int r = 0;
  wsp_spin_lock(&h->lock);
  int set = -1;
  for (int i = 0; i < BCACHE_HOT_SETS && set < 0; i++)
    if (h->owners[i] == -1 && h->sets[i].users.load() == 0) set = i;
  if (set < 0) {
    r = sy_msg(msg, "cannot add hot pages (%d).", n);
  } else {
    h->memory_copies.store(0);
    h->file_copies.store(0);
    h->sets[set].page_ids = ids;
    h->sets[set].sources = sources;
    h->sets[set].offsets = offsets;
    h->sets[set].count = n;
    h->owners[set] = volume_id;
    h->attached.fetch_add(1);
  }
  wsp_spin_unlock(&h->lock);
  int dropped = bcache_invalidate(c, volume_id);
  pg_log_line(PG_LOG_INFO, "%d buffer%s deactivated.\n", dropped, dropped < 2 ? "" : "s");
  return r;
}

void bcache_detach_hot_pages(C_BUFFER_CACHE* c, int volume_id) {
  C_HOT_PAGE_TABLE* h = &c->hot;
  int set = -1;
  wsp_spin_lock(&h->lock);
  for (int i = 0; i < BCACHE_HOT_SETS && set < 0; i++)
    if (h->owners[i] == volume_id) set = i;
  if (set >= 0) {
    h->owners[set] = -1;
    h->attached.fetch_sub(1);
  }
  wsp_spin_unlock(&h->lock);
  // The caller frees its arrays after this returns: wait out the fixes that
  // are still copying from them.
  if (set >= 0) {
    for (int spins = 0; h->sets[set].users.load(std::memory_order_acquire) > 0; spins++) backoff(spins);
    // Frames filled from the set hold images the disk may never have (an
    // apply that failed leaves its source's pages there): the volume's
    // clean frames go, so the next read takes the page from its file.
    drop_frames(c, volume_id, -1, true);
  }
  int m = h->memory_copies.load(), f = h->file_copies.load(), t = m + f;
  pg_log_line(PG_LOG_INFO, "%d memory page%s (%.1f %%), %d dsk page%s (%.1f %%), total %d page%s actually accessed.\n",
              m, m < 2 ? "" : "s", t ? 100.0 * m / t : 0.0, f, f < 2 ? "" : "s", t ? 100.0 * f / t : 0.0, t,
              t < 2 ? "" : "s");
}

void bcache_monitor(C_BUFFER_CACHE* c, int* partitions, int* frames0, int* page_size, double* new_pages,
                    double* shared_fixes, double* excl_fixes, double* shared_hits, double* cached_hits,
                    double* unfixes, double* disk_reads, double* page_writes, int* shared_fixed, int* shared_refs,
                    int* excl_fixed, int* excl_refs, int* free_frames, int* cached_frames, int* fixed_frames) {
  uint64_t sum[BC_COUNTERS] = {};
  int sf = 0, sr = 0, xf = 0, xr = 0, fr = 0, ca = 0, fx = 0;
  for (int i = 0; i < c->partition_count; i++) {
    C_BUFFER_PARTITION* p = &c->partitions[i];
    for (int k = 0; k < BC_COUNTERS; k++) sum[k] += p->counters[k].load(std::memory_order_relaxed);
    C_BUFFER* f = p->frames.load(std::memory_order_acquire);
    if (!f) continue;
    wsp_spin_lock(&p->lock);
    if (p->free_count == p->frame_count) {
      fr += p->frame_count;
      wsp_spin_unlock(&p->lock);
      continue;
    }
    for (int k = 0; k < p->frame_count; k++) {
      const C_BUFFER* b = &f[k];
      if (b->status == BUF_FREE) {
        fr++;
      } else if (b->status == BUF_CACHED) {
        ca++;
      } else {
        fx++;
        if (b->fix_mode == 0) {
          sf++;
          sr += (int)b->ref_count;
        } else {
          xf++;
          xr += (int)b->ref_count;
        }
      }
    }
    wsp_spin_unlock(&p->lock);
  }
  *partitions = c->partition_count;
  *frames0 = c->partition_count ? c->per : 0;
  *page_size = BCACHE_PAGE_SIZE;
  *new_pages = (double)sum[BC_NEW_PAGES];
  *shared_fixes = (double)sum[BC_SHARED_FIXES];
  *excl_fixes = (double)sum[BC_EXCL_FIXES];
  *shared_hits = (double)sum[BC_SHARED_HITS];
  *cached_hits = (double)sum[BC_CACHED_HITS];
  *unfixes = (double)sum[BC_UNFIXES];
  *disk_reads = (double)sum[BC_DISK_READS];
  *page_writes = (double)sum[BC_PAGE_WRITES];
  *shared_fixed = sf;
  *shared_refs = sr;
  *excl_fixed = xf;
  *excl_refs = xr;
  *free_frames = fr;
  *cached_frames = ca;
  *fixed_frames = fx;
}
