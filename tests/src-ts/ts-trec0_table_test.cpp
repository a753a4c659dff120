// Record images over a table defined with a composite PRIMARY KEY: the key
// a record is stored with survives updates that do not name its members.
#include "src-ts/ts-ftix0.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"
#include "tests/src-ts/ts-trec_fixture.h"

namespace {

// Stores, updates and reloads records of a table whose primary key spans name and year, to see
// when the hidden key value is kept, rebuilt or refused. set() binds a list of fields and fills an
// image from texts, load() reads a row back as one text per field, and update() changes a stored
// row through two images. The helpers share the open table, its session, msg_ and one zip module,
// so they work only after SetUp has defined and opened the table.
class KeyedTable : public TableFiles {
 protected:
  void SetUp() override {
    TableFiles::SetUp();
    ASSERT_EQ(define("people", {{"name", "STRING"}, {"note", "TEXT NULL"}, {"year", "INT32"}},
                     {{"PRIMARY KEY", "k", 2, "name", "year"}}),
              0)
        << msg_;
    ASSERT_EQ(open_table("people"), 0) << msg_;
    ASSERT_EQ(schema()->field_count, 4);
    ASSERT_STREQ(schema()->fields[3].name, HIDDEN_KEY_FIELD_NAME);
  }
  int set(C_RECORD_IMAGE* img, const char* binding, const std::vector<std::string>& values, bool insert) {
    int count = 0;
    if (trec_bind_fields_text(img, msg_, binding, &count) < 0) return -1;
    std::vector<const char*> v;
    std::vector<int32_t> n;
    // Lengths travel beside the pointers, so an empty text arrives as a non-null pointer with
    // length 0.
    for (const std::string& s : values) v.push_back(s.data()), n.push_back((int32_t)s.size());
    return insert ? trec_set_insert_values(img, msg_, v.data(), n.data(), 1, 1)
                  : trec_set_update_values(img, msg_, v.data(), n.data(), 1, 1);
  }
  std::vector<std::string> load(int32_t rowid) {
    Image img(schema(), codec_.get());
    EXPECT_EQ(trec_load_record(img.get(), session_, table_, rowid), 0) << msg_;
    std::vector<std::string> out;
    for (int f = 0; f < schema()->field_count; f++) out.push_back(trec_test_value(img.get(), msg_, f));
    return out;
  }
  // An update as the update code runs it: the old record loaded, the new
  // values merged in, the record replaced.
  void update(int32_t rowid, const char* binding, const std::vector<std::string>& values) {
    Image old_img(schema(), codec_.get());
    ASSERT_EQ(trec_load_record(old_img.get(), session_, table_, rowid), 0) << msg_;
    // The second image holds just the bound fields. Merging it into old_img leaves the other
    // values as loaded, and old_img is then the one written back, so the load must come first.
    Image upd(schema(), codec_.get());
    ASSERT_EQ(set(upd.get(), binding, values, false), 0) << msg_;
    ASSERT_EQ(trec_merge_update(old_img.get(), msg_, upd.get()), 0) << msg_;
    ASSERT_EQ(trec_replace(old_img.get(), session_, table_, rowid), 0) << msg_;
  }
  // Values go in member order, name then year, though note lies between them in the table. No
  // length array is given, so they are passed as NUL-terminated texts, and the key is copied out
  // before img is freed.
  std::string key_of(const std::string& name, const std::string& year) {
    Image img(schema(), codec_.get());
    const char* values[] = {name.c_str(), year.c_str()};
    const char* key = nullptr;
    int32_t n = 0;
    EXPECT_EQ(trec_build_primary_key(img.get(), msg_, values, nullptr, 2, &key, &n), 0) << msg_;
    return std::string(key, (size_t)n);
  }
  ZipCodec codec_;
};

TEST_F(KeyedTable, UpdatesWithoutKeyMembersKeepTheKey) {
  Image img(schema(), codec_.get());
  ASSERT_EQ(set(img.get(), "*", {"kim", "first note", "1990"}, true), 0) << msg_;
  int32_t rowid = -1;
  ASSERT_EQ(trec_store_new(img.get(), session_, table_, &rowid, nullptr), 0) << msg_;
  std::string key = key_of("kim", "1990");
  EXPECT_EQ(load(rowid), (std::vector<std::string>{"kim", "first note", "1990", key}));

  update(rowid, "note", {"second note"});
  EXPECT_EQ(load(rowid), (std::vector<std::string>{"kim", "second note", "1990", key}));
  // An empty key text named beside the other fields does not clear it.
  update(rowid, "note PRIMARY", {"third note", ""});
  EXPECT_EQ(load(rowid), (std::vector<std::string>{"kim", "third note", "1990", key}));
  // A member changes the key.
  update(rowid, "year", {"1991"});
  EXPECT_EQ(load(rowid), (std::vector<std::string>{"kim", "third note", "1991", key_of("kim", "1991")}));
}

TEST_F(KeyedTable, InsertWithoutMembersIsRefused) {
  Image img(schema(), codec_.get());
  // With neither member bound the message names the first one, name; with name bound but year
  // missing it reports an incomplete composite key.
  EXPECT_EQ(set(img.get(), "note", {"just a note"}, true), -1);
  EXPECT_STREQ(msg_, "null value not allowed for field name (C9192).");
  EXPECT_EQ(set(img.get(), "name note", {"lee", "note"}, true), -1);
  EXPECT_STREQ(msg_, "composite key value incompletely specified.");
}

}  // namespace
