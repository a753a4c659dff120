// The calls of a results page through hwzs and the socket server bound to
// a real local engine answer exactly what the same calls answer in
// process, on kept and on one-shot connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "indexer-client/hwzs-frame.h"
#include "indexer-client/hwzs.h"
#include "indexer/hs-bind.h"
#include "indexer/hs-handlers.h"
#include "indexer/hs-server.h"
#include "platform/registry/reg-store.h"
#include "tests/hwzs-engine/hwzs-page.h"
#include "tests/indexer-socket/hs-items-fake.h"
#include "tests/indexer/hz-install.h"

namespace {

// Makes the same calls twice, once through the HWZS_ client over a socket to a server started in
// this process and once directly through HWZI_ on handle_, and compares the answers. SetUp stores
// the sample documents, binds the real engine to the server, starts it and gives the client the
// port it got. The port, the registry root, the bound operations and the connection mode outlive a
// single test object, so TearDown has to put them all back. Tests create their own client handle
// and destroy it while the server still runs.
class HwzsEngine : public Installed, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Installed::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the server would be started on a broken installation.
    if (HasFatalFailure()) return;
    for (const hwzspage::Doc& d : hwzspage::kDocs) store(0, 0, d.key, "TITLE BODY EXT", {d.title, d.body, "DOC"});
    reg_set_root(dir_.c_str());
    hsBindInterface();
    char err[HS_ERROR_SIZE];
    ASSERT_EQ(DM_StartDaemon(err, 0), 0) << err;
    // The port is known only once the server has started, so this has to follow DM_StartDaemon.
    hwzs::setDaemonPort(hsServerStats().port);
    hwzs::setKeepConnections(GetParam());
  }
  // The server stops first, while its operations, registry root and installation are still in
  // place. The base class comes last because everything above it rests on its installation.
  void TearDown() override {
    DM_KillDaemon();
    hsSetOps(nullptr);
    hwzs::setKeepConnections(true);
    hwzs::setDaemonPort(0);
    reg_set_root(nullptr);
    Installed::TearDown();
  }
};

