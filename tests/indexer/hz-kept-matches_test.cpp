// A page's grouped count and its search of the same query in one run of
// requests share one ranked evaluation: the answers are those of two
// evaluations, and the search takes the count's matches only when it is the
// very next request of the run and asks for the same query.
//
// Whether the search took the count's matches shows in a record stored
// between the two: a search that evaluated again finds it, one that took
// the matches answers the count's state of the table.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "indexer/hz-kept-matches.h"
#include "tests/indexer/hz-install.h"

namespace {

const Doc kDocs[] = {
    {"/k/a.doc", "quarterly report", "the report of sales in the north", "DOC", "20070105120000"},
    {"/k/b.hwp", "report draft", "a report with a memo", "HWP", "20070210120000"},
    {"/k/c.txt", "notes", "report notes on sales", "TXT", "20070301120000"},
    {"/k/d.hwp", "memo", "sales figures of the south", "HWP", "20070315120000"},
    {"/k/e.doc", "report", "report draft report notes", "DOC", "20071201120000"},
    {"/k/f.pdf", "minutes", "draft minutes of the report meeting", "PDF", "20080101120000"},
};
// Found by every query of the probes, title and body alike.
const Doc kLater = {"/k/z.doc", "report sales", "report sales memo", "DOC", "20090101120000"};

struct Query {
  const char* words = "";
  const char* excluded = nullptr;
  const char* extensions = nullptr;
  int titleOnly = 0;
  const char* orderField = nullptr;
};

struct Counted {
  int result = -1, total = -1;
  std::vector<std::vector<std::pair<std::string, int>>> groups;
  bool operator==(const Counted&) const = default;
};

struct Page {
  int result = -1, filled = -1, total = -1;
  std::vector<int> ids;
  std::vector<unsigned> ranks;
  std::string terms;
  bool operator==(const Page&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Page& p) {
  o << "result " << p.result << " filled " << p.filled << " total " << p.total << " ids";
  for (int id : p.ids) o << ' ' << id;
  return o << " terms '" << p.terms << "'";
}
std::ostream& operator<<(std::ostream& o, const Counted& c) {
  o << "result " << c.result << " total " << c.total;
  for (const auto& field : c.groups)
    for (const auto& [value, n] : field) o << ' ' << value << '=' << n;
  return o;
}

class KeptMatches : public Installed {
 protected:
  void SetUp() override {
    Installed::SetUp();
    if (HasFatalFailure()) return;
    for (const Doc& d : kDocs) storeDoc(d);
  }
  void TearDown() override {
    hzRunEnds();
    if (other_ != nullptr) {
      EXPECT_EQ(HWZI_DestroyHandle(err_, other_), 0) << err_;
    }
    // Each test starts from the same table.
    char e[HWZI_ERRBUF_SIZE] = "";
    HWZI_DeleteItemByKey(e, handle_, 0, 0, kLater.key);
    Installed::TearDown();
  }

  // The extension and month facets, as the results page asks for them.
  Counted count(const Query& q) {
    Counted c;
    const char* fields[] = {"EXT", "TIME"};
    const int prefixes[] = {0, 6};
    int groups[2] = {};
    char** values[2] = {};
    int* counts[2] = {};
    c.result = HWZI_CountFieldGroups(err_, handle_, 0, 0, q.titleOnly, nullptr, q.extensions, nullptr, nullptr,
                                     nullptr, nullptr, q.words, q.excluded, 2, fields, prefixes, groups, values,
                                     counts, &c.total);
    for (int f = 0; f < 2 && c.result == 0; ++f) {
      c.groups.emplace_back();
      for (int g = 0; g < groups[f]; ++g) c.groups.back().emplace_back(values[f][g], counts[f][g]);
    }
    return c;
  }
  Page search(HwziHandle* h, const Query& q, int start, int count, int room = kKeptTermRoom) {
    Page p;
    std::vector<int> ids(static_cast<size_t>(count) + 1);
    std::vector<unsigned> ranks(static_cast<size_t>(count) + 1);
    std::vector<char> terms(static_cast<size_t>(room), 'x');
    p.result = HWZI_SubmitQuery2(err_, h, 0, 0, ids.data(), ranks.data(), &p.filled, &p.total, terms.data(), room,
                                 start, count, 0, q.titleOnly, nullptr, q.extensions, nullptr, nullptr, nullptr,
                                 nullptr, q.orderField, 1, nullptr, q.words, q.excluded);
    if (p.result != 0) return p;
    p.ids.assign(ids.begin(), ids.begin() + p.filled);
    p.ranks.assign(ranks.begin(), ranks.begin() + p.filled);
    p.terms.assign(terms.data(), strnlen(terms.data(), terms.size()));
    return p;
  }

