// Fixed-width encoding, in one place. Every stored or sent layout is built
// from these helpers; nothing else shifts bytes by hand.
#ifndef SYS_SY_BYTES_H
#define SYS_SY_BYTES_H

#include <stdint.h>
#include <string.h>

// Little-endian: least significant byte first (the on-disk default).
static inline void sy_put_le16(void* p, uint16_t v) {
  uint8_t* b = (uint8_t*)p;
  b[0] = (uint8_t)v;
  b[1] = (uint8_t)(v >> 8);
}
static inline void sy_put_le32(void* p, uint32_t v) {
  uint8_t* b = (uint8_t*)p;
  b[0] = (uint8_t)v;
  b[1] = (uint8_t)(v >> 8);
  b[2] = (uint8_t)(v >> 16);
  b[3] = (uint8_t)(v >> 24);
}
static inline void sy_put_le64(void* p, uint64_t v) {
  sy_put_le32(p, (uint32_t)v);
  sy_put_le32((uint8_t*)p + 4, (uint32_t)(v >> 32));
}
static inline uint16_t sy_get_le16(const void* p) {
  const uint8_t* b = (const uint8_t*)p;
  return (uint16_t)(b[0] | (b[1] << 8));
}
static inline uint32_t sy_get_le32(const void* p) {
  const uint8_t* b = (const uint8_t*)p;
  return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}
static inline uint64_t sy_get_le64(const void* p) {
  return (uint64_t)sy_get_le32(p) | ((uint64_t)sy_get_le32((const uint8_t*)p + 4) << 32);
}

// Big-endian: most significant byte first (rowids on posting pages, network
// lengths).
static inline void sy_put_be16(void* p, uint16_t v) {
  uint8_t* b = (uint8_t*)p;
  b[0] = (uint8_t)(v >> 8);
  b[1] = (uint8_t)v;
}
static inline void sy_put_be32(void* p, uint32_t v) {
  uint8_t* b = (uint8_t*)p;
  b[0] = (uint8_t)(v >> 24);
  b[1] = (uint8_t)(v >> 16);
  b[2] = (uint8_t)(v >> 8);
  b[3] = (uint8_t)v;
}
static inline uint16_t sy_get_be16(const void* p) {
  const uint8_t* b = (const uint8_t*)p;
  return (uint16_t)((b[0] << 8) | b[1]);
}
static inline uint32_t sy_get_be32(const void* p) {
  const uint8_t* b = (const uint8_t*)p;
  return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | (uint32_t)b[3];
}

#endif