TEST_P(HwzsEngine, ResultsPageAnswersEqualTheInProcessCalls) {
  char err[HWZ_ERRBUF_SIZE];
  HwzsHandle* h = nullptr;
  ASSERT_EQ(HWZS_CreateHandle(err, &h), 0) << err;
  int sizes[1] = {0};
  ASSERT_EQ(HWZS_UnsetHighlightScheme(err, h, 0, 0), 0) << err;
  // The same scheme goes on both handles, so the titles fetched later carry the same marks and can
  // be compared byte for byte.
  ASSERT_EQ(HWZS_SetHighlightSchemeKeyword(err, h, 0, 0, "report", "<b>", "</b>"), 0) << err;
  ASSERT_EQ(HWZS_SetHighlightSchemeField(err, h, 0, 0, "TITLE", sizes), 0) << err;
  ASSERT_EQ(HWZI_SetHighlightSchemeKeyword(err_, handle_, 0, 0, "report", "<b>", "</b>"), 0) << err_;
  ASSERT_EQ(HWZI_SetHighlightSchemeField(err_, handle_, 0, 0, "TITLE", sizes), 0) << err_;

  // The two sides start from different values, -1 against -2, so a pair of calls that both left
  // their outputs untouched would not pass as equal.
  int ids[20], lids[20], filled = -1, total = -1, lfilled = -2, ltotal = -2;
  unsigned ranks[20], lranks[20];
  char terms[255] = "", lterms[255] = "";
  ASSERT_EQ(HWZS_SubmitQuery2(err, h, 0, 0, ids, ranks, &filled, &total, terms, sizeof terms, 0, 20, 0, 0, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr, "report", nullptr),
            0)
      << err;
  ASSERT_EQ(HWZI_SubmitQuery2(err_, handle_, 0, 0, lids, lranks, &lfilled, &ltotal, lterms, sizeof lterms, 0, 20, 0,
                              0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr, "report",
                              nullptr),
            0)
      << err_;
  ASSERT_EQ(filled, lfilled);
  // A fixed number keeps two empty answers from passing as equal. The code below also relies on
  // it: filled is a divisor in the loop, and the column arrays have room for three entries.
  ASSERT_EQ(filled, 3);
  EXPECT_EQ(total, ltotal);
  EXPECT_STREQ(terms, lterms);
  for (int i = 0; i < filled; i++) {
    EXPECT_EQ(ids[i], lids[i]);
    EXPECT_EQ(ranks[i], lranks[i]);
  }
  // Twenty rounds go through the three ids in turn, so the first two are fetched seven times and
  // the third six. Repeats show that a kept connection stays usable after earlier answers, and
  // that one-shot connections can follow each other quickly.
  for (int round = 0; round < 20; round++) {
    int id = ids[round % filled];
    const char* v[3];
    int l[3];
    char* lv[3];
    int ll[3];
    ASSERT_EQ(HWZS_GetByID(err, h, 0, 0, id, "KEY TITLE BODY", v, l), 0) << err;
    ASSERT_EQ(HWZI_GetByID(err_, handle_, 0, 0, id, "KEY TITLE BODY", lv, ll), 0) << err_;
    // Values are compared by their reported lengths, so a wrong length shows up as well as wrong
    // text.
    for (int f = 0; f < 3; f++)
      EXPECT_EQ(std::string(v[f], static_cast<size_t>(l[f])), std::string(lv[f], static_cast<size_t>(ll[f])))
          << round << " " << f;
  }
  const char* column[3];
  char* lcolumn[3];
  ASSERT_EQ(HWZS_GetFieldColumnByIDs(err, h, 0, 0, filled, ids, "KEY", column), 0) << err;
  ASSERT_EQ(HWZI_GetFieldColumnByIDs(err_, handle_, 0, 0, filled, ids, "KEY", lcolumn), 0) << err_;
  for (int i = 0; i < filled; i++) EXPECT_STREQ(column[i], lcolumn[i]);
  int count = -1, lcount = -2;
  ASSERT_EQ(HWZS_GetItemCount(err, h, 0, 0, &count), 0) << err;
  ASSERT_EQ(HWZI_GetItemCount(err_, handle_, 0, 0, &lcount), 0) << err_;
  EXPECT_EQ(count, lcount);

  // The label is written through the socket only and then listed from both sides, which shows that
  // the write reached the same data the in-process handle reads.
  ASSERT_EQ(HWZS_SetLabel(err, h, "work", "for work"), 0) << err;
  ASSERT_EQ(HWZS_LabelItemByID(err, h, 0, 0, ids[0], "work", 0), 0) << err;
  int n = -1, ln = -2;
  const char **a, **b, **c;
  char **la, **lb, **lc;
  ASSERT_EQ(HWZS_GetLabelList(err, h, &n, &a, &b, &c), 0) << err;
  ASSERT_EQ(HWZI_GetLabelList(err_, handle_, &ln, &la, &lb, &lc), 0) << err_;
  ASSERT_EQ(n, ln);
  // At least the label just made must be there, or the loop below would compare nothing.
  ASSERT_GE(n, 1);
  for (int i = 0; i < n; i++) {
    EXPECT_STREQ(a[i], la[i]);
    EXPECT_STREQ(b[i], lb[i]);
    EXPECT_STREQ(c[i], lc[i]);
  }
  // A failing call carries the engine's own text.
  const char* none[1];
  int nl[1];
  char* lnone[1];
  EXPECT_EQ(HWZS_GetByKey(err, h, 0, 0, "/no/such/key", "TITLE", none, nl), 1);
  EXPECT_EQ(HWZI_GetByKey(err_, handle_, 0, 0, "/no/such/key", "TITLE", lnone, nl), 1);
  EXPECT_STREQ(err, err_);
  // The label is taken away again so that it does not stay behind in the installation for later
  // tests.
  ASSERT_EQ(HWZS_DeleteLabel(err, h, "work"), 0) << err;
  ASSERT_EQ(HWZS_DestroyHandle(err, h), 0) << err;
}