  HwziHandle* other_ = nullptr;
};

TEST_F(KeptMatches, TheSearchAfterACountAnswersAsItsOwnEvaluationWould) {
  struct Case {
    const char* name;
    Query q;
  };
  const Case cases[] = {
      {"one word", {"report"}},
      {"two words, both needed", {"report notes"}},
      {"a phrase", {"\"report draft\""}},
      {"an extension filter", {"report", nullptr, "doc,hwp"}},
      {"excluded words", {"report", "memo"}},
      {"titles only", {"report", nullptr, nullptr, 1}},
      {"no match", {"zebra"}},
      {"no words, every record", {""}},
  };
  const std::pair<int, int> pages[] = {{0, 20}, {0, 2}, {1, 2}, {4, 3}, {50, 10}};
  for (const Case& c : cases) {
    for (const auto& [start, n] : pages) {
      SCOPED_TRACE(std::string(c.name) + ", from " + std::to_string(start));
      // Two evaluations: no run of the server around them.
      const Counted alone = count(c.q);
      const Page own = search(handle_, c.q, start, n);
      ASSERT_EQ(alone.result, 0) << err_;
      ASSERT_EQ(own.result, 0) << err_;
      // One evaluation: the count knows the search waits.
      hzRequestStarts(true);
      const Counted counted = count(c.q);
      hzRequestStarts(false);
      const Page shared = search(handle_, c.q, start, n);
      hzRunEnds();
      EXPECT_EQ(counted, alone);
      EXPECT_EQ(shared, own);
      EXPECT_EQ(shared.total, counted.total);
    }
  }
}

TEST_F(KeptMatches, OnlyTheNextSearchOfTheSameQueryInTheRunTakesTheCountsMatches) {
  const Query base = {"report sales"};
  struct Case {
    const char* name;
    Query searched;
    bool nextIsSearch;  // what the server said before the count: a search waits whole behind it
    int between;     // requests of the run between the count and the search
    bool runEnds;    // the run ended after the count: a later batch
    bool otherHandle;
    int room;
    bool taken;
  };
  const Case cases[] = {
      {"the same query next", base, true, 0, false, false, kKeptTermRoom, true},
      {"no search waited after the count", base, false, 0, false, false, kKeptTermRoom, false},
      {"a request between", base, true, 1, false, false, kKeptTermRoom, false},
      {"a later run (batch)", base, true, 0, true, false, kKeptTermRoom, false},
      {"another handle", base, true, 0, false, true, kKeptTermRoom, false},
      {"another keyword room", base, true, 0, false, false, 255, false},
      {"titles only", {"report sales", nullptr, nullptr, 1}, true, 0, false, false, kKeptTermRoom, false},
      {"other excluded words", {"report sales", "zebra"}, true, 0, false, false, kKeptTermRoom, false},
      {"ordered by a field", {"report sales", nullptr, nullptr, 0, "TIME"}, true, 0, false, false, kKeptTermRoom,
       false},
      {"another filter", {"report sales", nullptr, "doc,pdf"}, true, 0, false, false, kKeptTermRoom, false},
  };
  ASSERT_EQ(HWZI_CreateHandle(err_, &other_), 0) << err_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char e[HWZI_ERRBUF_SIZE] = "";
    HWZI_DeleteItemByKey(e, handle_, 0, 0, kLater.key);
    const Page before = search(handle_, c.searched, 0, 20, c.room);
    ASSERT_EQ(before.result, 0) << err_;
    hzRequestStarts(c.nextIsSearch);
    const Counted counted = count(base);
    ASSERT_EQ(counted.result, 0) << err_;
    for (int i = 0; i < c.between; ++i) hzRequestStarts(true);
    if (c.runEnds) hzRunEnds();
    // Indexing beside the page commits a record both would find.
    storeDoc(kLater);
    hzRequestStarts(false);
    const Page searched = search(c.otherHandle ? other_ : handle_, c.searched, 0, 20, c.room);
    hzRunEnds();
    const Page after = search(handle_, c.searched, 0, 20, c.room);
    ASSERT_EQ(searched.result, 0) << err_;
    ASSERT_EQ(after.total, before.total + 1) << "the stored record is not found";
    if (c.taken) {
      EXPECT_EQ(searched, before);
      EXPECT_EQ(searched.total, counted.total);
    } else {
      EXPECT_EQ(searched, after);
    }
  }
}

// A count sizes its retrieval by the table's record count of a moment ago:
// records stored since then are counted all the same, whether the count
// ranks its matches for the search behind it or selects them alone.
TEST_F(KeptMatches, ACountRightAfterTheTableGrewCountsEveryMatch) {
  const Query every = {""};
  for (const bool nextIsSearch : {true, false}) {
    SCOPED_TRACE(nextIsSearch ? "ranked for the search behind it" : "selected alone");
    char e[HWZI_ERRBUF_SIZE] = "";
    HWZI_DeleteItemByKey(e, handle_, 0, 0, kLater.key);
    const Counted before = count(every);
    ASSERT_EQ(before.result, 0) << err_;
    ASSERT_EQ(before.total, static_cast<int>(std::size(kDocs)));
    storeDoc(kLater);
    hzRequestStarts(nextIsSearch);
    const Counted counted = count(every);
    hzRequestStarts(false);
    const Page searched = search(handle_, every, 0, 20);
    hzRunEnds();
    ASSERT_EQ(counted.result, 0) << err_;
    EXPECT_EQ(counted.total, before.total + 1);
    EXPECT_EQ(searched.total, before.total + 1);
    EXPECT_EQ(searched.filled, before.total + 1);
  }
}

}  // namespace
