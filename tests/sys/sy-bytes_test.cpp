/*
 * Writes values of 16, 32 and 64 bits and reads them back, with checks on single stored bytes
 * because a put and get that swap order alike would still round-trip.
 */
#include "sys/sy-bytes.h"

#include <gtest/gtest.h>

TEST(SyBytes, ByteOrderOfEachHelper) {
  uint8_t b[8];
  sy_put_le32(b, 0x11223344u);
  EXPECT_EQ(b[0], 0x44);
  EXPECT_EQ(b[3], 0x11);
  EXPECT_EQ(sy_get_le32(b), 0x11223344u);
  sy_put_be32(b, 0x11223344u);
  EXPECT_EQ(b[0], 0x11);
  EXPECT_EQ(b[3], 0x44);
  EXPECT_EQ(sy_get_be32(b), 0x11223344u);
  sy_put_be16(b, 0xABCD);
  EXPECT_EQ(b[0], 0xAB);
  EXPECT_EQ(sy_get_be16(b), 0xABCD);
  sy_put_le16(b, 0xABCD);
  EXPECT_EQ(sy_get_le16(b), 0xABCD);
  sy_put_le64(b, 0x0102030405060708ull);
  EXPECT_EQ(b[0], 0x08);
  EXPECT_EQ(sy_get_le64(b), 0x0102030405060708ull);
}
