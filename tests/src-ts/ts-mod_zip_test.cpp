// Compressed field values through the zip module: the length prefix, the
// buffer bounds, round trips, and stored values that lie about themselves.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-mod-zip.h"
#include "sys/sy-buf-grow.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-mod_fixture.h"

namespace {

class Zip : public ::testing::Test {
 protected:
  // The module file is put in the folder before the module record is given that path.
  void SetUp() override {
    dir_.install_product(ZIP_MODULE_FILE);
    mod_zip_init(&z_, dir_.path());
  }
  void TearDown() override { mod_zip_free(&z_); }
  // Returns the prefix and stream together, cut to the length reported. That length starts at -1,
  // so a failed call that leaves it alone yields an empty vector, not a buffer of zeros.
  std::vector<uint8_t> compress(const std::string& v) {
    std::vector<uint8_t> out(mod_zip_bound((int)v.size()));
    int len = -1;
    EXPECT_EQ(mod_zip_compress(msg_, &z_, (const uint8_t*)v.data(), (int)v.size(), out.data(),
                               (int)out.size(), &len),
              0)
        << msg_;
    out.resize(len < 0 ? 0 : len);
    return out;
  }
  ModuleDir dir_;
  C_ZIP_MODULE z_;
  char msg_[SY_MSG_SIZE] = "";
};

// The top two bits of the first byte choose the prefix size: 00 for one byte, 01 for two, 11 for
// four. The remaining bits hold the length, high byte first, so 64 is 0x4000 + 64 = 40 40 and
// 1000000 (0xF4240) becomes C0 0F 42 40. The cases sit on both sides of each change of size.
TEST_F(Zip, PrefixesByLength) {
  struct {
    int length;
    std::vector<uint8_t> prefix;
  } cases[] = {{0, {0x00}},
               {63, {0x3F}},
               {64, {0x40, 0x40}},
               {16383, {0x7F, 0xFF}},
               {16384, {0xC0, 0x00, 0x40, 0x00}},
               {1000000, {0xC0, 0x0F, 0x42, 0x40}}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<uint8_t> stored = compress(std::string(c.length, 'x'));
    ASSERT_GE(stored.size(), c.prefix.size());
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + c.prefix.size()), c.prefix);
    int length = -1, size = -1;
    EXPECT_EQ(mod_zip_stored_length(stored.data(), (int)stored.size(), &length, &size), 0);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(size, (int)c.prefix.size());
  }
  // Top bits 10 read as a one-byte prefix.
  uint8_t odd[] = {0x85};
  // 0x85 is 10 000101 in bits, and the low six give 5.
  int length, size;
  EXPECT_EQ(mod_zip_stored_length(odd, 1, &length, &size), 0);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(size, 1);
  // The bound covers prefix and stream: 16 bytes over an empty value, 19 over one of 1000.
  EXPECT_EQ(mod_zip_bound(0), 16);
  EXPECT_EQ(mod_zip_bound(1000), 1019);
}

TEST_F(Zip, ValuesRoundTripIntoBuffersAndGrowableBuffers) {
  std::string korean = "\xc7\xd1\xb1\xdb \xb0\xcb\xbb\xf6 ";  // CP949 text
  for (int n : {0, 1, 63, 64, 16384, 200000}) {
    SCOPED_TRACE(n);
    // The running size is mixed into the text so that it is not one plain repetition.
    std::string v;
    while ((int)v.size() < n) v += korean + std::to_string(v.size());
    // The cut may split a two-byte character, so values have to be handled as bytes.
    v.resize(n);
    std::vector<uint8_t> stored = compress(v);
    // The call is told n bytes but puts its end zero at out[n], so a caller must own one byte more
    // than it states. The 0xEE fill shows that the zero was really written.
    std::vector<uint8_t> out(n + 1, 0xEE);
    int len = -1;
    ASSERT_EQ(mod_zip_uncompress(msg_, &z_, stored.data(), (int)stored.size(), out.data(), n, &len),
              0)
        << msg_;
    EXPECT_EQ(len, n);
    EXPECT_EQ(std::string((char*)out.data(), len), v);
    EXPECT_EQ(out[n], 0);  // zero-ended

    // Both growable buffers draw on this mbl, so their contents are read before it is finalized.
    C_MBL mbl;
    ASSERT_EQ(sy_mbl_init(&mbl, 8, 1 << 20, nullptr), 0);
    C_GROW_BUFFER gb;
    sy_growbuf_attach(&gb, &mbl);
    int clen = -1;
    ASSERT_EQ(mod_zip_compress_to_buffer(msg_, &z_, (const uint8_t*)v.data(), n, &gb, &clen), 0);
    EXPECT_GE(gb.capacity, 1024);
    std::vector<uint8_t> again((uint8_t*)gb.data, (uint8_t*)gb.data + clen);
    C_GROW_BUFFER back;
    sy_growbuf_attach(&back, &mbl);
    ASSERT_EQ(mod_zip_uncompress_to_buffer(msg_, &z_, again.data(), clen, &back, &len), 0) << msg_;
    EXPECT_EQ(std::string((char*)back.data, len), v);
    sy_mbl_finalize(&mbl);
  }
}

