// libpff's block checksum, computed by zlib (see ps-checksum.h).
#include "indexer/mail/pstread/ps-checksum.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/types.h>
#include <zlib.h>

#include <string>
#include <vector>

// Takes over libpff's weak CRC-32 by defining a function of the same name in the program, and
// computes it with zlib. Arguments that cannot be computed on are handed to libpff's own
// definition, which library() looks up. The check text runs both over the same generated bytes and
// reports how often they disagree, along with the number of calls computed here.
struct PffError;

extern "C" __attribute__((visibility("default"))) int libfmapi_checksum_calculate_weak_crc32(uint32_t* checksum,
                                                                                          const uint8_t* buffer,
                                                                                          size_t size,
                                                                                          uint32_t initial,
                                                                                          PffError** error);
extern "C" void libpff_error_free(PffError** error);

namespace {

typedef int (*WeakCrc)(uint32_t*, const uint8_t*, size_t, uint32_t, PffError**);

// libpff's own definition, for the calls it refuses with an error.
WeakCrc library() {
  // Looked up once, on first use. RTLD_NEXT skips the program's own definition; a plain lookup
  // could find that one, and a refused call would then recurse without end.
  static const WeakCrc f = [] {
    WeakCrc g = reinterpret_cast<WeakCrc>(dlsym(RTLD_NEXT, "libfmapi_checksum_calculate_weak_crc32"));
    if (g == nullptr) abort();
    return g;
  }();
  return f;
}

uint64_t calls = 0;

}  // namespace

// For initial 0, zlib is given 0xFFFFFFFF and inverts it back to 0, and the outer inversion undoes
// its last one. With size 0 and a buffer, initial comes back unchanged.
uint32_t pstWeakCrc32(uint32_t initial, const uint8_t* data, size_t size) {
  // zlib's CRC-32 inverts the value before and after; the weak one does
  // neither.
  return ~static_cast<uint32_t>(crc32_z(~initial & 0xFFFFFFFFu, data, size));
}

extern "C" int libfmapi_checksum_calculate_weak_crc32(uint32_t* checksum, const uint8_t* buffer, size_t size,
                                                      uint32_t initial, PffError** error) {
  if (checksum == nullptr || buffer == nullptr || size > static_cast<size_t>(SSIZE_MAX))
    return library()(checksum, buffer, size, initial, error);
  // The sweep calls pstWeakCrc32 directly, so its own comparisons do not raise this count.
  calls++;
  *checksum = pstWeakCrc32(initial, buffer, size);
  return 1;
}

std::string pstWeakCrc32CheckText() {
  // Sizes across zlib's steps of one, eight and its larger blocks, from
  // every alignment, from starts with each byte set.
  const size_t kLargest = 9000;
  std::vector<uint8_t> data(kLargest + 8);
  uint32_t seed = 0x9E3779B9u;
  for (uint8_t& b : data) {
    seed = seed * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat after a short period.
    b = static_cast<uint8_t>(seed >> 24);
  }
  uint64_t compared = 0, differing = 0;
  // Sizes run 0 to 80 one by one, then 177, 274 and so on to 8907: 172 sizes, with 8 alignments
  // and 4 starts 5504 comparisons.
  for (size_t size = 0; size <= kLargest; size += size < 80 ? 1 : 97)
    for (size_t align = 0; align < 8; align++)
      for (uint32_t initial : {0u, 0xFFFFFFFFu, 0x12345678u, 0x80000001u}) {
        uint32_t theirs = 0;
        PffError* e = nullptr;
        compared++;
        if (library()(&theirs, data.data() + align, size, initial, &e) != 1 ||
            theirs != pstWeakCrc32(initial, data.data() + align, size))
          differing++;
        if (e != nullptr) libpff_error_free(&e);
      }
  return "calls=" + std::to_string(calls) + " compared=" + std::to_string(compared) +
         " differing=" + std::to_string(differing);
}
