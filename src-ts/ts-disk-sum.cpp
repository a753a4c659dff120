// Page checksums of a volume disk (see ts-disk-sum.h).
#include "src-ts/ts-disk-sum.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-wsp-log.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-bytes.h"
#include "sys/sy-crc32c.h"
#include "sys/sy-file-seam.h"
#include "sys/sy-msg.h"

namespace {

const size_t kMapBytes = sizeof(uint32_t) * DSUM_PAGES_PER_SEGMENT;
// The mark after the entries: "PCSM", then the chunk bits.
const size_t kMarkBytes = 20;
const uint8_t kMarkMagic[4] = {'P', 'C', 'S', 'M'};
static_assert(DSUM_CHUNKS <= 128, "the mark holds 128 chunks");

// The checksums of each volume id's open disk: the disk they belong to
// (compared, so that a disk of a reused id never takes another's) and the
// object, set before the disk is published and dropped after it is taken
// back, both while no page of the disk moves.
struct Kept {
  std::atomic<const C_DISK*> disk{nullptr};
  C_PAGE_SUMS* sums = nullptr;
};
Kept g_kept[WSP_MAX_VOLUMES];

// "ts%05d.pcs" beside the segment's file; empty when the segment has none.
std::string sums_path(const C_SEGMENT_FILES* files, int segment) {
  if (segment < 0 || segment >= segfiles_capacity(files) || segment >= segfiles_file_count(files)) return "";
  const char* p = segfiles_path(files, segment);
  if (p == nullptr) return "";
  std::string path = p;
  size_t dot = path.rfind('.');
  return dot == std::string::npos ? "" : path.substr(0, dot) + ".pcs";
}

bool marked(const T_SUM_MARKS* m, int chunk) { return (m->bits[chunk / 32] >> (chunk % 32)) & 1u; }
void set_mark(uint32_t* bits, int chunk) { bits[chunk / 32] |= 1u << (chunk % 32); }

bool pending(const T_SUM_MARKS* m, int chunk) { return (m->pending[chunk / 32] >> (chunk % 32)) & 1u; }

// The entries of the chunks a file's mark names are forgotten before any
// is believed (they may be torn or lost), in memory only: the file keeps
// its mark, so that a kill before the chunk is settled forgets them again.
void forget_marked(uint32_t* map, T_SUM_MARKS* m) {
  for (int c = 0; c < DSUM_CHUNKS; c++)
    if (marked(m, c)) {
      memset(map + c * DSUM_CHUNK_PAGES, 0, sizeof(uint32_t) * DSUM_CHUNK_PAGES);
      set_mark(m->pending, c);
    }
}

// The segment's entries, loaded on first use; null when it has no file
// name yet (nothing is checked there).
uint32_t* map_of(C_PAGE_SUMS* s, char* msg, int segment, int* r) {
  *r = 0;
  if (segment < 0 || segment >= (int)s->maps.size()) return nullptr;
  if (s->maps[segment]) return s->maps[segment];
  std::string path = sums_path(s->files, segment);
  if (path.empty()) return nullptr;
  uint32_t* map = (uint32_t*)calloc(1, kMapBytes);
  T_SUM_MARKS* m = (T_SUM_MARKS*)calloc(1, sizeof(T_SUM_MARKS));
  if (map == nullptr || m == nullptr) {
    free(map);
    free(m);
    *r = sy_msg(msg, "insufficient working memory for the page checksums of segment %d.", segment);
    return nullptr;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    // Entries are little-endian on the file as in memory here.
    size_t done = 0;
    while (done < kMapBytes) {
      ssize_t n = pread(fd, (char*)map + done, kMapBytes - done, (off_t)done);
      if (n <= 0) break;
      done += (size_t)n;
    }
    uint8_t mark[kMarkBytes];
    ssize_t got = done == kMapBytes ? pread(fd, mark, kMarkBytes, (off_t)kMapBytes) : 0;
    close(fd);
    const bool whole = done == kMapBytes;
    const bool is_mark = whole && got == (ssize_t)kMarkBytes && memcmp(mark, kMarkMagic, 4) == 0;
    // A file of the entries alone was written before marks were kept, when
    // every commit forced it. Something where the mark belongs that is not
    // one, or a file cut short (every write of ours puts the mark first),
    // vouches for no entry.
    const bool unmarked = whole && got == 0;
    for (int c = 0; c < DSUM_CHUNKS; c++)
      if (is_mark ? (sy_get_le32(mark + 4 + 4 * (c / 32)) >> (c % 32)) & 1u : !unmarked) set_mark(m->bits, c);
  }
  forget_marked(map, m);
  s->maps[segment] = map;
  s->marks[segment] = m;
  return map;
}

int fd_of(C_PAGE_SUMS* s, char* msg, int segment) {
  if (s->fds[segment] >= 0) return s->fds[segment];
  std::string path = sums_path(s->files, segment);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return sy_msg(msg, "cannot open page checksum file '%s' (%s).", path.c_str(), strerror(errno));
  s->fds[segment] = fd;
  return fd;
}

int write_mark(C_PAGE_SUMS* s, char* msg, int segment, const uint32_t* bits) {
  int fd = fd_of(s, msg, segment);
  if (fd < 0) return -1;
  uint8_t mark[kMarkBytes];
  memcpy(mark, kMarkMagic, 4);
  for (int w = 0; w < 4; w++) sy_put_le32(mark + 4 + 4 * w, bits[w]);
  for (;;) {
    ssize_t n = sy_seam_pwrite(fd, mark, kMarkBytes, (int64_t)kMapBytes);
    if (n == (ssize_t)kMarkBytes) break;
    if (n < 0 && errno == EINTR) continue;
    return sy_msg(msg, "cannot write page checksums of segment %d (%s).", segment, strerror(n < 0 ? errno : ENOSPC));
  }
  s->unforced[segment] = 1;
  return 0;
}

// Entries first .. first+count-1 of the map to the file, their chunks
// marked on stable storage first.
int store(C_PAGE_SUMS* s, char* msg, int segment, const uint32_t* map, int first, int count) {
  int fd = fd_of(s, msg, segment);
  if (fd < 0) return -1;
  T_SUM_MARKS* m = s->marks[segment];
  uint32_t bits[4];
  memcpy(bits, m->bits, sizeof bits);
  for (int c = first / DSUM_CHUNK_PAGES; c <= (first + count - 1) / DSUM_CHUNK_PAGES; c++) {
    set_mark(bits, c);
    m->stored[c] = ++s->writes;
  }
  if (memcmp(bits, m->bits, sizeof bits) != 0) {
    if (write_mark(s, msg, segment, bits) < 0) return -1;
    if (sy_seam_fdatasync(fd) < 0)
      return sy_msg(msg, "cannot flush page checksums of segment %d (%s).", segment, strerror(errno));
    memcpy(m->bits, bits, sizeof bits);
  }
  const char* from = (const char*)(map + first);
  size_t size = sizeof(uint32_t) * (size_t)count, done = 0;
  while (done < size) {
    ssize_t n = sy_seam_pwrite(fd, from + done, size - done, (int64_t)(sizeof(uint32_t) * (size_t)first + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      return sy_msg(msg, "cannot write page checksums of segment %d (%s).", segment, strerror(n < 0 ? errno : ENOSPC));
    done += (size_t)n;
  }
  s->unforced[segment] = 1;
  return 0;
}

bool in_map(int first, int count) { return first >= 0 && count > 0 && first + count <= DSUM_PAGES_PER_SEGMENT; }

// Clears the entries of the range that hold a checksum; 0, or -1.
int clear_range(C_PAGE_SUMS* s, char* msg, int segment, int first, int count) {
  int r;
  uint32_t* map = map_of(s, msg, segment, &r);
  if (map == nullptr || !in_map(first, count)) return r;
  int lo = -1, hi = -1;
  for (int p = first; p < first + count; p++)
    if (map[p]) {
      if (lo < 0) lo = p;
      hi = p;
      map[p] = 0;
    }
  return lo < 0 ? 0 : store(s, msg, segment, map, lo, hi - lo + 1);
}

}  // namespace

C_PAGE_SUMS* dsum_open(char* msg, const C_SEGMENT_FILES* files, int capacity) {
  C_PAGE_SUMS* s = new (std::nothrow) C_PAGE_SUMS;
  if (s == nullptr) {
    sy_msg(msg, "insufficient working memory for the page checksums.");
    return nullptr;
  }
  s->files = files;
  s->maps.assign((size_t)capacity, nullptr);
  s->fds.assign((size_t)capacity, -1);
  s->unforced.assign((size_t)capacity, 0);
  s->marks.assign((size_t)capacity, nullptr);
  return s;
}

void dsum_close(C_PAGE_SUMS* s) {
  if (s == nullptr) return;
  for (uint32_t* m : s->maps) free(m);
  for (T_SUM_MARKS* m : s->marks) free(m);
  for (int fd : s->fds)
    if (fd >= 0) close(fd);
  delete s;
}

void dsum_remove_files(const C_SEGMENT_FILES* files, int capacity) {
  for (int seg = 0; seg < capacity && seg < segfiles_file_count(files); seg++) {
    std::string path = sums_path(files, seg);
    if (!path.empty()) unlink(path.c_str());
  }
}

void dsum_reset(C_PAGE_SUMS* s) {
  std::lock_guard<std::mutex> hold(s->lock);
  for (uint32_t*& m : s->maps) free(m), m = nullptr;
  for (T_SUM_MARKS*& m : s->marks) free(m), m = nullptr;
  for (int& fd : s->fds)
    if (fd >= 0) close(fd), fd = -1;
  dsum_remove_files(s->files, (int)s->maps.size());
}

uint32_t dsum_of(const void* image) {
  uint32_t c = sy_crc32c(0, image, 4096);
  return c ? c : 1;
}

int dsum_begin_write(C_PAGE_SUMS* s, char* msg, int segment, int first, int count) {
  std::lock_guard<std::mutex> hold(s->lock);
  // Counted before the entries go: a read that began before cannot adopt.
  s->begun.fetch_add(1);
  s->in_flight.fetch_add(1);
  int r = clear_range(s, msg, segment, first, count);
  if (r < 0) s->in_flight.fetch_sub(1);
  return r;
}

int dsum_end_write(C_PAGE_SUMS* s, char* msg, int segment, int first, int count, const uint8_t* images) {
  std::lock_guard<std::mutex> hold(s->lock);
  s->in_flight.fetch_sub(1);
  if (images == nullptr) return 0;
  int r;
  uint32_t* map = map_of(s, msg, segment, &r);
  if (map == nullptr || !in_map(first, count)) return r;
  for (int i = 0; i < count; i++) map[first + i] = dsum_of(images + (size_t)i * 4096);
  return store(s, msg, segment, map, first, count);
}

int dsum_forget(C_PAGE_SUMS* s, char* msg, int segment, int first, int count) {
  std::lock_guard<std::mutex> hold(s->lock);
  if (first + count > DSUM_PAGES_PER_SEGMENT) count = DSUM_PAGES_PER_SEGMENT - first;
  return clear_range(s, msg, segment, first, count);
}

namespace {
const uint64_t kNoAdoption = ~(uint64_t)0;

int check_image(C_PAGE_SUMS* s, char* msg, const char* volume, int page_id, const uint8_t* image, uint64_t from) {
  int segment = (int)(((uint32_t)page_id >> 17) & 0x3FFF), page = (int)((uint32_t)page_id & 0x1FFFF);
  uint32_t kept;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    int r;
    uint32_t* map = map_of(s, msg, segment, &r);
    if (map == nullptr || !in_map(page, 1)) return r;
    kept = map[page];
    if (kept == 0) {
      // Adopted only while no write has begun since the read began and none
      // is under way, so that the image is the one on the file.
      if (from == kNoAdoption || !s->adopt.load() || oftab_read_only() || s->in_flight.load() != 0 ||
          s->begun.load() != from || pending(s->marks[segment], page / DSUM_CHUNK_PAGES))
        return 0;
      map[page] = dsum_of(image);
      char inner[SY_MSG_SIZE] = "";
      if (store(s, inner, segment, map, page, 1) < 0) {
        // The read stands; the page stays unchecked and may adopt later.
        map[page] = 0;
        pg_log_error_text(inner);
      }
      return 0;
    }
  }
  uint32_t now = dsum_of(image);
  if (now == kept) return 0;
  // A page read for its contents; the volume check counts its own finds
  // (free pages left out).
  if (from != kNoAdoption) s->damage_seen.store(1);
  return sy_msg(msg, "page %d of volume '%s' damaged (checksum %08x, %08x kept).", page_id, volume, now, kept);
}
}  // namespace

int dsum_check(C_PAGE_SUMS* s, char* msg, const char* volume, int page_id, const uint8_t* image) {
  return check_image(s, msg, volume, page_id, image, kNoAdoption);
}

uint64_t dsum_reads_from(const C_PAGE_SUMS* s) { return s->begun.load(); }

int dsum_check_read(C_PAGE_SUMS* s, char* msg, const char* volume, int page_id, const uint8_t* image,
                    uint64_t from) {
  return check_image(s, msg, volume, page_id, image, from);
}

int dsum_damage_seen(const C_PAGE_SUMS* s) { return s->damage_seen.load(); }

void dsum_allow_adopt(C_PAGE_SUMS* s, int on) { s->adopt.store(on ? 1 : 0); }

int dsum_pending_chunks(C_PAGE_SUMS* s, char* msg, int segment, std::vector<int>* chunks) {
  std::lock_guard<std::mutex> hold(s->lock);
  chunks->clear();
  int r;
  if (map_of(s, msg, segment, &r) == nullptr) return r;
  for (int c = 0; c < DSUM_CHUNKS; c++)
    if (pending(s->marks[segment], c)) chunks->push_back(c);
  return 0;
}

int dsum_settle_chunk(C_PAGE_SUMS* s, char* msg, int segment, int chunk, const uint32_t* sums) {
  std::lock_guard<std::mutex> hold(s->lock);
  int r;
  uint32_t* map = map_of(s, msg, segment, &r);
  if (map == nullptr || chunk < 0 || chunk >= DSUM_CHUNKS) return r;
  T_SUM_MARKS* m = s->marks[segment];
  if (!pending(m, chunk)) return 0;
  uint32_t* at = map + chunk * DSUM_CHUNK_PAGES;
  // An entry written since the load describes a later image than the one
  // read for the settling.
  for (int i = 0; i < DSUM_CHUNK_PAGES; i++)
    if (at[i] == 0) at[i] = sums[i];
  // Every entry of the chunk goes to the file: the stale ones there are
  // replaced, zeros included.
  if ((r = store(s, msg, segment, map, chunk * DSUM_CHUNK_PAGES, DSUM_CHUNK_PAGES)) < 0) return r;
  m->pending[chunk / 32] &= ~(1u << (chunk % 32));
  return 0;
}

int dsum_checked_pages(C_PAGE_SUMS* s, char* msg, int segment, std::vector<int>* pages) {
  std::lock_guard<std::mutex> hold(s->lock);
  pages->clear();
  int r;
  uint32_t* map = map_of(s, msg, segment, &r);
  if (map == nullptr) return r;
  for (int p = 0; p < DSUM_PAGES_PER_SEGMENT; p++)
    if (map[p]) pages->push_back(p);
  return 0;
}

uint64_t dsum_writes(C_PAGE_SUMS* s) {
  std::lock_guard<std::mutex> hold(s->lock);
  return s->writes;
}

int dsum_flush(C_PAGE_SUMS* s, char* msg, uint64_t before, int all) {
  std::lock_guard<std::mutex> hold(s->lock);
  if (!all && ++s->flushes < DSUM_SETTLE_EVERY) return 0;
  // A chunk written before `before` has its pages on stable storage; at a
  // commit only those idle since the last settling are cleared, so that the
  // chunks a writer keeps using cost no flush at every settling.
  const uint64_t below = all ? before : s->settled_at;
  if (!all) {
    s->flushes = 0;
    s->settled_at = before;
  }
  for (size_t seg = 0; seg < s->marks.size(); seg++) {
    T_SUM_MARKS* m = s->marks[seg];
    if (m == nullptr) continue;
    uint32_t bits[4];
    memcpy(bits, m->bits, sizeof bits);
    for (int c = 0; c < DSUM_CHUNKS; c++)
      if (marked(m, c) && !pending(m, c) && m->stored[c] <= below) bits[c / 32] &= ~(1u << (c % 32));
    if (memcmp(bits, m->bits, sizeof bits) == 0) continue;
    // The entries reach stable storage before the mark that vouches for
    // them is cleared; the cleared mark itself may wait for a later force.
    if (s->fds[seg] >= 0 && s->unforced[seg] && sy_seam_fdatasync(s->fds[seg]) < 0)
      return sy_msg(msg, "cannot flush page checksums of segment %d (%s).", (int)seg, strerror(errno));
    s->unforced[seg] = 0;
    if (write_mark(s, msg, (int)seg, bits) < 0) return -1;
    memcpy(m->bits, bits, sizeof bits);
    if (all && sy_seam_fdatasync(s->fds[seg]) < 0)
      return sy_msg(msg, "cannot flush page checksums of segment %d (%s).", (int)seg, strerror(errno));
    if (all) s->unforced[seg] = 0;
  }
  return 0;
}

int dsum_marked(C_PAGE_SUMS* s) {
  std::lock_guard<std::mutex> hold(s->lock);
  for (T_SUM_MARKS* m : s->marks)
    if (m && (m->bits[0] | m->bits[1] | m->bits[2] | m->bits[3])) return 1;
  return 0;
}

C_PAGE_SUMS* disk_page_sums(const C_DISK* d) {
  if (d->volume_id < 0 || d->volume_id >= WSP_MAX_VOLUMES) return nullptr;
  const Kept& k = g_kept[d->volume_id];
  return k.disk.load(std::memory_order_acquire) == d ? k.sums : nullptr;
}

int disk_keep_page_sums(C_DISK* d, char* msg, int on) {
  const int capacity = segfiles_capacity(&d->files);
  if (!on) {
    dsum_remove_files(&d->files, capacity);
    return 0;
  }
  if (d->volume_id < 0 || d->volume_id >= WSP_MAX_VOLUMES) return sy_msg(msg, "invalid volume id %d.", d->volume_id);
  disk_drop_page_sums(d);
  C_PAGE_SUMS* s = dsum_open(msg, &d->files, capacity);
  if (s == nullptr) return -1;
  Kept& k = g_kept[d->volume_id];
  dsum_close(k.sums);  // a disk of this id closed without its drop
  k.sums = s;
  k.disk.store(d, std::memory_order_release);
  return 0;
}

void disk_drop_page_sums(C_DISK* d) {
  if (d->volume_id < 0 || d->volume_id >= WSP_MAX_VOLUMES) return;
  Kept& k = g_kept[d->volume_id];
  if (k.disk.load(std::memory_order_acquire) != d) return;
  k.disk.store(nullptr, std::memory_order_release);
  dsum_close(k.sums);
  k.sums = nullptr;
}