// 5000 is 0x1388, so the good value starts 53 88. Changing the second byte to 87 or 89 states 4999
// or 5001 over the same stream.
TEST_F(Zip, StoredValuesThatLieAreRefusedBeforeTheyAreExpanded) {
  std::string v(5000, 'a');
  std::vector<uint8_t> good = compress(v);
  auto with_prefix = [&](std::vector<uint8_t> prefix) {
    std::vector<uint8_t> s = prefix;
    s.insert(s.end(), good.begin() + 2, good.end());  // good has a 2-byte prefix
    return s;
  };
  // For the largest prefix the stated output size equals the stated length, 0x3FFFFFFF, though the
  // real buffer has 5002 bytes. The buffer bound therefore cannot refuse it; the length must be
  // judged against the size of the stream before anything is expanded.
  struct {
    const char* what;
    std::vector<uint8_t> stored;
    int out_size;
  } cases[] = {
      {"empty value", {}, 5000},
      {"two-byte prefix cut off", {0x53}, 5000},
      {"four-byte prefix cut off", {0xC0, 0x00}, 5000},
      {"states more than the buffer", good, 4999},
      {"states less than the stream holds", with_prefix({0x53, 0x87}), 5000},
      {"states more than the stream holds", with_prefix({0x53, 0x89}), 5001},
      {"states more than any stream of its size expands to", with_prefix({0xFF, 0xFF, 0xFF, 0xFF}),
       0x3FFFFFFF},
      {"stream cut short", std::vector<uint8_t>(good.begin(), good.end() - 4), 5000},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Room for the largest honest attempt here, 5001 bytes and an end zero.
    std::vector<uint8_t> out(5002);
    int len = -1;
    EXPECT_EQ(mod_zip_uncompress(msg_, &z_, c.stored.data(), (int)c.stored.size(), out.data(),
                                 c.out_size, &len),
              -1);
    EXPECT_STREQ(msg_, "unzip error (-3).");
  }
  // The growable form refuses a false length before it reserves for it.
  C_MBL mbl;
  ASSERT_EQ(sy_mbl_init(&mbl, 1, 1 << 16, nullptr), 0);
  C_GROW_BUFFER gb;
  sy_growbuf_attach(&gb, &mbl);
  std::vector<uint8_t> huge = with_prefix({0xFF, 0xFF, 0xFF, 0xFF});
  int len;
  // The same text as the fixed-buffer form, for a stated length of about 1 GB.
  EXPECT_EQ(mod_zip_uncompress_to_buffer(msg_, &z_, huge.data(), (int)huge.size(), &gb, &len), -1);
  EXPECT_STREQ(msg_, "unzip error (-3).");
  sy_mbl_finalize(&mbl);
}

TEST(ZipMissing, NothingIsWrittenWithoutTheModule) {
  ModuleDir dir;
  C_ZIP_MODULE z;
  mod_zip_init(&z, dir.path());
  char msg[SY_MSG_SIZE];
  uint8_t out[32];
  // A known fill, so that a prefix written before the module turned out to be missing would show
  // in the first byte.
  memset(out, 0xAB, sizeof out);
  int len = -1;
  EXPECT_EQ(mod_zip_compress(msg, &z, (const uint8_t*)"abc", 3, out, sizeof out, &len), -1);
  EXPECT_STREQ(msg, "zip module not installed.");
  EXPECT_EQ(out[0], 0xAB);
  mod_zip_free(&z);
}

}  // namespace
