// Page arrays over the buffer cache.
#include "src-ts/ts-parr.h"

#include <string.h>

#include <new>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-bcache.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

#define H_COUNT 0
#define H_STORED 4
#define H_FANOUT 8
#define H_PER 12
#define H_SIZE 16
#define H_FILE 20

namespace {

// The header's geometry, checked before any of it is used.
struct Header {
  int32_t count, stored, per, size;
};

int corrupt(int session, int32_t page_id, const char* what) {
  return sy_msg(session_message_buffer(session), "corrupt page array page %d (%s).", page_id, what);
}

int read_header(int session, int32_t header_id, const uint8_t* p, Header* h) {
  h->count = (int32_t)sy_get_le32(p + H_COUNT);
  h->stored = (int32_t)sy_get_le32(p + H_STORED);
  h->per = (int32_t)sy_get_le32(p + H_PER);
  h->size = (int32_t)sy_get_le32(p + H_SIZE);
  if ((int32_t)sy_get_le32(p + H_FANOUT) != PARR_FANOUT) return corrupt(session, header_id, "fan-out");
  if (h->size < 1 || h->size > PARR_PAGE_SIZE || h->per != PARR_PAGE_SIZE / h->size)
    return corrupt(session, header_id, "element size");
  if (h->count < 0 || (int64_t)h->count > (int64_t)PARR_FANOUT * PARR_FANOUT * h->per)
    return corrupt(session, header_id, "count");
  return 0;
}

// A page id read from a directory slot: 0 for none, else a real page.
int slot_page(int session, int32_t page_id, const uint8_t* p, int slot, int32_t* out) {
  *out = (int32_t)sy_get_le32(p + 4 * slot);
  if (*out < 0) return corrupt(session, page_id, "page id");
  return 0;
}

int out_of_range(int session, int32_t n, int32_t count) {
  sy_msg(session_message_buffer(session), "rowid %d/%d out of range.", n, count);
  return 1;
}

int no_page(int session, const char* code) {
  return sy_msg(session_message_buffer(session), "no page assigned (%s).", code);
}

int alloc_page(int session, int volume_id, int file_no, int32_t* page_id) {
  C_DISK* d = vol_get_disk(volume_id);
  if (d == nullptr) return sy_msg(session_message_buffer(session), "volume %d is not open.", volume_id);
  return disk_alloc_page(d, session, file_no, -1, page_id);
}

// A new page of the file, zeroed and held in fp.
int new_zeroed_page(FixedPage& fp, int session, int volume_id, int file_no, int32_t* page_id) {
  int r = alloc_page(session, volume_id, file_no, page_id);
  if (r < 0) return r;
  return fp.fresh_zeroed(volume_id, file_no, *page_id);
}

int part_lengths(int session, const Header& h, int32_t len1) {
  if (len1 < 0 || len1 > h.size)
    return sy_msg(session_message_buffer(session), "element part of %d bytes does not fit an element of %d.", len1,
                  h.size);
  return 0;
}

void copy_in(uint8_t* elem, const Header& h, const void* part1, int32_t len1, const void* part2) {
  if (part1 != nullptr && len1 > 0) memcpy(elem, part1, (size_t)len1);
  if (part2 != nullptr && h.size > len1) memcpy(elem + len1, part2, (size_t)(h.size - len1));
}

void copy_out(const uint8_t* elem, const Header& h, void* buf1, int32_t len1, void* buf2) {
  if (buf1 != nullptr && len1 > 0) memcpy(buf1, elem, (size_t)len1);
  if (buf2 != nullptr && h.size > len1) memcpy(buf2, elem + len1, (size_t)(h.size - len1));
}

void zero_out(const Header& h, void* buf1, int32_t len1, void* buf2) {
  if (buf1 != nullptr && len1 > 0) memset(buf1, 0, (size_t)len1);
  if (buf2 != nullptr && h.size > len1) memset(buf2, 0, (size_t)(h.size - len1));
}

// Reads the header with a fix of the given mode, leaving it fixed in hdr.
int fix_header(FixedPage& hdr, int session, int volume_id, int file_no, int32_t header_id, int mode, Header* h) {
  int r = hdr.fix(volume_id, file_no, header_id, mode);
  if (r < 0) return r;
  return read_header(session, header_id, hdr.page(), h);
}

// The header as a shared fix sees it; the page is given back at once.
int peek_header(int session, int volume_id, int file_no, int32_t header_id, Header* h) {
  FixedPage hdr(session);
  return fix_header(hdr, session, volume_id, file_no, header_id, 0, h);
}

// The header's count fields changed by f under an exclusive fix.
template <typename F>
int change_header(int session, int volume_id, int file_no, int32_t header_id, F f) {
  FixedPage hdr(session);
  Header h;
  int r = fix_header(hdr, session, volume_id, file_no, header_id, 1, &h);
  if (r < 0) return r;
  if (f(hdr.page(), h)) hdr.dirty();
  return 0;
}

// Every lowering of a count by parr_set_count, in any array: a map that
// knew a higher count must forget it.
std::atomic<uint64_t> g_lowered{0};

// The map forgets all it knew, and holds from now on for these counts.
__attribute__((noinline)) void map_forget(T_PARR_MAP* m, uint64_t drops, uint64_t lowered) {
  m->count.store(0, std::memory_order_relaxed);
  for (auto& slot : m->pages) {
    std::atomic<int32_t>* b = slot.load(std::memory_order_acquire);
    if (b == nullptr) continue;
    for (int i = 0; i < PARR_FANOUT; i++) b[i].store(0, std::memory_order_relaxed);
  }
  m->drops.store(drops, std::memory_order_release);
  m->lowered.store(lowered, std::memory_order_release);
}

// Makes the map hold for the drop count of cache c and the lowerings as
// they are now, forgetting all it knew when either moved. Every use of the
// map starts here: the test that nothing moved is inline.
inline void map_sync(T_PARR_MAP* m, const C_BUFFER_CACHE* c) {
  const uint64_t drops = bcache_drop_count(c);
  const uint64_t lowered = g_lowered.load(std::memory_order_acquire);
  if (m->drops.load(std::memory_order_acquire) != drops || m->lowered.load(std::memory_order_acquire) != lowered)
    map_forget(m, drops, lowered);
}

// The data page of data page ordinal t as the map knows it, or 0; t lies
// below PARR_FANOUT squared.
int32_t map_page(const T_PARR_MAP* m, int32_t t) {
  const std::atomic<int32_t>* b = m->pages[t / PARR_FANOUT].load(std::memory_order_acquire);
  return b == nullptr ? 0 : b[t % PARR_FANOUT].load(std::memory_order_relaxed);
}

// Records the data page of ordinal t, read under a fix of its directory
// page; without memory for the block it stays unknown.
void map_learn_page(T_PARR_MAP* m, int32_t t, int32_t page_id) {
  std::atomic<std::atomic<int32_t>*>* slot = &m->pages[t / PARR_FANOUT];
  std::atomic<int32_t>* b = slot->load(std::memory_order_acquire);
  if (b == nullptr) {
    std::atomic<int32_t>* fresh = new (std::nothrow) std::atomic<int32_t>[PARR_FANOUT];
    if (fresh == nullptr) return;
    for (int i = 0; i < PARR_FANOUT; i++) fresh[i].store(0, std::memory_order_relaxed);
    if (slot->compare_exchange_strong(b, fresh, std::memory_order_acq_rel))
      b = fresh;
    else
      delete[] fresh;
  }
  b[t % PARR_FANOUT].store(page_id, std::memory_order_relaxed);
}

// Records what a checked header under a fix says; count is what it holds
// now (after any change the caller made).
void map_learn_header(T_PARR_MAP* m, int32_t size, int32_t count) {
  m->size.store(size, std::memory_order_relaxed);
  m->count.store(count, std::memory_order_relaxed);
}

// Where element n lies when the map knows its data page: 1 with the page,
// the index in it and the element size, else 0.
int map_locate(T_PARR_MAP* m, const C_BUFFER_CACHE* c, int32_t n, int32_t* data_id, int32_t* index, int32_t* size) {
  if (m == nullptr) return 0;
  map_sync(m, c);
  const int32_t s = m->size.load(std::memory_order_relaxed);
  if (s <= 0 || n < 0 || n >= m->count.load(std::memory_order_relaxed)) return 0;
  const int32_t per = PARR_PAGE_SIZE / s;
  const int32_t id = map_page(m, n / per);
  if (id <= 0) return 0;
  *data_id = id;
  *index = n % per;
  *size = s;
  return 1;
}

}  // namespace

