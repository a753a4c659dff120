// The grouped count's column over a fake engine: counted from runs of
// stored meta values, each distinct value printed once, it gives exactly
// the counts of the column read record by record, whatever the order,
// repeats and gaps of the ids, when runs cannot be read, and when a value
// cannot be printed.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/hz-handle.h"
#include "indexer/hz-items.h"
#include "indexer/iz-log.h"
#include "indexer/ts-engine.h"

namespace {

struct Fake {
  char* message = nullptr;
  int records = 0;        // rowids 0 .. records-1 hold values
  bool runs = true;       // false: a read of more than one record fails
  uint64_t badValue = 0;  // printing it fails (0: none fails)
  int reads = 0, prints = 0;
};
Fake* fake = nullptr;

T_VRXC_SESSION* const kSession = reinterpret_cast<T_VRXC_SESSION*>(0x10);
T_VRXC_VOLUME* const kVolume = reinterpret_cast<T_VRXC_VOLUME*>(0x20);
T_VRXC_TABLE* const kTable = reinterpret_cast<T_VRXC_TABLE*>(0x30);

int fail(const char* text) {
  snprintf(fake->message, VRXC_ERROR_BUFFER_SIZE, "%s", text);
  return -1;
}

int widthOf(const char* field) { return strcmp(field, "TIME") == 0 ? 8 : 4; }

// Five times over three years, and four extension codes, one of them 0
// (no extension): few distinct values, as in a real category.
uint64_t valueOf(const char* field, int rowId) {
  static const uint64_t kTimes[] = {20070301101010ull, 20070315000000ull, 20061201000000ull, 20060101000000ull,
                                    20050101000000ull};
  static const uint64_t kCodes[] = {0x545854, 0x464450, 0x505748, 0};
  return widthOf(field) == 8 ? kTimes[(rowId * 7 + rowId / 3) % 5] : kCodes[(rowId * 3 + rowId / 5) % 4];
}

const TsEngineCalls kFake = [] {
  TsEngineCalls c = {};
  c.connect = [](char*, T_VRXC_LINK*, T_VRXC_SESSION** s) { *s = kSession; return 0; };
  c.bindMessage = [](T_VRXC_SESSION*, char* buffer) { fake->message = buffer; return 0; };
  c.disconnect = [](T_VRXC_SESSION*) { return 0; };
  c.openVolume = [](T_VRXC_SESSION*, const char*, int, T_VRXC_VOLUME** v) { *v = kVolume; return 0; };
  c.closeVolume = [](T_VRXC_VOLUME*) { return 0; };
  c.openTable = [](T_VRXC_VOLUME*, const char*, T_VRXC_TABLE** t) { *t = kTable; return 0; };
  c.closeTable = [](T_VRXC_TABLE*) { return 0; };
  c.loadMetaField = [](T_VRXC_TABLE*, const char*) { return 0; };
  c.readMetaField = [](T_VRXC_TABLE*, const char* name, int first, int count, void* buffer, int size, int* bytes,
                       int* width) {
    ++fake->reads;
    if (count > 1 && !fake->runs) return fail("range reads refused.");
    const int w = widthOf(name);
    if (first < 0 || count < 0 || first + count > fake->records) return fail("rowid out of range.");
    if (count * w > size) return fail("buffer too small.");
    for (int i = 0; i < count; ++i) {
      uint64_t v = valueOf(name, first + i);
      memcpy(static_cast<char*>(buffer) + i * w, &v, static_cast<size_t>(w));
    }
    *bytes = count * w;
    *width = w;
    return 0;
  };
  c.printMetaValue = [](T_VRXC_TABLE*, const char* name, void* value, char* text) {
    ++fake->prints;
    uint64_t v = 0;
    memcpy(&v, value, static_cast<size_t>(widthOf(name)));
    if (fake->badValue != 0 && v == fake->badValue) return fail("value cannot be printed.");
    snprintf(text, 24, "%llu", static_cast<unsigned long long>(v));
    return 0;
  };
  return c;
}();

class CountColumn : public ::testing::Test {
 protected:
  void SetUp() override {
    useLog = false;
    fake = &f_;
    tsSetEngineCalls(&kFake);
    setEngineLinkForTests(reinterpret_cast<T_VRXC_LINK*>(0x1));
    table_ = h_.tables.GetTable(HWZI_VOLUME_FILE, HWZI_TABLE_DOC);
    ASSERT_NE(table_, nullptr) << h_.tables.GetErrorText();
  }
  void TearDown() override {
    h_.tables.CloseAll();
    setEngineLinkForTests(nullptr);
    tsSetEngineCalls(nullptr);
    fake = nullptr;
  }
  // The column read record by record, counted: what the count must equal.
  int byRecord(const std::vector<int>& ids, const char* field, int prefix, std::map<std::string, int>* out) {
    std::vector<char*> column(ids.size() + 1);
    if (hzReadColumn(err_, &h_, table_, static_cast<int>(ids.size()), ids.data(), field, column.data()) != 0)
      return 1;
    out->clear();
    for (size_t i = 0; i < ids.size(); ++i) {
      std::string v = column[i];
      (*out)[prefix > 0 ? v.substr(0, static_cast<size_t>(prefix)) : v]++;
    }
    return 0;
  }
  int counted(const std::vector<int>& ids, const char* field, int prefix, std::map<std::string, int>* out) {
    return hzCountColumn(err_, &h_, table_, static_cast<int>(ids.size()), ids.data(), field, prefix, out);
  }

