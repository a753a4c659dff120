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
#include "src-ts/ts-wsp.h"
#include "sys/sy-crc32c.h"
#include "sys/sy-file-seam.h"
#include "sys/sy-msg.h"

namespace {

const size_t kMapBytes = sizeof(uint32_t) * DSUM_PAGES_PER_SEGMENT;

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

// The segment's entries, loaded on first use; null when it has no file
// name yet (nothing is checked there).
uint32_t* map_of(C_PAGE_SUMS* s, char* msg, int segment, int* r) {
  *r = 0;
  if (segment < 0 || segment >= (int)s->maps.size()) return nullptr;
  if (s->maps[segment]) return s->maps[segment];
  std::string path = sums_path(s->files, segment);
  if (path.empty()) return nullptr;
  uint32_t* map = (uint32_t*)calloc(1, kMapBytes);
  if (map == nullptr) {
    *r = sy_msg(msg, "insufficient working memory for the page checksums of segment %d.", segment);
    return nullptr;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    // Entries are little-endian on the file as in memory here; a short
    // file leaves the pages past its end unchecked.
    size_t done = 0;
    while (done < kMapBytes) {
      ssize_t n = pread(fd, (char*)map + done, kMapBytes - done, (off_t)done);
      if (n <= 0) break;
      done += (size_t)n;
    }
    close(fd);
  }
  s->maps[segment] = map;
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

// Entries first .. first+count-1 of the map to the file.
int store(C_PAGE_SUMS* s, char* msg, int segment, const uint32_t* map, int first, int count) {
  int fd = fd_of(s, msg, segment);
  if (fd < 0) return -1;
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
  return s;
}

void dsum_close(C_PAGE_SUMS* s) {
  if (s == nullptr) return;
  for (uint32_t* m : s->maps) free(m);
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
  return clear_range(s, msg, segment, first, count);
}

int dsum_end_write(C_PAGE_SUMS* s, char* msg, int segment, int first, int count, const uint8_t* images) {
  std::lock_guard<std::mutex> hold(s->lock);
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

int dsum_check(C_PAGE_SUMS* s, char* msg, const char* volume, int page_id, const uint8_t* image) {
  int segment = (int)(((uint32_t)page_id >> 17) & 0x3FFF), page = (int)((uint32_t)page_id & 0x1FFFF);
  uint32_t kept;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    int r;
    uint32_t* map = map_of(s, msg, segment, &r);
    if (map == nullptr || !in_map(page, 1)) return r;
    kept = map[page];
  }
  if (kept == 0) return 0;
  uint32_t now = dsum_of(image);
  if (now == kept) return 0;
  return sy_msg(msg, "page %d of volume '%s' damaged (checksum %08x, %08x kept).", page_id, volume, now, kept);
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

int dsum_flush(C_PAGE_SUMS* s, char* msg) {
  std::lock_guard<std::mutex> hold(s->lock);
  for (size_t seg = 0; seg < s->fds.size(); seg++) {
    if (s->fds[seg] < 0 || !s->unforced[seg]) continue;
    if (sy_seam_fdatasync(s->fds[seg]) < 0)
      return sy_msg(msg, "cannot flush page checksums of segment %d (%s).", (int)seg, strerror(errno));
    s->unforced[seg] = 0;
  }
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