T_PARR_MAP* parr_map_new(void) {
  T_PARR_MAP* m = new (std::nothrow) T_PARR_MAP;
  if (m == nullptr) return nullptr;
  m->drops.store(bcache_drop_count(wsp_bcache()), std::memory_order_relaxed);
  m->lowered.store(g_lowered.load(std::memory_order_acquire), std::memory_order_relaxed);
  m->count.store(0, std::memory_order_relaxed);
  m->size.store(0, std::memory_order_relaxed);
  for (auto& slot : m->pages) slot.store(nullptr, std::memory_order_relaxed);
  return m;
}

void parr_map_free(T_PARR_MAP* m) {
  if (m == nullptr) return;
  for (auto& slot : m->pages) delete[] slot.load(std::memory_order_acquire);
  delete m;
}

int parr_create(int session, int volume_id, int file_no, int elem_size, int32_t* header_id) {
  if (elem_size < 1 || elem_size > PARR_PAGE_SIZE)
    return sy_msg(session_message_buffer(session), "invalid element size %d.", elem_size);
  int32_t id;
  FixedPage hdr(session);
  int r = new_zeroed_page(hdr, session, volume_id, file_no, &id);
  if (r < 0) return r;
  uint8_t* p = hdr.page();
  sy_put_le32(p + H_FANOUT, PARR_FANOUT);
  sy_put_le32(p + H_PER, (uint32_t)(PARR_PAGE_SIZE / elem_size));
  sy_put_le32(p + H_SIZE, (uint32_t)elem_size);
  sy_put_le32(p + H_FILE, (uint32_t)file_no);
  hdr.dirty();
  *header_id = id;
  return 0;
}

