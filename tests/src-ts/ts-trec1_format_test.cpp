// The stored form of a record: its bytes, the width rule, the round trip
// through the decoder, the header and bound checks, and corrupt records.
#include <random>

#include "tests/src-ts/ts-trec_fixture.h"

namespace {

class StoredForm : public ZipFixture {};

TEST_F(StoredForm, BytesOfASmallRecord) {
  MemSchema s({{"A", FT_TEXT}, {"B", FT_STRING | FT_NULL}, {"C", FT_STRING}});
  Image img(s.get(), zip_ptr());
  std::vector<uint8_t> b = encode(img.get(), {"ab", "", "xyz"}, 4, 5);
  std::vector<uint8_t> want = {1, 4, 5, 0, 2, 0, 3, 'a', 'b', 0, 'x', 'y', 'z', 0};
  EXPECT_EQ(b, want);
  int32_t off = -1, len = -1;
  ASSERT_EQ(trec_field_span(img.get(), b.data(), (int32_t)b.size(), 2, &off, &len), 0);
  EXPECT_EQ(off, 10);
  EXPECT_EQ(len, 3);
  int language = 0, charset = 0;
  trec_get_language_charset(b.data(), &language, &charset);
  EXPECT_EQ(language, 4);
  EXPECT_EQ(charset, 5);
}

TEST_F(StoredForm, AllNullIsTheHeaderAndZeroLengths) {
  MemSchema s({{"A", FT_TEXT | FT_NULL}, {"B", FT_STRING | FT_NULL}, {"C", FT_TEXT | FT_COMPRESS | FT_NULL}});
  Image img(s.get(), zip_ptr());
  std::vector<uint8_t> b = encode(img.get(), {"", "", ""});
  EXPECT_EQ(b, (std::vector<uint8_t>{1, 1, 1, 0, 0, 0, 0}));
  Image back(s.get(), zip_ptr());
  ASSERT_EQ(trec_decode_bytes(back.get(), msg_, b.data(), (int32_t)b.size()), 0) << msg_;
  for (int f = 0; f < 3; f++) EXPECT_EQ(value(back.get(), f), "");
}

TEST_F(StoredForm, WidthFollowsTheLongestDecidingLength) {
  MemSchema s({{"A", FT_TEXT}, {"Z", FT_TEXT | FT_COMPRESS | FT_NULL}});
  struct {
    size_t plain, zipped;
    int width;
  } cases[] = {
      {255, 0, 1}, {256, 0, 2}, {65535, 0, 2}, {65536, 0, 4},
      // A compressed value is judged by its bound: 250 + 1 + 16 = 267.
      {10, 250, 2}, {10, 230, 1}, {10, 65300, 4},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.plain) + "/" + std::to_string(c.zipped));
    Image img(s.get(), zip_ptr());
    std::string a(c.plain, 'a'), z = compressible(c.zipped);
    std::vector<uint8_t> b = encode(img.get(), {a, z});
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b[0], c.width);
    if (c.zipped > 0) {
      EXPECT_LT(trec_stored_length(img.get(), 1), 1000);  // far below its bound
    }
    size_t plain_part = 4 + 2 * c.width + c.plain + 1;
    EXPECT_EQ(b.size(), plain_part + (size_t)trec_stored_length(img.get(), 1));
    Image back(s.get(), zip_ptr());
    ASSERT_EQ(trec_decode_bytes(back.get(), msg_, b.data(), (int32_t)b.size()), 0) << msg_;
    EXPECT_EQ(value(back.get(), 0), a);
    EXPECT_EQ(value(back.get(), 1), z);
  }
}

TEST_F(StoredForm, SlotsAfterEncodeAndDecode) {
  MemSchema s({{"A", FT_TEXT}, {"Z", FT_TEXT | FT_COMPRESS}, {"P", FT_STRING}, {"N", FT_STRING | FT_NULL}});
  s.field(2).value_format = 0x80;  // derived: its value is the stored bytes
  Image img(s.get(), zip_ptr());
  std::string z = compressible(3000);
  std::vector<std::string> in = {"plain text", z, "derived", ""};
  std::vector<uint8_t> b = encode(img.get(), in);
  // Evaluated on access: only the stored bytes until it is asked for.
  EXPECT_EQ(img->values[0], nullptr);
  EXPECT_EQ(img->stored_lengths[0], 10);
  EXPECT_EQ(img->lengths[1], 3000);
  EXPECT_EQ(img->lengths[2], 7);
  EXPECT_EQ(trec_stored_length(img.get(), 0), 10);
  EXPECT_EQ(trec_stored_length(img.get(), 1), img->zipped_length[1]);

  Image back(s.get(), zip_ptr());
  ASSERT_EQ(trec_decode_bytes(back.get(), msg_, b.data(), (int32_t)b.size()), 0) << msg_;
  // Nothing is expanded before it is asked for.
  EXPECT_EQ(back->values[1], nullptr);
  EXPECT_NE(back->zipped[1], nullptr);
  const char** values = nullptr;
  int32_t* lengths = nullptr;
  ASSERT_EQ(trec_get_all_values(back.get(), msg_, &values, &lengths), 0) << msg_;
  for (int f = 0; f < 4; f++) EXPECT_EQ(std::string(values[f], (size_t)lengths[f]), in[f]) << f;
  EXPECT_EQ(values[1][3000], 0);  // expanded values end with a NUL
}