// The item requests read the real index: the opener gets the stored key as
// one argument even while the caller's handle would mark that key up, and
// a key the index does not hold is refused with the engine's text.
TEST_P(HwzsEngine, ItemRequestsActOnTheIndexedKeyOnly) {
  hsfake::StubDesktop desk;
  store(0, 0, desk.file, "TITLE BODY EXT", {"my folder report", "a b", "TXT"});
  // The installation serves the whole suite and each run's desktop is a new
  // folder: the record goes with the run, or the next run finds two.
  struct Forget {
    // Deleting in a destructor covers the early returns of the ASSERT macros too. It uses the
    // in-process handle, since the socket handle may already be destroyed by then. The object is
    // declared after desk and so is destroyed before it, which keeps the referenced key alive for
    // the deletion.
    HwziHandle* handle;
    const std::string& key;
    ~Forget() {
      char e[HWZI_ERRBUF_SIZE] = "";
      EXPECT_EQ(HWZI_DeleteItemByKey(e, handle, 0, 0, key.c_str()), 0) << e;
    }
  } forget{handle_, desk.file};
  char err[HWZ_ERRBUF_SIZE];
  HwzsHandle* h = nullptr;
  ASSERT_EQ(HWZS_CreateHandle(err, &h), 0) << err;
  int ids[20], filled = 0, total = 0;
  unsigned ranks[20];
  char terms[64];
  ASSERT_EQ(HWZS_SubmitQuery2(err, h, 0, 0, ids, ranks, &filled, &total, terms, sizeof terms, 0, 20, 0, 0, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr, "folder", nullptr),
            0)
      << err;
  // The search word stands in the title of the record stored above. A second match would mean that
  // a record from an earlier run was left behind.
  ASSERT_EQ(filled, 1);
  int sizes[1] = {0};
  ASSERT_EQ(HWZS_SetHighlightSchemeKeyword(err, h, 0, 0, "folder", "<b>", "</b>"), 0) << err;
  ASSERT_EQ(HWZS_SetHighlightSchemeField(err, h, 0, 0, "KEY", sizes), 0) << err;
  const char* key[1];
  int length[1];
  ASSERT_EQ(HWZS_GetByID(err, h, 0, 0, ids[0], "KEY", key, length), 0) << err;
  // Checks that the handle really does mark the key up. If it did not, the open requests below
  // would prove nothing about using the stored key.
  EXPECT_NE(std::string(key[0], static_cast<size_t>(length[0])), desk.file);

  // The recorded call is compared as a whole, so a key with marks in it, a key split in two or an
  // extra argument would all give a different text.
  const std::string opened = "xdg-open\n" + desk.file + "\n--\n";
  ASSERT_EQ(HWZS_OpenItemByID(err, h, 0, 0, ids[0]), 0) << err;
  EXPECT_EQ(desk.recorded(), opened);
  // The record is cleared so that the next comparison sees the open by key alone and not the one
  // by id.
  desk.forget();
  ASSERT_EQ(HWZS_OpenItemByKey(err, h, 0, 0, desk.file.c_str()), 0) << err;
  EXPECT_EQ(desk.recorded(), opened);
  desk.forget();
  EXPECT_EQ(HWZS_OpenItemByKey(err, h, 0, 0, "/home/u/none.doc"), 1);
  EXPECT_STREQ(err, "doesnot exist");
  EXPECT_EQ(HWZS_OpenItemByID(err, h, 0, 0, 999999), 1);
  // Neither refused request, by unknown key or by unknown id, may have started the opener.
  EXPECT_EQ(desk.recorded(), "");
  ASSERT_EQ(HWZS_SaveItemAsFileByID(err, h, 0, 0, ids[0], (desk.mopen + "/copy.txt").c_str()), 0) << err;
  EXPECT_EQ(hsfake::fileText(desk.mopen + "/copy.txt"), "the item's bytes");
  ASSERT_EQ(HWZS_DestroyHandle(err, h), 0) << err;
}

