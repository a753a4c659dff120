// The store of location parts as stored: every handle gives its bytes back
// after the store has grown past its first array many times, by each way
// in; parts longer than 15 two-byte deltas are refused and keep
// nothing.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "src-ts/ts-fpst-locbytes.h"
#include "sys/sy-msg.h"

namespace {

TEST(LocationBytes, PartsStayWholeWhileTheStoreGrows) {
  C_LOCATION_BYTES b;
  fpst_locbytes_init(&b, 8);
  char msg[SY_MSG_SIZE] = "";
  std::vector<std::vector<uint8_t>> parts;
  std::vector<uint32_t> handles;
  // Lengths 0..30 over and over, each part's bytes its own.
  for (int i = 0; i < 3000; i++) {
    std::vector<uint8_t> p((size_t)(i % 31));
    for (size_t k = 0; k < p.size(); k++) p[k] = (uint8_t)(i * 7 + k);
    // The wide copy reads the longest part's bytes whatever the length.
    std::vector<uint8_t> source(p);
    source.resize(LOCBYTES_PART_MAX, 0xEE);
    uint32_t h = 0;
    const int rc = i % 3 == 0   ? fpst_locbytes_put(&b, msg, p.data(), (int)p.size(), &h)
                   : i % 3 == 1 ? fpst_locbytes_put_wide(&b, msg, source.data(), (int)p.size(), &h)
                                : fpst_locbytes_keep(&b, msg, p.data(), (int)p.size(), &h);
    ASSERT_EQ(rc, 0) << msg;
    parts.push_back(p);
    handles.push_back(h);
  }
  for (size_t i = 0; i < parts.size(); i++) {
    int n = -1;
    const uint8_t* at = fpst_locbytes_item(&b, handles[i], &n);
    ASSERT_EQ(std::vector<uint8_t>(at, at + n), parts[i]) << i;
  }
  const uint32_t used = b.used;
  struct Case {
    int n;
    int (*keep)(C_LOCATION_BYTES*, char*, const uint8_t*, int, uint32_t*);
  } refused[] = {{31, fpst_locbytes_keep},      {-1, fpst_locbytes_keep},     {31, fpst_locbytes_put},
                 {-1, fpst_locbytes_put},       {31, fpst_locbytes_put_wide}, {-1, fpst_locbytes_put_wide}};
  uint8_t wide[40] = {};
  for (const Case& c : refused) {
    uint32_t h = 77;
    EXPECT_EQ(c.keep(&b, msg, wide, c.n, &h), -1) << c.n;
    EXPECT_EQ(std::string(msg), "location part of " + std::to_string(c.n) + " bytes.");
    EXPECT_EQ(h, 77u);
    EXPECT_EQ(b.used, used);
  }
  fpst_locbytes_free(&b);
  EXPECT_EQ(b.bytes, nullptr);
  EXPECT_EQ(b.used, 0u);
}

}  // namespace
