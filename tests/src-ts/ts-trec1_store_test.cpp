// Stored records in a table's record store: stored, replaced and loaded by
// rowid, single fields read straight from storage, and the failures of the
// store and of corrupt records passed to the caller.
#include "src-ts/ts-aclb.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"
#include "tests/src-ts/ts-trec_fixture.h"

namespace {

// Writes encoded records into a table's record store and reads them back, whole by rowid or one
// field at a time by storage address. encode() fills an image's stored bytes, which the store and
// replace calls then write, so it must run first, and the same image can be written again until
// the next encode. load() decodes a row in a fresh image and returns one text per field, or a
// single text holding the message in angle brackets when the load fails.
class StoredRecords : public TableFiles {
 protected:
  void SetUp() override {
    TableFiles::SetUp();
    ASSERT_EQ(define("docs", {{"body", "TEXT"}, {"title", "STRING NULL"}, {"doc", "TEXT COMPRESS NULL"},
                              {"raw", "BLOB NULL"}}),
              0)
        << msg_;
    ASSERT_EQ(open_table("docs"), 0) << msg_;
  }
  std::vector<uint8_t> encode(C_RECORD_IMAGE* img, const std::vector<std::string>& values, int language = 1,
                              int charset = 1) {
    return trec_test_encode(img, msg_, values, language, charset);
  }
  std::vector<std::string> load(int32_t rowid) {
    Image img(schema(), codec_.get());
    if (trec_load_record(img.get(), session_, table_, rowid) < 0) return {std::string("<") + msg_ + ">"};
    std::vector<std::string> out;
    for (int f = 0; f < schema()->field_count; f++) out.push_back(trec_test_value(img.get(), msg_, f));
    return out;
  }
  ZipCodec codec_;
};

TEST_F(StoredRecords, StoredReplacedAndLoadedByRowid) {
  std::vector<std::string> first = {"first body", "", compressible(20000), std::string("\0\1\2", 3)};
  std::vector<std::string> second = {std::string(9000, 'b'), "title", "", ""};
  Image img(schema(), codec_.get());
  encode(img.get(), first);
  int32_t rowid = -1;
  T_RECORD_ADDR addr = {-1, -1};
  ASSERT_EQ(trec_store_new(img.get(), session_, table_, &rowid, &addr), 0) << msg_;
  EXPECT_EQ(rowid, 0);
  EXPECT_GT(addr.page_id, 0);
  EXPECT_EQ(load(0), first);

  encode(img.get(), second);
  ASSERT_EQ(trec_replace(img.get(), session_, table_, 0), 0) << msg_;
  EXPECT_EQ(load(0), second);
  // img still holds second, now written at rowid 1, the next after the one stored record. The
  // address handed back must match the one the store reports for that rowid.
  ASSERT_EQ(trec_store_at(img.get(), session_, table_, 1, &addr), 0) << msg_;
  EXPECT_EQ(load(1), second);
  T_RECORD_ADDR state_addr;
  int state = -1;
  ASSERT_EQ(aclb_get_state(table_, session_, 1, &state_addr, &state), 0) << msg_;
  EXPECT_EQ(state_addr.page_id, addr.page_id);
  EXPECT_EQ(state_addr.slot, addr.slot);
}

TEST_F(StoredRecords, StoreFailuresPassThrough) {
  EXPECT_EQ(load(7), std::vector<std::string>{"<record 7 out-of-range (C8196).>"});
  Image img(schema(), codec_.get());
  encode(img.get(), {"x", "", "", ""});
  int32_t rowid = -1;
  ASSERT_EQ(trec_store_new(img.get(), session_, table_, &rowid, nullptr), 0) << msg_;
  ASSERT_EQ(WipeOutACLOB(table_, session_, rowid), 0) << msg_;
  EXPECT_EQ(load(rowid), std::vector<std::string>{"<record 0 permanently deleted (C8195).>"});
  // A failed load leaves nothing of the record before it readable.
  Image reader(schema(), codec_.get());
  // The wiped record keeps rowid 0; this call writes the bytes still in img as a new record and
  // overwrites rowid with its number.
  ASSERT_EQ(trec_store_new(img.get(), session_, table_, &rowid, nullptr), 0) << msg_;
  ASSERT_EQ(trec_load_record(reader.get(), session_, table_, rowid), 0) << msg_;
  EXPECT_EQ(trec_load_record(reader.get(), session_, table_, 0), -1);
  // reader gave the body "x" after the good load; now the getter still succeeds but must yield an
  // empty text.
  EXPECT_EQ(trec_test_value(reader.get(), msg_, 0), "");
  EXPECT_LT(trec_replace(img.get(), session_, table_, 5), 0);
  EXPECT_STREQ(msg_, "record 5 out-of-range (cannot update).");
}

TEST_F(StoredRecords, SingleFieldsComeStraightFromStorage) {
  // Long enough that the later values lie on other pages than the header.
  std::vector<std::string> rec = {std::string(5000, 'a'), "the title", compressible(30000), std::string(300, 'r')};
  // The lengths here fit one-byte entries, whereas the 5000 bytes above need wider ones, so the
  // two records place their values by different entry widths.
  std::vector<std::string> sparse = {"b", "", "", "raw"};
  Image img(schema(), codec_.get());
  T_RECORD_ADDR addr[2];
  int32_t rowid = -1;
  encode(img.get(), rec, 4, 4);
  ASSERT_EQ(trec_store_new(img.get(), session_, table_, &rowid, &addr[0]), 0) << msg_;
  encode(img.get(), sparse, 1, 1);
  ASSERT_EQ(trec_store_new(img.get(), session_, table_, &rowid, &addr[1]), 0) << msg_;
  // One image serves the reads of both records, so a leftover would show: title must come back
  // with length 0 for the second record although the first gave "the title".
  Image one(schema(), codec_.get());
  for (int r = 0; r < 2; r++) {
    const std::vector<std::string>& want = r == 0 ? rec : sparse;
    for (int f = 0; f < 4; f++) {
      SCOPED_TRACE(r * 10 + f);
      const char* v = nullptr;
      int32_t n = -1;
      int language = 0, charset = 0;
      ASSERT_EQ(trec_read_stored_field(one.get(), session_, table_, &addr[r], f, &v, &n, &language, &charset), 0)
          << msg_;
      EXPECT_EQ(std::string(v, (size_t)n), want[f]);
      EXPECT_EQ(language, r == 0 ? 4 : 1);
      EXPECT_EQ(charset, r == 0 ? 4 : 1);
    }
  }
}

TEST_F(StoredRecords, CorruptStoredRecordsAreRefused) {
  Image img(schema(), codec_.get());
  std::vector<uint8_t> good = encode(img.get(), {"body", "t", "", "raw"});
  std::vector<uint8_t> bad = good;
  // The width is 1, so the length entries are bytes 4 to 7 and the values start at 8. The body
  // takes 4 + 1 bytes, which puts title at 13; with length 100 and its NUL it would end at 13 +
  // 100 + 1 = 114, past the 19 bytes stored. The message gives field 1, 4 fields, 114 and 19.
  bad[5] = 100;  // title's length runs past the record
  int32_t rowid = -1, stored = -1;
  ASSERT_EQ(aclb_insert(table_, session_, bad.data(), (int)bad.size(), nullptr, &rowid, &stored), 0) << msg_;
  std::vector<std::string> got = load(rowid);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "<record format error (1, 4, 114, 19).>");
  T_RECORD_ADDR addr;
  int state = -1;
  ASSERT_EQ(aclb_get_state(table_, session_, rowid, &addr, &state), 0) << msg_;
  const char* v = nullptr;
  int32_t n = -1;
  int language = 0, charset = 0;
  Image one(schema(), codec_.get());
  EXPECT_EQ(trec_read_stored_field(one.get(), session_, table_, &addr, 1, &v, &n, &language, &charset), -1);
  EXPECT_STREQ(msg_, "record format error (1, 4, 114, 19).");
  bad = good;
  // Starting again from good leaves the length entries intact, so the refusals below come from the
  // width in the header alone, even for field 0.
  bad[0] = 3;
  ASSERT_EQ(aclb_update(table_, session_, rowid, bad.data(), (int)bad.size(), nullptr), 0) << msg_;
  EXPECT_EQ(load(rowid), std::vector<std::string>{"<record format error.>"});
  ASSERT_EQ(aclb_get_state(table_, session_, rowid, &addr, &state), 0) << msg_;
  EXPECT_EQ(trec_read_stored_field(one.get(), session_, table_, &addr, 0, &v, &n, &language, &charset), -1);
  EXPECT_STREQ(msg_, "record format error.");
}

}  // namespace
