// Stamps and the byte layouts of the transaction logs.
#include "src-ts/ts-vtx-log.h"

#include <pthread.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "sys/sy-bytes.h"
#include "sys/sy-clock.h"

static_assert(VTX_RECORD_SIZE == VTX_PAGE_SIZE + 4 + 8, "image, page id, stamp");
static_assert(VTX_HEADER_SIZE == 4 + 8 + 8 + 4 + 4, "status, two stamps, two counts");

static std::atomic<uint32_t> g_serial{0};
static std::atomic<int> g_seeded{0};

// A forked child would otherwise carry on with its parent's serial, and a
// child killed in a transaction would leave undo records stamped exactly as
// the next child's transaction begun within the same second.
static void forget_seed_in_child(void) {
  g_serial.store(0, std::memory_order_relaxed);
  g_seeded.store(0, std::memory_order_relaxed);
}
static const int g_fork_hook = pthread_atfork(nullptr, nullptr, forget_seed_in_child);

T_TIME_STAMP vtx_fresh_stamp(void) {
  if (!g_seeded.load(std::memory_order_acquire)) {
    uint32_t seed = 0;
    if (getrandom(&seed, sizeof seed, 0) != (ssize_t)sizeof seed)
      seed = (uint32_t)getpid() * 2654435761u ^ (uint32_t)sy_clock_us();
    uint32_t expected = 0;
    g_serial.compare_exchange_strong(expected, seed);
    g_seeded.store(1, std::memory_order_release);
  }
  T_TIME_STAMP s;
  s.seconds = (int32_t)time(nullptr);
  s.sequence = (int32_t)g_serial.fetch_add(1, std::memory_order_relaxed);
  return s;
}

int vtx_stamp_equal(T_TIME_STAMP a, T_TIME_STAMP b) { return a.seconds == b.seconds && a.sequence == b.sequence; }

void vtx_put_stamp(uint8_t* p, T_TIME_STAMP s) {
  sy_put_le32(p, (uint32_t)s.seconds);
  sy_put_le32(p + 4, (uint32_t)s.sequence);
}

T_TIME_STAMP vtx_get_stamp(const uint8_t* p) {
  T_TIME_STAMP s;
  s.seconds = (int32_t)sy_get_le32(p);
  s.sequence = (int32_t)sy_get_le32(p + 4);
  return s;
}

void vtx_encode_header(uint8_t* out, const T_LOG_FILE_HEADER* h) {
  sy_put_le32(out, (uint32_t)h->status);
  vtx_put_stamp(out + 4, h->begin);
  vtx_put_stamp(out + 12, h->end);
  sy_put_le32(out + 20, (uint32_t)h->segment_count);
  sy_put_le32(out + 24, (uint32_t)h->extent_count);
}

void vtx_decode_header(const uint8_t* in, T_LOG_FILE_HEADER* h) {
  h->status = (int32_t)sy_get_le32(in);
  h->begin = vtx_get_stamp(in + 4);
  h->end = vtx_get_stamp(in + 12);
  h->segment_count = (int32_t)sy_get_le32(in + 20);
  h->extent_count = (int32_t)sy_get_le32(in + 24);
}

void vtx_encode_record(uint8_t* out, const void* image, int32_t page_id, T_TIME_STAMP stamp) {
  memcpy(out, image, VTX_PAGE_SIZE);
  sy_put_le32(out + VTX_PAGE_SIZE, (uint32_t)page_id);
  vtx_put_stamp(out + VTX_PAGE_SIZE + 4, stamp);
}
