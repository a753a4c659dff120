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
#include "sys/sy-crc32c.h"

// Makes transaction stamps and turns log headers and page records into bytes and back, in two
// layouts. Writers pass a version to the encoders; readers first get it from vtx_read_header_bytes
// and hand it to the record functions, since stamp offset and check depend on it. The stamp
// functions share a process-wide counter, seeded on first use and again after a fork. The
// assertions tie the size constants to the offsets used below.
static_assert(VTX_RECORD_SIZE == VTX_PAGE_SIZE + 4 + 8, "image, page id, stamp");
static_assert(VTX_HEADER_SIZE == 4 + 8 + 8 + 4 + 4, "status, two stamps, two counts");
static_assert(VTX2_RECORD_SIZE == VTX_PAGE_SIZE + 4 + 4 + 8, "image, page id, check, stamp");
static_assert(VTX2_HEADER_SIZE == VTX_HEADER_SIZE + 4 + 4 + 4, "version 1 fields, check, forced count twice");

static std::atomic<uint32_t> g_serial{0};
static std::atomic<int> g_seeded{0};

// A forked child would otherwise carry on with its parent's serial, and a
// child killed in a transaction would leave undo records stamped exactly as
// the next child's transaction begun within the same second.
static void forget_seed_in_child(void) {
  // The serial must go back to 0 as well as the flag, because seeding replaces the value only
  // while it is 0.
  g_serial.store(0, std::memory_order_relaxed);
  g_seeded.store(0, std::memory_order_relaxed);
}
// Registered during static initialization, for the child side of a fork only.
static const int g_fork_hook = pthread_atfork(nullptr, nullptr, forget_seed_in_child);