// The facets' grouped count over the socket: for the same words, the
// groups are what counting the column of every match in process gives
// (whole values, and times cut to their month), with the number of
// matches; a filter narrows them; a field the table lacks fails with the
// engine's text.
TEST_P(HwzsEngine, GroupedCountsAreTheCountsOfEveryMatchsColumn) {
  // The times share some years and months on purpose: the two TXT items fall in the same month,
  // the PDF items in the same year but different months. Cuts at 4 and at 6 characters therefore
  // group differently.
  const struct {
    const char *key, *ext, *time;
  } items[] = {{"/g/1.txt", "TXT", "20070301101010"}, {"/g/2.txt", "TXT", "20070315000000"},
               {"/g/3.pdf", "PDF", "20061201000000"}, {"/g/4.pdf", "PDF", "20060101000000"},
               {"/g/5.hwp", "HWP", "20050101000000"}};
  for (const auto& it : items) {
    uint32_t code = 0;
    // Packs up to four letters into a number, the first in the lowest byte: "TXT" becomes
    // 0x545854, stored as the text 5527636. The cast to unsigned char stops a byte above 127 from
    // spreading its sign into the higher bytes. The cases below expect the field to read back as
    // letters.
    for (int i = 0; i < 4 && it.ext[i]; i++) code |= (uint32_t)(unsigned char)it.ext[i] << (8 * i);
    store(0, 0, it.key, "TITLE BODY EXT EXT_INT TIME", {"grouped", "grouped text", it.ext, std::to_string(code), it.time});
  }
  // In process: every match's column, counted here.
  auto expected = [&](const char* words, const char* extensions, const char* field, int prefix) {
    int ids[64], filled = 0, total = 0;
    unsigned ranks[64];
    // EXPECT is used because this lambda returns a value, and the ASSERT macros need a function
    // returning void.
    EXPECT_EQ(HWZI_SubmitQuery2(err_, handle_, 0, 0, ids, ranks, &filled, &total, nullptr, 0, 0, 64, 0, 0, nullptr,
                                extensions, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, words, nullptr),
              0)
        << err_;
    char* column[64];
    EXPECT_EQ(HWZI_GetFieldColumnByIDs(err_, handle_, 0, 0, filled, ids, field, column), 0) << err_;
    std::map<std::string, int> counts;
    // A prefix of 0 means the whole value, hence npos. With 6, "20070301101010" and
    // "20070315000000" both become "200703" and are counted as 2.
    for (int i = 0; i < filled; i++) counts[std::string(column[i]).substr(0, prefix > 0 ? prefix : std::string::npos)]++;
    return std::make_pair(counts, filled);
  };
  char err[HWZ_ERRBUF_SIZE];
  HwzsHandle* h = nullptr;
  ASSERT_EQ(HWZS_CreateHandle(err, &h), 0) << err;
  // Each case also lists its groups by hand, so a mistake shared by the socket path and the
  // in-process path is still noticed. In the third, the TXT filter leaves two items, both cut to
  // "2007". The last has no matches and must succeed with no groups and a total of 0.
  struct Case {
    const char *words, *extensions, *field;
    int prefix;
    std::map<std::string, int> want;
  } cases[] = {
      {"grouped", "", "EXT_INT", 0, {{"HWP", 1}, {"PDF", 2}, {"TXT", 2}}},
      {"grouped", "", "TIME", 6, {{"200501", 1}, {"200601", 1}, {"200612", 1}, {"200703", 2}}},
      {"grouped", "TXT", "TIME", 4, {{"2007", 2}}},
      {"nothing-holds-this", "", "EXT_INT", 0, {}},
  };
  for (Case& k : cases) {
    auto [want, matches] = expected(k.words, k.extensions, k.field, k.prefix);
    int groups = -1, total = -1;
    const char** values = nullptr;
    const int* counts = nullptr;
    ASSERT_EQ(HWZS_CountFieldValues(err, h, 0, 0, 0, nullptr, k.extensions, nullptr, nullptr, nullptr, nullptr, k.words,
                                    nullptr, k.field, k.prefix, &groups, &values, &counts, &total),
              0)
        << err;
    std::map<std::string, int> got;
    for (int i = 0; i < groups; i++) got[values[i]] = counts[i];
    EXPECT_EQ(got, want) << k.field << " " << k.prefix;
    EXPECT_EQ(got, k.want) << k.field << " " << k.prefix;
    EXPECT_EQ(total, matches);
  }
  int groups = 0, total = 0;
  const char** values = nullptr;
  const int* counts = nullptr;
  EXPECT_EQ(HWZS_CountFieldValues(err, h, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "grouped",
                                  nullptr, "NO_SUCH_FIELD", 0, &groups, &values, &counts, &total),
            1);
  // The error has to name the field that was asked for, not just report a failure.
  EXPECT_NE(std::string(err).find("NO_SUCH_FIELD"), std::string::npos) << err;
  // Refused before the engine is asked: a negative prefix (over the socket
  // and in process), no handle, no field.
  EXPECT_EQ(HWZS_CountFieldValues(err, h, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "grouped",
                                  nullptr, "EXT_INT", -1, &groups, &values, &counts, &total),
            1);
  char** lvalues = nullptr;
  int* lcounts = nullptr;
  // Each row breaks one argument and keeps the others valid, so a refusal can be traced to that
  // argument. The first row spells out the tuple type, which lets the other two be plain braces.
  for (auto [handle, field, prefix] : {std::tuple<HwziHandle*, const char*, int>{handle_, "EXT_INT", -1},
                                       {nullptr, "EXT_INT", 0},
                                       {handle_, "", 0}}) {
    EXPECT_EQ(HWZI_CountFieldValues(err_, handle, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    "grouped", nullptr, field, prefix, &groups, &lvalues, &lcounts, &total),
              1)
        << field << prefix;
  }
  ASSERT_EQ(HWZS_DestroyHandle(err, h), 0) << err;
}

