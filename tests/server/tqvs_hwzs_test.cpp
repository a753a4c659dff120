// TQV-S's index client against the real indexing socket server (with the
// socket tests' fake interface behind it): the calls of a results page come
// back over the socket as the interface answered them, texts with zero
// bytes keep their length, hwzs's long error texts reach the pages' buffer
// cut, and requests past the client's limits fail before anything is sent.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>

#include "indexer-client/hwzs.h"
#include "server/tqvs-hwzs.h"
#include "tests/indexer-socket/hs-fake.h"

namespace {

using namespace hsfake;

class HwzsClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok) << server.error;
    // The client finds the server as the product does: by the port setting.
    uint32_t port = (uint32_t)server.port;
    ASSERT_EQ(reg_set_value(nullptr, REG_HKLM, HS_INDEX_KEY, HS_PORT_VALUE, REG_DWORD, &port,
                            sizeof port),
              0);
    ASSERT_EQ(index.initialize(err, "ABCDEFGHIJK"), 0) << err;
    ASSERT_EQ(index.createHandle(err, &h), 0) << err;
  }
  void TearDown() override {
    if (h != INDEX_NO_HANDLE) index.destroyHandle(err, h);
    index.finalize(err);
    locked([](State& s) { return s.failText = ""; });
  }
  ServerScope server;
  HwzsIndex& index = hwzsIndex();
  IndexHandle h = INDEX_NO_HANDLE;
  char err[INDEX_ERRBUF_SIZE] = "";
};

