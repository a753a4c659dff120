// The fake indexing engine that the page tests of every package search:
// each condition of the query as the engine defines it, totals and paging,
// highlight markers, vanished items and injected failures.
#include <gtest/gtest.h>

#include "webserver/pages/testing/fake-index-client.h"

namespace {

// Runs queries, field reads and handle calls against a fresh in-memory index of four records, all
// in volume 0, table 0. SetUp fills the index and opens the handle that every call passes on, and
// ids() turns a query into the list of hit ids. The expected lists depend on the titles, bodies,
// keys and times given in SetUp, so changing a record there shifts results in several tests. SIZE
// is derived from the id, ten times its value.
FakeIndexRecord doc(int32_t id, const char* title, const char* body, const char* key,
                    const char* ext, const char* time, const char* type = "") {
  FakeIndexRecord r;
  r.volume = 0;
  r.table = 0;
  r.id = id;
  r.fields = {{"TITLE", title}, {"BODY", body}, {"KEY", key}, {"EXT", ext},
              {"TIME", time},   {"FILE_TYPE", type}, {"SIZE", std::to_string(id * 10)}};
  return r;
}

class FakeIndex : public ::testing::Test {
 protected:
  FakeIndexClient index;
  IndexHandle h = INDEX_NO_HANDLE;
  // Shared by the calls of a test: a failing call leaves its message here, which the tests read
  // straight afterwards.
  char errbuf[INDEX_ERRBUF_SIZE] = "";
  void SetUp() override {
    index.addRecord(doc(1, "budget plan", "money for 2026", "/home/u/docs/plan.hwp", "hwp", "20261201093000"));
    index.addRecord(doc(2, "trip notes", "budget of the trip", "/home/u/docs/trip.txt", "txt", "20261130120000"));
    index.addRecord(doc(3, "song", "budget song", "/home/u/music/a.mp3", "mp3", "20250101000000", "2"));
    index.addRecord(doc(4, "plan b", "nothing", "/home/u/docsx/b.pdf", "pdf", "20261215235959"));
    ASSERT_EQ(index.createHandle(errbuf, &h), 0);
  }
  // Uses EXPECT, so a failed submit is reported with the engine's message and the test goes on
  // with whatever hits it has. Pass total only when the count before paging matters.
  std::vector<int32_t> ids(const IndexQuery2& q, int32_t* total = nullptr) {
    IndexHits hits;
    EXPECT_EQ(index.submitQuery2(errbuf, h, q, &hits), 0) << errbuf;
    if (total) *total = hits.total;
    return hits.ids;
  }
};

TEST_F(FakeIndex, EachConditionOfTheQuery) {
  struct Case {
    const char* what;
    void (*set)(IndexQuery2&);
    std::vector<int32_t> ids;
  } cases[] = {
      {"all", [](IndexQuery2&) {}, {1, 2, 3, 4}},
      {"words in title first", [](IndexQuery2& q) { q.words = "budget"; }, {1, 2, 3}},
      {"title only", [](IndexQuery2& q) { q.titleOnly = 1, q.words = "budget"; }, {1}},
      {"all words", [](IndexQuery2& q) { q.words = "budget trip"; }, {2}},
      {"excluded", [](IndexQuery2& q) { q.words = "budget", q.excludeWords = "song"; }, {1, 2}},
      {"media type", [](IndexQuery2& q) { q.mediaType = "2"; }, {3}},
      {"extensions", [](IndexQuery2& q) { q.extensions = "txt, PDF|x"; }, {2, 4}},
      {"folder below, not a prefix of a name", [](IndexQuery2& q) { q.folders = "/home/u/docs/"; }, {1, 2}},
      {"dates inclusive", [](IndexQuery2& q) { q.startDate = "20261130", q.endDate = "20261215"; }, {1, 2, 4}},
      {"sort descending", [](IndexQuery2& q) { q.sortField = "TIME", q.descending = 1; }, {4, 1, 2, 3}},
  };
  // A new query for each case keeps one case's conditions out of the next. The limit of 10 is
  // above the four records, so no expected list is cut short.
  for (const Case& c : cases) {
    IndexQuery2 q;
    q.maxHits = 10;
    c.set(q);
    EXPECT_EQ(ids(q), c.ids) << c.what;
  }
  IndexQuery2 page;
  // firstHit counts from zero: skipping one of 1, 2, 3, 4 and taking two gives 2 and 3, while
  // total still reports all four matches.
  page.firstHit = 1;
  page.maxHits = 2;
  int32_t total = 0;
  EXPECT_EQ(ids(page, &total), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(total, 4);
}

TEST_F(FakeIndex, FieldsMarkersAndGoneItems) {
  ItemFieldValues v;
  ASSERT_EQ(index.setHighlightSchemeKeyword(errbuf, h, 0, "budget", "@@TQVHL_OP@@", "@@TQVHL_CL@@"), 0);
  // An unknown field name yields an empty value in its place, so values stay aligned with the
  // requested names.
  ASSERT_EQ(index.getByID(errbuf, h, 0, 0, 2, "TITLE BODY KEY NONE", &v), 0);
  EXPECT_EQ(v.values, (std::vector<std::string>{"trip notes", "@@TQVHL_OP@@budget@@TQVHL_CL@@ of the trip",
                                                "/home/u/docs/trip.txt", ""}));
  ASSERT_EQ(index.unsetHighlightScheme(errbuf, h, 0), 0);
  ASSERT_EQ(index.getByKey(errbuf, h, 0, 0, "/home/u/docs/plan.hwp", "BODY", &v), 0);
  EXPECT_EQ(v.values[0], "money for 2026");
  // A single read of a missing id fails with a message, whereas the column read below succeeds and
  // puts an empty string in that id's position.
  EXPECT_NE(index.getByID(errbuf, h, 0, 0, 99, "TITLE", &v), 0);
  EXPECT_NE(std::string(errbuf).find("null record"), std::string::npos);
  std::vector<std::string> column;
  ASSERT_EQ(index.getFieldColumnByIDs(errbuf, h, 0, 0, {3, 1, 99}, "SIZE", &column), 0);
  EXPECT_EQ(column, (std::vector<std::string>{"30", "10", ""}));
  int32_t count = 0;
  ASSERT_EQ(index.getItemCount(errbuf, h, 0, 0, &count), 0);
  EXPECT_EQ(count, 4);
}

TEST_F(FakeIndex, FailuresAndHandles) {
  index.failCall("submitQuery2", "no such table ID");
  IndexHits hits;
  EXPECT_EQ(index.submitQuery2(errbuf, h, IndexQuery2{}, &hits), 1);
  EXPECT_STREQ(errbuf, "no such table ID");
  // An empty message lifts the injected failure, so the same call succeeds again.
  index.failCall("submitQuery2", "");
  EXPECT_EQ(index.submitQuery2(errbuf, h, IndexQuery2{}, &hits), 0);
  EXPECT_EQ(index.destroyHandle(errbuf, h), 0);
  // The handle is gone by now, so the call has to fail before it needs the count pointer, which is
  // null here.
  EXPECT_EQ(index.getItemCount(errbuf, h, 0, 0, nullptr), 1);
  EXPECT_STREQ(errbuf, "not initialized");
  EXPECT_EQ(index.openHandles(), 0);
}

}  // namespace
