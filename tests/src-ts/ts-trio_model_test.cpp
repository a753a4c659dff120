// Record I/O against an in-memory model: 10,000 random stores, replaces,
// merges, deletes and reads on a table with a field of every base type,
// compared with the model every 1,000 steps and once more after the volume
// was closed and opened again.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-ftbl1.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-trec1.h"
#include "src-ts/ts-trio.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"
#include "tests/src-ts/ts-trec_fixture.h"

namespace {

// Applies random operations to the table through the storage calls and makes the same change in a
// map from rowid to expected texts and state, which later reads are compared with. Expected texts
// are kept by position in this field list, so value(), check_all() and open() depend on its order.
// One seeded generator draws the operations, rowids, values and the field to spot-check, so adding
// or dropping a draw changes the rest of the run. The map outlives closing the table, which lets
// the same comparison serve after the reopen.
const std::vector<FieldDef> kFields = {
    {"body", "TEXT"},         {"title", "STRING"},          {"tiny", "INT8 META"},  {"small", "INT16 META"},
    {"n", "INT32 META"},      {"big", "INT64 META NULL"},   {"day", "DATE META"},   {"longday", "DATE LONG META"},
    {"stamp", "TIME META"},   {"raw", "BLOB NULL"},         {"pic", "IMAGE"},       {"sound", "AUDIO"},
    {"note", "TEXT COMPRESS NULL"},
};
const int kCount = (int)kFields.size();
// kTrashed records sit in the trash box and still read back whole; kWiped ones have lost their
// content, but their rowid still counts and is not expected to come back from a store.
enum State { kLive, kTrashed, kWiped };

// The texts are those handed to the store, by position in kFields; an empty one stands for null.
struct Row {
  std::vector<std::string> values;
  State state;
};

class RecordModel : public TableFiles {
 protected:
  void SetUp() override {
    TableFiles::SetUp();
    ASSERT_EQ(define("docs", kFields), 0) << msg_;
    open();
  }
  void TearDown() override {
    image_.reset();
    TableFiles::TearDown();
  }
  void open() {
    ASSERT_EQ(open_table("docs"), 0) << msg_;
    image_.reset(new Image(schema(), codec_.get()));
    // One array loaded from the start, so that record writes grow it.
    void* values = nullptr;
    ASSERT_EQ(ftbl_get_meta_field_array(session_, table_, 4, &values), 0) << msg_;
  }
  void close() {
    image_.reset();
    close_table();
  }

  std::string digits(int64_t v) { return std::to_string(v); }
  // A pass may add a letter and a space and so overshoot n by one; the resize cuts that. The
  // result starts with a letter but may end in a space.
  std::string word(size_t n) {
    static const char kAlpha[] = "abcdefghijklmnopqrstuvwxyz";
    std::string s;
    while (s.size() < n) {
      s += kAlpha[rng_() % 26];
      if (rng_() % 6 == 0) s += ' ';
    }
    s.resize(n);
    return s;
  }
  std::string value(int f) {
    const char* type = kFields[f].type;
    // Days stop at 28, so a date is valid in whichever month is drawn.
    int day = 1 + (int)(rng_() % 28), month = 1 + (int)(rng_() % 12);
    char date[24];
    switch (f) {
      case 0: return word(rng_() % 10 == 0 ? 5000 + rng_() % 3000 : 1 + rng_() % 200);
      case 1: return word(1 + rng_() % 40);
      case 2: return digits(rng_() % 256);
      case 3: return digits(rng_() % 65536);
      case 4: return digits(rng_() % 4294967296ull);
      case 5: return rng_() % 5 == 0 ? "" : digits(rng_() % 1000000000000ull);
      case 6:
        snprintf(date, sizeof date, "%04d%02d%02d", 1900 + (int)(rng_() % 134), month, day);
        return date;
      case 7:
        // Years 1 to 9999 padded to four digits, so March of year 1 begins 000103; the plain DATE
        // above stays within 1900 to 2033.
        snprintf(date, sizeof date, "%04d%02d%02d", 1 + (int)(rng_() % 9999), month, day);
        return date;
      case 8:
        snprintf(date, sizeof date, "%04d%02d%02d%02d%02d%02d", 1900 + (int)(rng_() % 400), month, day,
                 (int)(rng_() % 24), (int)(rng_() % 60), (int)(rng_() % 60));
        return date;
      case 9: return rng_() % 3 == 0 ? "" : word(1 + rng_() % 100);
      case 12: return rng_() % 3 == 0 ? "" : compressible(50 + rng_() % 3000);
      default: (void)type; return word(1 + rng_() % 30);
    }
  }
  std::vector<std::string> values() {
    std::vector<std::string> v;
    for (int f = 0; f < kCount; f++) v.push_back(value(f));
    return v;
  }
  // Sets the image's bound values (every field unless fields is given).
  void set(C_RECORD_IMAGE* img, const std::vector<std::string>& v, bool insert) {
    std::vector<const char*> p;
    std::vector<int32_t> n;
    for (int i = 0; i < img->bound_count; i++) {
      // v is a full row indexed by field number, while the value arrays follow the binding order,
      // so a merge that binds fields 2 and 5 takes v[2] and v[5]. The arrays point into v, which
      // the callers keep alive until the write has returned.
      const std::string& s = v[img->bound[i]];
      p.push_back(s.data());
      n.push_back((int32_t)s.size());
    }
    int r = insert ? trec_set_insert_values(img, msg_, p.data(), n.data(), 1, 1)
                   : trec_set_update_values(img, msg_, p.data(), n.data(), 1, 1);
    // A failed ASSERT leaves just this helper, not its caller; the step loop asks
    // HasFatalFailure() to stop the test.
    ASSERT_EQ(r, 0) << msg_;
  }
  void bind_all(C_RECORD_IMAGE* img) {
    int bound = 0;
    ASSERT_EQ(trec_bind_fields_text(img, msg_, "*", &bound), 0) << msg_;
  }