T_TIME_STAMP vtx_fresh_stamp(void) {
  if (!g_seeded.load(std::memory_order_acquire)) {
    uint32_t seed = 0;
    if (getrandom(&seed, sizeof seed, 0) != (ssize_t)sizeof seed)
      seed = (uint32_t)getpid() * 2654435761u ^ (uint32_t)sy_clock_us();
    uint32_t expected = 0;
    // When several threads seed at once, the first exchange normally wins and the others leave the
    // counter alone, so a serial already handed out is not reset by a late seed.
    g_serial.compare_exchange_strong(expected, seed);
    g_seeded.store(1, std::memory_order_release);
  }
  T_TIME_STAMP s;
  s.seconds = (int32_t)time(nullptr);
  // Stamps taken within one second differ by the serial, which the atomic add gives to one caller
  // only.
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

int vtx_header_size(int version) { return version == 1 ? VTX_HEADER_SIZE : VTX2_HEADER_SIZE; }
int vtx_record_size(int version) { return version == 1 ? VTX_RECORD_SIZE : VTX2_RECORD_SIZE; }

namespace {
void put_fields(uint8_t* out, const T_LOG_FILE_HEADER* h, uint32_t status) {
  sy_put_le32(out, status);
  vtx_put_stamp(out + 4, h->begin);
  vtx_put_stamp(out + 12, h->end);
  sy_put_le32(out + 20, (uint32_t)h->segment_count);
  sy_put_le32(out + 24, (uint32_t)h->extent_count);
}

// The record's check: every byte but the check's own.
uint32_t record_crc(const uint8_t* rec) {
  // Two runs chained into one CRC: bytes 0 to 4099, then the stamp at 4104 to 4111, skipping the
  // check at 4100.
  uint32_t c = sy_crc32c(0, rec, VTX_PAGE_SIZE + 4);
  return sy_crc32c(c, rec + VTX_PAGE_SIZE + 8, 8);
}
}  // namespace

void vtx_encode_header(uint8_t* out, const T_LOG_FILE_HEADER* h) {
  if (h->version == 1) {
    put_fields(out, h, (uint32_t)h->status);
    return;
  }
  // Version 0 takes this path too. Status 1 is stored as 0x4C320001.
  put_fields(out, h, (uint32_t)(h->status & 0xFFFF) | (VTX_V2_TAG << 16));
  // Computed after put_fields, as it covers the 28 bytes written there. The forced count lies
  // outside it and is guarded by its inverse: 5 is followed by 0xFFFFFFFA.
  sy_put_le32(out + 28, sy_crc32c(0, out, 28));
  sy_put_le32(out + 32, (uint32_t)h->forced);
  sy_put_le32(out + 36, ~(uint32_t)h->forced);
}

void vtx_decode_header(const uint8_t* in, T_LOG_FILE_HEADER* h) {
  h->status = (int32_t)sy_get_le32(in);
  h->begin = vtx_get_stamp(in + 4);
  h->end = vtx_get_stamp(in + 12);
  h->segment_count = (int32_t)sy_get_le32(in + 20);
  h->extent_count = (int32_t)sy_get_le32(in + 24);
  // Takes the bytes as version 1 unchecked; vtx_read_header_bytes relies on this and overwrites
  // status, version and forced once it has proved version 2.
  h->version = 1;
  h->forced = 0;
}

// The status word decides: plain 0 or 1 is version 1, anything else must carry the tag above a 0
// or 1 and pass both checks. With at least 28 bytes, h is filled even when the result is -1, so
// its contents count only after 0.
int vtx_read_header_bytes(const uint8_t* in, int n, T_LOG_FILE_HEADER* h) {
  if (n < VTX_HEADER_SIZE) return -1;
  vtx_decode_header(in, h);
  uint32_t status = (uint32_t)h->status;
  if (status == 0 || status == 1) return 0;
  if ((status >> 16) != VTX_V2_TAG || (status & 0xFFFF) > 1 || n < VTX2_HEADER_SIZE) return -1;
  if (sy_get_le32(in + 28) != sy_crc32c(0, in, 28)) return -1;
  uint32_t forced = sy_get_le32(in + 32);
  // A count above INT32_MAX is refused since the field is signed.
  if (sy_get_le32(in + 36) != ~forced || forced > INT32_MAX) return -1;
  h->status = (int32_t)(status & 0xFFFF);
  h->version = 2;
  h->forced = (int32_t)forced;
  return 0;
}

void vtx_encode_record(uint8_t* out, const void* image, int32_t page_id, T_TIME_STAMP stamp) {
  memcpy(out, image, VTX_PAGE_SIZE);
  sy_put_le32(out + VTX_PAGE_SIZE, (uint32_t)page_id);
  vtx_put_stamp(out + VTX_PAGE_SIZE + 4, stamp);
}

void vtx_encode_record_as(uint8_t* out, int version, const void* image, int32_t page_id, T_TIME_STAMP stamp) {
  if (version == 1) return vtx_encode_record(out, image, page_id, stamp);
  memcpy(out, image, VTX_PAGE_SIZE);
  sy_put_le32(out + VTX_PAGE_SIZE, (uint32_t)page_id);
  vtx_put_stamp(out + VTX_PAGE_SIZE + 8, stamp);
  // The check comes last because it covers the page id and the stamp, which must be in place
  // already.
  sy_put_le32(out + VTX_PAGE_SIZE + 4, record_crc(out));
}

// Needs no version, as both layouts keep the page id at 4096.
int32_t vtx_record_page(const uint8_t* rec) { return (int32_t)sy_get_le32(rec + VTX_PAGE_SIZE); }

T_TIME_STAMP vtx_record_stamp(const uint8_t* rec, int version) {
  return vtx_get_stamp(rec + (version == 1 ? VTX_PAGE_SIZE + 4 : VTX_PAGE_SIZE + 8));
}

int vtx_record_checks(const uint8_t* rec, int version) {
  // Version 1 records carry no check, so they pass whatever they hold.
  if (version == 1) return 1;
  return sy_get_le32(rec + VTX_PAGE_SIZE + 4) == record_crc(rec) ? 1 : 0;
}