  Fake f_;
  HwziHandle h_;
  TS_Manager* table_ = nullptr;
  char err_[VRXC_ERROR_BUFFER_SIZE] = "";
};

std::vector<int> range(int from, int to, int step) {
  std::vector<int> ids;
  for (int i = from; i < to; i += step) ids.push_back(i);
  return ids;
}

TEST_F(CountColumn, RunsGiveTheCountsOfTheColumnReadRecordByRecord) {
  f_.records = 20000;
  std::vector<int> shuffled = range(0, 20000, 1);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  shuffled.insert(shuffled.end(), {5, 5, 19999, 0});
  std::vector<int> gaps = range(3, 20000, 4999);  // each id a run of its own
  std::vector<int> edges = {4095, 4096, 4097, 8191, 8192, 0, 12288, 12287};
  const struct {
    const char* name;
    std::vector<int> ids;
  } sets[] = {{"every record shuffled, with repeats", shuffled},
              {"far apart", gaps},
              {"around run edges", edges},
              {"every third", range(1, 20000, 3)},
              {"none", {}}};
  const struct {
    const char* field;
    int prefix;
  } fields[] = {{"TIME", 6}, {"TIME", 4}, {"TIME", 0}, {"EXT_INT", 0}};
  for (const auto& s : sets)
    for (const auto& f : fields) {
      std::map<std::string, int> want, got;
      ASSERT_EQ(byRecord(s.ids, f.field, f.prefix, &want), 0) << err_;
      f_.reads = f_.prints = 0;
      ASSERT_EQ(counted(s.ids, f.field, f.prefix, &got), 0) << err_;
      EXPECT_EQ(got, want) << s.name << " " << f.field << " " << f.prefix;
      // A kernel call per run of up to 4096 records and a print per
      // distinct value, not two calls per record.
      EXPECT_LE(f_.reads, 5) << s.name;
      EXPECT_LE(f_.prints, 5) << s.name;
    }
}

TEST_F(CountColumn, RunsThatCannotBeReadAreReadRecordByRecord) {
  f_.records = 3000;
  f_.runs = false;
  std::vector<int> ids = range(0, 3000, 2);
  for (const char* field : {"TIME", "EXT_INT"}) {
    std::map<std::string, int> want, got;
    ASSERT_EQ(byRecord(ids, field, 6, &want), 0) << err_;
    ASSERT_EQ(counted(ids, field, 6, &got), 0) << err_;
    EXPECT_EQ(got, want) << field;
  }
}

// A value that cannot be printed is an empty text for each of its records,
// and six such records fail the count as they fail the column, with the
// engine's text.
TEST_F(CountColumn, AValueThatCannotBePrintedCountsAsTheColumnCountsIt) {
  f_.records = 20000;
  f_.badValue = 20050101000000ull;
  std::vector<int> few, many = range(0, 200, 1);
  int bad = 0, good = 0;
  for (int r = 0; r < 20000 && (bad < 5 || good < 3); ++r) {
    bool isBad = valueOf("TIME", r) == f_.badValue;
    if (isBad ? bad++ < 5 : good++ < 3) few.push_back(r);
  }
  std::map<std::string, int> want, got;
  ASSERT_EQ(byRecord(few, "TIME", 6, &want), 0) << err_;
  ASSERT_EQ(counted(few, "TIME", 6, &got), 0) << err_;
  EXPECT_EQ(got, want);
  EXPECT_EQ(got[""], 5);
  EXPECT_EQ(byRecord(many, "TIME", 6, &want), 1);
  std::string columnText = err_;
  err_[0] = '\0';
  EXPECT_EQ(counted(many, "TIME", 6, &got), 1);
  EXPECT_EQ(std::string(err_), columnText);
  EXPECT_NE(columnText.find("cannot be printed"), std::string::npos) << columnText;
}

}  // namespace