int parr_get_count(int session, int volume_id, int file_no, int32_t header_id, int32_t* count) {
  Header h;
  int r = peek_header(session, volume_id, file_no, header_id, &h);
  if (r == 0) *count = h.count;
  return r;
}

int parr_get_stored_count(int session, int volume_id, int file_no, int32_t header_id, int32_t* stored) {
  Header h;
  int r = peek_header(session, volume_id, file_no, header_id, &h);
  if (r == 0) *stored = h.stored;
  return r;
}

int parr_set_count(int session, int volume_id, int file_no, int32_t header_id, int32_t value) {
  if (value < 0) return sy_msg(session_message_buffer(session), "invalid element count %d.", value);
  return change_header(session, volume_id, file_no, header_id, [&](uint8_t* p, const Header& h) {
    sy_put_le32(p + H_COUNT, (uint32_t)value);
    if (value < h.count) g_lowered.fetch_add(1, std::memory_order_acq_rel);
    return true;
  });
}

int parr_raise_count(int session, int volume_id, int file_no, int32_t header_id, int32_t value) {
  return change_header(session, volume_id, file_no, header_id, [&](uint8_t* p, const Header& h) {
    if (h.count >= value) return false;
    sy_put_le32(p + H_COUNT, (uint32_t)value);
    return true;
  });
}

