// Counts, sizes, field lists and table ids from a caller are checked
// before anything is bound or allocated: each refusal names its reason,
// which no engine answer could give, so the engine under these tests is
// the fake pipeline's (no link at all).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/indexer/hz-fixture.h"

namespace {

using Refusals = FakeEngineHandle;

TEST_F(Refusals, WildSizesAreRefusedBeforeAnythingIsAllocated) {
  std::string many;
  for (int i = 0; i < 65; ++i) many += "TITLE ";
  std::string sixtyFour = many.substr(6);
  std::vector<char*> values(70, nullptr);
  std::vector<int> lengths(70, 0);
  std::vector<int> sizes(70, 0);
  int ids[1] = {0}, filled = 0, total = 0;
  unsigned int ranks[1] = {};
  char terms[16];
  auto check = [&](const char* name, int result, const char* text) {
    SCOPED_TRACE(name);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(std::string(err_).rfind(text, 0), 0u) << err_;
  };
  check("65 names to read", HWZI_GetByID(err_, handle_, 0, 0, 0, many.c_str(), values.data(), lengths.data()),
        "too many fields (65, at most 64)");
  check("65 names to write", HWZI_UpdateItemByID(err_, handle_, 0, 0, 0, many.c_str(), values.data(), lengths.data()),
        "too many fields");
  check("64 names and KEY",
        HWZI_SetItemByKey(err_, handle_, 0, 0, "/k", sixtyFour.c_str(), values.data(), lengths.data()),
        "too many fields (64, at most 63)");
  check("65 highlight fields", HWZI_SetHighlightSchemeField(err_, handle_, 0, 0, many.c_str(), sizes.data()),
        "too many fields");
  for (int table : {64, -1}) {
    check("highlight table id", HWZI_SetHighlightSchemeKeyword(err_, handle_, 0, table, "a", "<", ">"),
          "no such table ID");
    check("highlight table id", HWZI_SetHighlightSchemeField(err_, handle_, 0, table, "BODY", sizes.data()),
          "no such table ID");
  }
  int wild[] = {INT_MAX};
  check("field size", HWZI_SetHighlightSchemeField(err_, handle_, 0, 0, "BODY", wild), "field size out of range");
  wild[0] = -1;
  check("negative field size", HWZI_SetHighlightSchemeField(err_, handle_, 0, 0, "BODY", wild),
        "field size out of range");
  for (int count : {-1, INT_MAX, HWZI_MAX_COUNT + 1}) {
    check("hit count", HWZI_SubmitQuery(err_, handle_, 0, 0, ids, ranks, &filled, &total, terms, 16, 0, count, "", ""),
          "count out of range");
    check("column count", HWZI_GetFieldColumnByIDs(err_, handle_, 0, 0, count, ids, "TITLE", values.data()),
          "count out of range");
  }
  check("start", HWZI_SubmitQuery(err_, handle_, 0, 0, ids, ranks, &filled, &total, terms, 16, -1, 1, "", ""),
        "start out of range");
  for (int capacity : {-1, HWZI_MAX_HIGHLIGHT + 1})
    check("capacity",
          HWZI_SubmitQuery2(err_, handle_, 0, 0, ids, ranks, &filled, &total, terms, capacity, 0, 1, 0, 0, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, "report", nullptr),
          "highlight capacity out of range");
  // Without an error buffer the refusal still happens, and nothing is
  // written through a null pointer.
  EXPECT_EQ(HWZI_GetByID(nullptr, handle_, 0, 0, 0, many.c_str(), values.data(), lengths.data()), 1);
  EXPECT_EQ(HWZI_SetItemByKey(nullptr, handle_, 0, 0, nullptr, "TITLE", values.data(), lengths.data()), 1);
}

}  // namespace
