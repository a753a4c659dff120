#include "sys/sy-crc32c.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The check values that iSCSI (RFC 3720, B.4) and the usual "123456789"
// give: a log written here checks wherever it is read.
TEST(Crc32c, KnownValuesAndRunsTakenInPieces) {
  std::vector<uint8_t> zeros(32, 0), ones(32, 0xFF), up(32), down(32);
  for (int i = 0; i < 32; i++) {
    up[i] = (uint8_t)i;
    down[i] = (uint8_t)(31 - i);
  }
  EXPECT_EQ(sy_crc32c(0, "123456789", 9), 0xE3069283u);
  EXPECT_EQ(sy_crc32c(0, zeros.data(), 32), 0x8A9136AAu);
  EXPECT_EQ(sy_crc32c(0, ones.data(), 32), 0x62A8AB43u);
  EXPECT_EQ(sy_crc32c(0, up.data(), 32), 0x46DD794Eu);
  EXPECT_EQ(sy_crc32c(0, down.data(), 32), 0x113FDB5Cu);
  EXPECT_EQ(sy_crc32c(0, nullptr, 0), 0u);
  // Any split, also one that leaves the eight-byte steps misaligned.
  std::string text(4113, '\0');
  for (size_t i = 0; i < text.size(); i++) text[i] = (char)(i * 131 + 7);
  const uint32_t whole = sy_crc32c(0, text.data(), text.size());
  for (size_t cut : {0u, 1u, 7u, 8u, 9u, 4096u, 4112u, 4113u})
    EXPECT_EQ(sy_crc32c(sy_crc32c(0, text.data(), cut), text.data() + cut, text.size() - cut), whole) << cut;
}

// The check by its definition, a bit at a time.
uint32_t bitwise(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    c ^= p[i];
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
  }
  return ~c;
}

// Pages and longer runs are taken in lanes side by side and joined: every
// length around a whole number of lanes, several runs of lanes, and starts
// off the eight-byte grid give the definition's value.
TEST(Crc32c, LongRunsGiveTheDefinitionsValue) {
  std::vector<uint8_t> data(3 * 4096 + 64);
  uint32_t x = 12345;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = (uint8_t)(x >> 23);
  }
  for (size_t start : {0u, 1u, 5u})
    for (size_t n : {4079u, 4080u, 4081u, 4095u, 4096u, 4097u, 8159u, 8160u, 8161u, 8192u, 12240u, 12288u}) {
      EXPECT_EQ(sy_crc32c(0, data.data() + start, n), bitwise(data.data() + start, n)) << start << " " << n;
      // Continued from another run's check, as a log record's is.
      const uint32_t head = sy_crc32c(0, data.data(), start + 3);
      EXPECT_EQ(sy_crc32c(head, data.data() + start + 3, n), bitwise(data.data(), start + 3 + n)) << start << " " << n;
    }
}

}  // namespace