int parr_add_stored(int session, int volume_id, int file_no, int32_t header_id, int32_t delta) {
  return change_header(session, volume_id, file_no, header_id, [&](uint8_t* p, const Header& h) {
    sy_put_le32(p + H_STORED, (uint32_t)(h.stored + delta));
    return true;
  });
}

namespace {

// Where a positioned element lies.
struct Placed {
  int32_t n, stored, data_page, index, size;
};

// Positions element n (-1: the count), as parr_position says. With check
// set the first part's length len1 is checked against the element size
// before anything changes; with a map, a data page it knows is taken
// without fixing the directory page, and a data page found is taught to it.
int position(int session, int volume_id, int file_no, int32_t header_id, int32_t n, bool check, int32_t len1,
             T_PARR_MAP* map, Placed* out) {
  FixedPage hdr(session), dir(session), data(session);
  Header h;
  int r = fix_header(hdr, session, volume_id, file_no, header_id, 1, &h);
  if (r < 0) return r;
  if (check && (r = part_lengths(session, h, len1)) < 0) return r;
  if (n == -1) n = h.count;
  int64_t capacity = (int64_t)PARR_FANOUT * PARR_FANOUT * h.per;
  if (n < 0 || n >= capacity) return out_of_range(session, n, h.count);
  int32_t t = n / h.per, dslot = t / PARR_FANOUT, islot = t % PARR_FANOUT;

  uint8_t* hp = hdr.page();
  int32_t data_id = 0;
  if (map != nullptr) {
    map_sync(map, wsp_bcache());
    data_id = map_page(map, t);
  }
  if (data_id <= 0) {
    int32_t dir_id;
    if ((r = slot_page(session, header_id, hp + PARR_DIR_OFFSET, dslot, &dir_id)) < 0) return r;
    if (dir_id == 0) {
      if ((r = new_zeroed_page(dir, session, volume_id, file_no, &dir_id)) < 0) return r;
      sy_put_le32(hp + PARR_DIR_OFFSET + 4 * dslot, (uint32_t)dir_id);
      hdr.dirty();
    } else if ((r = dir.fix(volume_id, file_no, dir_id, 1)) < 0) {
      return r;
    }
    if ((r = slot_page(session, dir_id, dir.page(), islot, &data_id)) < 0) return r;
    if (data_id == 0) {
      if ((r = new_zeroed_page(data, session, volume_id, file_no, &data_id)) < 0) return r;
      data.release();
      sy_put_le32(dir.page() + 4 * islot, (uint32_t)data_id);
      dir.dirty();
    }
    if (map != nullptr) map_learn_page(map, t, data_id);
  }
  // The counts change only once the element has its pages, so that a failed
  // positioning claims nothing.
  int32_t new_stored = h.stored + 1;
  sy_put_le32(hp + H_STORED, (uint32_t)new_stored);
  if (h.count < n + 1) sy_put_le32(hp + H_COUNT, (uint32_t)(n + 1));
  hdr.dirty();
  if (map != nullptr) map_learn_header(map, h.size, h.count < n + 1 ? n + 1 : h.count);
  *out = Placed{n, new_stored, data_id, n % h.per, h.size};
  return 0;
}

}  // namespace

int parr_position(int session, int volume_id, int file_no, int32_t header_id, int32_t n, int32_t* out_n,
                  int32_t* stored, int32_t* data_page, int32_t* index, int32_t* elem_size) {
  Placed at;
  int r = position(session, volume_id, file_no, header_id, n, false, 0, nullptr, &at);
  if (r != 0) return r;
  if (out_n) *out_n = at.n;
  if (stored) *stored = at.stored;
  if (data_page) *data_page = at.data_page;
  if (index) *index = at.index;
  if (elem_size) *elem_size = at.size;
  return 0;
}

