// A table of 10,000 records with one field of each orderable type, built
// once per test suite that uses it (SortModelTable::get), and the model of its values
// from which orders and groups are predicted without the kernel.
//
// Fields (all indexed but `n`): g INT8 with four values (large tie groups),
// i8, i16, i32, i64, d DATE, dl DATE LONG, t TIME, s STRING of 300 values,
// u STRING UNIQUE (one key per record), tags STRING LIST, body TEXT, m
// INT32 META, n STRING without an index. Values are drawn from a fixed
// seed, numbers over their whole unsigned range, dates and times valid
// (DATE LONG orders by its day number, which follows the digits then).
#ifndef TESTS_SRC_TS_TS_SORT_MODEL_TABLE_H
#define TESTS_SRC_TS_TS_SORT_MODEL_TABLE_H

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-tins.h"
#include "tests/src-ts/ts-record_table_fixture.h"

class SortModelTable : public RecordTable {
 public:
  static constexpr int kRows = 10000;
  // How the model compares a field's values: unsigned numbers, or bytes
  // (dates and times are fixed-width digit texts, so bytes order them).
  enum Kind { kNumber, kBytes };
  struct Column {
    const char* name;
    const char* type;
    Kind kind;
    bool indexed;
  };
  static const std::vector<Column>& columns() {
    static const std::vector<Column> c = {
        {"g", "INT8", kNumber, true},          {"i8", "INT8", kNumber, true},
        {"i16", "INT16", kNumber, true},       {"i32", "INT32", kNumber, true},
        {"i64", "INT64", kNumber, true},       {"d", "DATE", kBytes, true},
        {"dl", "DATE LONG", kBytes, true},     {"t", "TIME", kBytes, true},
        {"s", "STRING", kBytes, true},         {"u", "STRING UNIQUE", kBytes, true},
        {"tags", "STRING LIST", kBytes, true}, {"body", "TEXT", kBytes, true},
        {"m", "INT32 META", kNumber, true},    {"n", "STRING", kBytes, false},
    };
    return c;
  }
  static int field(const char* name) {
    for (size_t i = 0; i < columns().size(); i++)
      if (columns()[i].name == std::string(name)) return (int)i;
    return -1;
  }

  // The one table of the program; built on first use, dropped by the suite
  // that uses it when its tests end (drop).
  static SortModelTable* get() {
    SortModelTable*& t = instance();
    if (t == nullptr) {
      t = new SortModelTable();
      t->build();
    }
    return t;
  }
  static void drop() {
    SortModelTable*& t = instance();
    if (t == nullptr) return;
    t->TearDown();
    delete t;
    t = nullptr;
  }

  void TestBody() override {}
  int session() const { return session_; }
  C_STORAGE_FILE* table() const { return table_; }
  char* msg() { return msg_; }
  const std::string& value(int32_t rowid, int f) const { return values_[(size_t)rowid][(size_t)f]; }

  // -1, 0, 1: field f of a against b by the model.
  int compare(int f, int32_t a, int32_t b) const {
    const std::string &x = value(a, f), &y = value(b, f);
    if (columns()[(size_t)f].kind == kNumber) {
      uint64_t p = std::stoull(x), q = std::stoull(y);
      return p < q ? -1 : p > q ? 1 : 0;
    }
    int c = x.compare(y);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // The list ordered by the keys (descending flags), equal keys by rowid.
  std::vector<int32_t> ordered(std::vector<int32_t> ids, const std::vector<int32_t>& fields,
                               const std::vector<int32_t>& desc) const {
    std::stable_sort(ids.begin(), ids.end(), [&](int32_t a, int32_t b) {
      for (size_t k = 0; k < fields.size(); k++) {
        int c = compare(fields[k], a, b);
        if (c != 0) return desc[k] ? c > 0 : c < 0;
      }
      return a < b;
    });
    return ids;
  }
  std::vector<int32_t> all_rowids() const {
    std::vector<int32_t> v(kRows);
    for (int i = 0; i < kRows; i++) v[(size_t)i] = i;
    return v;
  }

 private:
  static SortModelTable*& instance() {
    static SortModelTable* t = nullptr;
    return t;
  }
  SortModelTable() {
    cache_kb_ = 65536;  // the whole table stays in the cache while it is built
    SetUp();
  }
  static std::string digits(uint64_t v, int width) {
    char b[32];
    snprintf(b, sizeof b, "%0*llu", width, (unsigned long long)v);
    return b;
  }
  void build() {
    std::vector<FieldDef> defs;
    std::vector<std::string> indexed;
    for (const Column& c : columns()) {
      defs.push_back({c.name, c.type});
      if (c.indexed) indexed.push_back(c.name);
    }
    make(defs, indexed);
    std::mt19937_64 rnd(20261216);
    values_.resize(kRows);
    for (int i = 0; i < kRows; i++) {
      auto r = [&](uint64_t n) { return n == 0 ? rnd() : rnd() % n; };
      std::vector<std::string> v = {
          std::to_string(r(4)),
          std::to_string(r(256)),
          std::to_string(r(65536)),
          std::to_string(r(1ull << 32)),
          std::to_string(r(0)),
          digits(1900 + r(134), 4) + digits(1 + r(12), 2) + digits(1 + r(28), 2),
          digits(r(10000), 4) + digits(1 + r(12), 2) + digits(1 + r(31), 2),
          digits(1900 + r(300), 4) + digits(1 + r(12), 2) + digits(1 + r(28), 2) + digits(r(24), 2) +
              digits(r(60), 2) + digits(r(60), 2),
          "k" + digits(r(300), 3),
          "u" + digits((uint64_t)(i * 7919) % kRows, 5),
          "t" + std::to_string(r(5)) + ",t" + std::to_string(5 + r(5)),
          "w" + std::to_string(r(50)) + " body " + std::to_string(r(9)),
          std::to_string(r(1ull << 32)),
          "n" + std::to_string(r(1000)),
      };
      store(v, i);
      values_[(size_t)i] = v;
    }
    // One batch build posts every field's terms: far quicker than posting
    // each record's terms as it is stored.
    ASSERT_EQ(tins_batch_build_index(session_, table_, "*"), 0) << msg_;
  }
  void store(const std::vector<std::string>& v, int32_t want) {
    std::vector<const char*> p;
    std::vector<int32_t> n;
    for (const std::string& x : v) {
      p.push_back(x.data());
      n.push_back((int32_t)x.size());
    }
    int bound = 0;
    int32_t rowid = -1;
    ASSERT_EQ(trec_bind_fields_text(img(), msg_, "*", &bound), 0) << msg_;
    ASSERT_EQ(trec_set_insert_values(img(), msg_, p.data(), n.data(), 1, 1), 0) << msg_;
    ASSERT_EQ(trio_store_record_locked(session_, table_, img(), 0, &rowid), 0) << msg_;
    ASSERT_EQ(rowid, want);
  }
  std::vector<std::vector<std::string>> values_;
};

#endif
