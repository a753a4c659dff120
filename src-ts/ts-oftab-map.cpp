// Read-only mappings of open segment files (see ts-oftab-map.h).
#include "src-ts/ts-oftab-map.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>

#include "sys/sy-map-guard.h"

namespace {

std::atomic<int64_t> g_mapped_total{0};

// Takes room for n bytes from the process's bound; false when it has none.
bool reserve(int64_t n) {
  if (g_mapped_total.fetch_add(n) + n <= OFTAB_MAP_MOST_TOTAL_BYTES) return true;
  g_mapped_total.fetch_sub(n);
  return false;
}

int64_t size_of(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? (int64_t)st.st_size : -1;
}

}  // namespace

void oftab_map_init(T_OFTAB_MAP* m) {
  m->base = nullptr;
  m->length = 0;
  m->tried = 0;
}

void oftab_map_drop(T_OFTAB_MAP* m) {
  if (m->base) {
    munmap((void*)m->base, (size_t)m->length);
    g_mapped_total.fetch_sub(m->length);
  }
  m->base = nullptr;
  m->length = 0;
}

void oftab_map_attach(T_OFTAB_MAP* m, int fd) {
  oftab_map_drop(m);
  const int64_t n = size_of(fd);
  m->tried = n < 0 ? 0 : n;
  if (n <= 0 || n > OFTAB_MAP_MOST_FILE_BYTES || sy_map_guard_install() != 0 || !reserve(n)) return;
  void* p = mmap(nullptr, (size_t)n, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    g_mapped_total.fetch_sub(n);
    return;
  }
  // Pages are fetched one at a time, as pread fetches a random page: the
  // look-ups that come here read one page each anywhere in the file.
  madvise(p, (size_t)n, MADV_RANDOM);
  m->base = (const char*)p;
  m->length = n;
}

int oftab_map_read(T_OFTAB_MAP* m, int fd, int64_t pos, void* buf, int size) {
  if (size < 1 || size > OFTAB_MAP_MOST_READ_BYTES || pos < 0) return 0;
  const int64_t end = pos + size;
  if (end > m->length) {
    if (end - m->tried < OFTAB_MAP_REMAP_STEP || size_of(fd) - m->tried < OFTAB_MAP_REMAP_STEP) return 0;
    oftab_map_attach(m, fd);
    if (end > m->length) return 0;
  }
  if (sy_map_guarded_copy(buf, m->base + pos, (size_t)size) == 0) return 1;
  // The bytes are gone under the mapping; pread says what is there now.
  oftab_map_drop(m);
  return 0;
}

int64_t oftab_map_total_bytes(void) { return g_mapped_total.load(); }