// Copies the parts into a positioned element.
static int put_element(int session, int volume_id, int file_no, int32_t data_id, int32_t index, int32_t size,
                       const void* part1, int32_t len1, const void* part2) {
  Header h = {0, 0, PARR_PAGE_SIZE / size, size};
  int r = part_lengths(session, h, len1);
  if (r < 0) return r;
  FixedPage data(session);
  if ((r = data.fix(volume_id, file_no, data_id, 1)) < 0) return r;
  copy_in(data.page() + index * size, h, part1, len1, part2);
  data.dirty();
  return 0;
}

// Positions element n (-1: the next) and copies the parts in; the parts are
// checked first, so that a bad length claims no element.
static int append_at(int session, int volume_id, int file_no, int32_t header_id, T_PARR_MAP* map, int32_t n,
                     int32_t* out_n, int32_t* stored, const void* part1, int32_t len1, const void* part2) {
  Placed at;
  int r = position(session, volume_id, file_no, header_id, n, true, len1, map, &at);
  if (r != 0) return r;
  if (out_n) *out_n = at.n;
  if (stored) *stored = at.stored;
  return put_element(session, volume_id, file_no, at.data_page, at.index, at.size, part1, len1, part2);
}

int parr_append(int session, int volume_id, int file_no, int32_t header_id, int32_t n, int32_t* out_n,
                const void* part1, int32_t len1, const void* part2) {
  return append_at(session, volume_id, file_no, header_id, nullptr, n, out_n, nullptr, part1, len1, part2);
}

int parr_append_counted(int session, int volume_id, int file_no, int32_t header_id, int32_t* out_n,
                        int32_t* stored, const void* part1, int32_t len1, const void* part2) {
  return append_at(session, volume_id, file_no, header_id, nullptr, -1, out_n, stored, part1, len1, part2);
}

int parr_append_mapped(int session, int volume_id, int file_no, int32_t header_id, T_PARR_MAP* map,
                       int32_t* out_n, const void* part1, int32_t len1, const void* part2) {
  return append_at(session, volume_id, file_no, header_id, map, -1, out_n, nullptr, part1, len1, part2);
}

namespace {

// Where existing element n lies, through the map where it knows the data
// page and teaching it what the header and the directory page say
// otherwise.
int locate(int session, int volume_id, int file_no, int32_t header_id, T_PARR_MAP* map, int32_t n,
           int32_t* data_page, int32_t* index, int32_t* elem_size) {
  if (map_locate(map, wsp_bcache(), n, data_page, index, elem_size)) return 0;
  FixedPage hdr(session), dir(session);
  Header h;
  int r = fix_header(hdr, session, volume_id, file_no, header_id, 0, &h);
  if (r < 0) return r;
  if (map != nullptr) map_learn_header(map, h.size, h.count);
  if (n < 0 || n >= h.count) return out_of_range(session, n, h.count);
  int32_t t = n / h.per, dir_id, data_id;
  if ((r = slot_page(session, header_id, hdr.page() + PARR_DIR_OFFSET, t / PARR_FANOUT, &dir_id)) < 0) return r;
  hdr.release();
  if (dir_id == 0) return no_page(session, "C1107");
  if ((r = dir.fix(volume_id, file_no, dir_id, 0)) < 0) return r;
  if ((r = slot_page(session, dir_id, dir.page(), t % PARR_FANOUT, &data_id)) < 0) return r;
  if (data_id == 0) return no_page(session, "C1108");
  if (map != nullptr) map_learn_page(map, t, data_id);
  *data_page = data_id;
  *index = n % h.per;
  *elem_size = h.size;
  return 0;
}

}  // namespace

int parr_locate(int session, int volume_id, int file_no, int32_t header_id, int32_t n, int32_t* data_page,
                int32_t* index, int32_t* elem_size) {
  int32_t p = 0, i = 0, s = 0;
  int r = locate(session, volume_id, file_no, header_id, nullptr, n, &p, &i, &s);
  if (r != 0) return r;
  if (data_page) *data_page = p;
  if (index) *index = i;
  if (elem_size) *elem_size = s;
  return 0;
}