TEST_F(StoredForm, AFieldReadsThroughItsReferenceField) {
  MemSchema s({{"A", FT_TEXT}, {"B", FT_TEXT}});
  s.field(1).ref_field = 0;
  Image img(s.get(), zip_ptr());
  std::vector<uint8_t> b = encode(img.get(), {"first", "second"});
  Image back(s.get(), zip_ptr());
  ASSERT_EQ(trec_decode_bytes(back.get(), msg_, b.data(), (int32_t)b.size()), 0) << msg_;
  EXPECT_EQ(value(back.get(), 1), "first");
}

TEST_F(StoredForm, EncodedValuesPointAtTheirCopies) {
  MemSchema s({{"A", FT_TEXT}, {"Z", FT_TEXT | FT_COMPRESS}});
  Image img(s.get(), zip_ptr());
  std::string a = "caller a", z = compressible(100);
  const char* v[2] = {a.data(), z.data()};
  int32_t n[2] = {(int32_t)a.size(), (int32_t)z.size()};
  int32_t length = 0;
  ASSERT_EQ(trec_encode_record(img.get(), msg_, &img->stored, &length, v, n, 2, 1, 1), 0) << msg_;
  EXPECT_EQ(v[0], (const char*)img->stored.data + 6);
  EXPECT_EQ(v[1], img->unzip[1]);
  EXPECT_GE(img->unzip_size[1], 102);
}

// Values read back from the image itself and stored again: the encoder
// moves and replaces that memory while it writes.
TEST_F(StoredForm, ValuesFromTheImageItselfEncodeAgain) {
  MemSchema s({{"A", FT_TEXT}, {"Z", FT_TEXT | FT_COMPRESS}});
  Image img(s.get(), zip_ptr());
  std::string a = "kept", z = compressible(5000);
  encode(img.get(), {a, z});
  Image back(s.get(), zip_ptr());
  std::vector<uint8_t> b(img->stored_length);
  memcpy(b.data(), img->stored.data, b.size());
  ASSERT_EQ(sy_growbuf_reserve(&back->stored, (int32_t)b.size()), 0);
  memcpy(back->stored.data, b.data(), b.size());
  back->stored_length = (int32_t)b.size();
  ASSERT_EQ(trec_decode_record(back.get(), msg_), 0) << msg_;
  const char** values = nullptr;
  int32_t* lengths = nullptr;
  ASSERT_EQ(trec_get_all_values(back.get(), msg_, &values, &lengths), 0) << msg_;
  // A longer first value makes the stored form grow under the old ones.
  std::string big(100000, 'b');
  const char* v[2] = {big.data(), values[1]};
  int32_t n[2] = {(int32_t)big.size(), lengths[1]};
  int32_t length = 0;
  ASSERT_EQ(trec_encode_record(back.get(), msg_, &back->stored, &length, v, n, 2, 1, 1), 0) << msg_;
  back->stored_length = length;
  EXPECT_EQ(value(back.get(), 0), big);
  EXPECT_EQ(value(back.get(), 1), z);
}

TEST_F(StoredForm, BadHeadersAreRefused) {
  MemSchema s({{"A", FT_TEXT}});
  Image img(s.get(), zip_ptr());
  std::vector<uint8_t> good = encode(img.get(), {"x"});
  struct {
    int at;
    uint8_t byte;
  } cases[] = {{0, 3}, {0, 0}, {0, 8}, {1, 0}, {1, 200}, {2, 0}, {2, 250}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.at * 1000 + c.byte);
    std::vector<uint8_t> b = good;
    b[c.at] = c.byte;
    EXPECT_EQ(trec_check_record_header(b.data(), msg_), -1);
    EXPECT_STREQ(msg_, "record format error.");
    msg_[0] = 0;
    Image back(s.get(), zip_ptr());
    EXPECT_EQ(trec_decode_bytes(back.get(), msg_, b.data(), (int32_t)b.size()), -1);
    EXPECT_STREQ(msg_, "record format error.");
  }
  std::vector<uint8_t> b = good;
  b[3] = 0x5A;  // the reserved byte is ignored
  Image back(s.get(), zip_ptr());
  EXPECT_EQ(trec_decode_bytes(back.get(), msg_, b.data(), (int32_t)b.size()), 0) << msg_;
  EXPECT_EQ(trec_decode_bytes(back.get(), msg_, b.data(), 3), -1);
  EXPECT_STREQ(msg_, "record format error.");
}