TEST_F(HwzsClient, AResultsPageComesBackOverTheSocket) {
  ASSERT_EQ(index.unsetHighlightScheme(err, h, 1), 0) << err;
  ASSERT_EQ(index.setHighlightSchemeField(err, h, 1, "TITLE BODY", {0, 200}), 0) << err;
  ASSERT_EQ(index.setHighlightSchemeKeyword(err, h, 1, "alpha", "@@TQVHL_OP@@", "@@TQVHL_CL@@"), 0)
      << err;

  IndexFilterRecord filter{{"doc", "", "work"}};
  IndexQuery2 q;
  q.volume = 0;
  q.table = 1;
  q.maxHits = 20;
  q.titleOnly = 1;
  q.filter = &filter;
  q.words = "alpha";
  IndexHits hits;
  ASSERT_EQ(index.submitQuery2(err, h, q, &hits), 0) << err;
  EXPECT_EQ(hits.ids, (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(hits.second, (std::vector<int32_t>{900, 500}));
  EXPECT_EQ(hits.total, 2);
  EXPECT_EQ(hits.highlightWords, "alpha beta");
  EXPECT_EQ(locked([](State& s) { return s.lastConditions; }), "3|doc||work");
  EXPECT_TRUE(locked([](State& s) { return s.lastFlag; }));

  // The second page of the same query starts after the first hit.
  q.firstHit = 1;
  ASSERT_EQ(index.submitQuery2(err, h, q, &hits), 0) << err;
  EXPECT_EQ(hits.ids, (std::vector<int32_t>{1}));

  ASSERT_EQ(index.submitQuery(err, h, 0, 1, 0, 1, "BODY='alpha'", "", &hits), 0) << err;
  EXPECT_EQ(hits.ids, (std::vector<int32_t>{3}));
  EXPECT_EQ(hits.total, 2);
  EXPECT_EQ(hits.highlightWords, "");

  ItemFieldValues item;
  ASSERT_EQ(index.getByID(err, h, 0, 1, 2, "TITLE\tKEY  BODY", &item), 0) << err;
  EXPECT_EQ(item.values,
            (std::vector<std::string>{std::string("ten\0bytes!", 10), "/doc/two.txt", "beta"}));
  ASSERT_EQ(index.getByKey(err, h, 0, 1, "/doc/three.txt", "TITLE", &item), 0) << err;
  EXPECT_EQ(item.values, (std::vector<std::string>{"third"}));

  std::vector<std::string> column;
  ASSERT_EQ(index.getFieldColumnByIDs(err, h, 0, 1, {3, 1, 9}, "KEY", &column), 0) << err;
  EXPECT_EQ(column, (std::vector<std::string>{"/doc/three.txt", "/doc/one.txt", ""}));
  int32_t count = -1;
  ASSERT_EQ(index.getItemCount(err, h, 0, 1, &count), 0) << err;
  EXPECT_EQ(count, 3);

  // The handle given back is kept for the next page, its scheme to be
  // unset; finalize destroys it.
  int destroyed = state().destroyed, unset = state().schemesUnset;
  ASSERT_EQ(index.destroyHandle(err, h), 0) << err;
  h = INDEX_NO_HANDLE;
  EXPECT_EQ(state().destroyed, destroyed);
  EXPECT_EQ(state().schemesUnset, unset) << "the unset waits for the next page's first request";
  EXPECT_EQ(index.keptHandles(), 1);
  index.finalize(err);
  EXPECT_EQ(state().destroyed, destroyed + 1);
  EXPECT_EQ(index.keptHandles(), 0);
}

// A page's handle serves the pages after it: no new handle at the engine,
// no scheme of the page before it, no more kept than the limit; and a kept
// handle the engine no longer holds (the engine started again) is replaced
// on its first call, while one lost in the middle of a use fails that call
// and is not kept.
TEST_F(HwzsClient, HandlesGivenBackServeTheNextPages) {
  const int made = state().created;
  ASSERT_EQ(index.destroyHandle(err, h), 0) << err;
  int unset = state().schemesUnset;
  ASSERT_EQ(index.createHandle(err, &h), 0) << err;
  int32_t count = 0;
  ASSERT_EQ(index.getItemCount(err, h, 0, 1, &count), 0) << err;
  ASSERT_EQ(index.destroyHandle(err, h), 0) << err;
  EXPECT_EQ(state().created, made) << "the kept handle served";
  EXPECT_EQ(state().schemesUnset, unset) << "a use without a scheme unsets none";

  std::vector<IndexHandle> many(HWZS_INDEX_POOL_MAX + 1, INDEX_NO_HANDLE);
  for (IndexHandle& m : many) ASSERT_EQ(index.createHandle(err, &m), 0) << err;
  const int destroyed = state().destroyed;
  for (IndexHandle m : many) ASSERT_EQ(index.destroyHandle(err, m), 0) << err;
  EXPECT_EQ(index.keptHandles(), HWZS_INDEX_POOL_MAX);
  EXPECT_EQ(state().destroyed, destroyed + 1);

  // The engine starts again on its port: every handle it held is gone.
  auto restartEngine = [&] {
    DM_KillDaemon();
    char e[HS_ERROR_SIZE];
    ASSERT_EQ(DM_StartDaemon(e, server.port), 0) << e;
  };
  restartEngine();
  ASSERT_EQ(index.createHandle(err, &h), 0) << err;
  ASSERT_EQ(index.getItemCount(err, h, 0, 1, &count), 0) << err;
  EXPECT_EQ(count, 3);
  restartEngine();
  EXPECT_EQ(index.getItemCount(err, h, 0, 1, &count), 1);
  EXPECT_STREQ(err, HWZS_WRONG_HANDLE_TEXT);
  const int kept = index.keptHandles();
  ASSERT_EQ(index.destroyHandle(err, h), 0) << err;
  h = INDEX_NO_HANDLE;
  EXPECT_EQ(index.keptHandles(), kept) << "a lost handle is not kept";
}

// A handle given back takes its page's highlight scheme to nobody: the
// unset goes with the next page's first request (no round trip of its
// own when the handle is given back); and when that unset fails, the next
// page gets a new handle before its first answer is used.
TEST_F(HwzsClient, AKeptHandleCarriesNoSchemeOfThePageBefore) {
  std::string scheme;
  ASSERT_EQ(index.setHighlightSchemeKeyword(err, h, 1, "alpha", "<b>", "</b>"), 0) << err;
  ASSERT_EQ(index.getStatus(err, h, "SCHEME", &scheme), 0) << err;
  ASSERT_EQ(scheme, "alpha");
  const int unset = state().schemesUnset, made = state().created;
  ASSERT_EQ(index.destroyHandle(err, h), 0) << err;
  EXPECT_EQ(state().schemesUnset, unset) << "the unset waits for the next page";
  ASSERT_EQ(index.createHandle(err, &h), 0) << err;
  ASSERT_EQ(index.getStatus(err, h, "SCHEME", &scheme), 0) << err;
  EXPECT_EQ(scheme, "") << "the next page found the scheme of the page before";
  EXPECT_EQ(state().schemesUnset, unset + 1);
  EXPECT_EQ(state().created, made) << "the kept handle served";

  ASSERT_EQ(index.setHighlightSchemeKeyword(err, h, 1, "beta", "<b>", "</b>"), 0) << err;
  ASSERT_EQ(index.destroyHandle(err, h), 0) << err;
  locked([](State& s) { return s.unsetFailText = "cannot unset"; });
  ASSERT_EQ(index.createHandle(err, &h), 0) << err;
  const int status = index.getStatus(err, h, "SCHEME", &scheme);
  locked([](State& s) { return s.unsetFailText = ""; });
  ASSERT_EQ(status, 0) << err;
  EXPECT_EQ(scheme, "") << "the page after a failed unset found the scheme of the page before";
  EXPECT_EQ(state().created, made + 1) << "a new handle took the place of the one whose unset failed";
}

// An item action that went with a failed unset was done on the desktop
// already: the handle is replaced, but the action is not done again on
// the new one (it would open the item twice).
TEST_F(HwzsClient, AnActionBesideAFailedUnsetIsDoneOnce) {
  ASSERT_EQ(index.setHighlightSchemeKeyword(err, h, 1, "alpha", "<b>", "</b>"), 0) << err;
  ASSERT_EQ(index.destroyHandle(err, h), 0) << err;
  const int made = state().created, lookedUp = state().itemsLookedUp;
  locked([](State& s) { return s.unsetFailText = "cannot unset"; });
  ASSERT_EQ(index.createHandle(err, &h), 0) << err;
  const int opened = index.openItemByID(err, h, 0, 1, 1);
  locked([](State& s) { return s.unsetFailText = ""; });
  EXPECT_EQ(opened, 1) << "the fake has no items";
  EXPECT_NE(strstr(err, "doesnot exist"), nullptr) << err;
  EXPECT_EQ(state().itemsLookedUp, lookedUp + 1) << "the action was done again on the new handle";
  EXPECT_EQ(state().created, made + 1) << "a new handle took the place of the one whose unset failed";
}

// A page's calls kept in a batch answer, once it ends, what they answer
// one by one, though what each was given is gone by then; a reply cut by
// its size limit goes on after the batch; a call the batch does not keep
// fails while it is open; a failure in it is the batch's.
TEST_F(HwzsClient, APagesBatchAnswersWhatItsCallsAnswerOneByOne) {
  const std::vector<IndexGroupField> fields = {{"KEY", 0}, {"TITLE", 3}};
  const int32_t threeMiB = kLargeRowIds + 3 * 1024;
  const std::vector<int32_t> ids = {3, 9, threeMiB, threeMiB, 1, 2};
  auto query = [] {
    IndexQuery2 q;
    q.volume = 0;
    q.table = 1;
    q.maxHits = 20;
    q.words = "alpha";
    return q;
  };
  IndexFilterRecord filter{{"doc", "", "work"}};
  struct Page {
    std::vector<IndexGroups> groups;
    IndexHits hits;
    std::vector<ItemRead> items;
  };
  auto ask = [&](Page& p) {
    IndexQuery2 q = query();
    IndexFilterRecord f = filter;
    q.filter = &f;
    return index.countFieldGroups(err, h, q, fields, &p.groups) != 0 || index.submitQuery2(err, h, q, &p.hits) != 0 ||
           index.setHighlightSchemeField(err, h, 1, "TITLE BODY", {0, 200}) != 0 ||
           index.setHighlightSchemeKeyword(err, h, 1, "alpha", "<b>", "</b>") != 0 ||
           index.getByIDs(err, h, 0, 1, ids, "TITLE BODY", &p.items) != 0;
  };
  auto text = [](const Page& p) {
    std::string out = std::to_string(p.hits.total) + "|" + p.hits.highlightWords;
    for (size_t i = 0; i < p.hits.ids.size(); i++) out += "|" + std::to_string(p.hits.ids[i]) + ":" + std::to_string(p.hits.second[i]);
    for (const IndexGroups& g : p.groups) {
      out += "|" + std::to_string(g.total);
      for (const auto& [v, n] : g.groups) out += "," + v + "=" + std::to_string(n);
    }
    for (const ItemRead& r : p.items) {
      out += "|" + std::to_string(r.id) + (r.read ? "" : ":" + r.failure);
      for (const std::string& v : r.values.values) out += ";" + std::to_string(v.size()) + v.substr(0, 8);
    }
    return out;
  };
  Page alone, together;
  ASSERT_FALSE(ask(alone)) << err;
  const std::string expected = text(alone);
  EXPECT_NE(expected.find("|3:900|1:500|"), std::string::npos) << expected;

  index.beginBatch(h);
  ASSERT_FALSE(ask(together)) << err;
  EXPECT_TRUE(together.hits.ids.empty() && together.groups.empty()) << "results before the batch ended";
  int32_t count = 0;
  EXPECT_EQ(index.getItemCount(err, h, 0, 1, &count), 1) << "a call the batch does not keep";
  ASSERT_EQ(index.endBatch(err, h), 0) << err;
  EXPECT_EQ(text(together), expected);

  // A failure of one call is the batch's.
  locked([](State& s) { return s.failText = "not initialized"; });
  Page failed;
  index.beginBatch(h);
  IndexQuery2 q = query();
  EXPECT_EQ(index.submitQuery2(err, h, q, &failed.hits), 0) << err;
  EXPECT_EQ(index.countFieldGroups(err, h, q, fields, &failed.groups), 0) << err;
  EXPECT_EQ(index.endBatch(err, h), 1);
  EXPECT_STREQ(err, "not initialized");
  locked([](State& s) { return s.failText = ""; });
  ASSERT_EQ(index.getItemCount(err, h, 0, 1, &count), 0) << err;
  EXPECT_EQ(count, 3);
}

// A page's rows in one read: each item's values or its own failure, and
// items a reply could not hold (its size limit) read by the next request,
// so every item asked for comes back in order.
TEST_F(HwzsClient, ItemsOfAPageComeBackTogetherWhateverTheirSize) {
  std::vector<ItemRead> items;
  ASSERT_EQ(index.getByIDs(err, h, 0, 1, {3, 9, 2}, "TITLE KEY", &items), 0) << err;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[0].read);
  EXPECT_EQ(items[0].values.values, (std::vector<std::string>{"third", "/doc/three.txt"}));
  EXPECT_FALSE(items[1].read);
  EXPECT_EQ(items[1].id, 9);
  EXPECT_EQ(items[1].failure, "doesnot exist");
  EXPECT_EQ(items[2].values.values, (std::vector<std::string>{std::string("ten\0bytes!", 10), "/doc/two.txt"}));

  const int32_t threeMiB = kLargeRowIds + 3 * 1024, tooLarge = kLargeRowIds + 7 * 1024;
  ASSERT_EQ(index.getByIDs(err, h, 0, 1, {threeMiB, 1, threeMiB, tooLarge, threeMiB, 2}, "BODY", &items), 0) << err;
  ASSERT_EQ(items.size(), 6u);
  for (size_t i : {0u, 2u, 4u}) {
    EXPECT_EQ(items[i].id, threeMiB);
    ASSERT_TRUE(items[i].read) << i;
    EXPECT_EQ(items[i].values.values[0].size(), 3u * 1024 * 1024) << i;
  }
  EXPECT_EQ(items[1].values.values, (std::vector<std::string>{"alpha text"}));
  EXPECT_FALSE(items[3].read);
  EXPECT_NE(items[3].failure.find("packet is too long"), std::string::npos) << items[3].failure;
  EXPECT_EQ(items[5].values.values, (std::vector<std::string>{"beta"}));
}

TEST_F(HwzsClient, FailuresReachThePageAsOneCutText) {
  ItemFieldValues item;
  EXPECT_EQ(index.getByKey(err, h, 0, 1, "/not/indexed", "TITLE", &item), 1);
  EXPECT_NE(strstr(err, "doesnot exist"), nullptr) << err;

  // A text longer than the pages' buffer arrives cut within it.
  locked([](State& s) { return s.failText = std::string(900, 'x'); });
  memset(err, 0, sizeof err);
  int32_t count = 0;
  EXPECT_EQ(index.getItemCount(err, h, 0, 1, &count), 1);
  EXPECT_EQ(strlen(err), (size_t)INDEX_ERRBUF_SIZE - 1);
  EXPECT_NE(strstr(err, "xxxx"), nullptr);
  locked([](State& s) { return s.failText = ""; });

  // The server does not serve item actions yet: refused with a text, the
  // handle still good.
  EXPECT_EQ(index.openItemByID(err, h, 0, 1, 1), 1);
  EXPECT_STRNE(err, "");
  EXPECT_EQ(index.getItemCount(err, h, 0, 1, &count), 0) << err;
}

// The facets' grouped count is one request: the filter's texts, the words
// and the field reach the server, and the groups come back in value order
// with the number of matches; the server's failure text reaches the page.
TEST_F(HwzsClient, GroupedCountsComeBackAsGroups) {
  IndexFilterRecord filter{{"doc", "", "work"}};
  IndexQuery2 q;
  q.volume = 0;
  q.table = 1;
  q.maxHits = 3;  // a page is no limit of a count
  q.filter = &filter;
  q.words = "alpha";
  IndexGroups groups;
  ASSERT_EQ(index.countFieldValues(err, h, q, "KEY", 7, &groups), 0) << err;
  EXPECT_EQ(groups.groups, (std::vector<std::pair<std::string, int64_t>>{{"/doc/on", 1}, {"/doc/th", 1}, {"/doc/tw", 1}}));
  EXPECT_EQ(groups.total, 3);
  EXPECT_EQ(locked([](State& s) { return s.lastConditions; }), "3|doc||work|alpha|KEY");
  ASSERT_EQ(index.countFieldValues(err, h, q, "KEY", 5, &groups), 0) << err;
  EXPECT_EQ(groups.groups, (std::vector<std::pair<std::string, int64_t>>{{"/doc/", 3}}));
  locked([](State& s) { return s.failText = "engine busy"; });
  EXPECT_EQ(index.countFieldValues(err, h, q, "KEY", 0, &groups), 1);
  EXPECT_NE(strstr(err, "engine busy"), nullptr) << err;
}

// The count of several fields is one request too: every field with its
// prefix reaches the server, and each field's groups come back in the
// order asked, with one number of matches; a wrong number of fields is
// refused before sending.
TEST_F(HwzsClient, GroupedCountsOfSeveralFieldsComeBackInTheirOrder) {
  IndexQuery2 q;
  q.words = "alpha";
  std::vector<IndexGroups> groups;
  ASSERT_EQ(index.countFieldGroups(err, h, q, {{"KEY", 5}, {"KEY", 7}}, &groups), 0) << err;
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].groups, (std::vector<std::pair<std::string, int64_t>>{{"/doc/", 3}}));
  EXPECT_EQ(groups[1].groups,
            (std::vector<std::pair<std::string, int64_t>>{{"/doc/on", 1}, {"/doc/th", 1}, {"/doc/tw", 1}}));
  EXPECT_EQ(groups[0].total, 3);
  EXPECT_EQ(groups[1].total, 3);
  EXPECT_EQ(locked([](State& s) { return s.lastConditions; }), "alpha|KEY:5|KEY:7");
  locked([](State& s) { return s.lastConditions = ""; });
  std::vector<IndexGroupField> tooMany(INDEX_MAX_GROUP_FIELDS + 1, IndexGroupField{"KEY", 0});
  for (const auto& fields : {std::vector<IndexGroupField>{}, tooMany})
    EXPECT_EQ(index.countFieldGroups(err, h, q, fields, &groups), 1) << fields.size();
  EXPECT_EQ(locked([](State& s) { return s.lastConditions; }), "");
  locked([](State& s) { return s.failText = "engine busy"; });
  EXPECT_EQ(index.countFieldGroups(err, h, q, {{"KEY", 0}}, &groups), 1);
  EXPECT_NE(strstr(err, "engine busy"), nullptr) << err;
}