int parr_write(int session, int volume_id, int file_no, int32_t header_id, int32_t n, const void* part1,
               int32_t len1, const void* part2) {
  return parr_write_mapped(session, volume_id, file_no, header_id, nullptr, n, part1, len1, part2);
}

int parr_write_mapped(int session, int volume_id, int file_no, int32_t header_id, T_PARR_MAP* map, int32_t n,
                      const void* part1, int32_t len1, const void* part2) {
  int32_t data_id = 0, index = 0, size = 0;
  int r = locate(session, volume_id, file_no, header_id, map, n, &data_id, &index, &size);
  if (r != 0) return r;
  return put_element(session, volume_id, file_no, data_id, index, size, part1, len1, part2);
}

namespace {

// Element n into the two part buffers, through the map where it knows the
// data page (a fix of that page alone) and teaching it otherwise; 1 with
// no text beyond the count, which *count then holds.
int read_element(int session, int volume_id, int file_no, int32_t header_id, T_PARR_MAP* map, int32_t n,
                 void* buf1, int32_t len1, void* buf2, int strict, int32_t* count) {
  FixedPage hdr(session), dir(session), data(session);
  int32_t mapped_id = 0, index = 0, size = 0;
  if (map_locate(map, wsp_bcache(), n, &mapped_id, &index, &size)) {
    const Header m = {0, 0, PARR_PAGE_SIZE / size, size};
    int r = part_lengths(session, m, len1);
    if (r < 0) return r;
    if ((r = data.fix(volume_id, file_no, mapped_id, 0)) < 0) return r;
    copy_out(data.page() + index * size, m, buf1, len1, buf2);
    return 0;
  }
  Header h;
  int r = fix_header(hdr, session, volume_id, file_no, header_id, 0, &h);
  if (r < 0) return r;
  if (map != nullptr) map_learn_header(map, h.size, h.count);
  *count = h.count;
  if (n < 0 || n >= h.count) return 1;
  if ((r = part_lengths(session, h, len1)) < 0) return r;
  int32_t t = n / h.per, dir_id, data_id;
  if ((r = slot_page(session, header_id, hdr.page() + PARR_DIR_OFFSET, t / PARR_FANOUT, &dir_id)) < 0) return r;
  hdr.release();
  if (dir_id == 0) {
    if (strict) return no_page(session, "C1105");
    zero_out(h, buf1, len1, buf2);
    return 0;
  }
  if ((r = dir.fix(volume_id, file_no, dir_id, 0)) < 0) return r;
  if ((r = slot_page(session, dir_id, dir.page(), t % PARR_FANOUT, &data_id)) < 0) return r;
  dir.release();
  if (data_id == 0) {
    if (strict) return no_page(session, "C1106");
    zero_out(h, buf1, len1, buf2);
    return 0;
  }
  if (map != nullptr) map_learn_page(map, t, data_id);
  if ((r = data.fix(volume_id, file_no, data_id, 0)) < 0) return r;
  copy_out(data.page() + (n % h.per) * h.size, h, buf1, len1, buf2);
  return 0;
}

}  // namespace

int parr_read(int session, int volume_id, int file_no, int32_t header_id, int32_t n, void* buf1, int32_t len1,
              void* buf2, int strict) {
  int32_t count = 0;
  const int r = read_element(session, volume_id, file_no, header_id, nullptr, n, buf1, len1, buf2, strict, &count);
  return r == 1 ? out_of_range(session, n, count) : r;
}

int parr_read_mapped(int session, int volume_id, int file_no, int32_t header_id, T_PARR_MAP* map, int32_t n,
                     void* buf1, int32_t len1, void* buf2) {
  int32_t count = 0;
  return read_element(session, volume_id, file_no, header_id, map, n, buf1, len1, buf2, 0, &count);
}