  void store() {
    C_RECORD_IMAGE* img = image_->get();
    bind_all(img);
    std::vector<std::string> v = values();
    set(img, v, true);
    int32_t rowid = -1;
    ASSERT_EQ(trio_store_record_locked(session_, table_, img, 0, &rowid), 0) << msg_;
    // The map keeps trashed and wiped rowids too, so a store that reuses an earlier rowid fails
    // here.
    ASSERT_EQ(model_.count(rowid), 0u) << rowid;
    model_[rowid] = Row{v, kLive};
  }
  int32_t pick(State state) {
    std::vector<int32_t> ids;
    for (auto& [id, row] : model_)
      if (row.state == state) ids.push_back(id);
    return ids.empty() ? -1 : ids[rng_() % ids.size()];
  }
  void replace() {
    int32_t id = pick(kLive);
    if (id < 0) return;
    Image old(schema(), codec_.get());
    ASSERT_EQ(trio_load_record(session_, table_, old.get(), id), 0) << msg_;
    int32_t lengths[MAX_N_FIELD];
    // Taken before the replace, since the old record's lengths cannot be read afterwards. They are
    // passed by field number.
    for (int f = 0; f < kCount; f++) lengths[f] = trec_stored_length(old.get(), f);
    C_RECORD_IMAGE* img = image_->get();
    bind_all(img);
    std::vector<std::string> v = values();
    set(img, v, true);
    ASSERT_EQ(trio_replace_record_locked(session_, table_, id, img, lengths), 0) << msg_;
    model_[id].values = v;
  }
  void merge() {
    int32_t id = pick(kLive);
    if (id < 0) return;
    std::vector<const char*> names;
    // Starts as a copy of the whole expected row, so fields left out of the merge must come back
    // unchanged.
    std::vector<std::string> v = model_[id].values;
    for (int f = 0; f < kCount; f++)
      if (rng_() % 3 == 0) {
        names.push_back(kFields[f].name);
        v[f] = value(f);
      }
    if (names.empty()) return;
    Image fresh(schema(), codec_.get());
    ASSERT_EQ(trec_bind_fields(fresh.get(), msg_, names.data(), (int)names.size()), 0) << msg_;
    set(fresh.get(), v, false);
    Image old(schema(), codec_.get());
    ASSERT_EQ(trio_update_record(session_, table_, old.get(), fresh.get(), id), 0) << msg_;
    model_[id].values = v;
  }
  void remove() {
    if (rng_() % 4 == 0) {  // the trash box emptied of one record
      int32_t id = pick(kTrashed);
      if (id < 0) return;
      // Content first, trash box entry second: the other way round, the record would for a moment
      // be out of the trash box and still readable.
      ASSERT_EQ(WipeOutACLOB(table_, session_, id), 0) << msg_;
      ASSERT_EQ(tbox_remove(sfile_get_trash_box(table_), session_, id), 0) << msg_;
      model_[id].state = kWiped;
      return;
    }
    int32_t id = pick(kLive);
    if (id < 0) return;
    ASSERT_EQ(tbox_put(sfile_get_trash_box(table_), session_, id), 0) << msg_;
    model_[id].state = kTrashed;
  }
  // One record checked: its state, its whole record and one field from
  // storage.
  void check(int32_t id) {
    SCOPED_TRACE("rowid " + std::to_string(id));
    auto it = model_.find(id);
    Image img(schema(), codec_.get());
    int r = trio_load_record(session_, table_, img.get(), id);
    if (it == model_.end() || it->second.state == kWiped) {
      EXPECT_LT(r, 0);
      const char* v = nullptr;
      int32_t n = 0;
      int lang = 0, cs = 0;
      int s = trio_read_stored_field(session_, table_, img.get(), id, 1, &v, &n, &lang, &cs);
      // A rowid that was never stored gives 1, one whose record was wiped gives -1.
      EXPECT_EQ(s, it == model_.end() ? 1 : -1) << msg_;
      return;
    }
    ASSERT_EQ(r, 0) << msg_;
    for (int f = 0; f < kCount; f++) EXPECT_EQ(trec_test_value(img.get(), msg_, f), it->second.values[f]) << f;
    int f = (int)(rng_() % kCount);
    Image one(schema(), codec_.get());
    const char* v = nullptr;
    int32_t n = 0;
    int lang = 0, cs = 0;
    ASSERT_EQ(trio_read_stored_field(session_, table_, one.get(), id, f, &v, &n, &lang, &cs), 0) << msg_;
    EXPECT_EQ(std::string(v, (size_t)n), it->second.values[f]);
  }
  // Everything: every rowid, the meta values of every META field, the live
  // list.
  void check_all() {
    int32_t rows = 0;
    ASSERT_EQ(sfile_rowid_count(table_, session_, &rows), 0) << msg_;
    // Rowids count from 0 and wiped ones stay counted: a highest rowid of 41 means 42 rows.
    ASSERT_EQ(rows, model_.empty() ? 0 : model_.rbegin()->first + 1);
    for (int32_t id = 0; id < rows + 2; id++) check(id);
    std::vector<int32_t> live;
    for (auto& [id, row] : model_)
      if (row.state == kLive) live.push_back(id);
    std::vector<int32_t> ids(rows + 1);
    int count = 0;
    int32_t position = 0, total = 0;
    ASSERT_EQ(ftbl_list_live_records(session_, table_, ids.data(), rows + 1, &count, &position, &total), 0) << msg_;
    ids.resize(count);
    EXPECT_EQ(ids, live);
    // Fields 2 to 8 are the META ones in kFields; keep these bounds in step with that list.
    for (int f = 2; f <= 8; f++) {
      const T_FIELD_INFO& fi = schema()->fields[f];
      for (auto& [id, row] : model_) {
        if (row.state == kWiped) continue;
        uint8_t got[8];
        int32_t bytes = 0, width = 0;
        ASSERT_EQ(trio_read_meta_values(session_, table_, f, id, got, sizeof got, &bytes, &width), 0) << msg_;
        // A null in field big is expected as its type's default. The conditional yields a
        // temporary string, whose life the reference extends to the end of the loop body.
        const std::string& t = row.values[f].empty() ? std::string(fval_default_value(fi.type.flags)) : row.values[f];
        uint8_t want[8];
        int w = 0;
        ASSERT_EQ(fval_text_to_fixed(msg_, fi.type.flags, t.data(), (int)t.size(), want, 8, &w), 0) << msg_;
        ASSERT_EQ(width, w);
        EXPECT_EQ(memcmp(got, want, (size_t)w), 0) << fi.name << " of " << id;
      }
    }
  }

  ZipCodec codec_;
  std::unique_ptr<Image> image_;
  // Ordered, so rbegin() is the highest rowid and a walk yields the live rowids in rising order.
  std::map<int32_t, Row> model_;
  std::mt19937_64 rng_{20261215};
};

TEST_F(RecordModel, RandomOperationsMatchTheModelAndOutliveAReopen) {
  for (int step = 1; step <= 10000; step++) {
    // Shares out of 100: 35 stores, 15 replaces, 10 merges, 15 removals and 25 checks. An empty
    // model forces a store, which also keeps the rbegin() below valid.
    int op = (int)(rng_() % 100);
    if (op < 35 || model_.empty())
      store();
    else if (op < 50)
      replace();
    else if (op < 60)
      merge();
    else if (op < 75)
      remove();
    else
      check((int32_t)(rng_() % (model_.rbegin()->first + 3)));
    if (HasFatalFailure()) return;
    if (step % 1000 == 0) {
      SCOPED_TRACE("step " + std::to_string(step));
      check_all();
      if (HasFatalFailure()) return;
    }
  }
  close();
  reopen();
  open();
  check_all();
}

}  // namespace