TEST_F(StoredForm, BoundsOutsideTheRecordAreRefused) {
  MemSchema s({{"A", FT_TEXT}, {"B", FT_TEXT}, {"Z", FT_TEXT | FT_COMPRESS}});
  Image img(s.get(), zip_ptr());
  std::vector<uint8_t> good = encode(img.get(), {"abc", "defg", compressible(40)});
  int zl = trec_stored_length(img.get(), 2);
  ASSERT_EQ(good.size(), (size_t)(4 + 3 + 4 + 5 + zl));
  struct {
    const char* what;
    int at;
    uint8_t byte;
    const char* text;
  } cases[] = {
      {"a length past the end", 5, 200, "record format error (1, 3, 212, %d)."},
      {"a plain value without its NUL", 4, 4, "record format error (0, 3, 12, %d)."},
      {"a compressed value past the end", 6, (uint8_t)(zl + 1), "record format error (2, 3, %d, %d)."},
      {"bytes after the last value", 6, (uint8_t)(zl - 1), "record format error (3, 3, %d, %d)."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = good;
    b[c.at] = c.byte;
    Image back(s.get(), zip_ptr());
    EXPECT_EQ(trec_decode_bytes(back.get(), msg_, b.data(), (int32_t)b.size()), -1);
    char want[SY_MSG_SIZE];
    int size = (int)b.size();
    if (c.at == 6)
      snprintf(want, sizeof(want), c.text, c.byte == zl + 1 ? size + 1 : size - 1, size);
    else
      snprintf(want, sizeof(want), c.text, size);
    EXPECT_STREQ(msg_, want);
  }
  // The length table itself past the end of a short record.
  Image back(s.get(), zip_ptr());
  EXPECT_EQ(trec_decode_bytes(back.get(), msg_, good.data(), 5), -1);
  EXPECT_STREQ(msg_, "record format error (0, 3, 7, 5).");
  // A last value whose NUL would be the byte just past the record (the
  // copy is exactly the record's size, so a read of it is seen).
  MemSchema one({{"A", FT_TEXT}});
  Image single(one.get(), zip_ptr());
  std::vector<uint8_t> b = encode(single.get(), {"ab"});
  ASSERT_EQ(b, (std::vector<uint8_t>{1, 1, 1, 0, 2, 'a', 'b', 0}));
  b[4] = 3;
  Image back1(one.get(), zip_ptr());
  EXPECT_EQ(trec_decode_bytes(back1.get(), msg_, b.data(), (int32_t)b.size()), -1);
  EXPECT_STREQ(msg_, "record format error (0, 1, 9, 8).");
}

// The corruption test: one structural byte of a stored record changed at a
// time (the width, a length entry, the NUL after a plain value, a byte of a
// compressed value's prefix). The record is read from a copy of exactly its
// size, so that any read past its end is seen by AddressSanitizer. Every
// such record is refused: by the decoder, or when the value whose prefix
// changed is expanded.
TEST_F(StoredForm, EveryChangedStructuralByteIsRefused) {
  MemSchema s = corrupt_schema();
  std::mt19937 rng(20261215);
  std::vector<std::vector<std::string>> records = corrupt_records();
  int flips = 0, by_decoder = 0;
  for (int round = 0; flips < 200; round++) {
    const std::vector<std::string>& rec = records[round % records.size()];
    Image img(s.get(), zip_ptr());
    std::vector<uint8_t> good = encode(img.get(), rec);
    std::vector<int> where = trec_test_structural_bytes(img.get(), rec, good);
    for (int k = 0; k < 10 && flips < 200; k++, flips++) {
      int pos = where[rng() % where.size()];
      uint8_t mask = (uint8_t)(1 + rng() % 255);
      SCOPED_TRACE("record " + std::to_string(round % 3) + " byte " + std::to_string(pos) + " ^ " +
                   std::to_string(mask));
      std::vector<uint8_t> bad(good);
      bad[pos] ^= mask;
      Image back(s.get(), zip_ptr());
      msg_[0] = 0;
      int r = trec_decode_bytes(back.get(), msg_, bad.data(), (int32_t)bad.size());
      if (r < 0) {
        by_decoder++;
        EXPECT_NE(strstr(msg_, "record format error"), nullptr) << msg_;
        continue;
      }
      const char** values = nullptr;
      int32_t* lengths = nullptr;
      EXPECT_EQ(trec_get_all_values(back.get(), msg_, &values, &lengths), -1);
      EXPECT_NE(strstr(msg_, "unzip error"), nullptr) << msg_;
    }
  }
  // Most are caught before any value is touched.
  EXPECT_GT(by_decoder, 150);
}

}  // namespace