void parr_reader_open(T_PARR_READER* r, int session, int volume_id, int file_no, int32_t header_id,
                      T_PARR_MAP* map) {
  *r = T_PARR_READER{};
  r->session = session;
  r->volume_id = volume_id;
  r->file_no = file_no;
  r->header_id = header_id;
  r->cache = wsp_bcache();
  r->dir_id = r->data_id = -1;
  r->map = map;
}

namespace {

// Gives back a page the reader holds (none: nothing to do).
inline void reader_give(T_PARR_READER* r, C_BUFFER** held) {
  if (*held != nullptr) bcache_unfix_page(r->cache, r->session, *held);
  *held = nullptr;
}

// Moves the reader's hold from one page to another (shared); the old page
// is given back first, and nothing is held on failure.
// near: the byte of the page read first (-1: none), a hint for the fix.
int reader_hold(T_PARR_READER* r, C_BUFFER** held, int32_t* held_id, int32_t page_id, int near) {
  if (*held != nullptr && *held_id == page_id) return 0;
  reader_give(r, held);
  *held_id = -1;
  int rc = bcache_fix_page_near(r->cache, r->session, held, r->volume_id, r->file_no, page_id, 0, near);
  if (rc < 0) {
    *held = nullptr;
    return rc;
  }
  *held_id = page_id;
  return 0;
}

// The first len bytes (checked against the element size already) of the
// element at index of data page data_id, which the reader holds from then
// on.
int reader_copy(T_PARR_READER* r, int32_t data_id, int32_t index, const Header& h, void* buf, int32_t len) {
  const int rc = reader_hold(r, &r->data, &r->data_id, data_id, index * h.size);
  if (rc < 0) return rc;
  copy_out(r->data->page + index * h.size, h, buf, len, nullptr);
  return 0;
}

}  // namespace

int parr_reader_read(T_PARR_READER* r, int32_t n, void* buf, int32_t len) {
  const int session = r->session;
  int32_t mapped_id = 0, index = 0, size = 0;
  if (map_locate(r->map, r->cache, n, &mapped_id, &index, &size)) {
    const Header m = {0, 0, PARR_PAGE_SIZE / size, size};
    const int rc = part_lengths(session, m, len);
    if (rc < 0) return rc;
    return reader_copy(r, mapped_id, index, m, buf, len);
  }
  if (r->hdr == nullptr) {
    int32_t id = -1;
    int rc = reader_hold(r, &r->hdr, &id, r->header_id, 0);
    if (rc < 0) return rc;
    Header h;
    if ((rc = read_header(session, r->header_id, r->hdr->page, &h)) < 0) {
      parr_reader_close(r);
      return rc;
    }
    r->count = h.count;
    r->per = h.per;
    r->size = h.size;
    if (r->map != nullptr) map_learn_header(r->map, h.size, h.count);
  }
  Header h = {r->count, 0, r->per, r->size};
  if (n < 0 || n >= h.count) return out_of_range(session, n, h.count);
  int rc = part_lengths(session, h, len);
  if (rc < 0) return rc;
  int32_t t = n / h.per, dir_id, data_id;
  if ((rc = slot_page(session, r->header_id, r->hdr->page + PARR_DIR_OFFSET, t / PARR_FANOUT, &dir_id)) < 0) return rc;
  if (dir_id == 0) return no_page(session, "C1105");
  if ((rc = reader_hold(r, &r->dir, &r->dir_id, dir_id, 4 * (t % PARR_FANOUT))) < 0) return rc;
  if ((rc = slot_page(session, dir_id, r->dir->page, t % PARR_FANOUT, &data_id)) < 0) return rc;
  if (data_id == 0) return no_page(session, "C1106");
  if (r->map != nullptr) map_learn_page(r->map, t, data_id);
  return reader_copy(r, data_id, n % h.per, h, buf, len);
}