TEST_F(HwzsClient, RequestsPastTheLimitsFailBeforeSending) {
  std::string fields;
  for (int i = 0; i <= INDEX_MAX_FIELDS; i++) fields += "TITLE ";
  ItemFieldValues item;
  IndexHits hits;
  IndexQuery2 q;
  q.maxHits = HWZS_INDEX_MAX_HITS + 1;
  IndexFilterRecord six{{"a", "b", "c", "d", "e", "f"}};
  IndexQuery2 q6;
  q6.maxHits = 1;
  q6.filter = &six;
  std::vector<std::string> column;
  struct {
    const char* name;
    std::function<int()> call;
  } cases[] = {
      {"65 fields", [&] { return index.getByID(err, h, 0, 1, 1, fields, &item); }},
      {"too many hits", [&] { return index.submitQuery2(err, h, q, &hits); }},
      {"negative hits", [&] { return index.submitQuery(err, h, 0, 1, 0, -1, "", "", &hits); }},
      {"six conditions", [&] { return index.submitQuery2(err, h, q6, &hits); }},
      {"too many ids",
       [&] {
         return index.getFieldColumnByIDs(err, h, 0, 1,
                                          std::vector<int32_t>(HWZS_INDEX_MAX_IDS + 1, 1), "KEY",
                                          &column);
       }},
      {"size missing", [&] { return index.setHighlightSchemeField(err, h, 1, "TITLE BODY", {0}); }},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    err[0] = '\0';
    EXPECT_EQ(k.call(), 1);
    EXPECT_STRNE(err, "");
  }
  // At the limit the field list is read whole.
  fields.resize(fields.size() - 6);
  ASSERT_EQ(index.getByID(err, h, 0, 1, 1, fields, &item), 0) << err;
  EXPECT_EQ(item.values.size(), (size_t)INDEX_MAX_FIELDS);
}

}  // namespace
