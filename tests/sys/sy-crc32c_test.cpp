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

}  // namespace