// Several fields over one search: each field's groups are those of its own
// grouped count, in the order asked, with one number of matches; the
// refusals come before the engine is asked.
TEST_P(HwzsEngine, GroupedCountsOfSeveralFieldsAreEachFieldsOwn) {
  const struct {
    const char *key, *ext, *time;
  } items[] = {{"/m/1.txt", "TXT", "20070301101010"}, {"/m/2.pdf", "PDF", "20070315000000"},
               {"/m/3.pdf", "PDF", "20061201000000"}, {"/m/4.hwp", "HWP", "20050101000000"}};
  for (const auto& it : items) {
    uint32_t code = 0;
    for (int i = 0; i < 4 && it.ext[i]; i++) code |= (uint32_t)(unsigned char)it.ext[i] << (8 * i);
    // Only the last holds the word in its title and many times: it ranks
    // first, not in record order.
    const bool last = &it == &items[3];
    store(0, 0, it.key, "TITLE BODY EXT EXT_INT TIME",
          {last ? "several" : "other", last ? "several several several several several several" : "several other",
           it.ext, std::to_string(code), it.time});
  }
  // The first of a ranked search, in process: the last record stored,
  // which has the highest number of the matches.
  auto firstRanked = [&] {
    int ids[8] = {}, filled = 0, total = 0;
    unsigned ranks[8];
    EXPECT_EQ(HWZI_SubmitQuery2(err_, handle_, 0, 0, ids, ranks, &filled, &total, nullptr, 0, 0, 8, 0, 0, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, "several", nullptr),
              0)
        << err_;
    EXPECT_EQ(filled, 4);
    // In ascending record order the lowest number would come first, so finding the highest there
    // shows that the matches were ranked.
    EXPECT_EQ(ids[0], *std::max_element(ids, ids + 4));
    return ids[0];
  };
  // Taken before any grouped count has run, to be compared with the same search after one.
  const int first = firstRanked();
  char err[HWZ_ERRBUF_SIZE];
  HwzsHandle* h = nullptr;
  ASSERT_EQ(HWZS_CreateHandle(err, &h), 0) << err;
  using Groups = std::map<std::string, int>;
  // Counts a single field with a call of its own and gives the reference for the combined call.
  // The groups are copied into a map before returning, so later calls on the same handle cannot
  // disturb them.
  auto one = [&](const char* extensions, const char* field, int prefix, int* total) {
    int groups = 0;
    const char** values = nullptr;
    const int* counts = nullptr;
    EXPECT_EQ(HWZS_CountFieldValues(err, h, 0, 0, 0, nullptr, extensions, nullptr, nullptr, nullptr, nullptr,
                                    "several", nullptr, field, prefix, &groups, &values, &counts, total),
              0)
        << err;
    Groups got;
    for (int i = 0; i < groups; i++) got[values[i]] = counts[i];
    return got;
  };
  // TIME is asked twice with different cuts, so an answer must be matched by position and not by
  // field name. Under the PDF filter the first gives 200703 and 200612, the third 2007 and 2006,
  // each counted once.
  const char* fields[] = {"TIME", "EXT_INT", "TIME"};
  const int prefixes[] = {6, 0, 4};
  for (const char* extensions : {"", "PDF"}) {
    Groups want[3];
    int wantTotal = -1;
    // Each call overwrites wantTotal. The search is the same for all three fields, so the last
    // number stands for them all.
    for (int f = 0; f < 3; f++) want[f] = one(extensions, fields[f], prefixes[f], &wantTotal);
    int groups[3] = {-1, -1, -1}, total = -1;
    const char** values[3] = {};
    const int* counts[3] = {};
    ASSERT_EQ(HWZS_CountFieldGroups(err, h, 0, 0, 0, nullptr, extensions, nullptr, nullptr, nullptr, nullptr,
                                    "several", nullptr, 3, fields, prefixes, groups, values, counts, &total),
              0)
        << err;
    for (int f = 0; f < 3; f++) {
      Groups got;
      for (int i = 0; i < groups[f]; i++) got[values[f][i]] = counts[f][i];
      EXPECT_EQ(got, want[f]) << extensions << " " << fields[f];
    }
    EXPECT_EQ(total, wantTotal) << extensions;
  }
  // One entry more than the limit, because a refused case below passes that many fields and each
  // of them needs a valid slot in every array.
  int groups[HWZ_MAX_GROUP_FIELDS + 1] = {}, total = 0;
  const char** values[HWZ_MAX_GROUP_FIELDS + 1] = {};
  const int* counts[HWZ_MAX_GROUP_FIELDS + 1] = {};
  const char* many[HWZ_MAX_GROUP_FIELDS + 1];
  int zeros[HWZ_MAX_GROUP_FIELDS + 1] = {};
  // Every name is a real field, so the refusals below can come only from the number of fields or
  // from a prefix.
  for (const char*& f : many) f = "EXT_INT";
  const int negative[] = {0, -1};
  // No fields, one field too many, and a negative prefix in second place, where a check of the
  // first prefix alone would miss it.
  const struct {
    int n;
    const int* prefixes;
  } refused[] = {{0, zeros}, {HWZ_MAX_GROUP_FIELDS + 1, zeros}, {2, negative}};
  for (const auto& k : refused) {
    EXPECT_EQ(HWZS_CountFieldGroups(err, h, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "several",
                                    nullptr, k.n, many, k.prefixes, groups, values, counts, &total),
              1)
        << k.n;
  }
  // A count leaves the handle's searches ranked.
  const char* timeField[] = {"TIME"};
  char** timeValues[1] = {};
  int* timeCounts[1] = {};
  // This count runs on handle_, the handle firstRanked searches with; a count through the socket
  // handle would not test the same state. Only the first prefix is used, which cuts the times to
  // their month.
  ASSERT_EQ(HWZI_CountFieldGroups(err_, handle_, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  "several", nullptr, 1, timeField, prefixes, groups, timeValues, timeCounts, &total),
            0)
      << err_;
  EXPECT_EQ(firstRanked(), first);
  // In process the same, and a field without a name.
  char** lvalues[2] = {};
  int* lcounts[2] = {};
  // The empty name comes second, after a valid one, so the check has to look at every field and
  // not just the first.
  const char* unnamed[] = {"EXT_INT", ""};
  for (const auto& k : refused)
    EXPECT_EQ(HWZI_CountFieldGroups(err_, handle_, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    "several", nullptr, k.n, many, k.prefixes, groups, lvalues, lcounts, &total),
              1)
        << k.n;
  EXPECT_EQ(HWZI_CountFieldGroups(err_, handle_, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  "several", nullptr, 2, unnamed, zeros, groups, lvalues, lcounts, &total),
            1);
  EXPECT_STREQ(err_, "invalid argument");
  ASSERT_EQ(HWZS_DestroyHandle(err, h), 0) << err;
}

// Bool() supplies false and true, so every test runs once with one-shot connections and once with
// kept ones.
INSTANTIATE_TEST_SUITE_P(KeptAndOneShot, HwzsEngine, ::testing::Bool());

}  // namespace
