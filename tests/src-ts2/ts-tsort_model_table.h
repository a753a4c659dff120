// One table of 10,000 records with a field of every key form (the four
// numbers, DATE, DATE LONG, TIME, a STRING with empty values and a TEXT),
// stored without indexing once per test program (with an explicit index
// "sx" over the STRING field), and its model: the value
// texts of every record. Values are drawn from small ranges and a small
// alphabet (with a two-byte character) so that equal values, shared
// prefixes and suffixes, and wildcard patterns all have matches.
//
// Calls on the table run inside a table frame (ModelTable::Call), so the
// workers' messages land in msg().
#ifndef TESTS_SRC_TS2_TS_TSORT_MODEL_TABLE_H
#define TESTS_SRC_TS2_TS_TSORT_MODEL_TABLE_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts/ts-api-table.h"
#include "tests/tqv-test-scratch.h"

struct ModelField {
  const char* name;
  const char* type;
};

inline const std::vector<ModelField>& model_fields() {
  static const std::vector<ModelField> f = {
      {"i8", "INT8"},   {"i16", "INT16"},     {"i32", "INT32 META"}, {"i64", "INT64"},     {"d", "DATE"},
      {"dl", "DATE LONG"}, {"t", "TIME"},     {"s", "STRING NULL"},  {"tx", "TEXT"},
  };
  return f;
}
enum { MF_I8, MF_I16, MF_I32, MF_I64, MF_DATE, MF_DATE_LONG, MF_TIME, MF_STRING, MF_TEXT, MF_COUNT };

class ModelTable {
 public:
  static constexpr int kRecords = 10000;

  // Builds the folder, the kernel, the volume and the table once, with
  // records records (tests of single conditions need only a few).
  static void Build(int records = kRecords) {
    ASSERT_TRUE(scratch_.make("tsort"));
    dir_ = scratch_.path();
    mkdir((dir_ + "/v").c_str(), 0700);
    mkdir((dir_ + "/l").c_str(), 0700);
    write(dir_ + "/docs.rc", "VOLUME_DEVICE = \"" + dir_ + "/v\"\nLOG_DEVICE = \"" + dir_ + "/l\"\n");
    log_ = dir_ + "/kernel.log";
    write(dir_ + "/sys.rc", "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\n");
    char* m = msg();
    ASSERT_EQ(ts_sys_initialize(m, (dir_ + "/sys.rc").c_str()), 0) << m;
    char volume_name[] = "DOCS";
    ASSERT_EQ(ts_sys_create_volume(m, volume_name, 0), 0) << m;
    ASSERT_EQ(ts_session_connect(m, &session_), 0) << m;
    ASSERT_EQ(ts_volume_open(m, session_, volume_name, 0, &volume_), 0) << m;
    ASSERT_EQ(ts_volume_bot(m, volume_, 1, 0, 0), 0) << m;
    std::vector<char*> names, types;
    for (const ModelField& f : model_fields()) {
      names.push_back((char*)f.name);
      types.push_back((char*)f.type);
    }
    char table_name[] = "M";
    ASSERT_EQ(ts_volume_create_table(m, volume_, table_name, names.data(), types.data(), MF_COUNT, nullptr, 0), 0)
        << m;
    int fields = 0;
    ASSERT_EQ(ts_table_open(m, volume_, table_name, &table_, &fields), 0) << m;
    // An explicit index over the STRING field, for lookups by index name.
    char index_name[] = "sx";
    char* members[] = {(char*)"s"};
    ASSERT_EQ(ts_table_create_index(m, table_, index_name, members, 1), 0) << m;
    std::mt19937 rng(20261216);
    values_.resize(records);
    for (int i = 0; i < records; i++) {
      std::vector<std::string>& v = values_[i];
      v.resize(MF_COUNT);
      v[MF_I8] = std::to_string(rng() % 256);
      v[MF_I16] = std::to_string(rng() % 2 ? rng() % 300 : rng() % 65536);
      v[MF_I32] = std::to_string(rng() % 2 ? rng() % 300 : rng());
      v[MF_I64] = std::to_string(rng() % 2 ? (uint64_t)(rng() % 300) : ((uint64_t)rng() << 32 | rng()));
      v[MF_DATE] = date(rng, 1900, 134);
      v[MF_DATE_LONG] = date(rng, 1000, 9000);
      v[MF_TIME] = date(rng, 1900, 300) + two(rng() % 24) + two(rng() % 60) + two(rng() % 60);
      v[MF_STRING] = rng() % 10 == 0 ? std::string() : word(rng);
      v[MF_TEXT] = word(rng) + word(rng);
      std::vector<char*> p;
      std::vector<int> len;
      for (std::string& s : v) {
        p.push_back(s.data());
        len.push_back((int)s.size());
      }
      ASSERT_EQ(ts_table_store_record(m, table_, p.data(), len.data(), 0, 0), 0) << m;
    }
    ASSERT_EQ(ts_volume_eot(m, volume_), 0) << m;
  }
  static void Destroy() {
    if (table_ >= 0) ts_table_close(msg(), table_);
    table_ = -1;
    ts_sys_finalize();
    scratch_.remove();
  }

  static char* msg() {
    static char m[1024];
    return m;
  }
  static const std::vector<std::string>& record(int i) { return values_[i]; }
  static const std::string& value(int i, int field) { return values_[i][field]; }
  static int records() { return (int)values_.size(); }
  static std::vector<int32_t> all_ids() {
    std::vector<int32_t> ids(values_.size());
    for (size_t i = 0; i < ids.size(); i++) ids[i] = (int32_t)i;
    return ids;
  }
  static std::string log_text() {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static int table_handle() { return table_; }
  static int volume_handle() { return volume_; }

  // Runs op(session, table) inside the table frame; its result.
  template <class Op>
  static int Call(Op op) {
    return CallHandle([&](int session, C_TABLE_HANDLE* h) { return op(session, h->table); });
  }
  // The same with the table handle: op(session, handle).
  template <class Op>
  static int CallHandle(Op op) {
    msg()[0] = 0;
    TsFrame f;
    int r = f.enter_table(msg(), table_, FRAME_REFUSE_VIEW);
    if (r < 0) return r;
    return f.finish(op(f.session(), f.table()), 0);
  }

 private:
  static void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  static std::string two(unsigned v) { return std::string(1, (char)('0' + v / 10)) + (char)('0' + v % 10); }
  static std::string date(std::mt19937& rng, int first_year, int years) {
    return std::to_string(first_year + (int)(rng() % years)) + two(1 + rng() % 12) + two(1 + rng() % 28);
  }
  // 1 to 5 characters of "a", "b", "c" and the two-byte CP949 character B0A1.
  static std::string word(std::mt19937& rng) {
    static const char* const chars[] = {"a", "b", "c", "\xB0\xA1"};
    std::string w;
    for (int n = 1 + (int)(rng() % 5); n > 0; n--) w += chars[rng() % 4];
    return w;
  }

  static inline TqvScratchDir scratch_;
  static inline std::string dir_, log_;
  static inline int session_ = -1, volume_ = -1, table_ = -1;
  static inline std::vector<std::vector<std::string>> values_;
};

#endif