void parr_reader_close(T_PARR_READER* r) {
  reader_give(r, &r->data);
  reader_give(r, &r->dir);
  reader_give(r, &r->hdr);
  r->dir_id = r->data_id = -1;
}

int parr_read_range(int session, int volume_id, int file_no, int32_t header_id, int32_t first, int32_t count,
                    void* buf, int32_t buf_len, int32_t* copied, int32_t* elem_size, int strict) {
  char* msg = session_message_buffer(session);
  FixedPage hdr(session), dir(session), data(session);
  Header h;
  int r = fix_header(hdr, session, volume_id, file_no, header_id, 0, &h);
  if (r < 0) return r;
  if (first < 0 || count < 0 || (int64_t)first + count > h.count) {
    sy_msg(msg, "rowid %d(%d)/%d out of range.", first, count, h.count);
    return 1;
  }
  // The directory slots the range covers are copied so that the header need
  // not stay fixed during the walk; only those: a short range (a batch of a
  // listing) would otherwise pay for all 1014 of them.
  int32_t dirs[PARR_FANOUT];
  if (count > 0) {
    const int32_t low = first / h.per / PARR_FANOUT, high = (first + count - 1) / h.per / PARR_FANOUT;
    for (int32_t i = low; i <= high; i++)
      if ((r = slot_page(session, header_id, hdr.page() + PARR_DIR_OFFSET, i, &dirs[i])) < 0) return r;
  }
  hdr.release();

  uint8_t* out = (uint8_t*)buf;
  int32_t done = 0;  // bytes placed
  int32_t fixed_dir = -1;
  const int32_t end = first + count;
  const int32_t per_dir = PARR_FANOUT * h.per;  // elements one directory page covers
  int32_t n = first;
  while (n < end) {
    int32_t t = n / h.per, dslot = t / PARR_FANOUT;
    int64_t stop;  // one past the last element of this chunk
    const uint8_t* src = nullptr;
    if (dirs[dslot] == 0) {
      if (strict) return no_page(session, "C1103");
      stop = (int64_t)(dslot + 1) * per_dir;
    } else {
      if (fixed_dir != dslot) {
        if ((r = dir.fix(volume_id, file_no, dirs[dslot], 0)) < 0) return r;
        fixed_dir = dslot;
      }
      int32_t data_id;
      if ((r = slot_page(session, dirs[dslot], dir.page(), t % PARR_FANOUT, &data_id)) < 0) return r;
      stop = (int64_t)(t + 1) * h.per;
      if (data_id == 0) {
        if (strict) return no_page(session, "C1104");
      } else {
        if ((r = data.fix(volume_id, file_no, data_id, 0)) < 0) return r;
        src = data.page() + (n % h.per) * h.size;
      }
    }
    if (stop > end) stop = end;
    int32_t bytes = (int32_t)(stop - n) * h.size;
    if ((int64_t)done + bytes > buf_len)
      return sy_msg(msg, "buffer size error (%d, %d, %d, %d, %d, %d).", first, count, h.size, buf_len, done, bytes);
    if (src != nullptr)
      memcpy(out + done, src, (size_t)bytes);
    else
      memset(out + done, 0, (size_t)bytes);
    data.release();
    done += bytes;
    n = (int32_t)stop;
  }
  if (copied) *copied = done;
  if (elem_size) *elem_size = h.size;
  return 0;
}

int parr_prefetch(int session, int volume_id, int file_no, int32_t header_id, int32_t step) {
  if (step <= 0) return sy_msg(session_message_buffer(session), "invalid prefetch step %d.", step);
  int32_t count = 0;
  int r = parr_get_count(session, volume_id, file_no, header_id, &count);
  if (r < 0) return r;
  for (int64_t n = 0; n < count; n += step) parr_read(session, volume_id, file_no, header_id, (int32_t)n, nullptr, 0, nullptr, 1);
  return 0;
}
