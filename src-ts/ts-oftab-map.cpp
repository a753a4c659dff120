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
  m->tail_reads = 0;
}

void oftab_map_drop(T_OFTAB_MAP* m) {
  if (m->base) {
    munmap((void*)m->base, (size_t)m->length);
    g_mapped_total.fetch_sub(m->length);
  }
  m->base = nullptr;
  m->length = 0;
}

// Maps n bytes of the file (n its size now), or, when a mapping is held,
// moves it to n bytes: the pages already mapped stay so, and are not
// faulted in again.
static void map_length(T_OFTAB_MAP* m, int fd, int64_t n) {
  m->tried = n;
  if (n <= m->length || n > OFTAB_MAP_MOST_FILE_BYTES || sy_map_guard_install() != 0 || !reserve(n - m->length)) return;
  void* p = m->base ? mremap((void*)m->base, (size_t)m->length, (size_t)n, MREMAP_MAYMOVE)
                    : mmap(nullptr, (size_t)n, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    g_mapped_total.fetch_sub(n - m->length);
    return;
  }
  // Pages are fetched one at a time, as pread fetches a random page: the
  // look-ups that come here read one page each anywhere in the file.
  madvise(p, (size_t)n, MADV_RANDOM);
  m->base = (const char*)p;
  m->length = n;
}

void oftab_map_attach(T_OFTAB_MAP* m, int fd) {
  oftab_map_drop(m);
  m->tail_reads = 0;
  const int64_t n = size_of(fd);
  map_length(m, fd, n < 0 ? 0 : n);
}

int oftab_map_read(T_OFTAB_MAP* m, int fd, int64_t pos, void* buf, int size) {
  if (size < 1 || size > OFTAB_MAP_MOST_READ_BYTES || pos < 0) return 0;
  const int64_t end = pos + size;
  if (end > m->length) {
    // Beyond the mapping: the file may have grown. Look only at a read a
    // step beyond the last look, or at every so many reads beyond, so that
    // a file that did not grow costs no more than a look in that many.
    if (m->tried > OFTAB_MAP_MOST_FILE_BYTES) return 0;
    if (++m->tail_reads < OFTAB_MAP_TAIL_READS && end - m->tried < OFTAB_MAP_REMAP_STEP) return 0;
    m->tail_reads = 0;
    const int64_t n = size_of(fd);
    if (n <= m->tried) return 0;
    map_length(m, fd, n);
    if (end > m->length) return 0;
  }
  if (sy_map_guarded_copy(buf, m->base + pos, (size_t)size) == 0) return 1;
  // The bytes are gone under the mapping; pread says what is there now.
  oftab_map_drop(m);
  return 0;
}

int64_t oftab_map_total_bytes(void) { return g_mapped_total.load(); }
